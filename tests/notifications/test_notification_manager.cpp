// The notification manager on a real bus, with the real web client against a fake service on
// 127.0.0.1 for its two polls, and a hand-driven clock for the trade cooldowns.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "api/quillane_client.h"
#include "auth/auth_events.h"
#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "ingestion/ingestion_events.h"
#include "ingestion/ingestion_receiver.h"
#include "notifications/notification_manager.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::FakeService;
using namespace std::chrono_literals;

// Shared by the trade builder and the expected texts, since the channel name appears in both the
// body and the metadata of a trade notification.
constexpr const char* CHANNEL = "#calypso-trade";

// Stands for a global read from the user's own log, published on EVENT_GLOBAL. The feed's version
// of the same event comes from feed_global and arrives on EVENT_INGESTED_GLOBAL.
GlobalEvent own_global(const std::string& player, const std::string& target, double value,
                       GlobalType kind = GlobalType::KILL, bool hof = false, bool ath = false) {
    GlobalEvent g;
    g.global_type = kind;
    g.player_name = player;
    g.target_name = target;
    g.value = value;
    g.value_unit = "PED";
    g.is_hof = hof;
    g.is_ath = ath;
    return g;
}

// The value is JSON so that tests can send a number, a number in text or something unusable. The
// id is 1 for each global built here, so tests that expect two of them to count as different rely
// on player, target or value, not on the id.
IngestedGlobal feed_global(const std::string& player, const std::string& target, Json value,
                           const std::string& kind = "kill") {
    return IngestedGlobal{Json{{"id", 1},
                               {"confirmed", true},
                               {"type", kind},
                               {"player", player},
                               {"target", target},
                               {"value", value},
                               {"unit", "PED"},
                               {"hof", false},
                               {"ath", false}}};
}

TradeChatMessage trade(const std::string& sender, const std::string& text, const std::string& channel = CHANNEL) {
    return TradeChatMessage{.channel = channel, .username = sender, .message = text};
}

// Builds one entry of the keyword list. A disabled entry still counts as present, which matters
// because a list with entries turns off notifications for item links.
Json keyword(const std::string& id, const std::string& pattern, bool enabled = true) {
    return Json{{"id", id}, {"pattern", pattern}, {"enabled", enabled}};
}

class Manager : public ::testing::Test {
protected:
    // The single rule sets no condition, so it lets every global through and a test needs its own
    // rules only when rules are the subject. Trade notifications are switched on here as well, for
    // tests that send trade lines.
    Manager() {
        config.set(&AppConfig::quillane_base_url, web.base_url());
        config.set(&AppConfig::notification_rules, Json::array({Json{{"id", "all"}}}));
        config.set(&AppConfig::trade_chat_notifications_enabled, true);
        QuillaneClient::Options options;
        // A pause the transport asks for through this hook returns at once, so failed requests do
        // not slow the tests down.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
    }

    // Builds the manager from the settings as they stand, so a test that depends on rules or lists
    // read at construction sets them first. With live false the manager stays in its state before
    // set_live; with_client false hands it a null client. The returned reference is valid until
    // make is called again.
    NotificationManager& make(bool live = true, bool with_client = true) {
        NotificationManager::Options options;
        // The manager reads the fixture's time on each call, so a test moves the clock by
        // assigning to now.
        options.clock = [this] { return now; };
        manager = std::make_unique<NotificationManager>(config, bus, with_client ? client.get() : nullptr, options);
        manager->on_notification([this](const Notification& n) {
            // Callbacks run on the publishing thread, so several publishers can reach this vector
            // at once.
            std::lock_guard lock(seen_mutex);
            seen.push_back(n);
        });
        if (live) manager->set_live();
        return *manager;
    }

    // Reads seen without taking the lock, so call it only when no other thread is publishing.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& n : seen) out.push_back(n.title);
        return out;
    }
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& n : seen) out.push_back(n.body);
        return out;
    }

    // An empty name means signed out. The manager learns the user's name only through this event,
    // so it must exist before the event is published.
    void sign_in_as(const std::optional<std::string>& eu_name) {
        bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{.authenticated = eu_name.has_value(), .eu_name = eu_name});
    }

    // The order of the members matters. The client is built from config, auth and bus, and the
    // manager from config, bus and client. Members are destroyed in reverse order, so the manager,
    // declared last, goes first while everything it was given still exists, including the list its
    // callback writes to.
    FakeService web;
    SharedConfig config;
    EventBus bus;
    testing::FakeTokenProvider auth;
    std::unique_ptr<QuillaneClient> client;
    // A fixed start, so a notification's timestamp can be compared exactly and cooldowns move only
    // when a test moves them.
    NotificationManager::Clock::time_point now{std::chrono::hours(500'000)};
    std::mutex seen_mutex;           // guards seen while publishers run on several threads
    std::vector<Notification> seen;  // what the callback got, in order
    std::unique_ptr<NotificationManager> manager;
};

TEST_F(Manager, BeforeLiveNothingIsTracedAfterwardTheSameInputsNotify) {
    // Four kinds of input are held back before set_live: own globals, feed globals, trade lines
    // and trade requests.
    auto& m = make(false);
    bus.publish(EVENT_GLOBAL, own_global("Ann", "Atrox", 57.5));
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Bob", "Atrox", 60));
    bus.publish(EVENT_TRADE_CHAT, trade("Cid", "WTS [Nanocube]"));
    bus.publish(EVENT_TRADE_REQUEST, TradeRequest{.id = 4, .partner_name = "Dee", .item_count = 2});
    EXPECT_TRUE(seen.empty());
    bus.publish(EVENT_TRACKER_DAILY_READY, TrackerNotice{});  // reminders count from the start
    EXPECT_EQ(titles(), (std::vector<std::string>{"Daily Ready"}));

    m.set_live();
    // A second call changes nothing, and the payload it can be given is ignored.
    m.set_live(Payload::of(std::string("ignored")));
    // No fingerprint of the earlier own global and no cooldown of the earlier trade line were kept.
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Ann", "Atrox", 57.5));
    // The clock has not moved since the first copy of this line, so a cooldown kept from it would
    // block this one.
    bus.publish(EVENT_TRADE_CHAT, trade("Cid", "WTS [Nanocube]"));
    bus.publish(EVENT_TRADE_REQUEST, TradeRequest{.id = 4, .partner_name = "Dee", .item_count = 2});
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"Daily Ready", "Global: Ann", "Trade: Cid", "Trade Request from Dee"}));
}

TEST_F(Manager, OwnGlobalAndItsFeedCopyGiveOneNotification) {
    make();
    bus.publish(EVENT_GLOBAL, own_global("Ann", "Atrox Young", 57.5));
    // Globals are matched by player and target without regard to case and by the value rounded to
    // two decimals: 57.504 becomes 57.50 and matches, while 50 and 50.01 further down stay apart.
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("ANN", "atrox young", 57.504));  // same global: case, rounding
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].source, SOURCE_GLOBAL);
    EXPECT_EQ(seen[0].title, "Global: Ann");
    EXPECT_EQ(seen[0].body, "Atrox Young \u2014 57.50 PED");
    EXPECT_EQ(seen[0].priority, "normal");
    EXPECT_EQ(seen[0].metadata,
              (Json{{"global_type", "kill"}, {"player", "Ann"}, {"target", "Atrox Young"}, {"value", 57.5}}));
    EXPECT_EQ(seen[0].timestamp, now);
    EXPECT_FALSE(seen[0].read);

    // Feed first, then the own log: the own-log path never looks the window up.
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Bob", "Daikiba", "12.3"));  // a number in text counts
    bus.publish(EVENT_GLOBAL, own_global("Bob", "Daikiba", 12.3));
    ASSERT_EQ(seen.size(), 3u);
    // Only the feed path adds from_server to the metadata, which tells the two notifications for
    // Bob apart.
    EXPECT_EQ(seen[1].metadata.value("from_server", false), true);
    EXPECT_EQ(seen[1].body, "Daikiba \u2014 12.30 PED");
    EXPECT_FALSE(seen[2].metadata.contains("from_server"));

    // The same feed global twice gives one; another value is another global.
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Cid", "Atrox", 50));
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Cid", "Atrox", 50));
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Cid", "Atrox", 50.01));
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(Manager, FeedFieldsTakeTheirDefaultsAndAValueThatIsNoNumberIsIgnored) {
    make();
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Ann", "Atrox", "lots"));
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Ann", "Atrox", Json::array()));
    EXPECT_TRUE(seen.empty());
    // Missing and null fields are treated alike: no value counts as 0, no unit as PED, and a
    // missing target or null type becomes empty text. Only a value that is present but not a
    // number drops the global.
    bus.publish(EVENT_INGESTED_GLOBAL, IngestedGlobal{Json{{"player", "Eve"}, {"type", nullptr}, {"unit", nullptr}}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Global: Eve");
    EXPECT_EQ(seen[0].body, " \u2014 0.00 PED");
    EXPECT_EQ(seen[0].metadata["global_type"], "");
}

TEST_F(Manager, TitleAndPriorityFollowTheFlags) {
    make();
    struct Case {
        bool hof;
        bool ath;
        const char* title;
        const char* priority;
    };
    // ATH outranks HoF in the title when both flags are set; either flag alone is enough for high
    // priority.
    const std::vector<Case> cases{{false, false, "Global: Ann", "normal"},
                                  {true, false, "HoF: Ann", "high"},
                                  {false, true, "ATH! Ann", "high"},
                                  {true, true, "ATH! Ann", "high"}};
    double value = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The value grows with each case, so no global repeats an earlier one.
        bus.publish(EVENT_GLOBAL, own_global("Ann", "Atrox", value++, GlobalType::KILL, c.hof, c.ath));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().title, c.title);
        EXPECT_EQ(seen.back().priority, c.priority);
    }
}

TEST_F(Manager, OwnGlobalsAreFilteredAndTheirFeedCopiesToo) {
    make();
    sign_in_as("Ann Example");
    // The signed-in name is compared without regard to case.
    bus.publish(EVENT_GLOBAL, own_global("ann example", "Atrox", 57.5));
    bus.publish(EVENT_INGESTED_GLOBAL,
                feed_global("Ann Example", "Atrox", 57.5));                       // fingerprint kept before the filter
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Ann Example", "Atrox", 70));  // the filter on the feed path
    EXPECT_TRUE(seen.empty());

    // The setting is read for each global, so the switch takes effect without rebuilding the
    // manager.
    config.set(&AppConfig::notification_filter_self, false);
    bus.publish(EVENT_GLOBAL, own_global("Ann Example", "Atrox", 80));
    config.set(&AppConfig::notification_filter_self, true);
    sign_in_as(std::nullopt);  // signed out: the filter is off
    bus.publish(EVENT_GLOBAL, own_global("Ann Example", "Atrox", 90));
    // The two that came through are 80, sent with the filter off, and 90, sent after signing out.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Manager, FingerprintIsForgottenAfter500OtherGlobals) {
    make();
    // An empty rule list lets nothing notify, so the loop below can fill the window of
    // fingerprints while seen stays empty. The change needs reload_config because the manager
    // works from rules it has already read.
    config.set(&AppConfig::notification_rules, Json::array());
    manager->reload_config();  // no rule: fingerprints are still recorded
    bus.publish(EVENT_GLOBAL, own_global("Ann", "Atrox", 57.5));
    // The players differ, so these are 499 separate fingerprints; with Ann's own that makes 500.
    for (int i = 0; i < 499; ++i) bus.publish(EVENT_GLOBAL, own_global("P" + std::to_string(i), "Atrox", 1));
    manager->update_rules({GlobalNotificationRule{.id = "all"}});
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Ann", "Atrox", 57.5));
    EXPECT_TRUE(seen.empty());                                 // 499 later: still known
    bus.publish(EVENT_GLOBAL, own_global("Zed", "Atrox", 2));  // with its own notification
    // Zed and Yan bring the other globals to 501, past the size of the window, so Ann's feed copy
    // is now taken for a new global.
    bus.publish(EVENT_GLOBAL, own_global("Yan", "Atrox", 2));
    bus.publish(EVENT_INGESTED_GLOBAL, feed_global("Ann", "Atrox", 57.5));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Global: Zed", "Global: Yan", "Global: Ann"}));
}

TEST_F(Manager, RulesDecideAndUnreadableRulesAreSkippedWithAWarning) {
    testing::LogCapture logs;
    // Two of the four entries are unreadable: one has no id, and the last has text where priority
    // needs a number. Its id of a million characters checks that the warning does not quote the
    // entry in full. The two readable ones are an ordinary HoF rule and a suppress rule of
    // priority 9.
    config.set(
        &AppConfig::notification_rules,
        Json::parse(
            R"([{"id": "hof", "global_types": ["hof"]}, {"priority": 3}, {"id": "q", "action": "suppress", "priority": 9, "mob_name": "quiet"}, {"id": ")" +
            std::string(1'000'000, 'x') + R"(", "priority": "high"}])"));
    make();
    EXPECT_TRUE(logs.contains("Skipped an unreadable notification rule: {\"priority\":3}", LogLevel::Warning));
    // An entry of any size is quoted shortened.
    EXPECT_TRUE(logs.contains("characters)", LogLevel::Warning));
    for (const auto& line : logs.messages(LogLevel::Warning)) EXPECT_LT(line.size(), 1000u);
    bus.publish(EVENT_GLOBAL, own_global("Ann", "Atrox", 10));                                // no rule matches
    bus.publish(EVENT_GLOBAL, own_global("Ann", "Atrox", 11, GlobalType::DEPOSIT, true));     // HoF of any kind
    // Both readable rules match this global: it is a HoF, and quiet is found in the target
    // whatever the case. The suppress rule has the higher priority and decides.
    bus.publish(EVENT_GLOBAL, own_global("Ann", "Quiet Atrox", 12, GlobalType::KILL, true));  // suppressed first
    EXPECT_EQ(titles(), (std::vector<std::string>{"HoF: Ann"}));
}

TEST_F(Manager, StoreKeepsTheNewest200AndAnswersReadState) {
    auto& m = make();
    std::string first_id;
    // Further callbacks are added to the fixture's own, not put in its place. This one keeps the
    // id of the oldest notification, which the store has dropped by the time the id is used.
    m.on_notification([&first_id](const Notification& n) {
        if (first_id.empty()) first_id = n.id;
    });
    // Reminders go through no rule and no cooldown, so 201 of them make 201 notifications, titled
    // 0 to 200. The store holds 200, so the one titled 0 falls out.
    for (int i = 0; i < 201; ++i) bus.publish(EVENT_TRACKER_EVENT_REMINDER, TrackerNotice{.title = std::to_string(i)});
    EXPECT_EQ(m.get_unread_count(), 200u);
    m.mark_read(first_id);  // gone: nothing changes
    EXPECT_EQ(m.get_unread_count(), 200u);
    // Without an argument at most 50 come back, newest first.
    const auto listed = m.get_notifications();
    ASSERT_EQ(listed.size(), 50u);
    EXPECT_EQ(listed.front().title, "200");
    EXPECT_EQ(m.get_notifications(500).size(), 200u);
    EXPECT_EQ(m.get_notifications(500).back().title, "1");
    // Nothing is added between the two listings, so the same notification is still at index 3 when
    // it is read again.
    m.mark_read(listed[3].id);
    EXPECT_EQ(m.get_unread_count(), 199u);
    EXPECT_TRUE(m.get_notifications(5)[3].read);
    m.mark_all_read();
    EXPECT_EQ(m.get_unread_count(), 0u);
}

TEST_F(Manager, CallbacksRunOutsideTheLockAndAFailingOneDoesNotStopTheOthers) {
    testing::LogCapture logs;
    auto& m = make();
    std::vector<std::size_t> counts;
    // Registered before the counting callback, so a count at all proves that the exception did not
    // end the round.
    m.on_notification([](const Notification&) { throw std::runtime_error("boom"); });
    // Reading the manager from a callback would deadlock if the lock were held across it.
    m.on_notification([&](const Notification&) { counts.push_back(m.get_unread_count()); });
    bus.publish(EVENT_TRACKER_DAILY_READY,
                TrackerNotice{.title = "Mission is ready!", .metadata = {{"mission_ids", {3}}}});
    // The count is already 1 inside the callback: a notification is stored before the callbacks
    // hear of it.
    EXPECT_EQ(counts, (std::vector<std::size_t>{1}));
    EXPECT_TRUE(logs.contains("Notification callback error: boom", LogLevel::Error));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].source, SOURCE_TRACKER);
    EXPECT_EQ(seen[0].metadata, (Json{{"mission_ids", {3}}}));
    EXPECT_EQ(seen[0].priority, "normal");
}

TEST_F(Manager, LinkModeNotifiesEachDistinctLinkOutsideItsCooldown) {
    make();
    // With no keyword entries configured, each item link in brackets notifies by itself. The
    // repeated A gives one notification, not two.
    bus.publish(EVENT_TRADE_CHAT, trade("Cid", "WTS [A] [B] [A]"));
    EXPECT_EQ(bodies(), (std::vector<std::string>{"[A] in #calypso-trade", "[B] in #calypso-trade"}));
    EXPECT_EQ(manager->get_notifications(1)[0].body, "[B] in #calypso-trade");  // B is newest
    EXPECT_EQ(seen[0].priority, "low");
    EXPECT_EQ(seen[0].metadata, (Json{{"username", "Cid"}, {"item", "A"}, {"channel", CHANNEL}}));

    // Clears only the test's own record; the manager's cooldowns stay in force.
    seen.clear();
    bus.publish(EVENT_TRADE_CHAT, trade("cid", "still [a] and [C]"));  // a is in its cooldown, whatever the case
    // The first bracket is a location link, with commas, coordinates and a trailing Waypoint, and
    // is passed over. An item that is merely called Waypoint still counts.
    bus.publish(EVENT_TRADE_CHAT, trade("Dee", "[Calypso, 1234, 5678, Long Name Waypoint ] [Waypoint]"));
    EXPECT_EQ(bodies(), (std::vector<std::string>{"[C] in #calypso-trade", "[Waypoint] in #calypso-trade"}));
}

TEST_F(Manager, KeywordModeNotifiesOncePerMessageWithASharedCooldown) {
    // Any entry in this list switches from links to keywords. The entries are tried in order, and
    // the first enabled one that matches outside its cooldown gives the message's only
    // notification.
    config.set(&AppConfig::trade_chat_keywords,
               Json::array({keyword("k1", "Nanocube"), keyword("k2", "cheap"), keyword("k3", "never", false)}));
    make();
    struct Step {
        std::chrono::minutes at;
        const char* sender;
        const char* message;
        std::optional<std::string> notified_body;
    };
    // Times from the first message. The cooldown counts from the last notification of a key.
    const std::vector<Step> steps{
        {0min, "Cid", "WTS [Nanocube] cheap", "Nanocube in #calypso-trade"},
        {1min, "Cid", "WTS nanocube cheap", "cheap in #calypso-trade"},  // k1 in cooldown: the next entry
        {2min, "Cid", "WTS nanocube, cheap", std::nullopt},              // both in cooldown
        {3min, "Dee", "nanocube", "Nanocube in #calypso-trade"},         // another sender at once
        {59min, "Cid", "nanocube", std::nullopt},
        {60min, "Cid", "nanocube", "Nanocube in #calypso-trade"},
        {60min, "Cid", "[Other] link only", std::nullopt},  // keyword mode: links do not notify
    };
    const auto start = now;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.message);
        // Set from the start and not added up, so the times in the table are absolute.
        now = start + step.at;
        const std::size_t before = seen.size();
        bus.publish(EVENT_TRADE_CHAT, trade(step.sender, step.message));
        if (step.notified_body) {
            // Has to stop the test on failure, since seen.back() would otherwise be undefined on
            // an empty list or show an older notification.
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_EQ(seen.back().body, *step.notified_body);
        } else {
            EXPECT_EQ(seen.size(), before);
        }
    }
    EXPECT_EQ(
        seen[0].metadata,
        (Json{
            {"username", "Cid"}, {"keyword", "Nanocube"}, {"channel", CHANNEL}, {"message", "WTS [Nanocube] cheap"}}));
    EXPECT_EQ(seen[0].title, "Trade: Cid");
}

TEST_F(Manager, CooldownsOutliveTheSweepOfOldEntries) {
    make();
    bus.publish(EVENT_TRADE_CHAT, trade("First", "WTS [A]"));
    // Half the cooldown passes before the flood, so the first entry is older than the others but
    // must survive the sweep.
    now += 30min;
    // Enough other keys to make the map sweep its entries older than the cooldown.
    for (int i = 0; i < 5000; ++i) bus.publish(EVENT_TRADE_CHAT, trade("S" + std::to_string(i), "WTS [A]"));
    seen.clear();
    bus.publish(EVENT_TRADE_CHAT, trade("First", "WTS [A]"));  // 30 minutes in: still cooling down
    bus.publish(EVENT_TRADE_CHAT, trade("S7", "WTS [A]"));
    EXPECT_TRUE(seen.empty());
    // First is now 60 minutes past its notification and free again; the senders of the flood are
    // only 30 minutes in.
    now += 30min;
    bus.publish(EVENT_TRADE_CHAT, trade("First", "WTS [A]"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Trade: First"}));
}

TEST_F(Manager, TradeMessagesThatNeverNotify) {
    testing::LogCapture logs;
    sign_in_as("Me");
    config.set(&AppConfig::trade_chat_ignore_list, std::vector<std::string>{"Spammer"});
    make();
    // Published again because the manager did not exist the first time and takes the name from the
    // event.
    sign_in_as("Me");
    bus.publish(EVENT_TRADE_CHAT, trade("me", "WTS [A]"));       // the user
    bus.publish(EVENT_TRADE_CHAT, trade("SPAMMER", "WTS [A]"));  // ignored, whatever the case
    // Replaces the whole ignore list, so Spammer is no longer ignored from here on; the last lines
    // of the test show this.
    manager->update_trade_ignore({"Other"});
    bus.publish(EVENT_TRADE_CHAT, trade("other", "WTS [A]"));
    config.set(&AppConfig::trade_chat_notifications_enabled, false);
    bus.publish(EVENT_TRADE_CHAT, trade("Cid", "WTS [A]"));
    config.set(&AppConfig::trade_chat_notifications_enabled, true);
    // Entries exist but all are disabled: nothing, not even for item links.
    config.set(&AppConfig::trade_chat_keywords, Json::array({keyword("k", "A", false), Json{{"pattern", "no id"}}}));
    bus.publish(EVENT_TRADE_CHAT, trade("Cid", "WTS [A]"));
    bus.publish(EVENT_TRADE_CHAT, trade("Cid", "WTS [A] again"));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(logs.count("Skipped an unreadable trade keyword"), 1u);  // once, not per message

    bus.publish(EVENT_TRADE_CHAT, trade("Spammer", "WTS [A] now"));  // the old ignore list was replaced
    // With the list empty, links count again. The same line from Spammer now notifies, which also
    // shows that the blocked attempt before it started no cooldown.
    config.set(&AppConfig::trade_chat_keywords, Json::array());
    bus.publish(EVENT_TRADE_CHAT, trade("Spammer", "WTS [A] now"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Trade: Spammer"}));
}

TEST_F(Manager, TradeRequestText) {
    make();
    struct Case {
        TradeRequest request;
        const char* title;
        const char* body;
    };
    // The body is left empty when the count is 0 or not given, and a request without a partner
    // name says Unknown.
    const std::vector<Case> cases{
        {{.id = 1, .partner_name = "Ann", .item_count = 1}, "Trade Request from Ann", "1 item"},
        {{.id = 2, .partner_name = "Ann", .item_count = 3}, "Trade Request from Ann", "3 items"},
        {{.id = 3, .partner_name = "Ann", .item_count = 0}, "Trade Request from Ann", ""},
        {{.id = 4}, "Trade Request from Unknown", ""},
    };
    sign_in_as("Ann");  // no self filter on trade requests
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.id);
        bus.publish(EVENT_TRADE_REQUEST, c.request);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().source, SOURCE_EXCHANGE);
        EXPECT_EQ(seen.back().title, c.title);
        EXPECT_EQ(seen.back().body, c.body);
        // The request id travels in the metadata, so a notification can be traced back to its
        // request.
        EXPECT_EQ(seen.back().metadata, (Json{{"trade_request_id", c.request.id}}));
    }
}

// Builds a service reply whose rows keep the order of the given ids, which the tests on
// notification order depend on.
std::string rows(std::initializer_list<std::int64_t> ids) {
    Json list = Json::array();
    for (auto id : ids)
        list.push_back(Json{{"id", id}, {"type", "Order filled"}, {"message", "row " + std::to_string(id)}});
    return Json{{"rows", list}}.dump();
}

TEST_F(Manager, ServiceNotificationsNotifyFromTheSecondReplyOn) {
    auto& m = make(false);  // the polls do not wait for set_live
    // The replies are used up in order, one per poll, so the failed one must not be asked for
    // again within the same poll. The last two replies cover a null type, a missing id and a
    // second row without an id.
    web.script("GET", "/api/notifications",
               {FakeService::Reply{500, "{}"}, FakeService::Reply{200, rows({5, 4, 3})},
                FakeService::Reply{200, rows({7, 6, 5, 4})},
                FakeService::Reply{200, R"({"rows": [{"id": 8, "type": null}, {"message": "no id"}]})"},
                FakeService::Reply{200, R"({"rows": [{"message": "no id again"}]})"}});
    m.poll_server_notifications();  // no reply: still before the first
    m.poll_server_notifications();  // the first reply only records
    EXPECT_TRUE(seen.empty());
    m.poll_server_notifications();
    // Rows 5 and 4 were recorded by the first successful reply. Only 7 and 6 are new, and they
    // notify in the order of the reply.
    EXPECT_EQ(bodies(), (std::vector<std::string>{"row 7", "row 6"}));
    EXPECT_EQ(m.get_notifications(1)[0].body, "row 6");  // the last new row ends up newest
    EXPECT_EQ(seen[0].source, SOURCE_QUILLANE);
    EXPECT_EQ(seen[0].title, "Order filled");
    EXPECT_EQ(seen[0].server_id, 7);
    EXPECT_EQ(seen[0].metadata, (Json{{"server_id", 7}}));
    m.poll_server_notifications();
    m.poll_server_notifications();  // a row without id is notified once
    // A null type and a missing type both give the title Notification. The row saying "no id
    // again" is absent because rows without an id count as the same one, whatever their text.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Order filled", "Order filled", "Notification", "Notification"}));
    EXPECT_EQ(bodies().back(), "no id");
    EXPECT_EQ(web.params_sent("GET", "/api/notifications", "pageSize").back(), "20");

    auth.signed_in = false;  // signed out: no reply, nothing changes
    m.poll_server_notifications();
    EXPECT_EQ(seen.size(), 4u);
}

std::string creators(std::initializer_list<const char*> live) {
    // An offline creator is always in the list, so a poll that ignored is_live would add an
    // unexpected title. Only creator b has a game, which covers the body with and without its
    // second part.
    Json list = Json::array({Json{{"id", "off"}, {"name", "Off"}, {"is_live", false}}});
    for (const char* id : live) {
        list.push_back(Json{{"id", id},
                            {"name", std::string("Name ") + id},
                            {"platform", "twitch"},
                            {"is_live", true},
                            {"stream_title", "Hunting"},
                            {"game_name", std::string(id) == "b" ? "Entropia Universe" : ""},
                            {"viewer_count", 12}});
    }
    return Json{{"creators", list}}.dump();
}

TEST_F(Manager, StreamsNotifyWhoWentLiveSinceTheLastPoll) {
    auto& m = make();
    // The first reply only records that a is live. The second adds b, the third drops a from the
    // known set, and so the fourth announces a again as newly live.
    web.script("GET", "/api/streams",
               {FakeService::Reply{200, creators({"a"})}, FakeService::Reply{200, creators({"a", "b"})},
                FakeService::Reply{200, creators({"b"})}, FakeService::Reply{200, creators({"a", "b"})}});
    for (int i = 0; i < 4; ++i) m.poll_streams();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Name b is live on twitch", "Name a is live on twitch"}));
    EXPECT_EQ(bodies(), (std::vector<std::string>{"Hunting \u2014 Entropia Universe", "Hunting"}));
    EXPECT_EQ(seen[0].source, SOURCE_STREAM);
    // The reply has no channel address, and the metadata then holds empty text instead of leaving
    // the key out.
    EXPECT_EQ(seen[0].metadata, (Json{{"creator_id", "b"},
                                      {"name", "Name b"},
                                      {"platform", "twitch"},
                                      {"channel_url", ""},
                                      {"viewer_count", 12}}));
}

TEST_F(Manager, ExcludedAndSwitchedOffStreams) {
    // The list is matched against the creator's name without regard to case: NAME B excludes Name
    // b.
    config.set(&AppConfig::stream_exclude_list, std::vector<std::string>{"NAME B"});
    auto& m = make();
    web.script("GET", "/api/streams",
               {FakeService::Reply{200, creators({})}, FakeService::Reply{200, creators({"b"})},
                FakeService::Reply{200, creators({"b", "c"})}});
    m.poll_streams();
    m.poll_streams();  // b is excluded but counts as known-live
    // Nothing is excluded any more, so if b stays silent below it is only because the second poll
    // recorded it as live.
    m.update_stream_exclude({});
    config.set(&AppConfig::stream_notifications_enabled, false);
    m.poll_streams();  // off: no request, the known set stays
    EXPECT_EQ(web.count("GET", "/api/streams"), 2u);
    config.set(&AppConfig::stream_notifications_enabled, true);
    // The poll made while switched off sent no request, so the third scripted reply is still
    // waiting for this one.
    m.poll_streams();  // c went live meanwhile; b is still known
    EXPECT_EQ(titles(), (std::vector<std::string>{"Name c is live on twitch"}));
}

TEST_F(Manager, WithoutAClientBothPollsDoNothing) {
    // The null client stops only what needs the service; the global published at the end still
    // notifies.
    auto& m = make(true, false);
    m.poll_server_notifications();
    m.poll_streams();
    EXPECT_TRUE(web.requests().empty());
    bus.publish(EVENT_GLOBAL, own_global("Ann", "Atrox", 1));
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Manager, APollWaitingOnTheServiceBlocksNoHandler) {
    auto& m = make();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> arrived;
    // Holds the reply until the test releases it. The handler must run only once, since setting a
    // promise a second time throws, and the wait ends after 60 seconds so that a failure elsewhere
    // cannot leave the request hanging for good.
    web.on("GET", "/api/notifications", [&](const httplib::Request&, httplib::Response& response) {
        arrived.set_value();
        released.wait_for(60s);
        response.set_content(rows({1}), "application/json");
    });
    std::thread poll([&] { m.poll_server_notifications(); });
    ASSERT_EQ(arrived.get_future().wait_for(60s), std::future_status::ready);
    // While the request is in flight every other operation goes on.
    bus.publish(EVENT_GLOBAL, own_global("Ann", "Atrox", 1));
    EXPECT_EQ(m.get_unread_count(), 1u);
    m.mark_all_read();
    // Must come before the join, because the poll can return only after the handler has answered.
    release.set_value();
    poll.join();
    EXPECT_EQ(m.get_unread_count(), 0u);  // the first reply only recorded
}

// The road of a feed global: the receiver polls the fake service and publishes on the bus, the
// manager decides. A global of another player becomes exactly one notification however often the
// feed returns it; the user's own global, from the log and from the feed, none.
TEST_F(Manager, ConfirmedFeedGlobalOfAnotherPlayerBecomesExactlyOneNotification) {
    make();
    sign_in_as("Me");
    // Starts from feed_global's JSON and sets id and confirmed, the two fields that differ between
    // the pages. Bob and Me share target and value, so only the player tells their globals apart.
    const auto item = [](std::int64_t id, bool confirmed, const char* player) {
        Json g = feed_global(player, "Atrox", 57.5).item;
        g["id"] = id;
        g["confirmed"] = confirmed;
        return g;
    };
    const auto page = [](Json items) {
        return FakeService::Reply{200, Json{{"globals", items}, {"cursor", "c"}}.dump()};
    };
    // The first page has Bob's global unconfirmed, which must not notify. The second confirms it
    // and adds the user's own, and the third repeats the second, so a global seen before must not
    // notify again.
    web.script(
        "GET", "/api/ingestion/globals",
        {page(Json::array({item(1, false, "Bob")})), page(Json::array({item(1, true, "Bob"), item(2, true, "Me")})),
         page(Json::array({item(1, true, "Bob"), item(2, true, "Me")}))});
    // Gives trade requests an empty list, so the result depends on globals alone.
    web.reply("GET", "/api/ingestion/trade", 200, R"({"trades": []})");
    IngestionReceiver receiver(bus, client.get(), config);

    bus.publish(EVENT_GLOBAL, own_global("Me", "Atrox", 57.5));  // the own log first
    for (int i = 0; i < 3; ++i) receiver.poll();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Global: Bob"}));
    EXPECT_EQ(seen[0].metadata.value("from_server", false), true);
    EXPECT_EQ(web.count("GET", "/api/ingestion/globals"), 3u);
}

// Publishers on several threads and a reader marking read: the store stays bounded and its
// counts agree (run under the sanitizers, this also checks the locking).
TEST_F(Manager, PublishersOnSeveralThreadsAndAReader) {
    auto& m = make();
    // Atomic because the callback runs on whichever thread publishes.
    std::atomic<int> callbacks{0};
    m.on_notification([&callbacks](const Notification&) { ++callbacks; });
    std::vector<std::thread> publishers;
    for (int t = 0; t < 4; ++t) {
        publishers.emplace_back([this, t] {
            for (int i = 0; i < 100; ++i) {
                bus.publish(EVENT_GLOBAL, own_global("P" + std::to_string(t), "Atrox", i));
                // Each line has a sender of its own, so no cooldown holds any back. Four threads
                // with 100 globals and 100 trade lines each make the 800 callbacks expected below.
                bus.publish(EVENT_TRADE_CHAT, trade("S" + std::to_string(t) + "-" + std::to_string(i), "WTS [A]"));
            }
        });
    }
    std::thread reader([&m] {
        for (int i = 0; i < 100; ++i) {
            m.mark_all_read();
            // The limit of 500 is above what the store may hold, so the size returned is the
            // store's own and not the limit's.
            EXPECT_LE(m.get_notifications(500).size(), NotificationManager::MAX_NOTIFICATIONS);
        }
    });
    for (auto& p : publishers) p.join();
    reader.join();
    EXPECT_EQ(callbacks.load(), 800);
    // All threads have been joined, so the store is full and no longer changing: 800 were added
    // and the newest 200 remain.
    EXPECT_EQ(m.get_notifications(500).size(), 200u);
    // The reader may have finished before the last publisher, leaving unread entries, so they are
    // marked once more before the count.
    m.mark_all_read();
    EXPECT_EQ(m.get_unread_count(), 0u);
}

TEST_F(Manager, CleanupUnsubscribesEveryHandler) {
    auto& m = make();
    // Taken before the cleanup so that the check measures the manager's own subscription as a
    // difference of one.
    const std::size_t before = bus.subscriber_count(EVENT_GLOBAL);
    m.cleanup();
    // A second cleanup must do no harm, and in particular must not remove another subscriber.
    m.cleanup();
    EXPECT_EQ(bus.subscriber_count(EVENT_GLOBAL), before - 1);
    bus.publish(EVENT_GLOBAL, own_global("Ann", "Atrox", 1));
    bus.publish(EVENT_TRACKER_DAILY_READY, TrackerNotice{});
    EXPECT_TRUE(seen.empty());
    // In this fixture only the manager listens to these events, so a single handler left behind
    // shows up as a count above zero.
    for (std::string_view name :
         {EVENT_TRADE_CHAT.name, EVENT_INGESTED_GLOBAL.name, EVENT_TRADE_REQUEST.name, EVENT_AUTH_STATE_CHANGED.name,
          EVENT_TRACKER_DAILY_READY.name, EVENT_TRACKER_EVENT_REMINDER.name}) {
        EXPECT_EQ(bus.subscriber_count(name), 0u) << name;
    }
}

}  // namespace
}  // namespace quillane
