// The notification manager's handlers run on their publishers' threads (the chat watcher, the
// receiver), so each must stay small: the goal is under 50 us per publication, with the store
// full and a realistic set of rules and trade keywords. The fingerprint window's test and record
// must cost the same at any fill.
#include <benchmark/benchmark.h>

#include <string>

#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "ingestion/ingestion_events.h"
#include "notifications/fingerprint_window.h"
#include "notifications/notification_manager.h"

namespace quillane {
namespace {

Json bench_rules() {
    Json rules = Json::array();
    for (int i = 0; i < 20; ++i) {
        rules.push_back(
            Json{{"id", "r" + std::to_string(i)}, {"priority", i % 4}, {"mob_name", "mob" + std::to_string(i)}});
    }
    rules.push_back(Json{{"id", "hof"}, {"global_types", {"hof", "ath"}}});
    rules.push_back(Json{{"id", "all"}, {"min_value", 0}});
    return rules;
}

Json bench_keywords(bool with_regex) {
    Json keywords = Json::array();
    for (int i = 0; i < 10; ++i)
        keywords.push_back(Json{{"id", "k" + std::to_string(i)}, {"pattern", "item " + std::to_string(i)}});
    keywords.push_back(Json{{"id", "it"}, {"pattern", "Nanocube"}, {"is_item", true}, {"planet", "Calypso"}});
    if (with_regex)
        keywords.push_back(Json{{"id", "re"}, {"pattern", R"(wt[sb]\s+(shrapnel|nanocube))"}, {"is_regex", true}});
    return keywords;
}

struct Fixture {
    explicit Fixture(bool with_regex = true) {
        config.set(&AppConfig::notification_rules, bench_rules());
        config.set(&AppConfig::trade_chat_notifications_enabled, true);
        config.set(&AppConfig::trade_chat_keywords, bench_keywords(with_regex));
        manager = std::make_unique<NotificationManager>(config, bus, nullptr);
        manager->set_live();
        // A full store, so every new notification also drops the oldest.
        for (int i = 0; i < 200; ++i) bus.publish(EVENT_TRACKER_DAILY_READY, TrackerNotice{});
    }
    SharedConfig config;
    EventBus bus;
    std::unique_ptr<NotificationManager> manager;
};

void BM_OwnGlobal(benchmark::State& state) {
    Fixture f;
    GlobalEvent global;
    global.player_name = "Some Player";
    global.target_name = "Atrox Young";
    global.value_unit = "PED";
    double value = 50;
    for (auto _ : state) {
        global.value = value += 0.01;  // a new global every time: a fingerprint and a notification
        f.bus.publish(EVENT_GLOBAL, global);
    }
}
BENCHMARK(BM_OwnGlobal);

void BM_FeedGlobal(benchmark::State& state) {
    Fixture f;
    Json item{{"id", 1},           {"confirmed", true}, {"type", "kill"}, {"player", "Some Player"},
              {"target", "Atrox"}, {"value", 50.0},     {"unit", "PED"},  {"hof", false},
              {"ath", false}};
    double value = 50;
    for (auto _ : state) {
        item["value"] = value += 0.01;
        f.bus.publish(EVENT_INGESTED_GLOBAL, IngestedGlobal{item});
    }
}
BENCHMARK(BM_FeedGlobal);

// Keyword mode: every entry is read from the configuration and tried, the regex last.
void BM_TradeChatKeywords(benchmark::State& state) {
    Fixture f(state.range(0) != 0);
    TradeChatMessage message{.channel = "#calypso-trade", .username = "Trader", .message = ""};
    std::int64_t n = 0;
    for (auto _ : state) {
        message.username = "Trader" + std::to_string(n++);  // a new sender: no cooldown in the way
        message.message = "WTB  nanocube and some other things for a good price, pm me";
        f.bus.publish(EVENT_TRADE_CHAT, message);
    }
}
BENCHMARK(BM_TradeChatKeywords)->Arg(0)->Arg(1);

void BM_TradeChatLinks(benchmark::State& state) {
    Fixture f;
    f.config.set(&AppConfig::trade_chat_keywords, Json::array());
    TradeChatMessage message{.channel = "#calypso-trade", .username = "Trader", .message = ""};
    std::int64_t n = 0;
    for (auto _ : state) {
        message.username = "Trader" + std::to_string(n++);
        message.message = "WTS [Nanocube] [Shrapnel] [Calypso, 1, 2, Camp Waypoint] cheap";
        f.bus.publish(EVENT_TRADE_CHAT, message);
    }
}
BENCHMARK(BM_TradeChatLinks);

void BM_TradeRequest(benchmark::State& state) {
    Fixture f;
    std::int64_t id = 0;
    for (auto _ : state)
        f.bus.publish(EVENT_TRADE_REQUEST, TradeRequest{.id = ++id, .partner_name = "P", .item_count = 3});
}
BENCHMARK(BM_TradeRequest);

// Test and record in a window holding state.range(0) fingerprints: flat across fills.
void BM_FingerprintTestAndRecord(benchmark::State& state) {
    const auto capacity = static_cast<std::size_t>(state.range(0));
    FingerprintWindow window(capacity);
    std::int64_t n = 0;
    for (std::size_t i = 0; i < capacity; ++i)
        window.record(GlobalFingerprint::of("kill", "p", "t", static_cast<double>(n++)));
    for (auto _ : state) {
        const auto fp = GlobalFingerprint::of("kill", "Some Player", "Atrox Young", static_cast<double>(n++) / 100.0);
        benchmark::DoNotOptimize(window.contains(fp));
        window.record(fp);
    }
}
BENCHMARK(BM_FingerprintTestAndRecord)->Arg(500)->Arg(50'000);

}  // namespace
}  // namespace quillane
