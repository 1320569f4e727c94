// The wiki table over the shared table: cells, shown columns, the chooser, header drags and row
// activation, with the saved choices in a real configuration record.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "core/config.h"
#include "support/modal_driver.h"
#include "support/ui_wait.h"
#include "support/wiki_records.h"
#include "ui/widgets/column_config_dialog.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/wiki_table_view.h"

namespace quillane {

using testing::run_events_until;
using testing::when_modal;

// One report of changed columns.
struct WikiColumnsCall {
    std::string page_type;
    // The chosen columns in their order, without the "_name" column, which the view adds itself.
    std::vector<std::string> keys;
};

namespace {

using Keys = std::vector<std::string>;

// Sends any mouse event, not just a press. button is the one that caused the event and buttons are
// those held afterwards, so a move has NoButton with the left one held and a release has the left
// one with none held. sendEvent delivers before it returns, so a test can look at the result on
// its next line.
void press(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The list becomes a shared constant, the form in which the view takes its records.
JsonPtr shared(Json list) { return std::make_shared<const Json>(std::move(list)); }

}  // namespace

// A view in a wide window (no compact mode), whose column callback stores the choice in the
// configuration as the wiki page does.
class WikiTableViewTest : public ::testing::Test {
protected:
    // Call it once per test, since a widget that already has a layout refuses a second one.
    // window_ becomes the parent of the view and destroys it, so view_ is only a borrowed pointer.
    // The callback both records the call and stores the keys, which lets a later load read them
    // back from the configuration.
    WikiTableView& make(const std::string& page_type = "weapons") {
        view_ = new WikiTableView(
            page_type, &config_,
            [this](const std::string& type, const Keys& keys) {
                calls_.push_back({type, keys});
                config_.update([&](AppConfig& values) { values.wiki_column_prefs[type] = keys; });
            },
            &window_);
        auto* layout = new QVBoxLayout(&window_);
        layout->addWidget(view_);
        window_.resize(1600, 800);
        window_.show();
        return *view_;
    }

    // Hands over the records and runs the event loop until the table has drawn rows, since the
    // first rendered index is negative before that. An empty list would never get there. The
    // ASSERT leaves only this helper, so after a failed wait the test itself goes on.
    void load(JsonPtr items) {
        view_->set_data(std::move(items));
        ASSERT_TRUE(run_events_until([&] { return view_->table()->rendered_range().first >= 0; }));
    }

    Keys shown() const { return view_->table()->get_active_column_keys(); }
    // Gives the number of shown columns when the key is not among them, so a caller must check the
    // result before using it as an index.
    int shown_index(const std::string& key) const {
        const Keys keys = shown();
        return static_cast<int>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    }

    // Declared before window_ and so destroyed after it: the view inside the window holds a
    // pointer to this configuration.
    SharedConfig config_;
    QWidget window_;
    WikiTableView* view_ = nullptr;
    std::vector<WikiColumnsCall> calls_;
};

TEST_F(WikiTableViewTest, YesNoColumnsAreNumericAndAbsentOnesAreNot) {
    auto& view = make();
    const Json records = testing::weapon_records(40);
    load(shared(records));
    FancyTable& table = *view.table();
    EXPECT_EQ(shown().front(), "_name");
    // The default columns do not include the name, hence the one extra.
    EXPECT_EQ(shown().size(), wiki::default_columns("weapons").size() + 1);
    const int sib = shown_index("sib");
    ASSERT_LT(sib, static_cast<int>(shown().size()));
    // The alignment tells how the table classed a column: numeric ones are set to the right, text
    // to the left.
    EXPECT_EQ(table.column_alignments()[static_cast<std::size_t>(sib)], Qt::AlignRight);
    EXPECT_EQ(table.column_alignments()[0], Qt::AlignLeft);
    const auto yes = std::count_if(records.begin(), records.end(),
                                   [](const Json& r) { return r["Properties"]["Skill"]["IsSiB"] == true; });
    // Some records have to match and some must not. With all or none of the 40 matching, the
    // filter below would prove nothing.
    ASSERT_GT(yes, 0);
    ASSERT_LT(yes, 40);
    // A numeric filter works on the yes/no column because a yes counts as more than 0 and a no
    // does not.
    table.filter_inputs()[static_cast<std::size_t>(sib)]->setText(">0");
    ASSERT_TRUE(run_events_until([&] { return table.display_count() == yes; }));

    // A column no record has a value for (the cooldown here) is not numeric.
    const int cooldown = shown_index("cooldown");
    EXPECT_EQ(table.column_alignments()[static_cast<std::size_t>(cooldown)], Qt::AlignLeft);
}

TEST_F(WikiTableViewTest, TheChooserCallsBackOnlyForAnotherOrder) {
    auto& view = make();
    load(shared(testing::weapon_records(10)));
    const Keys before = view.active_keys();
    // The handler is set up before the chooser opens, since open_column_chooser() returns only
    // when the modal dialog has closed. Accepting without a change must not reach the callback.
    when_modal<ColumnConfigDialog>([](ColumnConfigDialog* dialog) { dialog->accept(); });
    view.open_column_chooser();
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(view.active_keys(), before);

    const int rebuilds = view.rebuilds();
    // Moving row 1 up swaps the first two keys, the smallest change of order that differs from the
    // current one.
    when_modal<ColumnConfigDialog>([](ColumnConfigDialog* dialog) {
        dialog->selected_list()->setCurrentRow(1);
        dialog->move_current_up();
        dialog->accept();
    });
    view.open_column_chooser();
    ASSERT_EQ(calls_.size(), 1u);
    Keys swapped = before;
    std::swap(swapped[0], swapped[1]);
    EXPECT_EQ(calls_[0].page_type, "weapons");
    EXPECT_EQ(calls_[0].keys, swapped);
    // One accepted change costs exactly one rebuild of the table.
    EXPECT_EQ(view.rebuilds(), rebuilds + 1);
    Keys expected{"_name"};
    expected.insert(expected.end(), swapped.begin(), swapped.end());
    EXPECT_EQ(shown(), expected);
    // The cells follow: the first shown column is now "type".
    ASSERT_TRUE(run_events_until([&] { return !view.table()->row_widgets().empty(); }));

    // The choice is in the configuration, so the next load keeps it.
    load(shared(testing::weapon_records(12)));
    EXPECT_EQ(shown(), expected);
}

TEST_F(WikiTableViewTest, AnEmptyChoiceShowsTheNameAloneUntilTheNextLoad) {
    auto& view = make();
    load(shared(testing::weapon_records(10)));
    when_modal<ColumnConfigDialog>([](ColumnConfigDialog* dialog) {
        // Each removal shortens the list, so taking row 0 again and again empties it.
        while (dialog->selected_list()->count() > 0) {
            dialog->selected_list()->setCurrentRow(0);
            dialog->remove_current();
        }
        dialog->accept();
    });
    view.open_column_chooser();
    ASSERT_EQ(calls_.size(), 1u);
    // The empty choice is reported and saved like any other. The view shows it at once, but the
    // next load takes an empty saved list for no choice and returns to the defaults.
    EXPECT_TRUE(calls_[0].keys.empty());
    EXPECT_EQ(shown(), Keys{"_name"});
    load(shared(testing::weapon_records(10)));
    EXPECT_EQ(shown().size(), wiki::default_columns("weapons").size() + 1);
}

TEST_F(WikiTableViewTest, SavedChoicesSkipUnknownKeysAndKeepTheirOrder) {
    // Saved before the view exists, as from an earlier run. The unknown name and the number 7 are
    // passed over without spoiling the rest, and "upm" stays ahead of "class".
    config_.update([](AppConfig& values) {
        values.wiki_column_prefs["weapons"] = Json::array({"upm", "no-such-column", 7, "class"});
    });
    make();
    load(shared(testing::weapon_records(5)));
    EXPECT_EQ(shown(), (Keys{"_name", "upm", "class"}));
}

TEST_F(WikiTableViewTest, AHeaderDragCallsBackWithoutARebuildAndTheNameComesFirstAgain) {
    auto& view = make();
    load(shared(testing::weapon_records(10)));
    const Keys before = view.active_keys();
    const int rebuilds = view.rebuilds();
    auto* name_header = view.table()->header_cells()[0];
    // The drag starts inside the name header and ends at x = 5000, far past the right edge of the
    // 1600 wide window, so the column lands at the very end.
    press(name_header, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    press(name_header, QEvent::MouseMove, QPoint(5000, 10), Qt::NoButton, Qt::LeftButton);
    press(name_header, QEvent::MouseButtonRelease, QPoint(5000, 10), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].keys, before);  // the name column dropped, the others in their order
    // The table has already moved its own columns during the drag, so the view only reports the
    // new order.
    EXPECT_EQ(view.rebuilds(), rebuilds);
    EXPECT_EQ(shown().back(), "_name");

    // Drag "dps" to the front.
    auto* dps_header = view.table()->header_cells()[2];
    // The headers follow the first drag. With the name at the end, index 2 is the third of the
    // other columns. The move to x = -5000 goes past the left edge and so to the front.
    press(dps_header, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    press(dps_header, QEvent::MouseMove, QPoint(-5000, 10), Qt::NoButton, Qt::LeftButton);
    press(dps_header, QEvent::MouseButtonRelease, QPoint(-5000, 10), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[1].keys.front(), "dps");
    load(shared(testing::weapon_records(11)));
    // The reported keys leave out the name, wherever it was dragged, and loading puts it in front
    // of them again.
    Keys expected{"_name"};
    expected.insert(expected.end(), calls_[1].keys.begin(), calls_[1].keys.end());
    EXPECT_EQ(shown(), expected);
}

TEST_F(WikiTableViewTest, ALeftPressActivatesARowAndTheRightButtonNothing) {
    auto& view = make();
    load(shared(testing::weapon_records(10)));
    QSignalSpy activated(&view, &WikiTableView::row_activated);
    ASSERT_TRUE(run_events_until([&] { return !view.table()->row_widgets().empty(); }));
    QWidget* row = view.table()->row_widgets().at(2);
    // The right button goes first, while the count is still zero, so a stray activation could not
    // hide behind the left one.
    press(row, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(activated.size(), 0);
    // The press alone activates the row; no release is sent.
    press(row, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(activated.size(), 1);
    // Row index 2 is the third record, and the Ids of these records start at 1.
    EXPECT_EQ(activated[0][0].value<Json>()["Id"], 3);
}

TEST_F(WikiTableViewTest, FreshRecordsKeepTheSortAndThePlace) {
    auto& view = make();
    // A low window and 300 records give the table something to scroll.
    window_.resize(1600, 400);
    load(shared(testing::weapon_records(300)));
    FancyTable& table = *view.table();
    const int upm = shown_index("upm");
    table.set_sort(upm, "DESC");
    table.body()->verticalScrollBar()->setValue(900);
    // A scroll bar clamps its value to its range, so reading back 900 proves that the range is
    // long enough for the checks below.
    ASSERT_EQ(table.body()->verticalScrollBar()->value(), 900);
    // Called directly and not through load(), so that sort and position are checked before any
    // event has run.
    view.set_data(shared(testing::weapon_records(300)));
    EXPECT_EQ(table.sort_column(), upm);
    EXPECT_EQ(table.sort_direction(), "DESC");
    EXPECT_EQ(table.body()->verticalScrollBar()->value(), 900);
    // Still there once the deferred layout ran.
    QApplication::processEvents();
    EXPECT_EQ(table.body()->verticalScrollBar()->value(), 900);
}

TEST_F(WikiTableViewTest, CellsBuiltOnAWorkerAreShownAsTheyAre) {
    auto& view = make();
    // An empty preferences object stands for no saved choice.
    const Keys keys = wiki_active_keys("weapons", Json::object());
    WikiTableData data;
    // Only data is prepared on the thread, while the view takes it over on the test's own thread.
    // join() has to come before the first read of data.
    std::thread worker([&] { data = prepare_wiki_table("weapons", shared(testing::weapon_records(20)), keys); });
    worker.join();
    ASSERT_EQ(data.subset.records.size(), 20u);
    // Copied out now, because data is moved into the view on the next line.
    const QString first_name = data.subset.cells.rows[0][0].text;
    view.set_data(std::move(data));
    ASSERT_TRUE(run_events_until([&] { return view.table()->rendered_range().first >= 0; }));
    EXPECT_EQ(view.table()->total_count(), 20);
    // The generator gives its first record the same name whatever the count, so a list of one is
    // enough for the comparison.
    EXPECT_EQ(first_name, QString::fromStdString(testing::weapon_records(1)[0]["Name"].get<std::string>()));
}

// Offline a list comes back empty: the table says where its entries come from and what to do.
TEST_F(WikiTableViewTest, AnEmptyListSaysWhereItsEntriesComeFrom) {
    auto& view = make();
    view.set_data(shared(Json::array()));
    ASSERT_TRUE(run_events_until([&] { return view.table()->empty_label()->isVisible(); }));
    EXPECT_EQ(view.table()->empty_label()->text(), WIKI_TABLE_EMPTY_TEXT);
}

TEST_F(WikiTableViewTest, AnUnknownPageTypeShowsTheNameAndNoChooser) {
    auto& view = make("no-such-page");
    load(shared(testing::weapon_records(3)));
    EXPECT_EQ(shown(), Keys{"_name"});
    bool modal_seen = false;
    // A modal dialog would block open_column_chooser() and with it the test. Its event loop would
    // run this timer, which notes the dialog and closes it.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            modal_seen = true;
            dialog->reject();
        }
    });
    view.open_column_chooser();
    EXPECT_FALSE(modal_seen);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(WikiTableViewTest, TheNewEntryButtonShowsAndReports) {
    auto& view = make();
    QSignalSpy clicked(&view, &WikiTableView::new_clicked);
    // isHidden() asks whether the button itself was hidden, so the answer does not depend on its
    // window.
    EXPECT_FALSE(view.table()->new_button()->isHidden());
    view.table()->new_button()->click();
    EXPECT_EQ(clicked.size(), 1);
    view.set_loading();
    EXPECT_EQ(view.table()->count_label()->text(), "Loading...");
}

}  // namespace quillane
