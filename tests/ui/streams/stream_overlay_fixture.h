#pragma once
// The stream overlay offscreen, with its configuration in a temporary folder, the service's
// stream list on a fake service on 127.0.0.1, a probe that finds Debian's libmpv and a stand-in
// resolver, and players that play a clip from the fake service with libmpv's outputs off.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "api/quillane_client.h"
#include "core/config.h"
#include "platform/child_process.h"
#include "streaming/playback_availability.h"
#include "streaming/stream_player.h"
#include "streaming/stream_resolver.h"
#include "streaming/streaming_fixtures.h"
#include "support/fake_service.h"
#include "support/free_port.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/streams/stream_overlay.h"
#include "ui/streams/stream_row.h"

namespace quillane::testing {

// Answers every channel with the same streams.
class FixedResolver : public StreamResolver {
public:
    explicit FixedResolver(StreamAddresses streams) : streams_(std::move(streams)) {}
    StreamAddresses resolve(const std::string&) override { return streams_; }

private:
    StreamAddresses streams_;
};

inline std::string png_bytes(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

inline void use_probe(bool resolver = true, std::vector<std::filesystem::path> libraries = {LINUX_LIBMPV_NAME},
                      bool windows = false) {
    set_playback_probe_setup({.windows = windows,
                              .libraries = std::move(libraries),
                              .find_resolver = [resolver]() -> std::optional<std::filesystem::path> {
                                  if (!resolver) return std::nullopt;
                                  return std::filesystem::path("/bin/true");
                              }});
}

class StreamOverlayTest : public ::testing::Test {
protected:
    StreamOverlayTest() : config(AppConfig{}, dir.file("config.json")) {
        config.set(&AppConfig::quillane_base_url, service.base_url());
        QuillaneClient::Options options;
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<QuillaneClient>(config, nullptr, nullptr, options);
        use_probe();
    }
    ~StreamOverlayTest() override {
        if (overlay) {
            // Their threads post nothing at their end: poll.
            EXPECT_TRUE(spin_until([&] { return overlay->workers_running() == 0; }));
        }
        overlay.reset();
        set_playback_probe_setup(default_playback_probe_setup());
    }

    // Players resolve every channel to the given streams and play without
    // video or sound output.
    StreamOverlay& make_overlay(bool with_client = true, StreamAddresses streams = {}) {
        StreamOverlayOptions options;
        options.transport = &transport;
        options.make_player = [streams = std::move(streams)](QWidget*, QObject* owner) {
            return new StreamPlayer([] { return std::uint64_t{1}; }, owner,
                                    {.resolver = std::make_shared<FixedResolver>(streams),
                                     .extra_options = {{"vo", "null"}, {"ao", "null"}}});
        };
        // Chat, its history and the emote services are this test's fake service; nothing leaves the
        // machine.
        for (std::string* host :
             {&options.chat.hosts.twitch_identity, &options.chat.hosts.twitch_helix, &options.chat.hosts.twitch_emotes,
              &options.chat.hosts.recent_messages, &options.chat.hosts.bttv_api, &options.chat.hosts.bttv_images,
              &options.chat.hosts.ffz_api, &options.chat.hosts.ffz_images, &options.chat.hosts.seventv_api,
              &options.chat.hosts.seventv_images})
            *host = service.base_url();
        options.chat.hosts.twitch_chat = chat_endpoint;
        options.chat.chat.pause = std::chrono::milliseconds(0);
        options.chat.emote_cache = dir.path() / "emote_cache";
        options.chat.transport = &transport;
        options.download_mpv = [this](QWidget*) {
            ++downloads_offered;
            return download_result;
        };
        overlay = std::make_unique<StreamOverlay>(config, dir.file("config.json"), with_client ? client.get() : nullptr,
                                                  nullptr, std::move(options));
        return *overlay;
    }

    void serve_streams(const Json& creators) {
        service.reply("GET", "/api/streams", 200, Json{{"creators", creators}}.dump());
    }

    std::vector<std::string> row_names() const {
        std::vector<std::string> names;
        for (const StreamRow* row : overlay->rows()) names.push_back(row->channel());
        return names;
    }

    TempDir dir;
    FakeService service;
    SharedConfig config;
    // Declared after the service: it closes its kept connections before the service stops.
    HttpTransport transport;
    std::unique_ptr<QuillaneClient> client;
    std::unique_ptr<StreamOverlay> overlay;
    // No chat server unless a test starts one.
    std::string chat_endpoint = "ws://127.0.0.1:" + std::to_string(free_loopback_port());
    int downloads_offered = 0;
    std::filesystem::path download_result;
};

}  // namespace quillane::testing
