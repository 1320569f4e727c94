#pragma once
// What the profile and society views' tests share: a fake service on 127.0.0.1 with a signed-in
// web client pointed at it, the configuration, the browser opener recorded instead of run, a
// generated picture, and a destructor that waits until no worker uses the client any more.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/profile_fixtures.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/profiles/profile_view_parts.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane::testing {

// A PNG of width by height: red on the left half, blue on the right.
inline std::string png_bytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

inline Json profile_data(const std::string& name) { return profile_fixture(name, QUILLANE_PROFILES_DATA); }

class ProfileViewTest : public ::testing::Test {
protected:
    ProfileViewTest() : config(AppConfig{}, dir.file("config.json")) {
        config.set(&AppConfig::quillane_base_url, service.base_url());
        client = std::make_unique<QuillaneClient>(config, &auth, &bus);
        set_detail_browser_opener(
            [this](const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded).toStdString()); });
    }
    ~ProfileViewTest() override {
        // The workers reach the client and the fake service: none may outlive them.
        EXPECT_TRUE(run_events_until([] { return profile_workers_running() == 0; }, 30'000));
        QCoreApplication::processEvents();
        set_detail_browser_opener({});
    }
    // Serves a profile reply under the name (the path's segment as the client encodes it).
    void serve_profile(const std::string& segment, const Json& reply) {
        service.reply("GET", "/api/users/profiles/" + segment, 200, reply.dump());
    }
    // Waits until no call runs, then hands the posted results over.
    static bool settled() {
        const bool done = run_events_until([] { return profile_workers_running() == 0; });
        QCoreApplication::processEvents();
        return done;
    }

    TempDir dir;
    FakeService service;
    SharedConfig config;
    EventBus bus;
    FakeTokenProvider auth;
    std::unique_ptr<QuillaneClient> client;
    std::vector<std::string> opened;
};

}  // namespace quillane::testing
