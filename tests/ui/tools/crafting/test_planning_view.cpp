// The crafting page's Planning view: the blueprint list it loads and offers, the picker, the
// target rows and what each edit reports.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <QCompleter>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringListModel>
#include <QToolButton>

#include "crafting_fixture.h"
#include "tools/construction_calc.h"
#include "ui/tools/crafting/crafting_style.h"

namespace quillane::test {
namespace {

class PlanningViewTest : public CraftingFixture {
protected:
    // A view over the fake data API whose list has arrived; its reports are recorded.
    std::unique_ptr<PlanningView> loaded_view() {
        auto view = std::make_unique<PlanningView>(
            data_client.get(),
            [this](const Json& targets) {
                reported.push_back({"targets callback", targets});
            },
            [this](const Json& settings) {
                reported.push_back({"config callback", settings});
            });
        QObject::connect(view.get(), &PlanningView::targets_changed, [this](const Json& targets) {
            reported.push_back({"targets signal", targets});
        });
        QObject::connect(view.get(), &PlanningView::config_changed, [this](const Json& settings) {
            reported.push_back({"config signal", settings});
        });
        view->resize(900, 600);
        view->show();
        EXPECT_TRUE(testing::run_events_until([&] { return view->blueprints_loaded(); }));
        return view;
    }

    std::vector<std::string> report_kinds() const {
        std::vector<std::string> kinds;
        for (const auto& [kind, value] : reported) kinds.push_back(kind);
        return kinds;
    }

    std::vector<std::pair<std::string, Json>> reported;
};

TEST_F(PlanningViewTest, OffersEveryBlueprintWithAnIdUnderItsBlueprintIdAndTellsTwinsApart) {
    auto view = loaded_view();
    const QStringList entries = view->picker_model()->stringList();
    EXPECT_TRUE(entries.contains("Explosive Projectiles Blueprint"));
    EXPECT_TRUE(entries.contains("Old Numbering Blueprint"));
    EXPECT_FALSE(entries.contains("Blueprint Without Id"));
    EXPECT_FALSE(entries.contains("Twin Blueprint"));
    EXPECT_EQ(view->picker_entry_id("Twin Blueprint #201"), 201);
    EXPECT_EQ(view->picker_entry_id("Twin Blueprint #202"), 202);
    EXPECT_EQ(view->picker_entry_id("Explosive Projectiles Blueprint"), 101);
    EXPECT_EQ(view->picker_entry_id("Old Numbering Blueprint"), 6000000);
    // Sorted case-insensitively.
    EXPECT_LT(entries.indexOf("Explosive Projectiles Blueprint"), entries.indexOf("Iron Ingot Blueprint (L)"));

    const auto cache = view->blueprint_cache();
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->find(101), nullptr);
    EXPECT_EQ((*cache->find(101))["Id"], 101);
    EXPECT_NE(cache->find(6000000), nullptr);
    // The data client's shared list is never changed.
    EXPECT_EQ((*data_client->get_blueprints())[0]["Id"], 6000101);
    // The loaded list is reported as a targets change only, so the page can build its first tree.
    EXPECT_EQ(report_kinds(), std::vector<std::string>{"targets signal"});

    // The picker matches anywhere in a name, in any case.
    view->completer()->setCompletionPrefix("BLUEPRINT");
    EXPECT_EQ(view->completer()->completionCount(), 9);
    view->completer()->setCompletionPrefix("twin blueprint #");
    EXPECT_EQ(view->completer()->completionCount(), 2);

    reported.clear();
    emit view->completer()->activated("Twin Blueprint #202");
    ASSERT_EQ(view->targets().size(), 1u);
    EXPECT_EQ(view->targets()[0], (Json{{"blueprintId", 202}, {"quantity", 1}}));
    emit view->completer()->activated("Twin Blueprint #201");
    EXPECT_EQ(view->targets()[1]["blueprintId"], 201);
    emit view->completer()->activated("Twin Blueprint");  // typed, not picked: nothing
    EXPECT_EQ(view->targets().size(), 2u);
}

TEST_F(PlanningViewTest, PickingTwiceGivesOneRowOfTwoAndOneReportPairPerPick) {
    auto view = loaded_view();
    reported.clear();
    view->add_blueprint(101);
    view->add_blueprint(101);
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_EQ(view->row(101)->quantity_box()->value(), 2);
    EXPECT_EQ(view->targets(), Json::parse(R"([{"blueprintId": 101, "quantity": 2}])"));
    EXPECT_EQ(report_kinds(),
              (std::vector<std::string>{"targets signal", "targets callback", "targets signal", "targets callback"}));
    EXPECT_EQ(reported.back().second, view->targets());

    // The box is bounded, and the stored quantity never falls below 1.
    QSpinBox* box = view->row(101)->quantity_box();
    box->setValue(0);
    EXPECT_EQ(box->value(), 1);
    box->setValue(20000);
    EXPECT_EQ(view->targets()[0]["quantity"], TARGET_QUANTITY_MAX);
}

TEST_F(PlanningViewTest, RemovingDropsTheBlueprintsSettingsAndKeepsTheMaterialChoices) {
    auto view = loaded_view();
    view->set_targets(Json::parse(R"([{"blueprintId": 101, "quantity": 3}, {"blueprintId": 102, "quantity": 1}])"));
    view->set_config(Json::parse(R"({"certainty": 90, "nonFailChances": {"101": 85, "102": 70},
        "conditionPercents": {"101": 0}, "materialCraftConfig": {"Iron Ingot": {"craft": false}}})"));
    reported.clear();
    view->row(101)->remove_button()->click();
    EXPECT_EQ(view->targets(), Json::parse(R"([{"blueprintId": 102, "quantity": 1}])"));
    EXPECT_EQ(report_kinds(),
              (std::vector<std::string>{"targets signal", "targets callback", "config signal", "config callback"}));
    const Json settings = view->config();
    EXPECT_EQ(settings["nonFailChances"], Json::parse(R"({"102": 70})"));
    EXPECT_EQ(settings["conditionPercents"], Json::object());
    EXPECT_EQ(settings["materialCraftConfig"], Json::parse(R"({"Iron Ingot": {"craft": false}})"));
    EXPECT_EQ(view->rows().size(), 1u);

    // A plan without certainty or roll chance reads their defaults.
    view->set_config(Json::parse(R"({"nonFailChances": {}})"));
    EXPECT_EQ(view->config()["certainty"], 50);
    EXPECT_EQ(view->config()["rollChance"], 80);
}

TEST_F(PlanningViewTest, RowsShowTheRecordsLimitsSettingsAndTheSummaryOfTheirRoot) {
    auto view = loaded_view();
    view->set_config(Json::parse(R"({"nonFailChances": {"101": 93}, "conditionPercents": {"103": 0}})"));
    view->set_targets(Json::parse(R"([{"blueprintId": 101}, {"blueprintId": 103, "quantity": 2}])"));
    PlanningTargetRow* sib = view->row(101);
    EXPECT_EQ(sib->name_label()->text(), "Explosive Projectiles Blueprint");
    EXPECT_EQ(sib->non_fail_box()->maximum(), 95);
    EXPECT_EQ(sib->non_fail_box()->value(), 93);
    EXPECT_EQ(sib->non_fail_box()->toolTip(), "Non-fail chance (max 95% for SiB)");
    EXPECT_EQ(sib->summary_label()->text(), QString::fromUtf8("Loading\u2026"));
    PlanningTargetRow* pistol = view->row(103);
    EXPECT_EQ(pistol->non_fail_box()->value(), 90);  // nothing configured: the maximum
    EXPECT_EQ(pistol->condition_box()->value(), 0);

    reported.clear();
    // Three weapon components and ten ingots per attempt: 0.25 PED.
    view->set_roots(Json::parse(R"([{"blueprint": {"Id": 103}, "estimatedAttempts": 1000, "successRate": 0.4237,
                                      "conditionPercent": 7}])"));
    const QString summary = pistol->summary_label()->text();
    for (const char* part : {">1,000<", ">42%<", ">0.25 PED<", ">250.00 PED<", ">1h 11m<"})
        EXPECT_TRUE(summary.contains(part)) << part << " in " << summary.toStdString();
    EXPECT_EQ(sib->summary_label()->text(), QString::fromUtf8("Loading\u2026"));

    // Attempts that no count holds show the dash, and so do the total and the time they give.
    const struct {
        Json attempts;
        std::vector<const char*> parts;
    } counts[] = {
        {Json(1000.7), {">1,000<", ">250.00 PED<", ">1h 11m<"}},
        {Json(1e20), {">\u2014<"}},
        {Json(-1e20), {">\u2014<"}},
        {Json(std::numeric_limits<double>::infinity()), {">\u2014<"}},
    };
    for (const auto& c : counts) {
        view->set_roots(Json::array({{{"blueprint", {{"Id", 103}}}, {"estimatedAttempts", c.attempts}}}));
        const QString text = pistol->summary_label()->text();
        for (const char* part : c.parts)
            EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();
        if (c.parts.size() == 1) {
            EXPECT_EQ(text.count(QString::fromUtf8("\u2014")), 3) << text.toStdString();
        }
    }
    // A condition set from elsewhere (the Steps view's stability preset) reaches the box unreported.
    view->set_config(Json::parse(R"({"conditionPercents": {"103": 0, "101": 40}})"));
    EXPECT_EQ(sib->condition_box()->value(), 40);
    EXPECT_TRUE(reported.empty());

    // A non-fail edit is reported under the blueprint id's key.
    sib->non_fail_box()->setValue(91);
    EXPECT_EQ(reported.back().first, "config callback");
    EXPECT_EQ(reported.back().second["nonFailChances"]["101"], 91);
}

TEST_F(PlanningViewTest, WithoutTheListRowsShowTheirIdAndWaitForATree) {
    PlanningView view;
    view.set_targets(Json::parse(R"([{"blueprintId": 101, "quantity": 1}])"));
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.row(101)->name_label()->text(), "Blueprint #101");
    EXPECT_EQ(view.row(101)->non_fail_box()->maximum(), 90);
    EXPECT_EQ(view.row(101)->summary_label()->text(), QString::fromUtf8("Loading\u2026"));
    EXPECT_TRUE(view.picker_model()->stringList().isEmpty());
    EXPECT_EQ(view.blueprint_cache(), nullptr);
    EXPECT_TRUE(view.empty_label()->isHidden());
    view.set_targets(Json::array());
    EXPECT_FALSE(view.empty_label()->isHidden());
    EXPECT_EQ(view.empty_label()->text(), "No target blueprints yet. Search and add blueprints above.");
}

TEST_F(PlanningViewTest, RowsMadeBeforeTheListShowThePlansNonFailOrTheBlueprintsMaximumOnceItArrives) {
    // Rows made before the list arrives know no blueprint yet: their boxes stop at 90.
    PlanningView view(data_client.get());
    view.set_config(Json::parse(R"({"nonFailChances": {"101": 93}})"));
    view.set_targets(Json::parse(R"([{"blueprintId": 101}, {"blueprintId": 102}, {"blueprintId": 103}])"));
    EXPECT_EQ(view.row(101)->non_fail_box()->value(), 90);
    EXPECT_EQ(view.row(102)->non_fail_box()->value(), 90);
    ASSERT_TRUE(testing::run_events_until([&] { return view.blueprints_loaded(); }));
    struct Case {
        std::int64_t id;
        int maximum;
        int shown;
    };
    const Case cases[] = {
        {101, 95, 93},  // SiB, the plan's value
        {102, 95, 95},  // SiB, nothing set: the maximum the tree is built with
        {103, 90, 90},  // not SiB
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view.row(c.id)->non_fail_box()->maximum(), c.maximum) << c.id;
        EXPECT_EQ(view.row(c.id)->non_fail_box()->value(), c.shown) << c.id;
    }
    EXPECT_FALSE(view.config()["nonFailChances"].contains("102"));
}

TEST(CraftingNumberTexts, ThousandsAndMoney) {
    EXPECT_EQ(format_thousands(1234), "1,234");
    EXPECT_EQ(format_thousands(1234567), "1,234,567");
    EXPECT_EQ(format_thousands(999), "999");
    EXPECT_EQ(format_money(0), "0.00");
    EXPECT_EQ(format_money(-0.001), "0.00");
    EXPECT_EQ(format_money(2.5), "2.50");
}

// A step's line is laid out once per text and width: a width it fits keeps it on one line, a
// narrower one wraps it, and a new text (longer, then shorter again) is measured anew at each.
TEST(RichTextLine, HeightFollowsTheTextAndTheWidth) {
    RichTextLine line;
    line.set_text("Craft until you have <b>12</b> widgets");
    const int one_line = line.heightForWidth(2000);
    ASSERT_GT(one_line, 0);
    EXPECT_EQ(line.heightForWidth(1500), one_line);
    const int wrapped = line.heightForWidth(60);
    EXPECT_GT(wrapped, one_line);
    EXPECT_EQ(line.heightForWidth(2000), one_line);

    const QString longer = QString("Craft until you have <b>12</b> widgets ").repeated(40);
    line.set_text(longer);
    EXPECT_GT(line.heightForWidth(400), one_line);
    EXPECT_EQ(line.heightForWidth(60000), one_line);
    EXPECT_GT(line.heightForWidth(60), wrapped);
    line.set_text("Craft until you have <b>12</b> widgets");
    EXPECT_EQ(line.heightForWidth(60), wrapped);
    line.set_text("short");
    EXPECT_EQ(line.heightForWidth(400), one_line);
    EXPECT_EQ(line.plain_text(), "short");
}

}  // namespace
}  // namespace quillane::test
