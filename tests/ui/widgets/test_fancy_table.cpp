/*
 * Drives a real FancyTable in a shown window and checks what the user would see: rendered rows,
 * column widths, compact mode, sorting, filtering, dragging, row signals and the footer. The
 * fixture's make() builds the table and load() gives it records and waits for rendered rows, so
 * make() has to come first. Tests that compare the display with the data keep their records in
 * records_, because column_values() reads them through the table's display order. Work the table
 * delays is awaited with run_events_until; checks placed directly after a call require the effect
 * to be immediate. Counters such as rows_filled and filter_passes show how much work was done.
 */
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "fancy_records.h"
#include "gui_base/theme.h"
#include "support/label_text.h"
#include "support/ui_wait.h"
#include "ui/widgets/fancy_table.h"

namespace quillane {

using testing::fancy_columns;
using testing::fancy_records;
using testing::run_events_until;

// A table inside its own window, whose width drives compact mode.
class FancyTableTest : public ::testing::Test {
protected:
    // Call once per test, since it installs the window's layout. The window is the table's parent
    // and deletes it, so table_ is a plain pointer. With zero margins the table is as wide as the
    // window, which lets tests set the compact-mode limits directly through window_.resize().
    FancyTable& make(std::vector<ColumnDef> columns, FancyTable::Options options = {}, int width = 1400) {
        table_ = new FancyTable(std::move(columns), std::move(options), &window_);
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(table_);
        window_.resize(width, 800);
        window_.show();
        return *table_;
    }

    // Loads records and waits until the visible rows are rendered.
    void load(std::vector<Json> records) {
        // Read before the records are moved away. An empty load renders no rows, so waiting for a
        // rendered range would run into the time limit.
        const bool any = !records.empty();
        table_->set_data(std::move(records));
        if (any) {
            ASSERT_TRUE(run_events_until([&] { return table_->rendered_range().first >= 0; }));
        }
    }

    // Finds the arrow label by its object name. The header cells are fetched anew on each call,
    // because a change of columns may replace them.
    QString arrow(int column) const {
        auto cells = table_->header_cells();
        return cells[static_cast<std::size_t>(column)]->findChild<QLabel*>("sortIndicator")->text();
    }
    QString arrow_style(int column) const {
        auto cells = table_->header_cells();
        return cells[static_cast<std::size_t>(column)]->findChild<QLabel*>("sortIndicator")->styleSheet();
    }
    // The point lies well inside the cell, away from the right edge, which serves as the resize
    // grip when resizing is on.
    void click_header(int column) {
        QTest::mouseClick(table_->header_cells()[static_cast<std::size_t>(column)], Qt::LeftButton, {}, QPoint(20, 10));
    }
    // Reads one field in display order. display_order() holds data indices, so records_ must equal
    // what was loaded; with a filter set, only the matching records appear.
    std::vector<int> column_values(const char* key) const {
        std::vector<int> values;
        for (int index : table_->display_order()) values.push_back(records_[static_cast<std::size_t>(index)][key]);
        return values;
    }
    bool wait_compact(bool compact) {
        return run_events_until([&] { return table_->compact() == compact; });
    }

    QWidget window_;
    FancyTable* table_ = nullptr;
    std::vector<Json> records_;
};

namespace {

// Delivers the event synchronously, so its effects can be checked on the next line. Qt reports no
// triggering button for a move, so a held button is visible only in buttons; a release passes
// Qt::NoButton there because nothing is held any more.
void send_mouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST_F(FancyTableTest, RendersOnlyTheVisibleRowsAndRefillsOneRowPerStep) {
    auto& table = make(fancy_columns(3));
    // With 28 px rows, 600 px shows rows 0 to 21, the last one partly. Ten more rows are kept
    // ready below, which gives the range 0 to 32 with its end excluded.
    table.body()->setFixedHeight(600);
    load(fancy_records(1000));
    ASSERT_EQ(table.body()->viewport()->height(), 600);
    ASSERT_TRUE(run_events_until([&] { return table.rendered_range() == std::pair(0, 32); }));
    EXPECT_EQ(table.row_widgets().size(), 32u);
    EXPECT_EQ(table.row_widgets().rbegin()->first, 31);

    // A copy of the row index to widget map. Comparing it later compares pointers, so equality
    // means the same widgets are still in use, not merely equal rows.
    const auto before = table.row_widgets();
    const int filled = table.rows_filled();
    table.body()->verticalScrollBar()->setValue(5);  // first and last visible rows unchanged
    EXPECT_EQ(table.rows_filled(), filled);
    EXPECT_EQ(table.row_widgets(), before);

    // Rows 1 to 22 are now visible, so the end becomes 23 + 10 = 33. Ten rows are also kept above,
    // so row 0 stays and just one row is filled.
    table.body()->verticalScrollBar()->setValue(28);  // one row down
    EXPECT_EQ(table.rendered_range(), std::pair(0, 33));
    EXPECT_EQ(table.rows_filled(), filled + 1);
    auto after = table.row_widgets();
    for (const auto& [index, row] : before) EXPECT_EQ(after.at(index), row) << index;  // nothing refilled

    // Row 11 is the first visible one, and ten kept rows above it make row 1 the first rendered.
    table.body()->verticalScrollBar()->setValue(11 * 28);  // first visible row 11: row 0 leaves
    EXPECT_EQ(table.rendered_range().first, 1);
    EXPECT_FALSE(table.row_widgets().contains(0));
    // Rows show their records' texts with the alternating backgrounds.
    auto* row = table.row_widgets().at(12);
    auto labels = row->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    // findChildren follows the object tree, not the screen, so the labels are ordered by x to make
    // index 2 the third column.
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    EXPECT_EQ(labels[2]->text(), "Item 12");
    // Rows sit at their place in the whole list, 12 * 28 = 336, and not relative to the scroll
    // position.
    EXPECT_EQ(row->y(), 12 * 28);
}

// Cells and the footer hold the service's names: shown as written, never as markup.
TEST_F(FancyTableTest, CellsAndFooterShowTheirTextAsWritten) {
    make(fancy_columns());
    records_ = fancy_records(3);
    records_[0]["name"] = "<i>Ghost</i>";
    load(records_);
    table_->set_footer({Json{{"id", "Total"}, {"name", "<b>all</b>"}}}, "id");
    for (const char* needle : {"<i>Ghost</i>", "<b>all</b>"}) {
        // Some label must hold the text at all; otherwise the check for markup below would pass
        // without having tested anything.
        EXPECT_GT(testing::labels_holding(table_, needle), 0) << needle;
        EXPECT_TRUE(testing::labels_showing_markup(table_, needle).isEmpty()) << needle;
    }
}

TEST_F(FancyTableTest, ColumnWidthsFollowTheRules) {
    const QFontMetrics metrics(QApplication::font());
    // The expected width of a text of count characters: that many "x" in the application font plus
    // a fixed 38 px.
    auto xs = [&](int count) { return metrics.horizontalAdvance(QString(count, u'x')) + 38; };
    // A header is never narrower than its caption as the header draws it (12 px bold).
    QFont bold = QApplication::font();
    bold.setPixelSize(12);
    bold.setBold(true);
    const QFontMetrics caption(bold);
    // The wider of the character estimate and the real bold caption. Subtracting 38 from xs(40)
    // leaves the bare text width of 40 characters, which caps the caption before the 38 px are
    // added back.
    auto fits = [&](const char* text, int count) {
        return std::max(xs(count), std::min(caption.horizontalAdvance(QString::fromUtf8(text)), xs(40) - 38) + 38);
    };
    const std::string long_caption(60, 'c');
    // A null width leaves the column's width unset, so it is measured. Only "110px" and "30px"
    // count as fixed widths; "110" and "a110px" fall back to measuring. An unknown basis such as
    // "neither" gives the same result as "content".
    const struct {
        const char* width;
        const char* basis;
        std::string header;
        int expected;
    } cases[] = {
        {"110px", "both", "A", 110},
        {"30px", "both", "B", 50},                                       // raised to the minimum
        {"110", "header", "Caption", std::max(50, fits("Caption", 7))},  // no unit: measured
        {"a110px", "header", "Caption", std::max(50, fits("Caption", 7))},
        {nullptr, "header", long_caption, xs(40)},                  // capped at 40 characters
        {nullptr, "content", "Wide caption", std::max(50, xs(4))},  // no records: four characters
        {nullptr, "neither", "Wide caption", std::max(50, xs(4))},
    };
    std::vector<ColumnDef> columns;
    for (const auto& c : cases) {
        ColumnDef column{.key = c.header, .header = c.header, .width_basis = c.basis};
        if (c.width) column.width = c.width;
        columns.push_back(column);
    }
    // The threshold lies above the number of cases, so compact mode cannot remove any of the
    // columns whose widths are compared.
    auto& table = make(columns, {.compact_threshold = 99});
    // Calls set_data directly because there are no rows to wait for; the widths must be ready as
    // soon as it returns.
    table.set_data({});
    ASSERT_EQ(table.column_widths().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(table.column_widths()[i], cases[i].expected) << i;
    }
}

TEST_F(FancyTableTest, MainColumnTakesTheRemainingWidthAndNumbersAlignRight) {
    auto columns = fancy_columns(3);
    columns[2].main = true;
    auto& table = make(columns);
    load(fancy_records(20));
    // The remaining width depends on the viewport, which settles only once the layout has run,
    // hence the wait for the three widths to fill it exactly.
    ASSERT_TRUE(run_events_until([&] {
        const auto& w = table.column_widths();
        return w.size() == 3 && w[0] + w[1] + w[2] == table.body()->viewport()->width();
    }));
    EXPECT_EQ(table.column_alignments()[0], Qt::AlignRight);  // numbers
    EXPECT_EQ(table.column_alignments()[2], Qt::AlignLeft);
    // Enough rows for a vertical scroll bar: the columns leave room for it, no horizontal scroll.
    load(fancy_records(500));
    ASSERT_TRUE(run_events_until([&] { return table.body()->verticalScrollBar()->isVisible(); }));
    // Lets the width change caused by the new scroll bar finish before the columns are measured
    // against the narrower viewport.
    QCoreApplication::processEvents();
    const auto& w = table.column_widths();
    EXPECT_LE(w[0] + w[1] + w[2], table.body()->viewport()->width());
    EXPECT_FALSE(table.body()->horizontalScrollBar()->isVisible());
    // Other columns wider than the viewport: the main column keeps its floor of 150 px.
    window_.resize(150, 800);
    // Here the floor equals the whole window width, so the columns together no longer fit and the
    // main column does not shrink to make room for the others.
    ASSERT_TRUE(run_events_until([&] { return table.column_widths()[2] == 150; }));
}

TEST_F(FancyTableTest, CompactModeHasHysteresisAndResetsFiltersAndSort) {
    auto& table = make(fancy_columns(8), {}, 1300);
    records_ = fancy_records(50);
    load(records_);
    EXPECT_FALSE(table.compact());
    // Picks a column that compact mode drops: only 5 of the 8 remain, so index 6 has no header
    // afterwards and its sort has to go.
    click_header(6);
    table.filter_inputs()[0]->setText("1");
    // Waits for the filter to take effect, so the later return to 50 rows shows a real reset.
    ASSERT_TRUE(run_events_until([&] { return table.display_count() < 50; }));

    // One pixel below the limit of 1200 at which compact mode starts.
    window_.resize(1199, 800);
    ASSERT_TRUE(wait_compact(true));
    EXPECT_EQ(table.get_active_column_keys().size(), 5u);
    EXPECT_EQ(table.header_cells().size(), 5u);
    EXPECT_FALSE(table.sort_column().has_value());  // column 6 is no longer shown
    EXPECT_EQ(table.display_count(), 50);           // filters emptied
    EXPECT_EQ(table.filter_inputs()[0]->text(), "");
    EXPECT_EQ(table.count_label()->text(), "50 items · 5 of 8 columns");
    EXPECT_TRUE(table.compact_hint()->isVisibleTo(&window_));

    // New data keeps the compact flag and the columns that go with it.
    load(records_);
    QCoreApplication::processEvents();
    EXPECT_TRUE(table.compact());
    EXPECT_EQ(table.header_cells().size(), 5u);
    EXPECT_EQ(table.row_widgets().begin()->second->findChildren<QLabel*>().size(), 5);

    QCoreApplication::processEvents();
    // The counter is read before the resize. Waiting for it to rise shows that the new width was
    // really examined, so an unchanged flag is a decision and not a check that has yet to run.
    const int checks = table.compact_checks();
    window_.resize(1210, 800);
    ASSERT_TRUE(run_events_until([&] { return table.compact_checks() > checks; }));
    EXPECT_TRUE(table.compact());  // 1200 to 1219 changes nothing

    // Leaving compact mode takes 1220, 20 px more than entering it, so a width hovering around
    // 1200 does not make the columns flicker.
    window_.resize(1220, 800);
    ASSERT_TRUE(wait_compact(false));
    EXPECT_EQ(table.get_active_column_keys().size(), 8u);
    EXPECT_EQ(table.count_label()->text(), "50 items");
    EXPECT_FALSE(table.compact_hint()->isVisibleTo(&window_));
}

TEST_F(FancyTableTest, NeverCompactWithNoMoreColumnsThanTheThreshold) {
    // Far below the 1200 limit, yet five columns do not exceed the default threshold, so there is
    // nothing to drop.
    auto& table = make(fancy_columns(5), {}, 900);
    load(fancy_records(10));
    const int checks = table.compact_checks();
    window_.resize(800, 700);
    ASSERT_TRUE(run_events_until([&] { return table.compact_checks() > checks; }));
    EXPECT_FALSE(table.compact());
}

TEST_F(FancyTableTest, HeaderClicksFlipDirectionsAndMoveTheArrow) {
    auto& table = make(fancy_columns(3));
    records_ = fancy_records(30);
    load(records_);
    QSignalSpy sorted(&table, &FancyTable::sort_changed);
    // The first click on an unsorted column gives ascending, and each further click on the same
    // column flips the direction.
    const char* directions[] = {"ASC", "DESC", "ASC"};
    for (const char* direction : directions) {
        click_header(1);
        EXPECT_EQ(table.sort_direction(), direction);
        EXPECT_EQ(arrow(1), QString(std::string_view(direction) == "ASC" ? "▲" : "▼"));
        EXPECT_TRUE(arrow_style(1).contains(theme::ACCENT));
    }
    auto values = column_values("value");
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // A different column starts again at ascending instead of taking over the previous direction,
    // and the old arrow is cleared.
    click_header(2);
    EXPECT_EQ(table.sort_direction(), "ASC");
    EXPECT_EQ(arrow(1), "");
    EXPECT_EQ(arrow(2), "▲");
    // Three clicks on column 1 and one on column 2, each reported once. The signal names the
    // column by its key, not by its position.
    ASSERT_EQ(sorted.size(), 4);
    EXPECT_EQ(sorted[3][0].toString(), "name");
    EXPECT_EQ(sorted[3][1].toString(), "ASC");
    // A user sort is dropped by the next load without a default sort.
    load(records_);
    EXPECT_FALSE(table.sort_column().has_value());
    EXPECT_EQ(arrow(2), "");
    EXPECT_EQ(table.display_order().front(), 0);
}

TEST_F(FancyTableTest, PhasesCycleWithTheirOwnOrderAndColour) {
    auto columns = fancy_columns(3);
    // Builds a key function for one field. The inner lambda holds only the pointer, which is fine
    // for string literals because they live as long as the program.
    auto by = [](const char* key) { return [key](const Json& record) { return record[key]; }; };
    // Directions and colours differ between neighbouring phases, so a phase that kept its
    // predecessor's settings would show. The one without a colour falls back to the theme's
    // accent.
    columns[1].sort_phases = {SortPhase{by("value"), "DESC", "#ff0000"}, SortPhase{by("name"), "ASC", std::nullopt},
                              SortPhase{by("id"), "DESC", "#00ff00"}};
    auto& table = make(columns);
    records_ = fancy_records(30);
    load(records_);
    const struct {
        int phase;
        const char* direction;
        const char* arrow;
        const char* color;
    } expected[] = {{0, "DESC", "▼", "#ff0000"},
                    {1, "ASC", "▲", theme::ACCENT},
                    {2, "DESC", "▼", "#00ff00"},
                    {0, "DESC", "▼", "#ff0000"}};
    // Four clicks on three phases: the last one wraps from phase 2 back to phase 0.
    for (const auto& e : expected) {
        click_header(1);
        EXPECT_EQ(table.sort_phase(), e.phase);
        EXPECT_EQ(table.sort_direction(), e.direction);
        EXPECT_EQ(arrow(1), e.arrow);
        EXPECT_TRUE(arrow_style(1).contains(e.color)) << arrow_style(1).toStdString();
    }
    // The cycle ended in phase 0, which sorts by value descending, so the values must be ascending
    // when read backwards.
    auto values = column_values("value");
    EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend()));
}

TEST_F(FancyTableTest, DefaultSortAppliesOnEveryLoadAndAClickFlipsIt) {
    auto columns = fancy_columns(3);
    // Prepares the click further down on a column that must neither sort nor report anything.
    columns[2].sortable = false;
    auto& table = make(columns, {.default_sort = std::pair<std::string, std::string>("value", "DESC")});
    records_ = fancy_records(30);
    load(records_);
    EXPECT_EQ(table.sort_column(), 1);
    EXPECT_EQ(arrow(1), "▼");
    click_header(1);
    EXPECT_EQ(table.sort_direction(), "ASC");
    // Created after the first click, so it counts only the refused click and the reload. A default
    // sort applied by a load is not reported as a choice of the user.
    QSignalSpy sorted(&table, &FancyTable::sort_changed);
    click_header(2);  // not sortable
    EXPECT_EQ(sorted.size(), 0);
    EXPECT_EQ(table.sort_column(), 1);
    // The user had flipped to ascending; the load puts the default direction back.
    load(records_);
    EXPECT_EQ(table.sort_direction(), "DESC");
    EXPECT_EQ(sorted.size(), 0);
}

TEST_F(FancyTableTest, DefaultSortOnAMissingKeyKeepsTheUserSort) {
    // No column has the key "weight", so this default cannot apply. Unlike a table with no default
    // sort at all, such a table keeps the user's sort across loads.
    auto& table = make(fancy_columns(3), {.default_sort = std::pair<std::string, std::string>("weight", "DESC")});
    records_ = fancy_records(30);
    load(records_);
    EXPECT_FALSE(table.sort_column().has_value());
    // Two clicks reach descending, which differs from the state after one click and so shows that
    // the direction survives too.
    click_header(1);
    click_header(1);
    load(records_);
    EXPECT_EQ(table.sort_column(), 1);
    EXPECT_EQ(table.sort_direction(), "DESC");
    EXPECT_EQ(arrow(1), "▼");
    auto values = column_values("value");
    EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend()));
}

TEST_F(FancyTableTest, DefaultSortOnAPhasedColumnStartsAtPhaseZero) {
    auto columns = fancy_columns(3);
    auto by = [](const char* key) { return [key](const Json& record) { return record[key]; }; };
    // Phase 0 asks for ascending while the default sort below asks for descending. The default's
    // direction wins until a click moves to phase 1, which brings its own direction.
    columns[1].sort_phases = {SortPhase{by("value"), "ASC", std::nullopt}, SortPhase{by("id"), "DESC", std::nullopt}};
    auto& table = make(columns, {.default_sort = std::pair<std::string, std::string>("value", "DESC")});
    records_ = fancy_records(30);
    load(records_);
    EXPECT_EQ(table.sort_phase(), 0);
    EXPECT_EQ(table.sort_direction(), "DESC");
    click_header(1);
    EXPECT_EQ(table.sort_phase(), 1);
    EXPECT_EQ(table.sort_direction(), "DESC");
    auto ids = column_values("id");
    EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));
}

TEST_F(FancyTableTest, TypedFilterAppliesOnceAfterThePauseAndCountsItems) {
    auto& table = make(fancy_columns(5));
    records_ = fancy_records(200);
    load(records_);
    const int passes = table.filter_passes();
    // Ten key presses, but the pause gathers them into a single filter pass. Both conditions must
    // hold, so 10 passes and 20 does not.
    QTest::keyClicks(table.filter_inputs()[1], ">=10 & <20");
    EXPECT_EQ(table.filter_passes(), passes);  // nothing yet: the pause has not passed
    ASSERT_TRUE(run_events_until([&] { return table.filter_passes() > passes; }));
    EXPECT_EQ(table.filter_passes(), passes + 1);
    // Counts the matches from the records themselves, so the expected number does not depend on
    // the table's own filter.
    const auto expected = std::count_if(records_.begin(), records_.end(), [](const Json& r) {
        return r["value"].get<int>() >= 10 && r["value"].get<int>() < 20;
    });
    // With no matching record the comparisons below would say nothing about the filter.
    ASSERT_GT(expected, 0);
    EXPECT_EQ(table.display_count(), expected);
    EXPECT_EQ(table.count_label()->text(), QStringLiteral("%1 / 200 items").arg(expected));
    for (int v : column_values("value")) EXPECT_TRUE(v >= 10 && v < 20) << v;

    // A second column's filter combines with "and"; a data refresh keeps the inputs and texts.
    auto* input = table.filter_inputs()[1];
    table.filter_inputs()[4]->setText("-");
    ASSERT_TRUE(run_events_until([&] { return table.filter_passes() == passes + 2; }));
    for (int index : table.display_order()) EXPECT_EQ(records_[static_cast<std::size_t>(index)]["dash"], "-");
    load(records_);
    // The same widget, not merely the same text: replacing the input during a refresh would take
    // the focus from a user who is typing.
    EXPECT_EQ(table.filter_inputs()[1], input);
    EXPECT_EQ(input->text(), ">=10 & <20");

    table.filter_inputs()[1]->setText("=nothing");
    ASSERT_TRUE(run_events_until([&] { return table.display_count() == 0; }));
    EXPECT_EQ(table.count_label()->text(), "0 / 200 items");
    EXPECT_EQ(table.empty_label()->text(), "No results matching filters");
    // isHidden() looks at the label's own flag, so the answer does not depend on whether its
    // parents are shown.
    EXPECT_FALSE(table.empty_label()->isHidden());
    // A filter of blanks counts as no filter, so all 200 records return and the count loses its
    // "of" part.
    table.filter_inputs()[1]->setText("   ");
    table.filter_inputs()[4]->setText("");
    ASSERT_TRUE(run_events_until([&] { return table.display_count() == 200; }));
    EXPECT_EQ(table.count_label()->text(), "200 items");
}

TEST_F(FancyTableTest, EmptyLoadingAndBoundedHeight) {
    auto& table = make(fancy_columns(3), {.max_visible_rows = 5});
    table.set_loading();
    EXPECT_EQ(table.count_label()->text(), "Loading...");
    EXPECT_EQ(table.empty_label()->text(), "Loading...");
    table.set_data({});
    EXPECT_EQ(table.count_label()->text(), "0 items");
    EXPECT_EQ(table.empty_label()->text(), "No data available");
    // An empty table keeps the height of one row, 28 px, plus a constant 2 px, which leaves room
    // for the message.
    EXPECT_EQ(table.body()->height(), 28 + 2);
    load(fancy_records(3));
    EXPECT_EQ(table.body()->height(), 3 * 28 + 2);
    EXPECT_TRUE(table.empty_label()->isHidden());
    load(fancy_records(30));
    // Thirty rows are cut to the limit of five: 5 * 28 + 2 = 142 px, while three rows above needed
    // 3 * 28 + 2 = 86 px.
    EXPECT_EQ(table.body()->height(), 5 * 28 + 2);
    EXPECT_EQ(table.count_label()->text(), "30 items");
}

TEST_F(FancyTableTest, DraggingAHeaderMovesItsColumnAndTheSortFollows) {
    auto& table = make(fancy_columns(4), {.reorderable = true});
    records_ = fancy_records(20);
    load(records_);
    click_header(2);
    QSignalSpy reordered(&table, &FancyTable::columns_reordered);
    // Coordinates are relative to the pressed cell, so a to_x beyond its width lies over later
    // columns. The cell is looked up on each drag because a reorder may change which widget stands
    // at that position.
    auto drag = [&](int column, int to_x) {
        auto* cell = table.header_cells()[static_cast<std::size_t>(column)];
        send_mouse(cell, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        send_mouse(cell, QEvent::MouseMove, QPoint(to_x, 10), Qt::LeftButton);
        send_mouse(cell, QEvent::MouseButtonRelease, QPoint(to_x, 10), Qt::NoButton);
    };
    drag(0, table.column_widths()[0] - 5);  // drop on its own place: nothing
    EXPECT_EQ(reordered.size(), 0);
    // A drop past the end counts as the last place: id leaves the front and the other three move
    // one place left.
    drag(0, 2000);  // beyond the last column
    ASSERT_EQ(reordered.size(), 1);
    EXPECT_EQ(reordered[0][0].toStringList(), (QStringList{"value", "name", "maybe", "id"}));
    EXPECT_EQ(table.get_active_column_keys(), (std::vector<std::string>{"value", "name", "maybe", "id"}));
    // The sorted column moved from index 2 to 1, so the stored index must follow the column and
    // not the position.
    EXPECT_EQ(table.sort_column(), 1);  // still the "name" column
    ASSERT_TRUE(run_events_until([&] { return !table.row_widgets().empty(); }));
    auto labels = table.row_widgets().begin()->second->findChildren<QLabel*>();
    // After the move the order on screen decides: by x, the label at index 3 belongs to id.
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    // The first display row shows whichever record the name sort put there, so its data index
    // comes from display_order().
    const auto& first = records_[static_cast<std::size_t>(table.display_order().front())];
    EXPECT_EQ(labels[3]->text().toInt(), first["id"].get<int>());
}

TEST_F(FancyTableTest, EdgeDragResizesUntilTheNextMeasure) {
    auto& table = make(fancy_columns(3), {.resizable = true});
    load(fancy_records(10));
    const int measured = table.column_widths()[1];
    auto* cell = table.header_cells()[1];
    // Two pixels inside the right edge, where a press grabs the border for resizing instead of
    // sorting or moving the column.
    const QPoint grip(cell->width() - 2, 10);
    send_mouse(cell, QEvent::MouseButtonPress, grip, Qt::LeftButton);
    // The pointer ends 40 px left of the cell's own start, which would mean a negative width; the
    // column stops at 30 px.
    send_mouse(cell, QEvent::MouseMove, QPoint(-40, 10), Qt::LeftButton);
    send_mouse(cell, QEvent::MouseButtonRelease, QPoint(-40, 10), Qt::NoButton);
    EXPECT_EQ(table.column_widths()[1], 30);
    EXPECT_EQ(table.header_cells()[1]->width(), 30);
    // A load measures the columns again, so a width set by hand does not outlive it.
    load(fancy_records(10));
    EXPECT_EQ(table.column_widths()[1], measured);
}

TEST_F(FancyTableTest, RowSignalsCarryTheRecordAndItsDataIndex) {
    // Descending by id makes display rows and data indices run opposite ways: display 0 is record
    // 9. A signal carrying the display row would be noticed.
    auto& table = make(fancy_columns(3), {.default_sort = std::pair<std::string, std::string>("id", "DESC")});
    records_ = fancy_records(10);
    load(records_);
    QSignalSpy clicked(&table, &FancyTable::row_clicked);
    QSignalSpy activated(&table, &FancyTable::row_activated);
    std::vector<std::string> events;
    // Both signals write into one list, because two separate spies could not show which of them
    // came first.
    QObject::connect(&table, &FancyTable::row_clicked, &table, [&](const Json&, int) { events.push_back("click"); });
    QObject::connect(&table, &FancyTable::row_activated, &table,
                     [&](const Json&, int) { events.push_back("activate"); });
    std::vector<Json> hovered;
    QObject::connect(&table, &FancyTable::row_hover, &table, [&](const Json& record) { hovered.push_back(record); });
    auto* top = table.row_widgets().at(0);  // display 0 shows the last record
    // A double click arrives as a press, a release and then the double click itself.
    send_mouse(top, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    send_mouse(top, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::NoButton);
    send_mouse(top, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton);
    // The press alone reports the click. The double click adds only the activation, not a second
    // click.
    EXPECT_EQ(events, (std::vector<std::string>{"click", "activate"}));
    ASSERT_GE(clicked.size(), 1);
    EXPECT_EQ(clicked[0][1].toInt(), 9);
    EXPECT_EQ(activated[0][1].toInt(), 9);

    // Hover events are built by hand, so the result does not depend on where the real mouse
    // pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(top, &enter);
    QApplication::sendEvent(top, &leave);
    QApplication::sendEvent(table.row_widgets().at(1), &enter);
    ASSERT_EQ(hovered.size(), 3u);
    EXPECT_EQ(hovered[0]["id"], 9);
    // Leaving a row reports a null record, which tells receivers that no row is hovered any more.
    EXPECT_TRUE(hovered[1].is_null());
    EXPECT_EQ(hovered[2]["id"], 8);
}

TEST_F(FancyTableTest, CacheBuiltOnAWorkerIsTakenAsItIs) {
    auto columns = fancy_columns(3);
    // Atomic because the format function runs on the worker as well as, if something goes wrong,
    // on the GUI thread. Only calls on the GUI thread are counted.
    std::atomic<int> gui_calls{0};
    const auto gui = std::this_thread::get_id();
    columns[2].format = [&](const Json& raw) {
        if (std::this_thread::get_id() == gui) ++gui_calls;
        return "<" + raw.get<std::string>() + ">";
    };
    auto& table = make(columns);
    records_ = fancy_records(40);
    FancyCache cache;
    std::thread worker([&] { cache = build_fancy_cache(records_, columns); });
    // The join comes before the cache is moved into the table, so the two threads do not use the
    // cache, the records or the columns at the same time.
    worker.join();
    table.set_data(records_, std::move(cache));
    ASSERT_TRUE(run_events_until([&] { return !table.row_widgets().empty(); }));
    EXPECT_EQ(gui_calls.load(), 0);  // no column function ran again on the GUI thread
    EXPECT_EQ(table.row_widgets().at(0)->findChildren<QLabel*>()[2]->text(), "<Item 0>");
    // Sorting and filtering are the steps that would most likely format again; both must manage
    // with the cached cells, or the count checked at the end rises.
    click_header(2);
    table.filter_inputs()[2]->setText("\\<item 1");  // escaped: "<" alone would compare
    ASSERT_TRUE(run_events_until([&] { return table.display_count() < 40; }));
    EXPECT_EQ(gui_calls.load(), 0);
}

TEST_F(FancyTableTest, NewCellsKeepTheRecordsAndASortCanBeSetBack) {
    auto& table = make(fancy_columns(3));
    records_ = fancy_records(30);
    load(records_);
    QSignalSpy sorted(&table, &FancyTable::sort_changed);
    table.set_sort(1, "DESC");
    EXPECT_EQ(sorted.size(), 0);  // set back, not chosen: nothing is reported
    EXPECT_EQ(table.sort_column(), 1);
    std::vector<int> values = column_values("value");
    EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend()));
    // An index beyond the last column clears the sort, which also puts the display back into data
    // order for the row check at the end.
    table.set_sort(7);  // no such column: the records' order
    EXPECT_FALSE(table.sort_column());

    // Other columns with their ready cells, the records kept: a click still reports its record.
    auto columns = fancy_columns(5);
    // Drops id and value, so the record's id is no longer on screen and can only come from the
    // records the table kept.
    columns.erase(columns.begin(), columns.begin() + 2);
    // The cells are built from the same records in the same order, because row n of the cache has
    // to belong to record n.
    table.set_cells(columns, build_fancy_cache(records_, columns));
    ASSERT_TRUE(run_events_until([&] { return !table.row_widgets().empty(); }));
    EXPECT_EQ(table.get_active_column_keys(), (std::vector<std::string>{"name", "maybe", "dash"}));
    EXPECT_EQ(table.total_count(), 30);
    QSignalSpy clicked(&table, &FancyTable::row_clicked);
    send_mouse(table.row_widgets().at(4), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 1);
    // Nothing is sorted now, so display row 4 is also record 4.
    EXPECT_EQ(clicked[0][0].value<Json>()["id"], 4);
}

TEST_F(FancyTableTest, ThrowingColumnFunctionsShowEmptyCellsAndNeverEscape) {
    auto columns = fancy_columns(2);
    // Fails only for odd values, so working and failing cells are mixed within one column.
    columns[1].format = [](const Json& raw) -> std::string {
        if (raw.get<int>() % 2) throw std::runtime_error("format");
        return "ok";
    };
    // The comparison fails on every call. Even so, the click has to leave all six rows in place
    // and column 1 marked as sorted.
    columns[1].sort_fn = [](const Json&, const Json&) -> int { throw std::runtime_error("compare"); };
    auto& table = make(columns);
    load(fancy_records(6));
    EXPECT_NO_THROW(click_header(1));
    EXPECT_EQ(table.display_count(), 6);
    EXPECT_EQ(table.sort_column(), 1);
}

TEST_F(FancyTableTest, NewColumnsOfTheSameNumberGetTheirCaptionsAndEmptyFilters) {
    auto& table = make(fancy_columns(3));
    load(fancy_records(10));
    table.filter_inputs()[0]->setText("1");
    ASSERT_TRUE(run_events_until([&] { return table.display_count() < 10; }));
    auto columns = fancy_columns(5);
    // Three columns again, but different ones. With an unchanged count the old header cells and
    // filter inputs would still fit, so stale captions or filter texts could go unnoticed.
    columns.erase(columns.begin(), columns.begin() + 2);  // name, maybe, dash
    table.set_columns(columns);
    load(fancy_records(10));
    ASSERT_EQ(table.header_cells().size(), 3u);
    EXPECT_EQ(table.header_cells()[0]->findChildren<QLabel*>()[0]->text(), "name");
    // The "1" was typed for the id column and must not go on filtering the name column that took
    // its place.
    EXPECT_EQ(table.filter_inputs()[0]->text(), "");
    EXPECT_EQ(table.display_count(), 10);
}

TEST_F(FancyTableTest, FooterRowsUseTheColumnsAndMuteTheLabelColumn) {
    auto& table = make(fancy_columns(3));
    load(fancy_records(5));
    // A footer row is a record looked up by column key. It has no "name" here, yet that column
    // still gets a label, so three are found. The second argument names the column drawn in the
    // muted colour.
    table.set_footer({Json{{"id", "Total"}, {"value", 123}}}, "id");
    EXPECT_FALSE(table.footer()->isHidden());
    auto labels = table.footer()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);  // in column order
    EXPECT_EQ(labels[0]->text(), "Total");
    EXPECT_TRUE(labels[0]->styleSheet().contains(theme::TEXT_MUTED));
    EXPECT_EQ(labels[1]->text(), "123");
    // An empty list of rows removes the footer again.
    table.set_footer({});
    EXPECT_TRUE(table.footer()->isHidden());
}

}  // namespace
}  // namespace quillane
