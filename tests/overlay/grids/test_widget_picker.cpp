// The widget picker over a registry: filtering, selection, the failed-files warning and import.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include "grid_plugin_files.h"
#include "overlay/grids/builtin_grid_widgets.h"
#include "overlay/grids/grid_widget.h"
#include "overlay/grids/widget_picker_dialog.h"
#include "overlay/grids/widget_registry.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

// Makes a class with just the fields the picker tests look at; the class name doubles as the
// display name.
GridWidgetClassPtr picker_class(const std::string& id, const std::string& name, const std::string& description) {
    auto cls = std::make_shared<GridWidgetClass>();
    cls->class_name = name;
    cls->widget_id = id;
    cls->display_name = name;
    cls->description = description;
    // A plain GridWidget is enough here, as these tests list and select classes without placing a
    // widget.
    cls->factory = [](const Json& s) { return new GridWidget(s); };
    return cls;
}

// Reads the rows in the order shown, so comparisons check sorting as well as content.
std::vector<std::string> listed(const WidgetPickerDialog& picker) {
    std::vector<std::string> names;
    for (int i = 0; i < picker.list()->count(); ++i) names.push_back(picker.list()->item(i)->text().toStdString());
    return names;
}

class WidgetPickerTest : public ::testing::Test {
protected:
    WidgetPickerTest() {
        testing::overlay_test_application();
        // The registry refuses plug-ins when a folder above theirs can be written by others, so
        // the temporary folder is limited to its owner.
        fs::permissions(dir_.path(), fs::perms::owner_all, fs::perm_options::replace);
    }

    // The built-ins and, in the plug-in folder, the given files of text (each fails to load).
    std::unique_ptr<WidgetRegistry> registry(const std::vector<std::string>& broken_files = {},
                                             bool with_description_match = true) {
        // Creates the folder anew when a test has removed it between two rounds.
        fs::create_directories(folder_);
        // Text has no ELF header, so each of these files becomes one load error.
        for (const std::string& name : broken_files) testing::write_file(folder_ / name, "junk");
        auto r = std::make_unique<WidgetRegistry>(WidgetRegistryOptions{
            .plugin_folder = folder_,
            .allow_plugins = true,
            .approve = [](const std::string&, const std::string&) { return true; },
            .builtins =
                [with_description_match] {
                    std::vector<GridWidgetClassPtr> all = builtin_grid_widget_classes_for_picker();
                    if (with_description_match)
                        all.push_back(picker_class("test.chat", "Chat Lines", "Shows the last lines of the chat log"));
                    return builtin_grid_widgets_of(std::move(all));
                },
        });
        // The picker takes its classes and warnings from the registry, so discovery has to run
        // before a dialog is made.
        r->discover();
        return r;
    }

    static std::vector<GridWidgetClassPtr> builtin_grid_widget_classes_for_picker() {
        // Deliberately out of alphabetical order, so a sorted list can't come from the order here;
        // Timer has no description on purpose.
        return {picker_class("com.quillane.timer", "Timer", ""),
                picker_class("com.quillane.event_log", "Event Log", "Lists the events you pick"),
                picker_class("com.quillane.clock", "Clock", "The time of day")};
    }

    testing::TempDir dir_;
    // Built from dir_, so it must stay declared after it.
    fs::path folder_ = dir_.path() / "custom_widgets";
};

// The search looks in the name and in the description, ignores case, and wants the letters side by
// side.
TEST_F(WidgetPickerTest, FilterMatchesNamesAndDescriptionsAsPlainSubstrings) {
    auto r = registry();
    WidgetPickerDialog picker(*r);
    EXPECT_EQ(picker.windowTitle(), "Add Widget");
    EXPECT_EQ(picker.minimumSize(), QSize(440, 380));
    EXPECT_TRUE(picker.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(picker.import_button()->text(), QString::fromUtf8("Import .so\u2026"));
    EXPECT_EQ(picker.warning_label(), nullptr) << "no warning without load errors";
    // The classes were supplied as Timer, Event Log, Clock, Chat Lines; the picker shows them by
    // name.
    EXPECT_EQ(listed(picker), (std::vector<std::string>{"Chat Lines", "Clock", "Event Log", "Timer"}));

    struct Case {
        const char* search;
        std::vector<std::string> names;
    };
    // "time" finds Timer by its name and Clock by "The time of day".
    const Case cases[] = {
        {"LOG", {"Chat Lines", "Event Log"}},  // the chat widget only by its description
        {"time", {"Clock", "Timer"}},
        {"evlog", {}},  // no fuzzy matching
        {"", {"Chat Lines", "Clock", "Event Log", "Timer"}},
    };
    // One picker serves all cases, and the empty search comes after one without results: each
    // search must start from the full set, not from what the last one left.
    for (const Case& c : cases) {
        picker.search_field()->setText(c.search);
        EXPECT_EQ(listed(picker), c.names) << c.search;
    }
}

// The selection drives three things together: the description, the Add button and
// selected_class().
TEST_F(WidgetPickerTest, SelectionShowsTheDescriptionAndEnablesAdd) {
    auto r = registry();
    WidgetPickerDialog picker(*r);
    EXPECT_FALSE(picker.add_button()->isEnabled());
    picker.add_button()->click();
    EXPECT_EQ(picker.result(), 0) << "nothing selected: Add does nothing";

    // Row numbers refer to the sorted list: Chat Lines, Clock, Event Log, Timer.
    picker.list()->setCurrentRow(3);  // Timer, without a description
    EXPECT_EQ(picker.description_label()->text(), "No description.");
    EXPECT_TRUE(picker.add_button()->isEnabled());
    picker.list()->setCurrentRow(2);
    EXPECT_EQ(picker.description_label()->text(), "Lists the events you pick");
    ASSERT_TRUE(picker.selected_class());
    EXPECT_EQ(picker.selected_class()->widget_id, "com.quillane.event_log");

    // One row remains, but it isn't selected by itself, so Add can't take a widget the user didn't
    // pick.
    picker.search_field()->setText("clock");  // refilling clears the selection
    EXPECT_FALSE(picker.selected_class());
    EXPECT_FALSE(picker.add_button()->isEnabled());
    EXPECT_EQ(picker.description_label()->text(), "");

    // Row 0 is now Clock, as rows count within the filtered list.
    picker.list()->setCurrentRow(0);
    QSignalSpy accepted(&picker, &QDialog::accepted);
    picker.add_button()->click();
    EXPECT_EQ(accepted.count(), 1);
    // The choice must outlast accept(), because the caller asks for it after the dialog has
    // closed.
    EXPECT_EQ(picker.selected_class()->widget_id, "com.quillane.clock");
}

TEST_F(WidgetPickerTest, FailedFilesAreCountedWithTheirMessagesAsTooltip) {
    struct Case {
        std::vector<std::string> files;
        const char* label;
        int tooltip_lines;
    };
    const Case cases[] = {
        {{"broken.so"}, "\u26a0 1 widget file(s) failed to load", 1},
        {{"a.so", "b.so"}, "\u26a0 2 widget file(s) failed to load", 2},
    };
    for (const Case& c : cases) {
        // Clears the files of the previous round; otherwise the second case would count three
        // failures instead of two.
        fs::remove_all(folder_);
        auto r = registry(c.files);
        WidgetPickerDialog picker(*r);
        ASSERT_TRUE(picker.warning_label());
        EXPECT_EQ(picker.warning_label()->text(), QString::fromUtf8(c.label));
        // The tooltip holds one line for each failed file, beginning with the file name.
        const QStringList lines = picker.warning_label()->toolTip().split('\n');
        EXPECT_EQ(lines.size(), c.tooltip_lines);
        EXPECT_EQ(lines[0].toStdString(), c.files[0] + ": not a widget plug-in library (no ELF header)");
    }
}

// Three imports on one picker: cancelled, a file with nothing new, and a file with new classes.
TEST_F(WidgetPickerTest, ImportAddsNewClassesAndExplainsFilesThatBringNone) {
    auto r = registry({}, false);
    WidgetPickerDialog picker(*r);
    QString notice;
    // Catches the message in a variable, where a real message box would wait to be closed.
    picker.set_failure_notice([&](QWidget*, const QString& text) { notice = text; });
    // The letter matches Clock and Event Log but not Timer, so the later checks also show that an
    // import keeps the search in force.
    picker.search_field()->setText("o");

    // Cancelled: nothing happens.
    picker.set_file_chooser([](QWidget*) { return QString(); });
    // An empty path means the user cancelled, which is neither an error nor a reason for a notice.
    picker.import_file();
    EXPECT_EQ(listed(picker), (std::vector<std::string>{"Clock", "Event Log"}));

    // Only an id the registry has: "Import Failed", the list unchanged.
    const fs::path elsewhere = dir_.path() / "downloads";
    // This library offers the id com.quillane.clock, which is taken, so none of its classes can be
    // registered.
    const fs::path clash = testing::install_grid_plugin("clock_clash", elsewhere, "clock_clash.so");
    picker.set_file_chooser([&](QWidget*) { return QString::fromStdString(clash.string()); });
    picker.import_file();
    // The message names the file without its folder.
    EXPECT_EQ(notice,
              "No valid GridWidget subclasses found in clock_clash.so.\n\nMake sure the file contains a "
              "class that inherits from GridWidget with a unique WIDGET_ID.");
    EXPECT_EQ(listed(picker), (std::vector<std::string>{"Clock", "Event Log"}));

    // New classes: listed at once with the current search text, loaded where the file lies.
    notice.clear();
    const fs::path notes = testing::install_grid_plugin("notes_v1", elsewhere, "notes.so");
    picker.set_file_chooser([&](QWidget*) { return QString::fromStdString(notes.string()); });
    picker.import_file();
    EXPECT_TRUE(notice.isEmpty());
    // The library brings the classes Notes and Zen; Zen is missing from the list just because it
    // doesn't match the "o".
    EXPECT_EQ(listed(picker), (std::vector<std::string>{"Clock", "Event Log", "Notes"}));
    EXPECT_FALSE(fs::exists(folder_ / "notes.so")) << "an imported file is not copied into the folder";
}

}  // namespace
}  // namespace quillane
