// The dashboard's formatters on a hand-set clock, and the Recent Kills model.
#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>

#include "hunt_records.h"
#include "ui/hunt/dashboard_format.h"
#include "ui/hunt/recent_kills_model.h"

namespace quillane {
namespace {

using testing::at_seconds;
using testing::kill;

// Checks the text DashboardFormat gives for money, percentages, durations and ages, and what
// RecentKillsModel makes of a list of fights. The number and duration functions are static and
// need no clock, while relative() works on an object built with one. The model is handed such an
// object, so the fixture's fixed time decides the ages in its table. Its tests fill it with
// set_encounters() and read the cells back by role through data().
TEST(DashboardFormat, MoneyAndPercentagesCarryThousandsAndTheirSigns) {
    struct Case {
        std::string got;
        std::string expected;
    };
    // Rounding comes before grouping, so 999.999 becomes 1000.00 and then gets its comma. The sign
    // is that of the unrounded number: -0.004 rounds to zero yet stays "-0.00", while 0.0 gets a
    // plus from signed_ped().
    const Case cases[] = {
        {DashboardFormat::ped(1234.56), "1,234.56"},         {DashboardFormat::ped(-0.5), "-0.50"},
        {DashboardFormat::ped(-1234567.0), "-1,234,567.00"}, {DashboardFormat::ped(999.999), "1,000.00"},
        {DashboardFormat::ped(std::nullopt), "-"},           {DashboardFormat::pct(1234.54), "1,234.5%"},
        {DashboardFormat::pct(std::nullopt), "-"},           {DashboardFormat::signed_ped(1234.56), "+1,234.56"},
        {DashboardFormat::signed_ped(0.0), "+0.00"},         {DashboardFormat::signed_ped(-12.3), "-12.30"},
        {DashboardFormat::signed_ped(-0.004), "-0.00"},      {DashboardFormat::signed_ped(std::nullopt), "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(DashboardFormat, DurationsDropTheFractionAndNeverGoNegative) {
    // Below an hour the seconds show, from an hour on they are dropped, and hours do not turn into
    // days: 247 is 4 * 60 + 7, hence "4m 07s", and 90000 / 3600 gives "25h 00m". A fraction is
    // cut, so 59.99 stays under the minute.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0s"},          {59.0, "59s"},       {59.99, "59s"},     {60.0, "1m 00s"},
        {247.0, "4m 07s"},    {3599.0, "59m 59s"}, {3600.0, "1h 00m"}, {3900.0, "1h 05m"},
        {90000.0, "25h 00m"}, {-5.0, "0s"},        {-0.5, "0s"},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(DashboardFormat::duration(seconds), expected) << seconds;
    EXPECT_EQ(DashboardFormat::duration(std::nullopt), "-");
}

TEST(DashboardFormat, AgesCountWholeSecondsOnTheInjectedClock) {
    const HuntTime now = at_seconds(100000.0);
    const DashboardFormat format([now] { return now; });
    // Seconds are cut to a whole number before the sign counts: -0.5 becomes 0, but -1.5 becomes
    // -1, a time in the future, and reads "now". Smaller units are dropped as the age grows, and
    // minutes after hours are not padded as they are in durations.
    const std::pair<double, const char*> cases[] = {
        {-0.5, "0s ago"},  // the fraction goes toward zero
        {-1.5, "now"},
        {0.0, "0s ago"},
        {12.0, "12s ago"},
        {59.9, "59s ago"},
        {60.0, "1m ago"},
        {7 * 60.0 + 30, "7m ago"},
        {2 * 3600.0 + 5 * 60, "2h 5m ago"},
        {23 * 3600.0 + 59 * 60, "23h 59m ago"},
        {24 * 3600.0, "1d ago"},
        {3 * 86400.0 + 100, "3d ago"},
    };
    for (const auto& [ago, expected] : cases)
        EXPECT_EQ(format.relative(now - std::chrono::microseconds(static_cast<std::int64_t>(ago * 1e6))), expected)
            << ago;
    EXPECT_EQ(format.relative(std::nullopt), "-");
    // A time given for now is used instead of the clock.
    EXPECT_EQ(format.relative(now, now + std::chrono::seconds(90)), "1m ago");
}

class RecentKillsTest : public ::testing::Test {
protected:
    HuntTime now = at_seconds(1000.0);
    // The lambda reads now through this at each call, so a test that changed now would move the
    // model's clock as well.
    RecentKillsModel model{DashboardFormat([this] { return now; })};

    QVariant at(int row, int column, int role = Qt::DisplayRole) const {
        return model.data(model.index(row, column), role);
    }
};

// A fight merged into another is counted in that one: as a row of its own its cost would show twice.
TEST_F(RecentKillsTest, RowsAreNewestFirstAndThoseWithoutAStartOrMergedAreDropped) {
    MobEncounter unstarted = kill("x", "Feffoid", 100.0);
    unstarted.start_time = HuntTime{};
    MobEncounter merged = kill("m", "Atrox", 40.0, {}, 0.0, 15.0);
    merged.outcome = "merged";
    merged.merged_into = "a";
    model.set_encounters(
        {kill("a", "Atrox", 140.0, {}, 1.0, 10.0), unstarted, merged, kill("b", "", 100.0, {}, 1.0, 20.0)});

    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 5);
    // Qt passes a valid parent to ask for the children of a cell, and a table has to answer 0
    // there.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0) << "a flat table";
    EXPECT_EQ(model.encounter_at(0)->id, "b");
    EXPECT_EQ(model.encounter_at(1)->id, "a");
    EXPECT_EQ(model.encounter_at(2), nullptr);
    EXPECT_EQ(model.encounter_at(-1), nullptr);
    EXPECT_EQ(at(0, column_index(RecentKillsModel::Column::MOB)).toString(), "Unknown");
    // From a's start at 10 s to the clock's 1000 s are 990 s, or 16 m 30 s, and the seconds are
    // dropped.
    EXPECT_EQ(at(1, column_index(RecentKillsModel::Column::TIME)).toString(), "16m ago");
    EXPECT_FALSE(at(2, column_index(RecentKillsModel::Column::MOB)).isValid());

    QStringList headers;
    for (int c = 0; c < 5; ++c) headers << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"Time", "Mob", "Cost", "Mult", "Return TT"}));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
}

TEST_F(RecentKillsTest, TheLastKillIsTheNewestFightNotMergedIntoAnother) {
    MobEncounter merged = kill("m", "Atrox", 40.0);
    merged.outcome = "merged";
    merged.merged_into = "a";
    const auto a = std::make_shared<MobEncounter>(kill("a", "Atrox", 140.0));
    const auto m = std::make_shared<MobEncounter>(merged);
    // The merged fight comes last and is passed over. The result is a bare pointer that owns
    // nothing; the local a keeps the fight alive once the list passed in is gone.
    const MobEncounter* last = last_counted_encounter({a, m});
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->id, "a");
    EXPECT_EQ(last_counted_encounter({m}), nullptr);
    EXPECT_EQ(last_counted_encounter({}), nullptr);
}

TEST_F(RecentKillsTest, MultipliersAreColouredOnlyWhenThereIsACost) {
    struct Case {
        double cost_pec;
        double loot_ped;
        const char* cost;
        const char* mult;
        QVariant colour;
    };
    // Costs come in PEC, 100 to the PED, and loot in PED: 150 PEC are 1.50 PED, and 3.0 / 1.50
    // gives 2.00x. Without a cost there is nothing to divide by, hence the dash. Breaking even at
    // 1.00x leaves the colour unset, as an invalid QVariant.
    const Case cases[] = {
        {150.0, 3.0, "1.50", "2.00x", QColor("#3ecf8e")},
        {0.0, 3.0, "0.00", "-", QVariant()},
        {100.0, 0.4, "1.00", "0.40x", QColor("#cf6b3e")},
        {100.0, 1.0, "1.00", "1.00x", QVariant()},
    };
    for (const Case& c : cases) {
        model.set_encounters({kill("a", "Atrox", c.cost_pec, {}, c.loot_ped, 0.0)});
        EXPECT_EQ(at(0, column_index(RecentKillsModel::Column::COST)).toString(), c.cost);
        EXPECT_EQ(at(0, column_index(RecentKillsModel::Column::MULTIPLIER)).toString(), c.mult);
        EXPECT_EQ(at(0, column_index(RecentKillsModel::Column::MULTIPLIER), Qt::ForegroundRole), c.colour) << c.mult;
        EXPECT_EQ(at(0, column_index(RecentKillsModel::Column::RETURN)).toString().toStdString(),
                  DashboardFormat::ped(c.loot_ped));
        EXPECT_EQ(at(0, column_index(RecentKillsModel::Column::COST), Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignRight | Qt::AlignVCenter));
        EXPECT_FALSE(at(0, column_index(RecentKillsModel::Column::MOB), Qt::TextAlignmentRole).isValid());
    }
}

TEST_F(RecentKillsTest, TheTimeTooltipIsTheEndOrElseTheStart) {
    MobEncounter running = kill("r", "Atrox", 10.0);
    // Without an end the tooltip has to fall back on the start.
    running.end_time.reset();
    model.set_encounters({running, kill("a", "Atrox", 10.0, {}, 0.0, 0.0)});
    EXPECT_EQ(at(0, column_index(RecentKillsModel::Column::TIME), Qt::ToolTipRole).toString(), "2026-01-02 03:04:05");
    EXPECT_EQ(at(1, column_index(RecentKillsModel::Column::TIME), Qt::ToolTipRole).toString(), "2026-01-02 03:04:00");
    EXPECT_FALSE(at(0, column_index(RecentKillsModel::Column::MOB), Qt::ToolTipRole).isValid());
}

TEST_F(RecentKillsTest, TheTickRedrawsTheTimeColumnAndNothingWithoutRows) {
    // The spy counts from its creation, so it also covers set_encounters(): a count of 1 after the
    // refill and one tick shows that filling the model sends no dataChanged.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.set_encounters({});
    model.tick_time_column();
    EXPECT_EQ(changed.count(), 0);

    model.set_encounters({kill("a", "Atrox", 10.0), kill("b", "Atrox", 10.0)});
    model.tick_time_column();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, column_index(RecentKillsModel::Column::TIME)));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, column_index(RecentKillsModel::Column::TIME)));
    // Naming the role spares views the work for the others; the tooltip holds a fixed time and
    // does not age.
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>({Qt::DisplayRole}));
}

}  // namespace
}  // namespace quillane
