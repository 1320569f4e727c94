// The loadout editor's record mapping, its accessory editors and its debounced evaluation, over
// the fixture catalogue with the evaluator injected so that a test can hold an evaluation.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "loadout_fixture.h"
#include "ui/tools/loadout/loadout_compare_widget.h"
#include "ui/tools/loadout/loadout_stats_panel.h"

namespace quillane::test {
namespace {

// An evaluator that reports the weapon's name length as DPS, counts its calls and can hold the
// calls for one weapon until released.
class ScriptedEvaluator {
public:
    // The returned hooks capture this object, so it must outlive the page and any evaluation still
    // running. The tests keep it as a member of their test class, and a page created in a test
    // body is gone before that member.
    LoadoutHooks hooks() {
        LoadoutHooks hooks;
        hooks.evaluate = [this](const loadout::LoadoutRecord& record, const loadout::EntityCatalog&) {
            // A lookup in a const Json cannot add a missing key, so the record must carry Gear,
            // Weapon and Name. A name that is null reads as an empty text and gives a DPS of zero.
            const Json& name = record["Gear"]["Weapon"]["Name"];
            const std::string weapon = name.is_string() ? name.get<std::string>() : std::string();
            // The call is counted before it can be held or fail, so a test can tell that an
            // evaluation has started even when it gives no result.
            ++calls;
            if (weapon == "Herman ARK-0") {
                // The flag is set and announced under the lock, then the wait gives the lock up so
                // that release() can take it. The released state is not reset: after one release,
                // later calls for this weapon pass straight through.
                std::unique_lock lock(mutex_);
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            }
            // This weapon stands for an evaluation that fails, which reaches the page as an
            // exception instead of stats.
            if (weapon == "Rifle(L)") throw std::runtime_error("no such weapon data");
            loadout::LoadoutStats stats;
            // The length makes each result traceable to its weapon: "Hat" gives 3.00 and "Herman
            // ARK-0" gives 12.00.
            stats.dps = static_cast<double>(weapon.size());
            return stats;
        };
        hooks.publish_active = [this](const loadout::LoadoutRecord& record, const loadout::LoadoutStats&) {
            published.push_back(record);
        };
        return hooks;
    }
    // Blocks the calling thread without running its events. The evaluation must therefore have
    // been started already, as on_gear_changed() does in the tests; one still waiting for the
    // debounce timer would never begin and the test would hang.
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    // The flag changes under the mutex so that the change cannot slip in between the waiting
    // thread's check and its sleep, which would lose the wake-up.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Raised on an evaluation thread while the test reads it on its own, hence atomic.
    std::atomic<int> calls = 0;
    std::vector<Json> published;

private:
    // Guards held_ and released_, which the evaluation thread and the test thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

class LoadoutEvaluationTest : public LoadoutFixture {
protected:
    // Waits until the page has shown the figures of its newest request.
    static bool settled(LoadoutPage& page, int applied_before) {
        // Both conditions are needed. A higher count alone could come from an earlier request
        // while a newer edit still waits for its timer, and no pending recalculation alone says
        // nothing about a result having arrived. The caller has to read the count before making
        // its edit.
        return testing::run_events_until(
            [&] { return page.evaluations_applied() > applied_before && !page.recalc_pending(); });
    }
    ScriptedEvaluator evaluator;
};

TEST_F(LoadoutEvaluationTest, ABurstOfKeystrokesGivesOneEvaluation) {
    auto page = loaded_page(evaluator.hooks());
    // Loading may leave a recalculation waiting. The counts are taken after it has been started,
    // so that it is not mistaken for one caused by the typing.
    ASSERT_TRUE(testing::run_events_until([&] { return !page->recalc_pending(); }));
    const int calls = evaluator.calls;
    const int applied = page->evaluations_applied();
    page->field("weapon")->setFocus();
    QTest::keyClicks(page->field("weapon"), "Sight");
    EXPECT_TRUE(page->dirty());
    ASSERT_TRUE(settled(*page, applied));
    // Five key presses lead to one further call, made with the complete word: the DPS of 5.00 is
    // the length of "Sight".
    EXPECT_EQ(evaluator.calls, calls + 1);
    EXPECT_EQ(page->stats_panel()->value_text("DPS"), "5.00");
}

TEST_F(LoadoutEvaluationTest, AnOvertakenResultIsNeverShown) {
    auto page = loaded_page(evaluator.hooks());
    page->field("weapon")->set_value("Herman ARK-0");
    page->on_gear_changed();  // held on its thread
    // The first evaluation must be inside the evaluator before the second is requested; otherwise
    // the order in which the two threads start would decide what is tested.
    evaluator.wait_until_held();
    page->field("weapon")->set_value("Hat");
    // Read while the first evaluation is held, so the next result to be applied can only be that
    // of the newer request.
    const int applied = page->evaluations_applied();
    page->on_gear_changed();
    ASSERT_TRUE(testing::run_events_until([&] { return page->evaluations_applied() > applied; }));
    EXPECT_EQ(page->stats_panel()->value_text("DPS"), "3.00");
    evaluator.release();
    // Once the held thread has handed over its result, running the events applies nothing.
    ASSERT_TRUE(testing::run_events_until([&] { return page->eval_threads_running() == 0; }));
    // A finished thread may have left its result in the event queue. Running the events gives a
    // stale result its chance to be applied, which would show as 12.00 and as a count one higher.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->evaluations_applied(), applied + 1);
    EXPECT_EQ(page->stats_panel()->value_text("DPS"), "3.00");
}

TEST_F(LoadoutEvaluationTest, AFailedEvaluationKeepsTheLastFiguresAndALateOneTouchesNothing) {
    auto page = loaded_page(evaluator.hooks());
    page->field("weapon")->set_value("Hat A");
    // "Hat A" first puts 5.00 on the panel, so that there are figures for the failure to leave
    // alone.
    int applied = page->evaluations_applied();
    page->on_gear_changed();
    ASSERT_TRUE(testing::run_events_until([&] { return page->evaluations_applied() > applied; }));
    page->field("weapon")->set_value("Rifle(L)");
    const int calls = evaluator.calls;
    page->on_gear_changed();
    // A failure applies nothing, so there is no count of applied evaluations to wait for. The test
    // waits for the call to be made and for its thread to end; the thread count alone could
    // already be zero before the evaluation begins.
    ASSERT_TRUE(
        testing::run_events_until([&] { return evaluator.calls > calls && page->eval_threads_running() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->stats_panel()->value_text("DPS"), "5.00");

    // A result that arrives after the page has gone finds nothing to touch.
    page->field("weapon")->set_value("Herman ARK-0");
    page->on_gear_changed();
    evaluator.wait_until_held();
    // The page is destroyed right after the release, so the evaluation may end before or after
    // that. There is no expectation at the end: the test passes if handling the remaining events
    // touches nothing of the page.
    evaluator.release();
    page.reset();
    QCoreApplication::processEvents();
}

TEST_F(LoadoutEvaluationTest, TheFirstShowEvaluatesWhatWasEditedBefore) {
    // The page is built directly instead of through loaded_page(), because it must not have been
    // shown yet. Until then a change is only remembered as pending, and version 0 shows that no
    // request has been issued.
    LoadoutPage page(services(), evaluator.hooks());
    page.on_gear_changed();
    EXPECT_TRUE(page.calc_pending());
    EXPECT_EQ(page.calc_version(), 0u);
    page.show();
    ASSERT_TRUE(testing::run_events_until([&] { return page.evaluations_applied() > 0; }));
    EXPECT_FALSE(page.calc_pending());
}

TEST_F(LoadoutEvaluationTest, TheSharedCalculatorEvaluatesTheFormAndAnApplyEvaluatesOnce) {
    auto page = loaded_page();  // the real calculator
    int applied = page->evaluations_applied();
    page->field("weapon")->set_value("ArMatrix LR-35 (L)");
    // set_value() alone is enough here: the edit goes through the debounce, and settled() waits
    // for its result.
    ASSERT_TRUE(settled(*page, applied));
    EXPECT_EQ(page->stats_panel()->value_text("Total Damage"), "40.00");  // Burn 30 and Electric 10
    EXPECT_EQ(page->stats_panel()->value_text("Decay"), "2.5000 PEC");

    Json record = page->build_loadout_from_ui();
    record["Gear"]["Weapon"]["Name"] = "Herman ARK-0";
    // Filling the form changes many fields, each of which could ask for an evaluation of its own.
    // The version rises by one per request, so it shows that they were merged into one.
    const std::uint64_t version = page->calc_version();
    page->apply_loadout_to_ui(record);
    EXPECT_EQ(page->calc_version(), version + 1);  // one request for the whole record
    // A timer left running by one of the filled fields would evaluate the same record a second
    // time later on.
    EXPECT_FALSE(page->recalc_pending());
    applied = page->evaluations_applied();
    ASSERT_TRUE(testing::run_events_until([&] { return page->evaluations_applied() > applied; }));
    EXPECT_EQ(page->stats_panel()->value_text("Total Damage"), "12.00");
}

TEST_F(LoadoutEvaluationTest, ARecordComesBackFromTheFormAsItWent) {
    auto page = loaded_page(evaluator.hooks());
    // Starting from the form's own record means that every key it writes is present, so the
    // comparison after the round trip can cover the whole record.
    Json record = page->build_loadout_from_ui();
    EXPECT_EQ(record["Name"], "New Loadout");
    record["Name"] = "Hunting";
    record["Properties"]["BonusDamage"] = 2.5;
    // This and armor below refer into record, so the later changes made through them are part of
    // what is applied the second time.
    Json& weapon = record["Gear"]["Weapon"];
    weapon["Name"] = "ArMatrix LR-35 (L)";
    weapon["Amplifier"]["Name"] = "A-105 Amplifier (L)";
    weapon["Scope"] = {{"Name", "Scope ZX (L)"}, {"Sight", {{"Name", "Sight One"}}}};
    weapon["Implant"]["Name"] = "Implant One (L)";
    weapon["Enhancers"]["Damage"] = 7;
    Json& armor = record["Gear"]["Armor"];
    armor["ManageIndividual"] = true;
    armor["Head"] = {{"Name", "Ghost Helmet B"}, {"Plate", {{"Name", "Plate 6B"}}}};
    record["Gear"]["Healing"]["Name"] = "Vivo T10";
    // The list mixes an ordinary piece with a ring. On applying, the ring goes to the field for
    // its side, and building has to put it back in its place in the list.
    record["Gear"]["Clothing"] = Json::array(
        {{{"Name", "Hat A"}, {"Slot", "Head"}}, {{"Name", "Right Ring"}, {"Slot", "Right Ring"}, {"Side", "Right"}}});
    record["Gear"]["Consumables"] = Json::array({{{"Name", "Stim B"}}});
    // The selected effect is stored as its name and strength joined by "::", without the unit that
    // the button shows.
    record["Gear"]["Pet"] = {{"Name", "Sleipnir"}, {"Effect", "Damage Done::2"}};
    record["Skill"]["Hit"] = 4000;
    record["Markup"]["Amplifier"] = 104.25;

    page->apply_loadout_to_ui(record);
    EXPECT_EQ(page->build_loadout_from_ui(), record);
    EXPECT_EQ(page->field("right_ring")->text(), "Right Ring");
    EXPECT_FALSE(page->markup_container("Implant")->isHidden());  // limited, without another edit
    ASSERT_EQ(page->pet_effect_buttons().size(), 4u);
    EXPECT_TRUE(page->pet_effect_buttons()[0]->text().startsWith("Damage Done\nStrength: 2%\nUpkeep: 5/h"));
    // Filling the fields is not an edit by the user, so it must not mark the page as changed.
    EXPECT_FALSE(page->dirty());

    // "New Loadout" leaves the field empty; a sight without a scope is not kept; bare names read as
    // entries; a plate given as text fills its slot field.
    record["Name"] = "New Loadout";
    weapon["Scope"] = {{"Name", nullptr}, {"Sight", {{"Name", "Sight One"}}}};
    record["Gear"]["Consumables"] = Json::array({"Stim A"});
    armor["Head"]["Plate"] = "Plate 5A (L)";
    page->apply_loadout_to_ui(record);
    EXPECT_TRUE(page->name_input()->text().isEmpty());
    const Json built = page->build_loadout_from_ui();
    EXPECT_EQ(built["Name"], "New Loadout");
    EXPECT_TRUE(built["Gear"]["Weapon"]["Scope"]["Sight"]["Name"].is_null());
    EXPECT_EQ(built["Gear"]["Consumables"], Json::array({{{"Name", "Stim A"}}}));
    EXPECT_EQ(page->field("plate_Head")->text(), "Plate 5A (L)");
    // The form writes the full entry even where the record gave a bare name, so such a record
    // comes back with the same meaning but not in the same shape.
    EXPECT_EQ(built["Gear"]["Armor"]["Head"]["Plate"], Json({{"Name", "Plate 5A (L)"}}));
}

TEST_F(LoadoutEvaluationTest, ValuesOfTheWrongShapeCountAsMissing) {
    auto page = loaded_page(evaluator.hooks());
    // Wrong types appear at several depths, next to values that are still usable. The weapon's
    // name differs from "Herman ARK-0" on purpose of the hold: the exact name would keep the
    // evaluation waiting for a release that this test does not make.
    const Json broken = {
        {"Name", 12},
        {"Gear",
         {{"Weapon", {{"Name", "Herman ARK-0 but"}, {"Amplifier", "text instead"}, {"Enhancers", {{"Damage", "9"}}}}},
          {"Armor", Json::array()},
          {"Clothing", {{"Name", "Hat A"}}},
          {"Consumables", Json::array({7, "Stim A"})},
          {"Pet", {{"Name", Json::array()}}}}},
        {"Skill", {{"Hit", "a lot"}}},
        {"Markup", {{"Weapon", nullptr}, {"Armors", 3}}}};
    page->apply_loadout_to_ui(broken);
    const Json built = page->build_loadout_from_ui();
    EXPECT_EQ(built["Name"], "New Loadout");
    EXPECT_EQ(built["Gear"]["Weapon"]["Name"], "Herman ARK-0 but");
    EXPECT_TRUE(built["Gear"]["Weapon"]["Amplifier"]["Name"].is_null());
    // A number given as text is not converted: "9" counts as missing and gives the default of 0.
    EXPECT_EQ(built["Gear"]["Weapon"]["Enhancers"]["Damage"], 0);
    EXPECT_EQ(built["Gear"]["Clothing"], Json::array());
    // A bad entry is dropped on its own; the 7 goes and the valid name after it stays.
    EXPECT_EQ(built["Gear"]["Consumables"], Json::array({{{"Name", "Stim A"}}}));
    EXPECT_EQ(built["Skill"]["Hit"], 200);
    EXPECT_EQ(built["Markup"]["Weapon"], 100);
    // Where a group of values has the wrong type, each value inside it takes its default, here 100
    // for the head.
    EXPECT_EQ(built["Markup"]["Armors"]["Head"], 100);
    // A record that is no object at all clears the form instead of leaving the previous weapon in
    // place.
    page->apply_loadout_to_ui(Json::array());  // not even an object
    EXPECT_EQ(page->build_loadout_from_ui()["Gear"]["Weapon"]["Name"], nullptr);
}

TEST_F(LoadoutEvaluationTest, AccessoryEditorsKeepOnePiecePerSlotAndUniqueConsumables) {
    auto page = loaded_page(evaluator.hooks());
    auto names = [](const Json& list) {
        std::vector<std::string> out;
        for (const Json& entry : list) out.push_back(entry["Name"].get<std::string>());
        return out;
    };
    using Names = std::vector<std::string>;
    page->add_clothing_by_name("Hat A");
    page->add_clothing_by_name("Scarf");             // no slot: appended
    page->add_clothing_by_name("Hat B");             // same slot: replaces Hat A
    page->add_clothing_by_name("Ring of Left (L)");  // a ring: refused here
    page->add_clothing_by_name("Not In The Catalogue");
    // Hat A was added before Scarf, yet Hat B comes after it: the old piece is removed and the new
    // one is appended, so a replacement does not keep the old position.
    EXPECT_EQ(names(page->clothing_items()), (Names{"Scarf", "Hat B"}));
    EXPECT_EQ(page->clothing_items()[0]["Slot"], "Unknown");
    page->set_ring("Left", "Ring of Left (L)");
    page->set_ring("Left", "Unknown Ring");
    // A ring outside the catalogue is still accepted and gets the general slot "Ring", whereas an
    // unknown piece of clothing was refused above. It replaces the earlier left ring, so the list
    // holds Scarf, Hat B and this one.
    EXPECT_EQ(page->clothing_items().back(), Json({{"Name", "Unknown Ring"}, {"Slot", "Ring"}, {"Side", "Left"}}));
    EXPECT_EQ(page->clothing_items().size(), 3u);
    // The list shows the two pieces, never the ring.
    auto visible_rows = [](QWidget* list) {
        int rows = 0;
        // Counts one button per row. isVisibleTo() asks whether the button would show if the list
        // did, so rows that are kept but hidden do not count.
        for (QPushButton* button : list->findChildren<QPushButton*>())
            if (button->isVisibleTo(list)) ++rows;
        return rows;
    };
    EXPECT_EQ(visible_rows(page->clothing_list()), 2);
    // Removal takes the slot as well as the name, and for a piece without one that is the stored
    // "Unknown".
    page->remove_clothing("Scarf", "Unknown");
    EXPECT_EQ(visible_rows(page->clothing_list()), 1);

    page->add_consumable_by_name("Stim A");
    // Adding the same consumable again changes nothing.
    page->add_consumable_by_name("Stim A");
    EXPECT_EQ(names(page->consumable_items()), Names{"Stim A"});
    page->remove_consumable("Stim A");
    EXPECT_TRUE(page->consumable_items().empty());
    EXPECT_EQ(visible_rows(page->consumable_list()), 0);
    bool says_empty = false;
    // The label is found by its text, and a hidden one does not count, since it may exist while
    // the list has entries.
    for (QLabel* label : page->consumable_list()->findChildren<QLabel*>())
        says_empty |= !label->isHidden() && label->text() == "No consumables selected.";
    EXPECT_TRUE(says_empty);
}

TEST_F(LoadoutEvaluationTest, PetEffectsFollowThePetAndToggle) {
    auto page = loaded_page(evaluator.hooks());
    page->field("pet")->setText("Sleipnir");
    std::vector<QPushButton*> buttons = page->pet_effect_buttons();
    // The buttons must be there as soon as the text is set; no events are run in between.
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[1]->text(), "Critical Chance\nStrength: 1.5%\nUpkeep: N/A");
    EXPECT_EQ(buttons[2]->text(), "Run Speed\nStrength: 4\nUpkeep: N/A");
    // An effect without a name is called by its position counted from one, and a missing strength
    // shows as a dash. The effect before it has no unit, so its strength stands alone.
    EXPECT_EQ(buttons[3]->text(), QString::fromUtf8("Effect 4\nStrength: \u2014\nUpkeep: N/A"));
    buttons[1]->click();
    EXPECT_EQ(page->current_pet_effect(), "Critical Chance::1.5");
    // Clicking the selected effect again deselects it. The buttons are fetched afresh after a
    // click, so the test does not rely on the earlier pointers still being current.
    page->pet_effect_buttons()[1]->click();
    EXPECT_FALSE(page->current_pet_effect());
    page->pet_effect_buttons()[0]->click();
    // An effect is selected again just before this, so that the change of pet has a selection to
    // clear; an effect of the old pet must not stay in the record.
    page->field("pet")->setText("Rock Pet");
    EXPECT_FALSE(page->current_pet_effect());
    EXPECT_TRUE(page->pet_effect_buttons().empty());
    bool says_none = false;
    for (QLabel* label : page->pet_effects_area()->findChildren<QLabel*>())
        says_none |= !label->isHidden() && label->text() == "No abilities available for this pet.";
    EXPECT_TRUE(says_none);
}

TEST_F(LoadoutEvaluationTest, ClearingTheNameStoresNewLoadoutAndCompareFollowsItsToggle) {
    auto page = loaded_page(evaluator.hooks());
    // Surrounding spaces are cut from the name when the record is built.
    page->name_input()->setText("  Spare  ");
    EXPECT_EQ(page->build_loadout_from_ui()["Name"], "Spare");
    page->name_input()->clear();
    EXPECT_EQ(page->build_loadout_from_ui()["Name"], "New Loadout");
    EXPECT_TRUE(page->compare_widget()->isHidden());
    page->compare_button()->setChecked(true);
    EXPECT_FALSE(page->compare_widget()->isHidden());
    // Opening the comparison runs it once, without a further action by the user.
    EXPECT_EQ(page->compare_widget()->comparisons(), 1);
    page->compare_button()->setChecked(false);
    EXPECT_TRUE(page->compare_widget()->isHidden());
}

}  // namespace
}  // namespace quillane::test
