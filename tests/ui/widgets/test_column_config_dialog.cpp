/*
 * Drives the column dialog without showing it: each test builds it from a set of definitions and a
 * list of chosen keys, changes the selection through its methods or the list's model, and reads
 * the result back. The helpers turn list rows into plain keys or marks, so that whole states can
 * be compared at once. Row widgets are found by object name, which ties these tests to the names
 * the dialog gives them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "gui_base/theme.h"
#include "ui/widgets/column_config_dialog.h"

namespace quillane {
namespace {

// Headers are the keys with a capital first letter, so "tt" becomes "Tt". The tests expect the
// available list in the order given here.
Json column_defs() {
    Json defs = Json::object();
    for (const char* key : {"name", "type", "tt", "markup", "weight", "level", "planet", "source"}) {
        std::string header(key);
        header[0] = static_cast<char>(std::toupper(header[0]));
        defs[key] = Json{{"header", header}};
    }
    return defs;
}

std::vector<std::string> list_keys(QListWidget* list) {
    std::vector<std::string> keys;
    for (int row = 0; row < list->count(); ++row) {
        // The key is stored as item data, apart from the header that the user sees.
        keys.push_back(list->item(row)->data(Qt::UserRole).toString().toStdString());
    }
    return keys;
}

// Per selected row: its shown name and whether it carries the accent and the "E" badge.
struct Mark {
    std::string name;
    bool accent;
    bool badge;
    bool operator==(const Mark&) const = default;
};

std::vector<Mark> marks(const ColumnConfigDialog& dialog) {
    std::vector<Mark> out;
    auto* list = dialog.selected_list();
    for (int row = 0; row < list->count(); ++row) {
        auto* widget = list->itemWidget(list->item(row));
        auto* name = widget->findChild<QLabel*>("columnName");
        auto* badge = widget->findChild<QLabel*>("condensedBadge");
        // A row without a badge has no such child, so the pointer is tested before its text is
        // read.
        out.push_back({name->text().toStdString(), name->styleSheet().contains(theme::ACCENT),
                       badge != nullptr && badge->text() == "E"});
    }
    return out;
}

TEST(ColumnConfigDialog, FillsBothListsAndDropsUnknownKeys) {
    // "gone" has no definition and is dropped, while the other two keep the order they were passed
    // in, not the order of the definitions.
    ColumnConfigDialog dialog(column_defs(), {"tt", "gone", "name"});
    EXPECT_EQ(dialog.windowTitle(), "Configure Columns");
    EXPECT_EQ(list_keys(dialog.selected_list()), (std::vector<std::string>{"tt", "name"}));
    EXPECT_EQ(list_keys(dialog.available_list()),
              (std::vector<std::string>{"type", "markup", "weight", "level", "planet", "source"}));
    EXPECT_EQ(dialog.selected_keys(), (std::vector<std::string>{"tt", "name"}));
    auto* apply = dialog.findChild<QPushButton*>("accentButton");
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->text(), "Apply");
}

TEST(ColumnConfigDialog, MarksFollowTheFirstFiveThroughMovesAndDrags) {
    // Six columns are one more than the marked five, so row 4 is the last marked row and row 5 the
    // first plain one. Each move across that border must change both.
    ColumnConfigDialog dialog(column_defs(), {"name", "type", "tt", "markup", "weight", "level"});
    auto m = marks(dialog);
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[4], (Mark{"Weight", true, true}));
    EXPECT_EQ(m[5], (Mark{"Level", false, false}));

    dialog.selected_list()->setCurrentRow(5);
    dialog.move_current_up();
    m = marks(dialog);
    EXPECT_EQ(m[4], (Mark{"Level", true, true}));
    EXPECT_EQ(m[5], (Mark{"Weight", false, false}));
    EXPECT_EQ(dialog.selected_list()->currentRow(), 4);

    // A drag within the list moves the row through the model; the marks follow it.
    auto* model = dialog.selected_list()->model();
    // The destination counts as "before row 6", which is past the last of rows 0 to 5. Name goes
    // to the end and the others move up by one, bringing Weight into the marked five.
    ASSERT_TRUE(model->moveRow(QModelIndex(), 0, QModelIndex(), 6));
    m = marks(dialog);
    EXPECT_EQ(dialog.selected_keys(), (std::vector<std::string>{"type", "tt", "markup", "level", "weight", "name"}));
    EXPECT_EQ(m[4], (Mark{"Weight", true, true}));
    EXPECT_EQ(m[5], (Mark{"Name", false, false}));
}

TEST(ColumnConfigDialog, AddRemoveUpDownAndTheirNoOps) {
    ColumnConfigDialog dialog(column_defs(), {"name", "tt"});
    auto* available = dialog.available_list();
    auto* selected = dialog.selected_list();
    // Nothing current: every button does nothing.
    available->setCurrentItem(nullptr);
    // Both lists must lose their current item, since adding reads one and the other three actions
    // read the other.
    selected->setCurrentItem(nullptr);
    dialog.add_current();
    dialog.remove_current();
    dialog.move_current_up();
    dialog.move_current_down();
    EXPECT_EQ(dialog.selected_keys(), (std::vector<std::string>{"name", "tt"}));
    selected->setCurrentRow(0);
    dialog.move_current_up();  // first row: nothing
    selected->setCurrentRow(1);
    dialog.move_current_down();  // last row: nothing
    EXPECT_EQ(dialog.selected_keys(), (std::vector<std::string>{"name", "tt"}));

    selected->setCurrentRow(0);
    dialog.remove_current();  // back at the end of the available list, with its header
    EXPECT_EQ(list_keys(available).back(), "name");
    EXPECT_EQ(available->item(available->count() - 1)->text(), "Name");
    available->setCurrentRow(available->count() - 1);
    dialog.add_current();  // appended at the end of the selection
    EXPECT_EQ(dialog.selected_keys(), (std::vector<std::string>{"tt", "name"}));

    selected->setCurrentRow(0);
    dialog.remove_current();
    // Selects a row again, so the second removal doesn't depend on what became current after the
    // first.
    selected->setCurrentRow(0);
    dialog.remove_current();
    EXPECT_TRUE(dialog.selected_keys().empty());  // every column may go
}

}  // namespace
}  // namespace quillane
