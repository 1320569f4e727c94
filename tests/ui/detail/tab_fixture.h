#pragma once
// What the content tabs' tests share: one fake service on 127.0.0.1 serving both the data API and
// the web API, the real data and web clients over it, a card context for a record, and helpers to
// read a built tab. The fixture waits for the tabs' workers to end before its service goes.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/detail/card_builders.h"

namespace quillane::card::testing_tabs {

class TabFixture : public ::testing::Test {
protected:
    TabFixture() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::api_base_url, service.base_url());
        config.set(&AppConfig::quillane_base_url, service.base_url());
        DataClient::Options data_options;
        data_options.cache_dir = dir.path() / "cache";
        data_options.transport.wait = [](std::chrono::milliseconds) {};
        data = std::make_unique<DataClient>(config, data_options);
        QuillaneClient::Options web_options;
        web_options.transport.wait = [](std::chrono::milliseconds) {};
        web = std::make_unique<QuillaneClient>(config, &auth, &bus, web_options);
        services.data_client = data.get();
        services.quillane_client = web.get();
        services.config = &config;
    }
    // The tests' own held replies have let go by now: each holder does so at its end, before this.
    ~TabFixture() override {
        EXPECT_TRUE(testing::poll_events_until([] { return card_workers()->load() == 0; }));
    }

    CardContext context(const Json& item, std::shared_ptr<const Json> record = nullptr, std::string page_type = {}) {
        CardContext made;
        made.item = item;
        made.record = std::move(record);
        made.page_type = std::move(page_type);
        made.services = &services;
        made.on_entity = [this](const EntityRef& ref) { opened.push_back(ref); };
        made.open_map = [this](const std::string& planet, std::int64_t id) { maps.emplace_back(planet, id); };
        return made;
    }
    static std::shared_ptr<const Json> shared(Json record) { return std::make_shared<const Json>(std::move(record)); }

    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService service;
    testing::FakeTokenProvider auth;
    EventBus bus;
    std::unique_ptr<DataClient> data;
    std::unique_ptr<QuillaneClient> web;
    CardServices services;
    std::vector<EntityRef> opened;
    std::vector<std::pair<std::string, std::int64_t>> maps;
};

// Deletes the widgets a rebuild let go (they go at the event loop's next turn).
inline void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The texts of the labels under a widget with that object name (any when empty), in order.
inline std::vector<std::string> label_texts(const QWidget* root, const char* name = "") {
    std::vector<std::string> out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (*name == '\0' || label->objectName() == name) out.push_back(label->text().toStdString());
    return out;
}
inline std::vector<std::string> button_texts(const QWidget* root) {
    std::vector<std::string> out;
    for (const QPushButton* button : root->findChildren<QPushButton*>()) out.push_back(button->text().toStdString());
    return out;
}
inline QPushButton* button_with_text(const QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

}  // namespace quillane::card::testing_tabs
