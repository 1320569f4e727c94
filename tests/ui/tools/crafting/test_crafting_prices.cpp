// The crafting calculator's prices: the markup sources and their selector, the settings dialog,
// the Steps and Shopping views, and what the page does with their edits.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>

#include "crafting_fixture.h"
#include "ui/tools/crafting/calculator_settings_dialog.h"
#include "ui/tools/crafting/crafting_style.h"
#include "ui/tools/crafting/markup_sources.h"
#include "ui/tools/crafting/shopping_view.h"
#include "ui/tools/crafting/steps_view.h"

namespace quillane::test {
namespace {

// --- Markup sources ---

TEST(CraftingMarkupMaps, TakeWhatConvertsAndTheFirstInGamePeriodWithAValue) {
    // The lists are inventory, in-game prices and exchange, in that order. Numbers given as text
    // are converted, such as "7" and "140.5"; a row whose id or markup does not convert, such as
    // "seven" or null, is dropped.
    const MarkupSourceMaps maps = build_markup_maps(
        Json::parse(R"([{"item_id": 5, "markup": 130, "updated_at": "x"}, {"item_id": "7", "markup": "140.5"},
                        {"item_id": "seven", "markup": 150}, {"item_id": 8, "markup": null}])"),
        Json::parse(R"([{"item_name": "Iron Ingot", "markup_1d": null, "markup_7d": 120, "markup_30d": 200},
                        {"item_name": "Crude Oil", "markup_1d": "abc", "markup_7d": 150},
                        {"item_name": "Stone", "markup_1d": " 110.5 "},
                        {"item_name": "Nothing", "markup_1d": null},
                        {"markup_1d": 300}])"),
        Json::parse(R"([{"i": 5, "n": "Iron Ingot", "w": 125}, {"i": 9, "n": "Crude Oil", "w": 0},
                        {"i": 11, "n": "Crude Oil"}, {"n": "Stone", "w": "104"}, {"i": 12, "w": 900}])"));
    EXPECT_EQ(maps.inventory, (std::map<std::int64_t, double>{{5, 130}, {7, 140.5}}));
    // Iron Ingot has null for one day, so the 120 of seven days is taken and the 200 is not looked
    // at. For Crude Oil "abc" is a value and ends the search, although it does not convert, so the
    // 150 behind it is not used.
    EXPECT_EQ(maps.ingame, (std::map<std::string, double>{{"Iron Ingot", 120}, {"Stone", 110.5}}));
    // A weighted average of 0 is a value like any other; an item without one keeps the earlier.
    EXPECT_EQ(maps.exchange, (std::map<std::string, double>{{"Iron Ingot", 125}, {"Crude Oil", 0}, {"Stone", 104}}));
    // Crude Oil comes twice and the later id, 11, wins. Stone has no id and gets no entry here
    // though it has a markup; the row without a name counts nowhere.
    EXPECT_EQ(maps.item_ids, (std::map<std::string, std::int64_t>{{"Iron Ingot", 5}, {"Crude Oil", 11}}));

    // A source that gave no answer and one that answered with something other than a list both
    // leave their maps empty.
    const MarkupSourceMaps none = build_markup_maps(std::nullopt, Json::object(), std::nullopt);
    EXPECT_TRUE(none.inventory.empty() && none.ingame.empty() && none.exchange.empty());
}

TEST(CraftingMarkupResolver, CustomBeatsTheSourceWhichGivesItsOwnRowOrTheDefault) {
    MarkupSourceResolver resolver;
    // Made before any data is installed, so its buttons have to follow the resolver from here on.
    MarkupSourceSelector selector(&resolver);
    // With nothing loaded each source falls back to 100 percent, which is the plain value without
    // markup.
    for (const char* source : {"custom", "inventory", "ingame", "exchange"}) {
        resolver.set_source(source);
        EXPECT_EQ(resolver.markup_for("mat:Iron Ingot"), 100.0) << source;
    }
    EXPECT_TRUE(selector.button("custom")->isEnabled());
    EXPECT_FALSE(selector.button("inventory")->isEnabled());
    EXPECT_FALSE(selector.button("exchange")->isEnabled());

    MarkupSourceMaps maps;
    // Inventory markups are keyed by item id, the other two by name, so "mat:Iron Ingot" reaches
    // its 130 by way of item_ids and the id 5.
    maps.inventory = {{5, 130}};
    maps.ingame = {{"Iron Ingot", 120}};
    maps.exchange = {{"Iron Ingot", 125}, {"123", 160}};
    maps.item_ids = {{"Iron Ingot", 5}};
    resolver.install(maps);
    EXPECT_TRUE(selector.button("inventory")->isEnabled());
    EXPECT_TRUE(selector.button("exchange")->isEnabled());

    // A custom 0 is a set value, not a missing one: it has to beat both the source and the default
    // of 100.
    resolver.set_custom("residue", 0);
    // A badge appears just where the price came from the source's own row; the default and a
    // custom value give none. "bp:123" finds its 160 because the part after the prefix is looked
    // up like a name.
    const std::vector<std::tuple<std::string, std::string, double, std::optional<std::string>>> cases = {
        {"inventory", "mat:Iron Ingot", 130, "INV"}, {"inventory", "mat:Crude Oil", 100, std::nullopt},
        {"ingame", "mat:Iron Ingot", 120, "IGM"},    {"ingame", "mat:Crude Oil", 100, std::nullopt},
        {"exchange", "mat:Iron Ingot", 125, "EXC"},  {"exchange", "bp:101", 100, std::nullopt},
        {"exchange", "bp:123", 160, "EXC"},          {"custom", "mat:Iron Ingot", 100, std::nullopt},
        {"exchange", "residue", 0, std::nullopt},    {"inventory", "residue", 0, std::nullopt},
    };
    for (const auto& [source, key, markup, badge] : cases) {
        resolver.set_source(source);
        EXPECT_EQ(resolver.markup_for(key), markup) << source << " " << key;
        EXPECT_EQ(resolver.source_badge_for(key), badge) << source << " " << key;
    }
    // An unknown name is ignored and the source stays.
    resolver.set_source("nowhere");
    EXPECT_EQ(resolver.source(), "inventory");  // the last case's, kept
    resolver.reset_custom("residue");
    // Resetting a key that has no custom value must do no harm.
    resolver.reset_custom("missing");
    EXPECT_EQ(resolver.markup_for("residue"), 100.0);

    // The first colon alone ends the prefix, so a name may contain colons; a key without one is
    // its own name.
    EXPECT_EQ(markup_key_name("mat:Iron: Ingot"), "Iron: Ingot");
    EXPECT_EQ(markup_key_name("residue"), "residue");
}

using CraftingPricesPage = CraftingFixture;

TEST_F(CraftingPricesPage, SignedOutTheServiceStillGivesInGameAndExchangeMarkups) {
    use_web_service(false);
    // Scripted after use_web_service, which would otherwise put its empty list over this reply.
    web.reply("GET", "/api/market/prices/snapshots/latest", 200,
              R"([{"item_name": "Iron Ingot", "markup_1d": null, "markup_7d": 120}])");
    // The exchange answers with rows nested under categories, not with the flat list used further
    // up, so the loader has to find them at the inner level.
    web.reply("GET", "/api/market/exchange", 200,
              R"({"Materials": {"Ores": [{"i": 5, "n": "Iron Ingot", "w": 125}]}})");
    MarkupSourceResolver resolver(web_client.get());
    MarkupSourceSelector selector(&resolver);
    resolver.load_sources_async();
    // loading() must be true as soon as the call above returns, or this wait would end before
    // anything had arrived.
    ASSERT_TRUE(testing::run_events_until([&] { return !resolver.loading(); }));
    EXPECT_FALSE(selector.button("inventory")->isEnabled());
    EXPECT_TRUE(selector.button("ingame")->isEnabled());
    EXPECT_TRUE(selector.button("exchange")->isEnabled());
    EXPECT_EQ(web.count("GET", "/api/users/inventory/markups"), 0u);  // no request while signed out
    // The click sets the resolver's source, which gives the price below, and moves the check mark
    // away from "custom".
    selector.button("ingame")->click();
    EXPECT_EQ(resolver.markup_for("mat:Iron Ingot"), 120);
    EXPECT_TRUE(selector.button("ingame")->isChecked());
    EXPECT_FALSE(selector.button("custom")->isChecked());
}

// The pair is roll chance, then certainty. Values outside the ranges are pulled to the nearest
// end: 120 becomes 100 and 20 becomes 50, and a certainty of 100 becomes 99.
TEST(CraftingSettingsDialog, StartsInsideItsRangesAndGivesWholeValues) {
    CalculatorSettingsDialog plain(80, 50);
    EXPECT_EQ(plain.values(), std::make_pair(80, 50));
    CalculatorSettingsDialog outside(120, 20);
    EXPECT_EQ(outside.values(), std::make_pair(100, 50));
    outside.certainty_box()->setValue(100);
    EXPECT_EQ(outside.values().second, 99);
    EXPECT_EQ(plain.windowTitle(), "Calculator Settings");
}

// --- Steps ---

Json material(const std::string& name, double tt, double per_attempt, double total, double adjusted) {
    // tt is the value of one unit, which the views look up under Properties and Economy; adjusted
    // is the total amount less the expected refunds, and the costs are worked out from it.
    return {{"item", {{"Name", name}, {"Properties", {{"Economy", {{"MaxTT", tt}}}}}}},
            {"amountPerAttempt", per_attempt},
            {"totalAmount", total},
            {"adjustedAmount", adjusted}};
}

// A crafted step with no condition and no residue, whose three rates add up to 1. Tests overwrite
// the fields they are about.
Json craft_step(std::int64_t id, const std::string& name, Json materials, double quantity = 10) {
    return {{"blueprint", {{"Id", id}, {"Name", name}, {"Product", {{"Name", name + " Product"}}}}},
            {"owned", true},
            {"quantityWanted", quantity},
            {"estimatedAttempts", 100},
            {"successRate", 0.4},
            {"nearSuccessRate", 0.35},
            {"failRate", 0.25},
            {"avgOutput", 1.2},
            {"conditionPercent", 0},
            {"conditionMultiplier", 1.0},
            {"materials", std::move(materials)},
            {"residuePerClick", 0},
            {"totalResidue", 0},
            {"adjustedResidue", 0}};
}

QString cell(QTableWidget* table, int row, int column) {
    QTableWidgetItem* item = table->item(row, column);
    return item == nullptr ? QString("<none>") : item->text();
}

TEST(CraftingStepsView, CardsShowLeafFirstStepsWithTheirCostsAndKeepTheirWidgets) {
    // Collects what the view reports as edits, to tell a change by the user from a value filled in
    // by set_steps.
    std::vector<std::pair<std::int64_t, int>> conditions;
    StepsView view(StepsCallbacks{
        .set_condition = [&](std::int64_t id, int percent) { conditions.emplace_back(id, percent); },
        .markup_for = [](const std::string& key) { return key == "mat:Iron Ingot" ? 150.0 : 100.0; },
    });
    EXPECT_FALSE(view.empty_label()->isHidden());
    EXPECT_EQ(view.empty_label()->text(), "No construction steps needed.");

    // 400 in total less 380 adjusted leaves 20 refunded, which is 5 percent and shows below as
    // "-20 (5%)".
    Json component = craft_step(102, "Weapon Component", Json::array({material("Iron Ingot", 0.01, 4, 400, 380)}));
    component["isMaterialChild"] = true;
    component["residuePerClick"] = 0.02;  // residue per click, but none left after refunds: no row
    Json pistol = craft_step(
        103, "Simple Pistol",
        Json::array({material("Weapon Component", 0.05, 3, 300, 300), material("Iron Ingot", 0.01, 10, 1000, 1012)}));
    pistol["residuePerClick"] = 0.5;
    pistol["totalResidue"] = 50.0;
    pistol["adjustedResidue"] = 40.0;
    // A step to buy has no rates, attempts or materials, so the card must do without them and show
    // the product itself.
    Json buying = {{"blueprint",
                    {{"Id", 104},
                     {"Name", "Ingot Blueprint"},
                     {"Product", {{"Name", "Iron Ingot"}, {"Properties", {{"Economy", {{"MaxTT", 0.01}}}}}}}}},
                   {"owned", false},
                   {"quantityWanted", 1500}};
    const Json presets =
        Json::parse(R"({"102": {"attempts": 12, "output": 12}, "103": {"attempts": 30, "output": 55}})");
    // The set names the products that another step crafts. The pistol's component gets no price
    // for that reason, while Iron Ingot is not in it and is priced in both cards. 90 is the
    // confidence shown in the text.
    view.set_steps(Json::array({component, pistol, buying}), {"Weapon Component"}, 90, Json::object(), presets);
    ASSERT_EQ(view.cards().size(), 3u);
    EXPECT_TRUE(view.empty_label()->isHidden());
    EXPECT_EQ(view.cards()[0]->number_label()->text(), "1");
    EXPECT_EQ(view.cards()[2]->number_label()->text(), "3");

    StepCard* first = view.card(102);
    ASSERT_EQ(first->table()->rowCount(), 1);  // no residue row
    EXPECT_EQ(cell(first->table(), 0, 3), "-20 (5%)");
    EXPECT_EQ(cell(first->table(), 0, 4), "150%");
    EXPECT_EQ(cell(first->table(), 0, 5), "5.70 PED");  // 0.01 x 380 x 1.5
    // Both presets are worth 12, neither is the condition 0: only "Stability" is active.
    EXPECT_TRUE(first->preset("stability")->isChecked());
    EXPECT_FALSE(first->preset("attempts")->isChecked());
    EXPECT_EQ(first->preset("output")->text(), "Output (12%)");
    EXPECT_EQ(first->condition_label()->text(), "0%");
    EXPECT_TRUE(first->action_label()->text().contains("90% confidence"));
    EXPECT_TRUE(first->action_label()->text().contains(">40.0%<"));

    StepCard* second = view.card(103);
    // Two materials and the residue row, which the first card lacks because its adjusted residue
    // is 0.
    ASSERT_EQ(second->table()->rowCount(), 3);
    EXPECT_EQ(cell(second->table(), 0, 4), QString::fromUtf8("\u2014"));  // crafted by the first step
    EXPECT_EQ(cell(second->table(), 0, 5), QString::fromUtf8("\u2014"));
    EXPECT_EQ(second->table()->item(0, 0)->foreground().color(), QColor(Qt::gray));
    // 1000 less 1012 is -12, or -1.2 percent: the amount stops at 0 while the percentage keeps its
    // sign.
    EXPECT_EQ(cell(second->table(), 1, 3), "0 (-1%)");  // more used than the total: a negative refund
    EXPECT_EQ(cell(second->table(), 2, 0), "Residue (est.)");
    EXPECT_EQ(cell(second->table(), 2, 1), "0.5000");
    // 50 less 40 adjusted leaves 10, a fifth of the 50.
    EXPECT_EQ(cell(second->table(), 2, 3), "-10.00 (20%)");
    // Est. total: 0.01 x 1012 x 1.5 + 40 = 55.18; per click: 0.01 x 10 x 1.5 + 0.5 = 0.65.
    EXPECT_EQ(second->per_click_label()->text(), "0.6500 PED");
    EXPECT_EQ(second->totals_label()->text(), "55.18 PED");

    StepCard* third = view.card(104);
    EXPECT_EQ(third->property("buying").toBool(), true);
    EXPECT_EQ(cell(third->table(), 0, 0), "Iron Ingot");
    EXPECT_EQ(cell(third->table(), 0, 1), "1,500");
    // 1500 pieces at 0.01 each, without markup.
    EXPECT_EQ(cell(third->table(), 0, 2), "15.00 PED");
    EXPECT_TRUE(third->action_label()->text().contains("(blueprint not owned or set to buy)"));

    // A new quantity and presets: the same cards, their texts and presets rewritten.
    const int built = view.cards_built();
    QSlider* slider = second->slider();
    pistol["quantityWanted"] = 25;
    pistol["conditionPercent"] = 30;
    pistol["conditionMultiplier"] = 2.95;
    const Json newer = Json::parse(R"({"102": {"attempts": 12, "output": 12}, "103": {"attempts": 40, "output": 55}})");
    // The pistol now comes first. Cards are matched by blueprint id, not by place, so the same
    // card moves up and just its number changes.
    view.set_steps(Json::array({pistol, component, buying}), {"Weapon Component"}, 90, Json::object(), newer);
    EXPECT_EQ(view.cards_built(), built);
    EXPECT_EQ(view.card(103), second);
    EXPECT_EQ(second->number_label()->text(), "1");
    EXPECT_EQ(second->slider(), slider);
    EXPECT_EQ(slider->value(), 30);
    EXPECT_EQ(second->condition_label()->text(), QString::fromUtf8("30% (2.95\u00d7)"));
    EXPECT_EQ(second->preset("attempts")->text(), "Attempts (40%)");
    EXPECT_FALSE(second->preset("stability")->isChecked());
    EXPECT_TRUE(second->action_label()->text().contains(">25<"));
    EXPECT_TRUE(conditions.empty());  // filling reports nothing

    // Moving the slider counts as the user's edit and is reported once. The label follows at once,
    // without a new result: 1 plus 0.065 for each percent gives 2.95 at 30 and 3.925 at 45.
    slider->setValue(45);
    EXPECT_EQ(conditions, (std::vector<std::pair<std::int64_t, int>>{{103, 45}}));
    EXPECT_EQ(second->condition_label()->text(), QString::fromUtf8("45% (3.93\u00d7)"));
    // A preset takes the same way as the slider and reports the 55 from the newest presets.
    second->preset("output")->click();
    EXPECT_EQ(conditions.back(), (std::pair<std::int64_t, int>{103, 55}));

    // A collapsed card stays collapsed through later results.
    second->toggle_button()->click();
    EXPECT_TRUE(view.collapsed(103));
    // The card is looked up again from here on, so the checks do not rely on the earlier pointer
    // outliving the collapse.
    EXPECT_FALSE(view.card(103)->has_body());
    view.set_steps(Json::array({pistol, component, buying}), {"Weapon Component"}, 90, Json::object(), newer);
    EXPECT_FALSE(view.card(103)->has_body());
    EXPECT_EQ(view.card(103)->toggle_button()->text(), QString::fromUtf8("\u25b6"));
    view.toggle_collapsed(103);
    EXPECT_TRUE(view.card(103)->has_body());

    // With neither materials nor residue there is no table at all, so callers must expect null
    // from table().
    Json bare = craft_step(9, "Bare", Json::array());
    view.set_steps(Json::array({bare}), {}, 50, Json::object());
    EXPECT_EQ(view.card(9)->table(), nullptr);
    // The three earlier cards went with their steps; a card lives as long as its step is in the
    // list.
    EXPECT_EQ(view.cards().size(), 1u);

    // Attempts that no count holds: the dash for the count and for the time.
    Json endless = craft_step(10, "Endless", Json::array());
    endless["estimatedAttempts"] = 1e300;
    view.set_steps(Json::array({endless}), {}, 50, Json::object());
    const QString endless_text = view.card(10)->action_label()->text();
    EXPECT_TRUE(endless_text.contains(QString::fromUtf8("(~\u2014 attempts, \u2014 @"))) << endless_text.toStdString();
}

// --- Shopping ---

TEST(CraftingShoppingView, RowsAmountsEditsAndTotals) {
    // Receives the edits the view accepted, in order; one it refused leaves no entry.
    std::vector<std::pair<std::string, double>> set;
    std::map<std::string, double> markups = {{"mat:Iron Ingot", 120}};
    ShoppingView view(ShoppingCallbacks{
        .markup_for = [&](const std::string& key) { return markups.count(key) ? markups[key] : 100.0; },
        .set_markup = [&](const std::string& key, double percent) { set.emplace_back(key, percent); },
    });
    EXPECT_FALSE(view.mass_buy_button()->isEnabled());
    // Null stands for no result yet: the empty label shows and there is no table. Here the
    // certainty comes first and the roll chance second, the other way round from the settings
    // dialog.
    view.set_shopping(Json(), 50, 80);
    EXPECT_FALSE(view.empty_label()->isHidden());
    EXPECT_EQ(view.table(), nullptr);
    EXPECT_FALSE(view.mass_buy_button()->isEnabled());
    EXPECT_EQ(view.info_label()->text(),
              "Estimated amounts at 50% confidence, accounting for 80% material roll chance.");

    // Crude Oil has an adjusted amount of 0 and no adjusted value, so its row falls back to the
    // total of 12.5 and the value of 0.0125.
    const Json list = Json::parse(R"J({
        "materials": [{"item": {"Name": "Iron Ingot"}, "totalAmount": 1000, "adjustedAmount": 1000, "ttValue": 10,
                       "adjustedTTValue": 10},
                      {"item": {"Name": "Crude Oil"}, "totalAmount": 12.5, "adjustedAmount": 0, "ttValue": 0.0125}],
        "adjustedTotalResidue": 2.5,
        "limitedBlueprints": [{"blueprint": {"Id": 104, "Name": "Iron Ingot Blueprint (L)",
                               "Properties": {"Economy": {"MaxTT": 0.01}}}, "totalAmount": 1234}],
        "productsToBuy": [{"item": {"Name": "Weapon Component"}, "totalAmount": 12.0, "ttValue": 0.6,
                           "blueprintName": "Weapon Component Blueprint"}]})J");
    view.set_shopping(list, 90, 75);
    QTableWidget* table = view.table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 5);
    // The last column is value times markup: 10 x 120 % = 12 for the ingots. The limited
    // blueprint's value is 1234 x 0.01 = 12.34.
    const std::vector<std::vector<QString>> expected = {
        {"Material", "Iron Ingot", "1,000", "10.00 PED", "120", "12.00 PED"},
        {"Material", "Crude Oil", "12.5", "0.01 PED", "100", "0.01 PED"},
        {"Residue", "Residue (est.)", "2.50 PED", "2.50 PED", "100", "2.50 PED"},
        {"BP (L)", "Iron Ingot Blueprint (L)", "1,234", "12.34 PED", "100", "12.34 PED"},
        {"Product", "Weapon Component  (from Weapon Component Blueprint)", "12", "0.60 PED", "100", "0.60 PED"},
    };
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(cell(table, row, column), expected[std::size_t(row)][std::size_t(column)])
                << row << "," << column;
    // The sums use the unrounded values: 25.4525 without markup, and 2 more for the ingots gives
    // 27.4525.
    EXPECT_TRUE(view.totals_label()->text().contains("25.45 PED"));  // TT: 10 + 0.0125 + 2.5 + 12.34 + 0.6
    EXPECT_TRUE(view.totals_label()->text().contains("27.45 PED"));  // with the 120 % on the ingots
    EXPECT_FALSE(view.mass_buy_button()->isEnabled());               // no web address: a local plan
    EXPECT_EQ(table->item(0, 4)->toolTip(), "Double-click to edit markup %");
    EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable);

    // Not a number, so nothing is reported and the markup in use stays.
    table->item(0, 4)->setText("abc");
    // A negative markup is raised to 0 and reported as 0; the blanks around 130.5 in the next edit
    // are dropped.
    table->item(1, 4)->setText("-5");
    table->item(2, 4)->setText(" 130.5 ");
    EXPECT_EQ(set, (std::vector<std::pair<std::string, double>>{{"mat:Crude Oil", 0}, {"residue", 130.5}}));
    EXPECT_EQ(cell(table, 0, 4), "abc");  // kept as typed until the next list

    // The same rows: rewritten in place.
    const int rebuilds = view.rebuilds();
    // 0 is a real markup and has to show as 0, not as the default 100.
    markups["mat:Crude Oil"] = 0;
    view.set_shopping(list, 90, 75);
    // The table is built anew when its rows change, not when their values do, so the pointer held
    // by the test still holds.
    EXPECT_EQ(view.rebuilds(), rebuilds);
    EXPECT_EQ(view.table(), table);
    // The new list overwrites the refused "abc" with the markup in use.
    EXPECT_EQ(cell(table, 0, 4), "120");
    EXPECT_EQ(cell(table, 1, 4), "0");
    EXPECT_EQ(cell(table, 1, 5), "0.00 PED");

    // Whole amounts lose their decimals, even when stored as floating point.
    EXPECT_EQ(shopping_amount_text(12.0), "12");
    EXPECT_EQ(shopping_amount_text(12.5), "12.5");
    EXPECT_EQ(shopping_amount_text(1234), "1,234");

    // Residue alone still makes a table.
    view.set_shopping(Json::parse(R"({"materials": [], "adjustedTotalResidue": 1.0})"), 50, 80);
    ASSERT_NE(view.table(), nullptr);
    EXPECT_EQ(view.table()->rowCount(), 1);
}

// Records what the view would open in the browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public slots:
    // Qt calls this by its name, given as "open" to setUrlHandler, so it has to be a slot of a
    // Q_OBJECT class. That is also why the moc file is included at the end.
    void open(const QUrl& url) { opened.push_back(url.toString()); }

public:
    std::vector<QString> opened;
};

TEST(CraftingShoppingView, MassBuyOpensOnlyAWebAddress) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    // "file" is caught as well, so a local address that was opened by mistake would show up in
    // opened and not start a program.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    std::optional<QString> address = "https://quillane.example/tools/construction/abc";
    // The view asks for the address through this callback, so the changes to the variable below
    // reach a view that is already filled.
    ShoppingView view(ShoppingCallbacks{.plan_web_address = [&] { return address; }});
    view.set_shopping(Json::parse(R"({"materials": [{"item": {"Name": "Oil"}, "totalAmount": 1, "ttValue": 1}]})"), 50,
                      80);
    EXPECT_TRUE(view.mass_buy_button()->isEnabled());
    view.mass_buy_button()->click();
    address = "file:///etc/passwd";
    // Called directly, not by the button, so the check of the address inside mass_buy is what gets
    // tested. An address that is not on the web is ignored, and so is a missing one.
    view.mass_buy();
    address = std::nullopt;
    view.mass_buy();
    // Handlers hold for the whole process while the catcher is a local object, so they must go
    // before it does, or a later test would reach a dead one.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(catcher.opened, std::vector<QString>{"https://quillane.example/tools/construction/abc"});
}

// --- The page ---

TEST_F(CraftingPricesPage, AMarkupEditPricesShoppingAndStepsAndTheSettingsReachTheInfoLine) {
    // Empty stands for Cancel. The prompt uses both variables by reference, so they are declared
    // before the page and outlive it.
    std::optional<std::pair<int, int>> settings_answer;
    std::vector<std::pair<int, int>> asked;
    CraftingHooks made = hooks();
    made.prompts.settings = [&](QWidget*, int roll, int certainty) {
        asked.emplace_back(roll, certainty);
        return settings_answer;
    };
    auto page = loaded_page(std::move(made));
    page->planning_view()->add_blueprint(103);
    ASSERT_TRUE(wait_settled(*page));

    page->set_view("steps");
    StepsView* steps = page->steps_view();
    ASSERT_EQ(steps->cards().size(), 4u);  // projectiles, ingots, component, pistol: leaves first
    EXPECT_EQ(steps->cards()[0], steps->card(101));
    EXPECT_EQ(steps->cards()[3], steps->card(103));
    QTableWidget* pistol_materials = steps->card(103)->table();
    ASSERT_NE(pistol_materials, nullptr);
    const QString cost_before = cell(pistol_materials, 1, 5);  // Iron Ingot, crafted: "—"

    page->set_view("shopping");
    ShoppingView* shopping = page->shopping_view();
    ASSERT_NE(shopping->table(), nullptr);
    // The row is searched by name, since its place depends on how the calculation orders the
    // materials.
    int row = -1;
    for (int r = 0; r < shopping->table()->rowCount(); ++r)
        if (cell(shopping->table(), r, 1) == "Iron Stone") row = r;
    ASSERT_GE(row, 0);
    const QString total_before = shopping->totals_label()->text();
    // Works like a finished edit by the user: the custom markup is stored at once, and the table
    // and totals follow with the next build.
    shopping->table()->item(row, 4)->setText("200");
    EXPECT_EQ(page->custom_markups().at("mat:Iron Stone"), 200);
    ASSERT_TRUE(wait_settled(*page));
    // The same row index still fits because a list with the same rows is rewritten in place.
    EXPECT_EQ(cell(shopping->table(), row, 4), "200");
    EXPECT_NE(shopping->totals_label()->text(), total_before);

    page->set_view("steps");
    // The ingots' own step prices its stone at the new markup.
    QTableWidget* ingot_materials = steps->card(104)->table();
    EXPECT_EQ(cell(ingot_materials, 0, 4), "200%");
    // The ingots are crafted by a step of their own, so their row in the pistol's card has no
    // price that could change. Using the old table pointer relies on the cards being kept between
    // results.
    EXPECT_EQ(cell(pistol_materials, 1, 5), cost_before);

    // Settings: asked with the defaults; Cancel changes nothing, OK stores both.
    page->open_settings();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(80, 50));
    // Cancel must not write the defaults it was asked with into the plan either.
    EXPECT_FALSE((*page->active_plan())["data"]["config"].contains("rollChance"));
    settings_answer = std::make_pair(70, 90);
    page->open_settings();
    EXPECT_EQ((*page->active_plan())["data"]["config"]["certainty"], 90);
    // The planning view holds its own config, which has to follow the plan's, or its next edit
    // could bring back the old values.
    EXPECT_EQ(page->planning_view()->config()["certainty"], 90);
    ASSERT_TRUE(wait_settled(*page));
    page->set_view("shopping");
    EXPECT_EQ(shopping->info_label()->text(),
              "Estimated amounts at 90% confidence, accounting for 70% material roll chance.");
    EXPECT_FALSE(shopping->mass_buy_button()->isEnabled());  // a local plan has no web address

    // A global preset takes the conditions the tree thread worked out with the steps.
    page->set_view("steps");
    page->apply_condition_preset("output");
    // A reference into the plan's data, so the second preset below is seen through it without
    // reading the plan again. The keys are blueprint ids as text.
    const Json& conditions = (*page->active_plan())["data"]["config"]["conditionPercents"];
    EXPECT_EQ(conditions["103"], page->latest_result()->presets["103"]["output"]);
    page->apply_condition_preset("stability");
    EXPECT_EQ(conditions["103"], 0);
    // The planning view's box follows the preset too, not just the stored plan.
    EXPECT_EQ(page->planning_view()->row(103)->condition_box()->value(), 0);
}

}  // namespace
}  // namespace quillane::test

#include "test_crafting_prices.moc"
