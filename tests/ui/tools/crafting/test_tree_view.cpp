// The crafting page's Tree view and the ownership dialog, and the page's side of both: what the
// tree's controls change, and which of those changes mark the plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

#include "crafting_fixture.h"
#include "tools/construction_calc.h"
#include "ui/tools/crafting/crafting_plans.h"
#include "ui/tools/crafting/ownership_dialog.h"
#include "ui/tools/crafting/tree_view.h"

namespace quillane::test {
namespace {

// Gives each row known figures: 3 wanted and 1234 attempts, which the time label turns into 1234 ×
// 4.25 s = 5244.5 s, shown as 1h 27m. The keys mirror the ones that the page's own tree carries,
// so the view can be tested without running the planner.
Json node(std::int64_t id, const std::string& name, bool owned, Json children = Json::array()) {
    return Json{{"blueprint", {{"Id", id}, {"Name", name}}},
                {"quantityWanted", 3},
                {"estimatedAttempts", 1234},
                {"owned", owned},
                {"isLimited", false},
                {"isSiB", false},
                {"materialChildren", std::move(children)}};
}

// Takes the finished node by value and marks the copy. Without the mark a row counts as a target,
// which gets no Craft or Own button, so a material passed without this wrapper would test the
// wrong kind of row.
Json child(Json made, const std::string& material) {
    made["isMaterialChild"] = true;
    made["parentMaterialName"] = material;
    return made;
}

// A chain of blueprints, each the only material of the one above.
Json chain(int levels) {
    // Built from the deepest node upwards, because a node needs its children when it is made. With
    // levels = 12 the loop wraps Level 11 first and Level 1 last.
    Json below = Json::array();
    for (int level = levels - 1; level > 0; --level)
        below = Json::array({child(node(level + 1, "Level " + std::to_string(level), true, below), "Part")});
    // The target is level 0 with id 1, and "Level n" has id n + 1, so chain(12) holds twelve nodes
    // numbered 0 to 11 by depth.
    return Json::array({node(1, "Top", true, below)});
}

// Searches the whole subtree, hidden labels included, so a text found here proves that the label
// exists and not that it can be seen. A null object_name takes the labels of every name.
std::vector<QString> texts_of(const QWidget* root, const char* object_name = nullptr) {
    std::vector<QString> texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (object_name == nullptr || label->objectName() == object_name) texts.push_back(label->text());
    return texts;
}

// Compares the full text, so "Own" does not match "Don't Own". The null result is used on purpose
// by tests that expect a button to be absent.
QPushButton* button(const QWidget* root, const QString& text) {
    for (QPushButton* found : root->findChildren<QPushButton*>())
        if (found->text() == text) return found;
    return nullptr;
}

// Goes from the name label to its direct parent, which has to be the row's own QFrame; a layout
// with another widget in between would make this return null or a smaller frame. The result
// belongs to the view and must be looked up again after a rebuild.
QFrame* row_of(const QWidget* root, const QString& name) {
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->objectName() == "nodeName" && label->text() == name)
            return qobject_cast<QFrame*>(label->parentWidget());
    return nullptr;
}

// Covers the depth limit from both sides: what is drawn, and how the view treats a second
// set_roots() with a tree that was cut off.
TEST(CraftingTreeView, ShowsTenLevelsBelowATargetAndRebuildsTreesDeeperThanThat) {
    TreeView view;
    view.set_roots(Json::array());
    EXPECT_FALSE(view.empty_label()->isHidden());
    EXPECT_EQ(view.empty_label()->text(), "No targets yet. Add a blueprint in the Planning view first.");

    view.set_roots(chain(12));
    EXPECT_TRUE(view.empty_label()->isHidden());
    // chain(12) reaches level 11, one deeper than the view draws, so exactly one node is missing
    // from the labels.
    EXPECT_EQ(texts_of(view.content(), "nodeName").size(), 11u);  // levels 0 to 10
    EXPECT_EQ(row_of(view.content(), "Level 11"), nullptr);
    // The same tree is given again. A tree within the limit could be updated in place, but one
    // that was cut off has to count as a rebuild, and the in-place counter stays at zero.
    const int rebuilds = view.rebuilds();
    view.set_roots(chain(12));
    EXPECT_EQ(view.rebuilds(), rebuilds + 1);
    EXPECT_EQ(view.in_place_updates(), 0);

    // The time label and its tip.
    const std::vector<QString> times = texts_of(view.content(), "nodeTime");
    ASSERT_FALSE(times.empty());
    // Every node in the chain has the same 1234 attempts, so the expected text does not depend on
    // which label comes first.
    EXPECT_EQ(times.front(), "1h 27m");
    for (QLabel* label : view.content()->findChildren<QLabel*>())
        if (label->objectName() == "nodeTime") {
            EXPECT_EQ(label->toolTip(), QString::fromUtf8("1,234 attempts \u00d7 4.25s"));
        }
}

// The rows have to combine two sources: the tree's own flags and the answers of the callbacks.
// Barrel and Grip both carry owned = false in the tree, so only the callbacks can tell "not owned"
// from "owned but bought".
TEST(CraftingTreeView, MaterialRowsShowOwnershipAndBuyingAndTargetsNeither) {
    // The callbacks capture these sets by reference, so changing a set later in the test changes
    // what the view is told the next time it asks.
    std::set<std::int64_t> not_owned = {2};
    std::set<std::int64_t> buying = {3};
    std::vector<std::string> calls;
    TreeCallbacks callbacks;
    // Ownership is stored as exceptions: an id that is not in the set counts as owned.
    callbacks.is_owned = [&](std::int64_t id) { return not_owned.count(id) == 0; };
    callbacks.is_buying = [&](std::int64_t id) { return buying.count(id) > 0; };
    callbacks.toggle_ownership = [&](std::int64_t id) { calls.push_back("own " + std::to_string(id)); };
    callbacks.toggle_buy_preference = [&](std::int64_t id) { calls.push_back("buy " + std::to_string(id)); };
    Json target = node(1, "Gun", true);
    target["isSiB"] = true;
    target["blueprint"]["Properties"] = {{"Skill", {{"IsSiB", true}}}};
    target["materialChildren"] =
        Json::array({child(node(2, "Barrel", false), "Barrel Part"), child(node(3, "Grip", false), "Grip Part"),
                     child(node(4, "Stock", true), "Stock Part")});
    // Index 2 is Stock, the third child in the array above; reordering the children would move the
    // limited mark to another row.
    target["materialChildren"][2]["isLimited"] = true;
    TreeView view(callbacks);
    view.set_roots(Json::array({target}));

    QFrame* gun = row_of(view.content(), "Gun");
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(button(gun, "Craft"), nullptr);
    EXPECT_EQ(button(gun, "Own"), nullptr);
    const std::vector<QString> gun_texts = texts_of(gun);
    EXPECT_NE(std::find(gun_texts.begin(), gun_texts.end(), "Target"), gun_texts.end());
    ASSERT_NE(gun->findChild<QSpinBox*>(), nullptr);
    // The SiB flag lowers the top of the box to 95, and the tip has to name the same limit.
    EXPECT_EQ(gun->findChild<QSpinBox*>()->maximum(), 95);
    EXPECT_EQ(gun->findChild<QSpinBox*>()->toolTip(), "Non-fail % (max 95% for SiB)");

    // A row that is not owned can only be bought, so its Craft button is there but disabled, with
    // the reason in the tip.
    QFrame* barrel = row_of(view.content(), "Barrel");  // not owned
    EXPECT_EQ(barrel->property("owned").toBool(), false);
    EXPECT_EQ(barrel->findChild<QSpinBox*>(), nullptr);
    const std::vector<QString> barrel_texts = texts_of(barrel);
    EXPECT_NE(std::find(barrel_texts.begin(), barrel_texts.end(), "Buying"), barrel_texts.end());
    ASSERT_NE(button(barrel, "Craft"), nullptr);
    EXPECT_FALSE(button(barrel, "Craft")->isEnabled());
    EXPECT_EQ(button(barrel, "Craft")->toolTip(), "Must own to craft");
    ASSERT_NE(button(barrel, "Don't Own"), nullptr);
    EXPECT_EQ(button(barrel, "Don't Own")->toolTip(), "Mark as owned");

    // Buying by choice looks like Barrel's "Buying" label, but here the button stays enabled
    // because the user can switch back to crafting.
    QFrame* grip = row_of(view.content(), "Grip");  // owned, set to buy
    const std::vector<QString> grip_texts = texts_of(grip);
    EXPECT_NE(std::find(grip_texts.begin(), grip_texts.end(), "Buying"), grip_texts.end());
    ASSERT_NE(button(grip, "Buy"), nullptr);
    EXPECT_TRUE(button(grip, "Buy")->isEnabled());
    EXPECT_EQ(button(grip, "Buy")->toolTip(), "Switch to crafting");

    // The only child that is neither in not_owned nor in buying, so both tips offer the step away
    // from the default state.
    QFrame* stock = row_of(view.content(), "Stock");  // owned and crafted, limited
    const std::vector<QString> stock_texts = texts_of(stock);
    EXPECT_EQ(std::find(stock_texts.begin(), stock_texts.end(), "Buying"), stock_texts.end());
    EXPECT_NE(std::find(stock_texts.begin(), stock_texts.end(), "(L)"), stock_texts.end());
    EXPECT_EQ(button(stock, "Craft")->toolTip(), "Switch to buying");
    EXPECT_EQ(button(stock, "Own")->toolTip(), "Mark as not owned");

    // The view only reports clicks. The sets stay as they were, so Grip is still owned and bought
    // when the next part starts.
    button(grip, "Buy")->click();
    button(barrel, "Don't Own")->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"buy 3", "own 2"}));

    // The grip marked not owned as well: the same tree, but another answer, so its row is rebuilt.
    const int rebuilds = view.rebuilds();
    // Passing identical JSON again checks that the callbacks' answers are part of what the view
    // compares. If it compared the tree alone, the row would keep an enabled button for a
    // blueprint that is no longer owned.
    not_owned.insert(3);
    view.set_roots(Json::array({target}));
    EXPECT_EQ(view.rebuilds(), rebuilds + 1);
    // The earlier Grip pointer belongs to the replaced rows, so the row is looked up again before
    // it is used.
    grip = row_of(view.content(), "Grip");
    EXPECT_EQ(button(grip, "Buy")->isEnabled(), false);
    EXPECT_NE(button(grip, "Don't Own"), nullptr);
}

// Updating in place keeps the widgets, and with them any pointer held to them. The test holds on
// to one box across an update and checks that it is the same object with new contents.
TEST(CraftingTreeView, ANewTreeOfTheSameShapeRewritesLabelsAndBoxesInPlace) {
    // Empty at first, which makes the box fall back to 90; a value set later has to reach the
    // existing box through the next set_roots().
    std::optional<std::int64_t> configured;
    std::vector<int> reported;
    TreeCallbacks callbacks;
    callbacks.get_non_fail = [&](std::int64_t) { return configured; };
    callbacks.set_non_fail = [&](std::int64_t, int value) { reported.push_back(value); };
    TreeView view(callbacks);
    Json roots = Json::array({node(1, "Gun", true, Json::array({child(node(2, "Barrel", true), "Barrel Part")}))});
    view.set_roots(roots);
    ASSERT_EQ(view.node_handles(), 2u);
    QSpinBox* box = row_of(view.content(), "Gun")->findChild<QSpinBox*>();
    EXPECT_EQ(box->value(), 90);

    // The configured value and the tree change together, while ids, names and nesting stay the
    // same. That keeps the shape, so no rebuild is allowed.
    configured = 70;
    roots[0]["quantityWanted"] = 8;
    roots[0]["estimatedAttempts"] = 0;
    view.set_roots(roots);
    EXPECT_EQ(view.rebuilds(), 1);
    EXPECT_EQ(view.in_place_updates(), 1);
    EXPECT_EQ(row_of(view.content(), "Gun")->findChild<QSpinBox*>(), box);  // the same widget
    EXPECT_EQ(box->value(), 70);
    // If the refresh emitted the change signal, the view would report its own update as an edit by
    // the user, and on the page that would mark the plan as changed.
    EXPECT_TRUE(reported.empty());  // set without its change signal
    QLabel* quantity = nullptr;
    QLabel* time = nullptr;
    // Searches Gun's row alone, since the Barrel row has labels with the same object names.
    for (QLabel* label : row_of(view.content(), "Gun")->findChildren<QLabel*>()) {
        if (label->objectName() == "nodeQuantity") quantity = label;
        if (label->objectName() == "nodeTime") time = label;
    }
    EXPECT_EQ(quantity->text(), QString::fromUtf8("\u00d78"));
    // Zero attempts leave no time to show, so the label is hidden instead of reading as a zero
    // duration.
    EXPECT_TRUE(time->isHidden());
    // Shows that the silence lasted only for the refresh: a later change of the box is reported
    // once, as 75.
    box->setValue(75);
    EXPECT_EQ(reported, std::vector<int>{75});
}

// Two options share a name on purpose, so the selection has to go by id and not by text.
TEST(CraftingTreeView, AMaterialMadeBySeveralBlueprintsOffersThemAll) {
    const Json options = Json::parse(R"J([{"Id": 201, "Name": "Twin Blueprint"}, {"Id": 202, "Name": "Twin Blueprint"},
                                         {"Id": 203, "Name": "Twin Part Blueprint (L,C)"}])J");
    std::vector<std::pair<std::string, std::int64_t>> chosen;
    TreeCallbacks callbacks;
    // Three cases in one callback: three options for Twin Part, a single option for Crude Oil, and
    // no list for other materials. Only the first leaves something to choose.
    callbacks.material_blueprint_opts = [&](const std::string& material) -> std::optional<std::vector<Json>> {
        if (material == "Twin Part") return std::vector<Json>(options.begin(), options.end());
        if (material == "Crude Oil") return std::vector<Json>{options[0]};
        return std::nullopt;
    };
    callbacks.select_material_bp = [&](const std::string& material, std::int64_t id) {
        chosen.emplace_back(material, id);
    };
    TreeView view(callbacks);
    view.set_roots(Json::array({node(204, "Twin Assembly", true,
                                     Json::array({child(node(202, "Twin Blueprint", true), "Twin Part"),
                                                  child(node(9, "Oil", true), "Crude Oil")}))}));
    const QList<QComboBox*> selectors = view.content()->findChildren<QComboBox*>();
    // Crude Oil has one option and the target none, so exactly one selector may appear.
    ASSERT_EQ(selectors.size(), 1);
    QComboBox* selector = selectors.front();
    ASSERT_EQ(selector->count(), 3);
    // The child node is blueprint 202, which stands second in the options, hence index 1.
    EXPECT_EQ(selector->currentIndex(), 1);
    // A name that ends in "(L,C)" still gets the "(L)" mark added; the check on
    // material_option_text() below shows that a name already ending in "(L)" does not get it
    // twice.
    EXPECT_EQ(selector->itemText(2), "Twin Part Blueprint (L,C) (L)");
    const std::vector<QString> counts = texts_of(view.content(), "selectorText");
    EXPECT_NE(std::find(counts.begin(), counts.end(), "3 options"), counts.end());
    // Emitting activated by hand does not move the current index, so index 1 is still the chosen
    // option when it is activated next.
    emit selector->activated(2);
    emit selector->activated(1);  // the one already chosen: nothing
    EXPECT_EQ(chosen, (std::vector<std::pair<std::string, std::int64_t>>{{"Twin Part", 203}}));

    EXPECT_EQ(material_option_text(Json{{"Name", "Rifle Blueprint (L)"}}), "Rifle Blueprint (L)");
}

// The ownership map holds only exceptions: the blueprint's id as a string key with the value
// false. A blueprint with no entry is owned, which is why box 1 starts ticked and box 3 does not.
TEST(CraftingOwnershipDialog, ChecksFiltersAndKeepsOnlyNotOwnedEntries) {
    const Json rows = Json::parse(R"([
        {"blueprint": {"Id": 1, "Name": "Laser Rifle Blueprint"}, "isLimited": true, "isSiB": true},
        {"blueprint": {"Id": 2, "Name": "RIFLE Barrel Blueprint"}, "isMaterialChild": true, "parentMaterialName": "Barrel"},
        {"blueprint": {"Id": 3, "Name": "Pistol Grip Blueprint"}}])");
    OwnershipDialog dialog(rows, Json::parse(R"({"3": false})"));
    EXPECT_TRUE(dialog.box_for(1)->isChecked());
    EXPECT_FALSE(dialog.box_for(3)->isChecked());
    dialog.box_for(1)->setChecked(false);
    EXPECT_EQ(dialog.ownership_map(), Json::parse(R"({"3": false, "1": false})"));
    // Ticking both boxes has to remove their entries, not store true, so the map ends up empty.
    dialog.box_for(1)->setChecked(true);
    dialog.box_for(3)->setChecked(true);
    EXPECT_EQ(dialog.ownership_map(), Json::object());

    // The spaces and the mixed case are deliberate: the filter has to trim its text and ignore
    // case to match both "Laser Rifle" and "RIFLE Barrel".
    dialog.filter_field()->setText(" Rifle ");
    EXPECT_TRUE(dialog.row_visible(1));
    EXPECT_TRUE(dialog.row_visible(2));
    EXPECT_FALSE(dialog.row_visible(3));
    dialog.filter_field()->clear();
    EXPECT_TRUE(dialog.row_visible(3));
    const std::vector<QString> notes = texts_of(&dialog);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "for Barrel"), notes.end());
    EXPECT_TRUE(dialog.empty_label()->isHidden());

    OwnershipDialog empty(Json::array(), Json::object());
    EXPECT_FALSE(empty.empty_label()->isHidden());
    EXPECT_EQ(empty.empty_label()->text(), "Add a target in the Planning view first.");
}

// --- The page's side ---

using CraftingTreePage = CraftingFixture;

// Depth first, with a node tested before its children. The pointer leads into the tree that was
// passed in, so it is good only as long as that result is; the tests search latest_result() again
// after each build.
const Json* find_node(const Json& nodes, std::int64_t id) {
    for (const Json& found : nodes) {
        if (found["blueprint"]["Id"] == id) return &found;
        if (const Json* below = find_node(found["materialChildren"], id)) return below;
    }
    return nullptr;
}

// Follows one component through four kinds of change on the page. Each step waits for the build to
// settle before it reads latest_result() or looks up a row, since both are replaced by the build.
TEST_F(CraftingTreePage, OwnershipAndBuyingAreTheUsersAndNonFailAndBlueprintChoicesThePlans) {
    std::vector<std::pair<Json, Json>> asked;  // rows, ownership
    // Empty stands for a dialog that was cancelled; a map stands for OK.
    std::optional<Json> dialog_answer;
    CraftingHooks made = hooks();
    made.prompts.ownership = [&](QWidget*, const Json& rows, const Json& ownership) {
        asked.emplace_back(rows, ownership);
        return dialog_answer;
    };
    auto page = loaded_page(std::move(made));
    page->planning_view()->add_blueprint(103);  // pistol <- weapon component <- projectiles
    ASSERT_TRUE(wait_settled(*page));
    page->set_view("tree");
    const Json* component = find_node(page->latest_result()->roots, 102);
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE((*component)["owned"].get<bool>());
    ASSERT_NE(find_node(page->latest_result()->roots, 101), nullptr);

    // Created after the target was added, so that edit of the plan is not counted and the count
    // starts at zero.
    QSignalSpy changed(page.get(), &ConstructionPage::plan_changed);
    QFrame* row = row_of(page->tree_view()->content(), "Weapon Component Blueprint");
    ASSERT_NE(row, nullptr);
    button(row, "Own")->click();
    ASSERT_TRUE(wait_settled(*page));
    EXPECT_EQ(page->ownership(), Json::parse(R"({"102": false})"));
    EXPECT_EQ(page->planning_view()->ownership(), page->ownership());
    EXPECT_FALSE((*find_node(page->latest_result()->roots, 102))["owned"].get<bool>());
    // Projectiles are needed only to craft the component. Once it is bought they drop out of the
    // tree, and marking it owned again empties the map.
    EXPECT_EQ(find_node(page->latest_result()->roots, 101), nullptr);  // bought, so nothing below
    row = row_of(page->tree_view()->content(), "Weapon Component Blueprint");
    EXPECT_NE(button(row, "Don't Own"), nullptr);
    button(row, "Don't Own")->click();
    ASSERT_TRUE(wait_settled(*page));
    EXPECT_EQ(page->ownership(), Json::object());

    row = row_of(page->tree_view()->content(), "Weapon Component Blueprint");
    // "Craft" shows the current state, so clicking it switches the component to buying.
    button(row, "Craft")->click();
    ASSERT_TRUE(wait_settled(*page));
    EXPECT_EQ(page->buy_preferences(), std::set<std::int64_t>{102});
    // The tree's owned flag is false for a bought blueprint too, although the ownership map is
    // empty; the buy_product step confirms where the component now comes from.
    EXPECT_FALSE((*find_node(page->latest_result()->roots, 102))["owned"].get<bool>());
    bool bought = false;
    for (const Json& step : page->latest_result()->steps)
        bought |= step["blueprint"]["Id"] == 102 && step["action"] == "buy_product";
    EXPECT_TRUE(bought);
    EXPECT_EQ(changed.count(), 0);  // ownership and buying are not the plan's

    page->set_non_fail(103, 70);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ((*page->active_plan())["data"]["config"]["nonFailChances"]["103"], 70);
    EXPECT_EQ(page->planning_view()->row(103)->non_fail_box()->value(), 70);
    // Puts another setting in the entry first, so the next call shows that choosing a blueprint
    // merges into the entry. If it replaced the entry, preferLimited would be lost.
    Json& plan_config = const_cast<Json&>((*page->active_plan())["data"]["config"]);
    plan_config["materialCraftConfig"]["Iron Ingot"] = {{"preferLimited", true}};
    page->select_material_blueprint("Iron Ingot", 104);
    EXPECT_EQ((*page->active_plan())["data"]["config"]["materialCraftConfig"]["Iron Ingot"],
              Json::parse(R"({"preferLimited": true, "selectedBlueprintId": 104, "craft": true})"));
    EXPECT_EQ(changed.count(), 2);
    // Both edits must already be in the local plan file here, with no further wait.
    EXPECT_EQ(read_plan_file(local_file()), page->plans(SOURCE_LOCAL));
    ASSERT_TRUE(wait_settled(*page));

    // The dialog lists the latest tree's blueprints; only OK changes the map.
    page->open_ownership_dialog();
    // The first call is answered as cancelled: the dialog was asked once and the map is still
    // empty.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, tools::get_all_blueprints_in_tree(page->latest_result()->roots));
    EXPECT_EQ(page->ownership(), Json::object());
    dialog_answer = Json::parse(R"({"103": false})");
    page->open_ownership_dialog();
    ASSERT_TRUE(wait_settled(*page));
    EXPECT_EQ(page->ownership(), *dialog_answer);
    // The target itself can be marked as not owned, even though its row in the tree has no button
    // for that.
    EXPECT_FALSE(page->latest_result()->roots[0]["owned"].get<bool>());
}

// Opening the dialog while a build is pending must not list the old tree. The page remembers the
// request and asks when the result arrives.
TEST_F(CraftingTreePage, TheOwnershipDialogWaitsForTheBuildUnderWay) {
    std::vector<Json> asked;
    CraftingHooks made = hooks();
    made.prompts.ownership = [&](QWidget*, const Json& rows, const Json&) {
        asked.push_back(rows);
        // An empty answer counts as cancelled, so the test changes no ownership.
        return std::optional<Json>();
    };
    auto page = loaded_page(std::move(made));
    page->planning_view()->add_blueprint(204);
    page->open_ownership_dialog();  // the build of the new target is still to come
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(page->ownership_dialog_waiting());
    // The event loop has to run for the build to finish, and the waiting dialog opens without a
    // second request.
    ASSERT_TRUE(testing::run_events_until([&] { return !asked.empty(); }));
    ASSERT_FALSE(asked[0].empty());
    EXPECT_EQ(asked[0][0]["blueprint"]["Id"], 204);
}

}  // namespace
}  // namespace quillane::test
