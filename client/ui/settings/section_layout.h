#pragma once
// How a settings section lays itself out: a titled group box with a vertical layout, label and
// control pairs in three-column grids (label, control, a stretching column, 8 px apart), bold
// 12 px sub-headings, 11 px muted notes and thin separators. The page's bindings are made through
// the context, which registers them for the save and the search.
#include <functional>
#include <string>

#include <QString>

#include "ui/settings/setting_row.h"

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quillane {

class SettingBinding;
class SettingsWorkers;
struct SettingsServices;

// What a section is built with.
struct SettingsContext {
    SettingsServices& services;
    QWidget* page;
    SettingsWorkers& workers;
    // Makes the row's binding, shows the configuration's value and registers it with the page.
    std::function<SettingBinding*(SettingRow row, QWidget* parent)> bind;
    std::function<void()> schedule_save;
    // A step every save runs on the record after the changed rows are written.
    std::function<void(std::function<void(AppConfig&)>)> add_save_step;
    // Steps run each time the page is shown, and each time it is hidden.
    std::function<void(std::function<void()>)> on_show;
    std::function<void(std::function<void()>)> on_hide;
};

// A 11 px label in the muted colour (notes and status lines); plain text.
QLabel* muted_label(const QString& text, QWidget* parent);
// A small push button.
QPushButton* small_button(const QString& text, QWidget* parent);

class SectionLayout {
public:
    SectionLayout(SettingsContext& context, const QString& title, QWidget* parent);

    QGroupBox* box() const { return box_; }
    QVBoxLayout* layout() const { return layout_; }

    // The row's binding: a check box across the grid, else its label and control (a path field
    // with "Browse" beside it when browse is given).
    SettingBinding* add(SettingRow row, QPushButton** browse = nullptr);
    // A labelled row whose control is followed by another widget (a percentage, a clear button).
    SettingBinding* add_with(SettingRow row, QWidget* trailing);
    // A labelled row of any widget.
    void add_row(const QString& label, QWidget* widget);
    // A widget across the grid.
    void add_wide(QWidget* widget);
    // A row of widgets side by side, left-aligned.
    QHBoxLayout* add_line();
    QLabel* subheading(const QString& text);
    QLabel* note(const QString& text);
    void separator();
    // The label made for the last row added (nullptr for a check box).
    QLabel* last_label() const { return last_label_; }

private:
    QGridLayout* grid();

    SettingsContext& context_;
    QGroupBox* box_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QGridLayout* grid_ = nullptr;
    int row_ = 0;
    QLabel* last_label_ = nullptr;
};

}  // namespace quillane
