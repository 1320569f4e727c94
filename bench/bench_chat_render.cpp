// Stream chat's hot paths: one flush of 50 messages (two badges, Twitch and third-party emotes
// and a link each) into a view that keeps 200 paragraphs (aim under 10 ms, so a busy chat never
// stalls the GUI thread), a third-party emote look-up among 2,000 channel emotes (under 1 us a
// word), storing a 112 px picture at 22 px (Lanczos and PNG, under 1 ms), and, reported only, the
// first global emote load from a service 20 ms away.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include <thread>

#include "core/config.h"
#include "core/json.h"
#include "streaming/emote_manager.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "ui/streams/stream_chat_panel.h"

namespace {

using quillane::testing::FakeService;

std::string picture(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

quillane::StreamingHosts hosts_of(const FakeService& service) {
    quillane::StreamingHosts hosts;
    for (std::string* host :
         {&hosts.twitch_helix, &hosts.twitch_emotes, &hosts.bttv_api, &hosts.bttv_images, &hosts.ffz_api,
          &hosts.ffz_images, &hosts.seventv_api, &hosts.seventv_images, &hosts.recent_messages})
        *host = service.base_url();
    return hosts;
}

// A manager whose channel map holds 2,000 BTTV emotes (a chat uses a few of them again and again) and whose Twitch emotes 1 and 2 are cached.
struct ChannelEmotes {
    ChannelEmotes() {
        const std::string png = picture(22);
        quillane::Json list = quillane::Json::array();
        std::filesystem::create_directories(dir.path() / "bttv");
        for (int i = 0; i < 2000; ++i) {
            const std::string id = "e" + std::to_string(i);
            quillane::testing::write_file(dir.path() / "bttv" / (id + ".png"), png);
            list.push_back({{"id", id}, {"code", "Emote" + std::to_string(i)}});
        }
        std::filesystem::create_directories(dir.path() / "twitch");
        for (const char* id : {"1", "2"})
            quillane::testing::write_file(dir.path() / "twitch" / (std::string(id) + ".png"), png);
        service.reply("GET", "/3/cached/users/twitch/42", 200,
                      quillane::Json{{"channelEmotes", list}, {"sharedEmotes", quillane::Json::array()}}.dump());
        manager = quillane::EmoteManager::create(dir.path(), {.hosts = hosts_of(service), .transport = &transport});
        manager->load_channel_emotes("chan", "42");
    }
    quillane::testing::TempDir dir;
    FakeService service;
    quillane::HttpTransport transport;
    std::shared_ptr<quillane::EmoteManager> manager;
};

void BM_ChatFlush50(benchmark::State& state) {
    ChannelEmotes emotes;
    quillane::SharedConfig config;
    quillane::StreamChatOptions options;
    options.emotes = emotes.manager;
    options.emote_cache = emotes.dir.path();
    options.hosts = hosts_of(emotes.service);
    options.transport = &emotes.transport;
    quillane::StreamChatPanel panel(config, options);
    panel.resize(250, 400);
    if (!std::getenv("NOSHOW")) panel.show();
    // The manager comes with the first chat start; the chat itself is not wanted here.
    panel.start_chat("chan");
    panel.flush_timer().stop();
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i, ++n) {
            panel.intake({"Viewer" + std::to_string(n),
                          "#1E90FF",
                          {"broadcaster", "subscriber"},
                          {{"1", 0, 4}, {"2", 6, 10}},
                          "Kappa Keepo Emote" + std::to_string(n % 20) + " look at https://example.com/clip/" +
                              std::to_string(n) + " nice"});
        }
        panel.flush();
    }
    panel.stop_chat();
}
BENCHMARK(BM_ChatFlush50)->Unit(benchmark::kMillisecond);

void BM_ResolveThirdParty(benchmark::State& state) {
    ChannelEmotes emotes;
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i)
        words.push_back(i % 2 ? "Emote" + std::to_string(i * 2) : "word" + std::to_string(i));
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(emotes.manager->resolve_third_party(words[i++ % words.size()]));
}
BENCHMARK(BM_ResolveThirdParty);

void BM_StoreEmote112(benchmark::State& state) {
    quillane::testing::TempDir dir;
    const std::string bytes = picture(112);
    const auto path = dir.path() / "emote.png";
    for (auto _ : state) benchmark::DoNotOptimize(quillane::store_emote_image(bytes, path));
}
BENCHMARK(BM_StoreEmote112)->Unit(benchmark::kMicrosecond);

void BM_FirstGlobalLoad20ms(benchmark::State& state) {
    FakeService service;
    const std::string png = picture(56);
    quillane::Json bttv = quillane::Json::array();
    quillane::Json seventv = quillane::Json::array();
    for (int i = 0; i < 10; ++i) {
        bttv.push_back({{"id", "b" + std::to_string(i)}, {"code", "B" + std::to_string(i)}});
        seventv.push_back({{"id", "s" + std::to_string(i)}, {"name", "S" + std::to_string(i)}});
    }
    const auto slow = [](std::string body) {
        return [body](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the service's latency
            response.set_content(body, "application/octet-stream");
        };
    };
    service.on("GET", "/3/cached/emotes/global", slow(bttv.dump()));
    service.on("GET", "/v3/emote-sets/global", slow(quillane::Json{{"emotes", seventv}}.dump()));
    for (int i = 0; i < 10; ++i) {
        service.on("GET", "/emote/b" + std::to_string(i) + "/2x.png", slow(png));
        service.on("GET", "/emote/s" + std::to_string(i) + "/2x.webp", slow(png));
    }
    quillane::HttpTransport transport;
    for (auto _ : state) {
        state.PauseTiming();
        quillane::testing::TempDir dir;
        auto manager =
            quillane::EmoteManager::create(dir.path(), {.hosts = hosts_of(service), .transport = &transport});
        state.ResumeTiming();
        benchmark::DoNotOptimize(manager->load_global_emotes());
    }
}
BENCHMARK(BM_FirstGlobalLoad20ms)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
