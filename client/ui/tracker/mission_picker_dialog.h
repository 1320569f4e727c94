#pragma once
// The modal picker of recurring game missions for the tracker: a search, a planet and a cooldown
// filter over a table of the missions not tracked yet, several rows chosen at a time (each click
// toggles a row). After "Add Selected" the chosen records wait in selected(), in table order.
#include <set>
#include <string>
#include <vector>

#include <QDialog>

#include "core/json.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace quillane {

inline constexpr int PICKER_ROW_HEIGHT = 32;
inline const char* const PICKER_ALL_PLANETS = "All Planets";
inline const char* const PICKER_ANY_COOLDOWN = "Any Cooldown";
inline const char* const PICKER_SHORT_COOLDOWN = "24h or less";
inline const char* const PICKER_LONG_COOLDOWN = "More than 24h";

class MissionPickerDialog : public QDialog {
    Q_OBJECT

public:
    // missions: the recurring mission records; planets: their sorted planet names; tracked_keys:
    // the entry_key of every id in the working list.
    MissionPickerDialog(QWidget* parent, std::vector<Json> missions, std::vector<std::string> planets,
                        std::set<std::string> tracked_keys);

    // The records chosen, in table order; empty unless accepted.
    const std::vector<Json>& selected() const { return selected_; }

    // A list that arrived after the dialog opened (a fetch tried again); the filters stay.
    void set_missions(std::vector<Json> missions, std::vector<std::string> planets);
    // What the table says while it is empty and the list is not there ("" when it is).
    void set_status(const QString& text);

    // The records shown, row by row.
    const std::vector<const Json*>& shown() const { return shown_; }
    QLineEdit* search_field() const { return search_; }
    QComboBox* planet_filter() const { return planet_; }
    QComboBox* cooldown_filter() const { return cooldown_; }
    QTableWidget* table() const { return table_; }
    QPushButton* add_button() const { return add_; }
    QLabel* status_label() const { return status_; }

    // "Add Selected": with a row chosen the dialog closes accepted; without one it stays open.
    void add_selected();

private:
    void fill_planets();
    void refilter();

    std::vector<Json> missions_;
    std::vector<std::string> planets_;
    std::set<std::string> tracked_;
    std::vector<const Json*> shown_;
    std::vector<Json> selected_;
    QString list_status_;

    QLineEdit* search_ = nullptr;
    QComboBox* planet_ = nullptr;
    QComboBox* cooldown_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* add_ = nullptr;
};

}  // namespace quillane
