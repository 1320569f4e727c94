#pragma once
// The modal chooser of a widget class for adding or replacing a tile: a substring filter over the
// registry's classes (name and description), the description of the selection, a warning about
// plug-in files that failed to load, and the import of a further plug-in file.
#include <QDialog>

#include <functional>

#include "overlay/grids/widget_registry.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace quillane {

class WidgetPickerDialog : public QDialog {
    Q_OBJECT

public:
    WidgetPickerDialog(WidgetRegistry& registry, QWidget* parent = nullptr);

    // The chosen class, or absent; meaningful once the dialog was accepted.
    GridWidgetClassPtr selected_class() const { return selected_; }

    // The file the import asks for (default: an open-file dialog); an empty text cancels.
    void set_file_chooser(std::function<QString(QWidget* parent)> chooser) { choose_file_ = std::move(chooser); }
    // Shows the "Import Failed" box (default: a warning message box).
    void set_failure_notice(std::function<void(QWidget* parent, const QString& text)> notice) {
        notify_failure_ = std::move(notice);
    }

    QLineEdit* search_field() const { return search_; }
    QListWidget* list() const { return list_; }
    QLabel* description_label() const { return description_; }
    QLabel* warning_label() const { return warning_; }  // absent without load errors
    QPushButton* add_button() const { return add_; }
    QPushButton* import_button() const { return import_; }

    // Runs the import: file choice, load, refill or the failure box.
    void import_file();

private:
    void fill_list();
    void on_current_changed(QListWidgetItem* item);
    void accept_selection();

    WidgetRegistry& registry_;
    GridWidgetClassPtr selected_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* add_ = nullptr;
    std::vector<GridWidgetClassPtr> listed_;  // the classes of the list's rows
    std::function<QString(QWidget*)> choose_file_;
    std::function<void(QWidget*, const QString&)> notify_failure_;
};

}  // namespace quillane
