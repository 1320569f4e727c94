/*
 * Google Test cases drive the calculator's search field, stats panel and tab as live Qt widgets,
 * with key presses, mouse presses and an event loop that runs until a condition holds. Search
 * tests either call `run_search()` directly or type and wait for the popup, and signal recorders
 * collect what the widgets emit. The tab tests get their data from an injected load function and
 * their figures from an injected evaluation, so no data client is needed. Results reach the tab
 * only while events run, so each tab test waits for `ready()` or the end of loading before it
 * looks at fields.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/config.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/detail/calc_search_input.h"
#include "ui/detail/calc_stats_panel.h"
#include "ui/detail/calc_tab.h"

namespace quillane::card {
namespace {

using testing::run_events_until;

// Takes the list by value and moves it into a shared, read-only JSON value, the form in which the
// search fields and slot widgets are given their items.
JsonPtr list_of(Json list) { return std::make_shared<const Json>(std::move(list)); }

// Row texts are read from top to bottom, so comparing the result with a literal vector checks
// ranking and the row limit as well as the names.
std::vector<std::string> popup_names(ResultPopup* popup) {
    std::vector<std::string> out;
    for (int i = 0; i < popup->result_count(); ++i) out.push_back(popup->row(i)->text().toStdString());
    return out;
}

// Records what a field emitted.
struct Emitted {
    // One entry per signal, in order; an empty record means that the selection was cleared.
    std::vector<Json> records;
    // The connection captures `this`, so the recorder must stay at the same address for as long as
    // the field may emit.
    void watch(CalcSearchInput& input) {
        QObject::connect(&input, &CalcSearchInput::item_selected, [this](const Json& r) { records.push_back(r); });
    }
};

// The DisplayName "Opalo" equals the query and comes first although it stands eleventh in the
// list. The ten "Opalo N" entries tie behind it, so list order decides, and only 0 to 6 fit into
// the seven rows left of eight.
TEST(CalcSearchInput, EqualScoresKeepTheListOrderAndOnlyEightShow) {
    Json items = Json::array();
    for (int i = 0; i < 10; ++i) items.push_back({{"Name", "Opalo " + std::to_string(i)}});
    items.push_back({{"Name", "hidden"}, {"DisplayName", "Opalo"}});  // equal: the best
    // An empty DisplayName counts as absent: the later search for "nameless" finds this entry and
    // shows its Name.
    items.push_back({{"Name", "Opalo Nameless"}, {"DisplayName", ""}});
    items.push_back(Json::object());  // no name: never listed
    CalcSearchInput input(list_of(items));
    input.show();
    input.line_edit()->setText("opalo");
    input.run_search();
    ASSERT_TRUE(input.popup()->isVisible());
    EXPECT_EQ(popup_names(input.popup()), (std::vector<std::string>{"Opalo", "Opalo 0", "Opalo 1", "Opalo 2", "Opalo 3",
                                                                    "Opalo 4", "Opalo 5", "Opalo 6"}));
    input.line_edit()->setText("nameless");
    input.run_search();
    EXPECT_EQ(popup_names(input.popup()), (std::vector<std::string>{"Opalo Nameless"}));
    // A query of blanks counts as no query and closes the popup instead of matching everything.
    input.line_edit()->setText("   ");
    input.run_search();
    EXPECT_FALSE(input.popup()->isVisible());
}

// Follows one field through typing, highlighting, picking and editing again. The steps build on
// each other, because each key press starts from the highlight and text that the previous one
// left.
TEST(CalcSearchInput, KeysMoveTheHighlightAndPick) {
    CalcSearchInput input(list_of(Json::array({{{"Name", "Ark A"}}, {{"Name", "Ark B"}}, {{"Name", "Ark C"}}})));
    Emitted emitted;
    emitted.watch(input);
    input.show();
    QTest::keyClicks(input.line_edit(), "ark");
    // Typed text is searched without a call to `run_search()`, so the test has to let events run
    // until the popup opens.
    ASSERT_TRUE(run_events_until([&] { return input.popup()->isVisible(); }));
    QLineEdit* edit = input.line_edit();
    QTest::keyClick(edit, Qt::Key_Return);  // nothing highlighted: swallowed
    EXPECT_TRUE(emitted.records.empty());
    EXPECT_EQ(edit->text(), "ark");
    // With no row highlighted, Up goes to the first row, not to the last.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(input.popup()->highlight_index(), 0);
    // Five presses from row 0 of three stop at row 2, which shows that the highlight does not wrap
    // round.
    for (int i = 0; i < 5; ++i) QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(input.popup()->highlight_index(), 2);
    // Moves from row 2 to row 1, so Enter picks "Ark B" and not the last row.
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Enter);
    ASSERT_EQ(emitted.records.size(), 1u);
    EXPECT_EQ(emitted.records[0].value("Name", ""), "Ark B");
    EXPECT_EQ(edit->text(), "Ark B");
    EXPECT_FALSE(input.popup()->isVisible());
    EXPECT_TRUE(input.clear_mark()->isVisibleTo(&input));
    EXPECT_EQ(input.selected_name(), "Ark B");

    // Typing drops the pick once, before any new results.
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Two presses turn "Ark B" into "Ark " and then "Ark". Only the first has a pick to drop, so
    // the count of records rises from one to two, not three.
    QTest::keyClick(edit, Qt::Key_Backspace);
    ASSERT_EQ(emitted.records.size(), 2u);
    EXPECT_TRUE(emitted.records[1].empty());
    EXPECT_EQ(input.selected_item(), nullptr);
    ASSERT_TRUE(run_events_until([&] { return input.popup()->isVisible(); }));
    // Escape closes the popup only; the typed text stays.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(input.popup()->isVisible());
    EXPECT_EQ(edit->text(), "Ark");
}

// Starts with Down, which highlights row 0 when nothing was highlighted. Repeated Up presses must
// leave it at 0 rather than drop the highlight, because Return would then pick nothing.
TEST(CalcSearchInput, UpOnTheFirstRowStaysThereAndReturnPicksIt) {
    CalcSearchInput input(list_of(Json::array({{{"Name", "Ark A"}}, {{"Name", "Ark B"}}, {{"Name", "Ark C"}}})));
    Emitted emitted;
    emitted.watch(input);
    input.show();
    QTest::keyClicks(input.line_edit(), "ark");
    ASSERT_TRUE(run_events_until([&] { return input.popup()->isVisible(); }));
    QLineEdit* edit = input.line_edit();
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(input.popup()->highlight_index(), 0);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(input.popup()->highlight_index(), 0);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(input.popup()->highlight_index(), 0);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(emitted.records.size(), 1u);
    EXPECT_EQ(emitted.records[0].value("Name", ""), "Ark A");
    EXPECT_EQ(edit->text(), "Ark A");
}

// Covers the mouse paths. Each step adds exactly one record, so the running sizes 1, 2 and 3 also
// show that no step emits twice.
TEST(CalcSearchInput, ClickingARowOrTheClearMark) {
    CalcSearchInput input(list_of(Json::array({{{"Name", "Ark A"}}})));
    Emitted emitted;
    emitted.watch(input);
    input.clear_selection();  // emits even without a selection
    ASSERT_EQ(emitted.records.size(), 1u);
    EXPECT_TRUE(emitted.records[0].empty());
    input.show();
    input.line_edit()->setText("ark");
    input.run_search();
    // The press alone picks the row; no release is sent.
    QTest::mousePress(input.popup()->row(0), Qt::LeftButton);
    ASSERT_EQ(emitted.records.size(), 2u);
    EXPECT_EQ(emitted.records[1].value("Name", ""), "Ark A");
    QTest::mousePress(input.clear_mark(), Qt::LeftButton);
    ASSERT_EQ(emitted.records.size(), 3u);
    EXPECT_TRUE(emitted.records[2].empty());
    EXPECT_TRUE(input.line_edit()->text().isEmpty());
    EXPECT_FALSE(input.clear_mark()->isVisibleTo(&input));
}

// The callback returns a colour only for "Amp 23". For `nullopt` the row must not carry that
// colour in its style sheet, so both outcomes are checked on one popup.
TEST(CalcSearchInput, RowsTakeTheirColour) {
    CalcSearchInput input(list_of(Json::array({{{"Name", "Amp 20"}}, {{"Name", "Amp 23"}}})), "Search...", nullptr,
                          [](const Json& r) -> std::optional<std::string> {
                              if (r.value("Name", "") == "Amp 23") return std::string("#fbbf24");
                              return std::nullopt;
                          });
    input.show();
    input.line_edit()->setText("amp");
    input.run_search();
    ASSERT_EQ(input.popup()->result_count(), 2);
    EXPECT_EQ(input.popup()->row(0)->styleSheet().indexOf("#fbbf24"), -1);
    EXPECT_NE(input.popup()->row(1)->styleSheet().indexOf("#fbbf24"), -1);
}

// Checks the plain text helpers first, then that the panel shows the same texts, so a failure
// tells whether formatting or display went wrong.
TEST(CalcStatsPanel, FiguresAndEffects) {
    testing::TempDir dir;
    // The configuration path lies in a temporary directory, so whatever gets saved stays out of
    // the user's own settings.
    SharedConfig config(AppConfig{}, (dir.path() / "config.json").string());
    CalcStatsPanel panel(config);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.figure(0)->text(), "-");
    // Qt keeps a window's opacity in 8 bits, so the value read back can differ from the configured
    // one by up to one step of 1/255.
    EXPECT_NEAR(panel.windowOpacity(), config.get(&AppConfig::overlay_opacity), 1.0 / 255);

    loadout::LoadoutStats stats;
    const auto defaults = stats_figure_texts(stats);
    // The figures are identified by position alone, here and in `panel.figure()`, so this list
    // also fixes the order: index 4 is the crit chance, 5 the crit damage, 10 the ammo burn.
    EXPECT_EQ(std::vector<std::string>(defaults.begin(), defaults.end()),
              (std::vector<std::string>{"0.00 HP", "0.00 HP", "0.00", "0.0000", "0.0%", "1.00x", "0.0m", "0.00s",
                                        "0.0%", "0.0000 PEC", "0", "0.0000 PEC", "0"}));
    // Ammo burn is shown as a whole number with ties going to the even neighbour: 2.5 gives 2 and
    // 3.5 gives 4, while 2.6 is no tie and gives 3.
    const std::vector<std::pair<double, std::string>> burns = {{2.5, "2"}, {3.5, "4"}, {2.6, "3"}};
    for (const auto& [burn, text] : burns) {
        stats.ammo_burn = burn;
        EXPECT_EQ(stats_figure_texts(stats)[10], text) << burn;
    }
    // The chance is a fraction and is scaled for display, 0.05 to "5.0%"; the damage is a
    // multiplier and is shown as it is, "1.25x".
    stats.crit_chance = 0.05;
    stats.crit_damage = 1.25;
    EXPECT_EQ(stats_figure_texts(stats)[4], "5.0%");
    EXPECT_EQ(stats_figure_texts(stats)[5], "1.25x");

    // A "mult" prefix makes the total a percentage with one decimal. The value is already in
    // percent, so 10 becomes "+10.0%" and is not multiplied by 100.
    loadout::EffectSummary damage;
    damage.name = "Damage Done Increased";
    damage.prefix = loadout::EffectPrefix{"mult", "Damage Done"};
    damage.signedTotal = 10;
    loadout::EffectSummary reload;
    reload.name = "Reload Speed";
    reload.prefix = loadout::EffectPrefix{"add", "Reload"};
    reload.signedTotal = -2;
    // Neither name nor prefix is set: the name falls back to "?" and the total is written as a
    // plain number with two decimals.
    loadout::EffectSummary plain;
    plain.signedTotal = 0.5;
    stats.active_effects = {damage, reload, plain};
    EXPECT_EQ(effect_total_text(damage), "+10.0%");
    EXPECT_EQ(effect_total_text(reload), "-2.00");
    EXPECT_EQ(effect_total_text(plain), "+0.50");
    panel.update_stats(stats);
    EXPECT_EQ(panel.figure(4)->text(), "5.0%");
    QStringList texts;
    // Labels come back in the order name, total, name, total, so the odd indexes used below are
    // the totals.
    for (QLabel* label : panel.effects_list()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Damage Done Increased", "+10.0%", "Reload Speed", "-2.00", "?", "+0.50"}));
    // The sign of the total chooses the colour: +10 takes the first one, -2 the second.
    EXPECT_NE(panel.effects_list()->findChildren<QLabel*>()[1]->styleSheet().indexOf("#4ade80"), -1);
    EXPECT_NE(panel.effects_list()->findChildren<QLabel*>()[3]->styleSheet().indexOf("#f87171"), -1);

    // No effects: the placeholder line.
    panel.update_stats(loadout::LoadoutStats{});
    // No events run between the update and this count, so the six earlier labels must already have
    // left the list; labels merely waiting for deletion would still be found here.
    ASSERT_EQ(panel.effects_list()->findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(panel.effects_list()->findChildren<QLabel*>()[0]->text(), "None");
}

// The height limit is set before the panel is shown. The body has to give way by scrolling, since
// the panel may not grow beyond 120.
TEST(CalcStatsPanel, AShortPanelScrollsItsBody) {
    testing::TempDir dir;
    SharedConfig config(AppConfig{}, (dir.path() / "config.json").string());
    CalcStatsPanel panel(config);
    panel.set_max_height(120);
    panel.set_wants_visible(true);
    EXPECT_LE(panel.height(), 120);
    // The scroll range is worked out during layout, which may need events to run first, so the
    // test waits for it.
    ASSERT_TRUE(run_events_until([&] { return panel.body()->verticalScrollBar()->maximum() > 0; }));
    panel.set_wants_visible(false);
    EXPECT_FALSE(panel.isVisible());
}

// ---- the tab ----

Json record(const std::string& name, Json properties) {
    return Json{{"Name", name}, {"Properties", std::move(properties)}};
}

// Builds the data a tab would load. The weapon's name comes from the reference and its class from
// the test, so one fixture serves all classes. Lists not set here are simply absent from the map.
std::shared_ptr<const CalcData> fixture_data(const Json& weapon_ref, const std::string& weapon_class) {
    auto data = std::make_shared<CalcData>();
    data->weapon = record(entity_text(weapon_ref, "Name"),
                          {{"Class", weapon_class}, {"Type", "Laser"}, {"Damage", {{"Burn", 40}}}});
    auto set = [&](const char* key, Json list) { data->lists[key] = std::make_shared<const Json>(std::move(list)); };
    // The filtered list set below keeps only A20, while both other amplifier lists hold A23 too.
    // The test for hiding overcapped amps depends on that difference.
    const Json amps = Json::array({record("A20", {{"Type", "Energy"}, {"Damage", {{"Burn", 20}}}}),
                                   record("A23", {{"Type", "Energy"}, {"Damage", {{"Burn", 23}}}})});
    set("amplifiers", amps);
    set("all_compatible_amplifiers", amps);
    set("filtered_amplifiers", Json::array({amps[0]}));
    set("pets", Json::array({{{"Name", "Bear"}, {"Effects", {{{"Name", "Focus"}, {"Properties", {{"Strength", 5}}}}}}},
                             {{"Name", "Wolf"},
                              {"Effects",
                               {{{"Name", "Focus"}, {"Properties", {{"Strength", 5}}}},
                                {{"Name", "Haste"}, {"Properties", {{"Strength", 1}}}}}}},
                             {{"Name", "Cat"}}}));
    set("absorbers", Json::array({record("Abs", Json::object())}));
    data->catalog = std::make_shared<loadout::EntityCatalog>();
    return data;
}

// The class is captured by value, since the tab calls the loader after this function has returned.
// The client argument is ignored, which lets the fixture pass a null one.
CalcLoad fixed_load(const std::string& weapon_class) {
    return [weapon_class](DataClient*, const Json& ref) { return fixture_data(ref, weapon_class); };
}

// Picks the first hit, so the query must rank the wanted item on top. The fatal assertion leaves
// only this helper; the calling test goes on and fails later.
void pick(CalcSearchInput* input, const char* query) {
    input->line_edit()->setText(query);
    input->run_search();
    ASSERT_GT(input->popup()->result_count(), 0) << query;
    QTest::mousePress(input->popup()->row(0), Qt::LeftButton);
}

// Owns a tab together with everything it emits. The connected lambdas capture `this`, so a fixture
// must not be moved or copied after `make()`.
struct TabFixture {
    // Shared with the tab as its count of running work; zero means that no load or evaluation is
    // still under way.
    std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
    std::vector<loadout::LoadoutStats> emitted;
    std::vector<Json> created;
    std::unique_ptr<CalcTab> tab;

    // Without an evaluation of its own a test gets one that always returns a total damage of 40.
    // The signals are connected before the function returns and before events run, so no result is
    // missed.
    void make(CalcLoad load, CalcEvaluate evaluate = {}) {
        if (!evaluate)
            evaluate = [](const loadout::LoadoutRecord&, const loadout::EntityCatalog&) {
                loadout::LoadoutStats s;
                s.total_damage = 40;
                return s;
            };
        tab = std::make_unique<CalcTab>(nullptr, Json{{"Name", "Rifle"}, {"Type", "Weapon"}}, std::move(evaluate),
                                        std::move(load), running);
        QObject::connect(tab.get(), &CalcTab::stats_updated,
                         [this](const loadout::LoadoutStats& s) { emitted.push_back(s); });
        QObject::connect(tab.get(), &CalcTab::create_loadout, [this](const Json& l) { created.push_back(l); });
        tab->resize(320, 600);
        tab->show();
    }
    // Work in progress may still use the test's callbacks and locals, so the count has to reach
    // zero before the tab goes. EXPECT is used because the fatal assertions return from the
    // function, which does not compile in a destructor.
    ~TabFixture() {
        EXPECT_TRUE(run_events_until([this] { return *running == 0; }));
        tab.reset();
    }
};

// The exception thrown by the loader must end as a status text, with no create button and no
// figures.
TEST(CalcTab, ALoadFailureShowsItAndNeverEmits) {
    TabFixture f;
    f.make([](DataClient*, const Json&) -> std::shared_ptr<const CalcData> { throw std::runtime_error("offline"); });
    // Still loading straight after `make()`, because the outcome of the load is only taken in once
    // events run.
    EXPECT_TRUE(f.tab->loading());
    EXPECT_EQ(f.tab->status_label()->text(), "Loading data...");
    ASSERT_TRUE(run_events_until([&] { return !f.tab->loading(); }));
    EXPECT_EQ(f.tab->status_label()->text(), "Failed to load data");
    EXPECT_EQ(f.tab->create_button(), nullptr);
    f.tab->recalculate();
    // Gives events already queued a chance to run, so a wrongly posted result would be seen by the
    // check below.
    QTest::qWait(0);
    EXPECT_TRUE(f.emitted.empty());
}

TEST(CalcTab, TheWeaponAloneIsEvaluatedAndCreateLoadoutSendsIt) {
    TabFixture f;
    f.make(fixed_load("Ranged"));
    ASSERT_TRUE(run_events_until([&] { return f.tab->ready(); }));
    f.tab->create_button()->click();
    ASSERT_EQ(f.created.size(), 1u);
    EXPECT_EQ(f.created[0]["Name"], "New Loadout");
    EXPECT_EQ(f.created[0]["Gear"]["Weapon"]["Name"], "Rifle");
    // Indexing a non-const JSON object inserts null for a missing key, so this holds for an absent
    // amplifier name as well as for a null one.
    EXPECT_TRUE(f.created[0]["Gear"]["Weapon"]["Amplifier"]["Name"].is_null());
    EXPECT_EQ(f.created[0]["Skill"]["Dmg"], 200);
    // The first evaluation follows the quiet time without any edit.
    ASSERT_TRUE(run_events_until([&] { return !f.emitted.empty(); }));
    EXPECT_EQ(f.emitted[0].total_damage, 40);
}

// Scope and Sight go together with "Ranged", Matrix goes with "Melee", and an empty class has none
// of them. Each case builds a fresh tab, as the class is fixed by the loader.
TEST(CalcTab, FieldsFollowTheWeaponsClass) {
    struct Case {
        const char* weapon_class;
        bool scope;
        bool matrix;
    };
    for (const Case& c : {Case{"Ranged", true, false}, Case{"Melee", false, true}, Case{"", false, false}}) {
        TabFixture f;
        f.make(fixed_load(c.weapon_class));
        ASSERT_TRUE(run_events_until([&] { return f.tab->ready(); }));
        EXPECT_EQ(f.tab->field("Scope") != nullptr, c.scope) << c.weapon_class;
        EXPECT_EQ(f.tab->field("Sight") != nullptr, c.scope) << c.weapon_class;
        EXPECT_EQ(f.tab->field("Matrix") != nullptr, c.matrix) << c.weapon_class;
        ASSERT_NE(f.tab->field("Left Ring"), nullptr);
        // The placeholder is formed from the slot's name in lower case.
        EXPECT_EQ(f.tab->field("Left Ring")->line_edit()->placeholderText(), "Search left ring...");
    }
}

// Amplifiers above the limit are tinted while listed. Ticking the box removes them from later
// searches but leaves one that is already picked alone.
TEST(CalcTab, HidingOvercappedAmpsKeepsThePick) {
    TabFixture f;
    f.make(fixed_load("Ranged"));
    ASSERT_TRUE(run_events_until([&] { return f.tab->ready(); }));
    CalcSearchInput* amp = f.tab->field("Amplifier");
    amp->line_edit()->setText("a");
    // A second change before any search has run: the results must be those for "a2", the latest
    // text.
    amp->line_edit()->setText("a2");
    amp->run_search();
    EXPECT_EQ(popup_names(amp->popup()), (std::vector<std::string>{"A20", "A23"}));
    EXPECT_NE(amp->popup()->row(1)->styleSheet().indexOf(OVERCAP_COLOR), -1);
    pick(amp, "A23");
    f.tab->hide_overcapped()->setChecked(true);
    EXPECT_EQ(amp->selected_name(), "A23");
    // Searches again with the box ticked, so the field now offers the filtered list, which holds
    // A20 only.
    amp->line_edit()->setText("a2");
    amp->run_search();
    EXPECT_EQ(popup_names(amp->popup()), (std::vector<std::string>{"A20"}));
}

TEST(CalcTab, AChosenPetEffectSurvivesOtherEdits) {
    TabFixture f;
    f.make(fixed_load("Ranged"));
    ASSERT_TRUE(run_events_until([&] { return f.tab->ready(); }));
    QComboBox* effect = f.tab->pet_effect();
    EXPECT_FALSE(effect->isVisibleTo(f.tab.get()));
    pick(f.tab->field("Pet"), "Bear");
    ASSERT_TRUE(effect->isVisibleTo(f.tab.get()));
    // The one effect of Bear plus the leading "(no effect)" entry.
    ASSERT_EQ(effect->count(), 2);
    EXPECT_EQ(effect->itemText(0), "(no effect)");
    EXPECT_EQ(effect->itemText(1), "Focus (5)");
    effect->setCurrentIndex(1);
    // An edit elsewhere must not refill the effect list in a way that resets the choice to index
    // 0.
    pick(f.tab->field("Amplifier"), "A20");
    EXPECT_EQ(effect->currentIndex(), 1);
    EXPECT_EQ(f.tab->build_loadout()["Gear"]["Pet"]["Effect"], "Focus::5");
    // Another pet that offers the same effect keeps it; one without effects hides the choice.
    pick(f.tab->field("Pet"), "Wolf");
    EXPECT_EQ(effect->count(), 3);
    // The choice is matched by its data, made of name and strength, so "Focus::5" carries over
    // from Bear to Wolf although Wolf has a longer list.
    EXPECT_EQ(effect->currentData().toString(), "Focus::5");
    pick(f.tab->field("Pet"), "Cat");
    EXPECT_FALSE(effect->isVisibleTo(f.tab.get()));
    EXPECT_TRUE(f.tab->build_loadout()["Gear"]["Pet"]["Effect"].is_null());
}

// Two evaluations overlap: the first is held inside the callback while the second finishes and is
// emitted. When the first is released its result is outdated, so exactly one emission may remain.
TEST(CalcTab, AnOlderEvaluationReleasedLateIsNotEmitted) {
    // These locals are declared before the fixture, so they are destroyed after it; the fixture's
    // destructor waits for evaluations that still refer to them.
    std::mutex mutex;
    std::condition_variable changed;
    bool release_first = false;
    int calls = 0;
    TabFixture f;
    f.make(fixed_load("Ranged"), [&](const loadout::LoadoutRecord& r, const loadout::EntityCatalog&) {
        std::unique_lock lock(mutex);
        const int call = ++calls;
        changed.notify_all();
        // Waiting releases the mutex, so the second call can enter while the first is held. The
        // call number, taken under the lock, decides which one blocks.
        if (call == 1) changed.wait(lock, [&] { return release_first; });
        loadout::LoadoutStats s;
        // The enhancer count is passed through as total damage, so an emitted figure tells which
        // edit it was computed from.
        s.total_damage = r["Gear"]["Weapon"]["Enhancers"]["Damage"].get<double>();
        return s;
    });
    ASSERT_TRUE(run_events_until([&] { return f.tab->ready(); }));
    f.tab->recalculate();  // held
    {
        std::unique_lock lock(mutex);
        // The first evaluation must have started before the edit below, otherwise the held call
        // could already see the new value.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls == 1; }));
    }
    f.tab->damage_enhancers()->setValue(7);
    f.tab->recalculate();
    ASSERT_TRUE(run_events_until([&] { return !f.emitted.empty(); }));
    {
        std::lock_guard lock(mutex);
        release_first = true;
        changed.notify_all();
    }
    ASSERT_TRUE(run_events_until([&] { return *f.running == 0; }));
    // The count reaching zero does not show that a result posted to the event loop has been
    // handled, so events run once more before emissions are counted.
    QTest::qWait(0);
    ASSERT_EQ(f.emitted.size(), 1u);
    EXPECT_EQ(f.emitted[0].total_damage, 7);
}

// Uses the slot widget alone, without a tab, and counts its `changed` signals from zero around
// each removal.
TEST(CalcTab, SlotsAddUpToFiveAndTheLastOneClears) {
    MultiSlotWidget multi("Clothing");
    int changes = 0;
    QObject::connect(&multi, &MultiSlotWidget::changed, [&] { ++changes; });
    multi.set_items(list_of(Json::array({{{"Name", "Shirt"}}, {{"Name", "Hat"}}})));
    EXPECT_EQ(multi.slot_count(), 1);
    // Four clicks fill the widget from one slot to five. The last two hit a button that is already
    // hidden, yet `click()` still works on it, so the limit itself has to hold.
    for (int i = 0; i < 6; ++i) multi.add_button()->click();
    EXPECT_EQ(multi.slot_count(), 5);
    EXPECT_TRUE(multi.add_button()->isHidden());
    multi.show();
    // The last slot is filled first, and the names still come back in slot order with the empty
    // slots left out.
    pick(multi.slot(4), "hat");
    pick(multi.slot(0), "shirt");
    EXPECT_EQ(multi.get_selected_names(), (std::vector<std::string>{"Shirt", "Hat"}));
    changes = 0;
    multi.remove_button(1)->click();
    EXPECT_EQ(multi.slot_count(), 4);
    EXPECT_FALSE(multi.add_button()->isHidden());
    EXPECT_EQ(changes, 1);
    while (multi.slot_count() > 1) multi.remove_button(0)->click();
    // Removing index 0 three times drops Shirt and the two empty slots, and Hat moves down from
    // the end to the first slot.
    EXPECT_EQ(multi.get_selected_names(), (std::vector<std::string>{"Hat"}));
    changes = 0;
    // The only slot left is emptied instead of removed. This raises `changed` twice, where
    // removing the empty slot above raised it once.
    multi.remove_button(0)->click();
    EXPECT_EQ(multi.slot_count(), 1);
    EXPECT_TRUE(multi.get_selected_names().empty());
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace quillane::card
