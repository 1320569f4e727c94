// The event manifest against the payload records, and the event explorer offscreen: filter,
// selection, live capture from a worker thread with the flush timer driven by the test, and no
// subscription left behind however the dialog closes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <thread>

#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/main_thread.h"
#include "core/utf8_text.h"
#include "hunt/hunt_events.h"
#include "overlay/grids/event_explorer_dialog.h"
#include "overlay/grids/event_manifest.h"
#include "support/overlay_test_application.h"
#include "support/ui_wait.h"
#include "ui/shell/main_thread_invoker.h"

namespace quillane {
namespace {

// Names come in the manifest's own order, and callers compare them with ==, so order counts as
// well as content. An event the manifest does not know gives the same empty list as an event
// without fields.
std::vector<std::string> manifest_field_names(const std::string& event) {
    std::vector<std::string> names;
    if (const ManifestEvent* row = manifest_event(event))
        for (const ManifestField& field : row->fields) names.push_back(field.name);
    return names;
}

// Keys come in the order in which the JSON object iterates, which is what the manifest's field
// order is held against. A payload whose JSON is not an object gives an empty list.
std::vector<std::string> record_keys(const Payload& payload) {
    std::vector<std::string> keys;
    const Json form = payload.to_json();
    if (form.is_object())
        for (const auto& [key, value] : form.items()) keys.push_back(key);
    return keys;
}

QStringList listed(const EventExplorerDialog& dialog) {
    QStringList names;
    for (int i = 0; i < dialog.events()->count(); ++i) names << dialog.events()->item(i)->text();
    return names;
}

TEST(EventManifest, ListsTwentySixEventsWhoseFieldsThePayloadsCarry) {
    // Stops the test on a wrong size, since front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(event_manifest().size(), 26u);
    EXPECT_EQ(event_manifest().front().display_name, "Skill Gain");
    EXPECT_EQ(event_manifest().back().event, "recording_stopped");
    for (const ManifestEvent& row : event_manifest()) {
        SCOPED_TRACE(row.event);
        // Compares addresses: the lookup has to hand back this very row, so two rows with the same
        // event name could not both pass.
        EXPECT_EQ(manifest_event(row.event), &row);
        // Only one direction is checked here: each documented field must be in the sample, while
        // the sample may hold further keys. The comparisons with real records below are exact.
        const Json published = manifest_sample_payload(row.event).to_json();
        for (const ManifestField& field : row.fields) EXPECT_TRUE(published.contains(field.name)) << field.name;
    }

    // Records as their publishers make them, not the manifest's own samples.
    GlobalEvent global{.player_name = "Jo", .target_name = "Atrox", .value = 52.3, .location = "Calypso"};
    EXPECT_EQ(manifest_field_names("global"), record_keys(Payload::of(global)));
    EXPECT_EQ(manifest_field_names("own_global"), record_keys(Payload::of(global)));
    EXPECT_EQ(manifest_field_names("skill_gain"), record_keys(Payload::of(SkillGainEvent{})));
    EXPECT_EQ(manifest_field_names("hunt_session_updated"), record_keys(Payload::of(HuntSessionSummary{})));
    // These names are spelled out because the equality above would still hold if a field were
    // renamed in the record and the manifest alike.
    for (const char* name : {"player_name", "target_name", "value", "is_hof"}) {
        const auto fields = manifest_field_names("global");
        EXPECT_NE(std::find(fields.begin(), fields.end(), name), fields.end()) << name;
    }
    const auto session = manifest_field_names("hunt_session_updated");
    for (const char* name : {"loot_total", "total_cost"})
        EXPECT_NE(std::find(session.begin(), session.end(), name), session.end()) << name;
    EXPECT_TRUE(manifest_field_names("player_revived") == std::vector<std::string>{"timestamp"});
    EXPECT_TRUE(manifest_field_names("target_lock_lost").empty());
    // Reaches the field by position, so inserting a field before the third one in "combat" breaks
    // this line even if no type changed.
    EXPECT_EQ(manifest_event("combat")->fields[2].type, "float");
}

TEST(EventManifest, NoConfigurationKeyNamesASecret) {
    // The explorer and the label show "config_changed" whole.
    const Json config = config_to_json(AppConfig{});
    // Keeps the loop below from passing on an empty or nearly empty object.
    ASSERT_GT(config.size(), 100u);
    // Looks for each word anywhere in a top-level key, so a key such as "chat_token" would fail.
    // The search is case-sensitive and does not look at values or nested keys.
    for (const auto& [key, value] : config.items())
        for (const char* secret : {"token", "password", "secret", "api_key", "credential"})
            EXPECT_EQ(key.find(secret), std::string::npos) << key;
}

TEST(ExplorerValueText, WritesValuesAsTheLogShowsThem) {
    // A string on its own stands in single quotes, but inside an object or array it keeps JSON's
    // double quotes. A whole double keeps its ".0", which tells 2.0 from the integer 2.
    const std::pair<Json, const char*> cases[] = {
        {true, "True"},       {3, "3"},
        {2.5, "2.5"},         {1e-05, "1e-05"},
        {1e16, "1e+16"},      {2.0, "2.0"},
        {"Rifle", "'Rifle'"}, {Json{{"a", 1}, {"b", Json::array({1, "x"})}}, R"({"a": 1, "b": [1, "x"]})"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(explorer_value_text(value), text) << value.dump();
    // Uncut, the list takes 300 characters: 100 sevens, 99 separators of two characters and two
    // brackets.
    EXPECT_EQ(explorer_value_text(Json(std::vector<int>(100, 7))).size(), 200u);
    // Cut at 200 characters: the 200th byte of this one falls inside an "ä".
    const std::string cut = explorer_value_text(Json(std::vector<std::string>(100, "x\xc3\xa4")));
    // Each element with its separator is 6 characters but 7 bytes. After the bracket, 33 of them
    // make 199 characters, and the 200th is the opening quote of the next element, which is why
    // the text ends in ä, quote, comma, space, quote.
    EXPECT_EQ(utf8_length(cut), 200u);
    EXPECT_EQ(cut.substr(cut.size() - 6), "\xc3\xa4\", \"") << "whole characters to the end";
}

// The bus is a member and the dialogs are locals of the tests, so a dialog is gone before the bus
// it subscribed to. The constructor sets up the application first because Qt widgets need one.
class EventExplorerTest : public ::testing::Test {
protected:
    EventExplorerTest() {
        testing::overlay_test_application();
        MainThreadInvoker::install();
    }

    // The flush timer as the test drives it: starts are counted, the test runs flush().
    void fake_timer(EventExplorerDialog& dialog) {
        dialog.set_flush_timer([this] { return timer_running_; },
                               [this](int ms) {
                                   timer_running_ = true;
                                   starts_.push_back(ms);
                               });
    }
    // Clears the running flag before flush(), as a single-shot timer is no longer active when it
    // fires. Otherwise the dialog would see a running timer and have no reason to start it for the
    // next burst.
    void fire(EventExplorerDialog& dialog) {
        timer_running_ = false;
        dialog.flush();
    }

    EventBus bus_;
    bool timer_running_ = false;
    std::vector<int> starts_;
};

TEST_F(EventExplorerTest, FilterAndSelectionRows) {
    EventExplorerDialog dialog(nullptr, "skill_gain", "amount");
    EXPECT_EQ(dialog.windowTitle(), "Event Explorer");
    EXPECT_EQ(dialog.events()->count(), 26);
    EXPECT_EQ(dialog.events()->currentItem()->text(), "Skill Gain");
    EXPECT_EQ(dialog.event_box()->text(), "skill_gain");
    EXPECT_EQ(dialog.field_box()->text(), "amount");
    EXPECT_EQ(dialog.log(), nullptr) << "no bus, no live capture";

    // The two encounter events do not have "hunt" in their shown names, so the filter has to match
    // more than the text in the list.
    dialog.filter()->setText("hunt");
    EXPECT_EQ(listed(dialog), (QStringList{"Hunt Session Started", "Hunt Session Stopped", "Hunt Session Updated",
                                           "Encounter Started", "Encounter Ended"}));
    // Surrounding blanks and letter case must not matter to the filter.
    dialog.filter()->setText("  GLOBAL ");
    EXPECT_EQ(listed(dialog), (QStringList{"Global Event", "Ingested Global", "Own Global"}));
    EXPECT_EQ(dialog.events()->currentItem(), nullptr);
    EXPECT_EQ(dialog.selected_event, "skill_gain") << "a rebuild keeps the selection";

    dialog.events()->setCurrentRow(0);
    EXPECT_EQ(dialog.selected_event, "global");
    EXPECT_EQ(dialog.event_string()->text(), "\"global\"");
    EXPECT_EQ(dialog.selected_field, "amount") << "a field chosen for another event stays";
    // value(0) gives null when nothing was found, so the check that follows guards the click.
    QTreeWidgetItem* player = dialog.fields()->findItems("player_name", Qt::MatchExactly, 0).value(0);
    ASSERT_TRUE(player);
    // Emits the signal directly with column 2, though the name stands in column 0: a click
    // anywhere in the row has to choose the field.
    emit dialog.fields()->itemClicked(player, 2);
    EXPECT_EQ(dialog.selected_field, "player_name");

    dialog.filter()->setText("revived");
    dialog.events()->setCurrentRow(0);
    EXPECT_EQ(dialog.fields()->topLevelItemCount(), 1);  // only its time stamp
    dialog.filter()->setText("lock lost");
    dialog.events()->setCurrentRow(0);
    ASSERT_EQ(dialog.fields()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.fields()->topLevelItem(0)->text(0), "(none documented)");
    // The placeholder row is no field, so clicking it must leave the earlier choice alone.
    emit dialog.fields()->itemClicked(dialog.fields()->topLevelItem(0), 0);
    EXPECT_EQ(dialog.selected_field, "player_name");

    EventExplorerDialog unknown(nullptr, "custom_grid_ping");
    EXPECT_EQ(unknown.events()->currentItem(), nullptr);
    EXPECT_EQ(unknown.event_box()->text(), "—");
    EXPECT_EQ(unknown.field_box()->text(), "—");
    // Accepting without touching anything must hand back an event the manifest does not list, even
    // though the boxes show only a dash.
    unknown.accept();
    EXPECT_EQ(unknown.selected_event, "custom_grid_ping");
    EXPECT_EQ(unknown.selected_field, "");
}

TEST_F(EventExplorerTest, LiveCaptureFlushesOncePerBurstAndLearnsNewKeys) {
    EventExplorerDialog dialog(&bus_, "target_lock_update");
    fake_timer(dialog);
    dialog.capture_box()->setChecked(true);
    EXPECT_EQ(bus_.subscriber_count("target_lock_update"), 1u);
    EXPECT_TRUE(dialog.log()->toPlainText().contains("Subscribed to \"target_lock_update\""));

    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) bus_.publish("target_lock_update", Json{{"hp_pct", 0.5}, {"mob_level", i}});
    });
    // After the join all ten events are published, but their deliveries still wait for the GUI
    // thread's event loop, which run_events_until() turns.
    worker.join();
    ASSERT_TRUE(testing::run_events_until([&] { return dialog.pending() == 10; }));
    // The first delivery starts the timer with 200 ms; the other nine find it running and only add
    // to the pending ones.
    EXPECT_EQ(starts_, std::vector<int>{200}) << "one flush for the burst";
    fire(dialog);
    EXPECT_EQ(dialog.pending(), 0u);
    EXPECT_EQ(dialog.log()->toPlainText().count("mob_level = "), 10);
    EXPECT_TRUE(dialog.log()->toPlainText().contains("mob_level = 9"));
    const auto live = dialog.fields()->findItems("mob_level", Qt::MatchExactly, 0);
    // Ten events carried the key, yet it gets a single row, with its type taken from the value.
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live[0]->text(1), "int");
    EXPECT_EQ(live[0]->text(2), "(detected live)");
    EXPECT_EQ(dialog.fields()->findItems("hp_pct", Qt::MatchExactly, 0).size(), 1) << "documented already";

    // Moving to another event moves the subscription; deliveries of the old one still queued drop.
    std::thread late([&] { bus_.publish("target_lock_update", Json{{"hp_pct", 0.1}}); });
    // No events are processed between this join and the change of selection, so the delivery is
    // still queued when its subscription ends.
    late.join();
    dialog.filter()->setText("Global Event");
    dialog.events()->setCurrentRow(0);
    EXPECT_EQ(bus_.subscriber_count("target_lock_update"), 0u);
    EXPECT_EQ(bus_.subscriber_count("global"), 1u);
    bool marker = false;
    // Posted after the late delivery, so once the marker has run, that delivery has had its turn
    // and an empty pending list means it was dropped, not that it is still on its way.
    std::thread poster([&] { invoke_on_main([&] { marker = true; }); });
    poster.join();
    ASSERT_TRUE(testing::run_events_until([&] { return marker; }));
    EXPECT_EQ(dialog.pending(), 0u);
}

TEST_F(EventExplorerTest, EveryWayOfClosingEndsTheCapture) {
    for (const char* way : {"accept", "reject", "close"}) {
        SCOPED_TRACE(way);
        EventExplorerDialog dialog(&bus_, "global");
        dialog.show();
        dialog.capture_box()->setChecked(true);
        ASSERT_EQ(bus_.subscriber_count("global"), 1u);
        if (std::string(way) == "accept") dialog.accept();
        else if (std::string(way) == "reject") dialog.reject();
        else dialog.close();
        // Checked while the dialog still exists, so the closing itself has to end the subscription
        // and not the destructor.
        EXPECT_EQ(bus_.subscriber_count("global"), 0u);
        EXPECT_FALSE(dialog.capturing());
    }
}

}  // namespace
}  // namespace quillane
