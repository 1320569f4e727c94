#pragma once
// One row of a settings section as data: the configuration key it edits, the control that shows
// it with its range and look, and the two conversions between the record and the control. Each
// section declares its rows as one table; the page makes a binding (setting_binding.h) of each and
// saves a row only when the user changed it, so a value its control cannot show (an absent device,
// a number out of range) stays in the configuration until the user changes that control.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QVariant>

#include "core/config.h"

namespace quillane {

// The key's text and its field, written once: QUILLANE_SETTING(start_on_boot).
#define QUILLANE_SETTING(field) #field, &AppConfig::field

enum class RowControl {
    CHECK,       // a check box; bool
    SPIN,        // a whole-number spin box; qlonglong
    REAL_SPIN,   // a decimal spin box; double
    COMBO,       // a choice box over the choices' values; saved on an index change
    TEXT,        // a one-line field; saved when editing finishes; QString
    LINES,       // a plain-text box of one entry a line; QStringList of the trimmed non-empty lines
    PERCENT,     // a slider in whole percent; the record holds the fraction (double)
    CHECK_GRID,  // a check box per choice, in a grid; QStringList of the ticked values, in table order
    HOTKEY,      // a key combination recorder; QString
};

struct RowChoice {
    QString label;
    QVariant value;
};

struct SettingRow {
    std::string key;
    RowControl control = RowControl::CHECK;
    QString label;  // the check box's text, else the row's label
    QString tooltip;
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 1.0;
    int decimals = 0;
    int width = 0;   // px; 0: the control's usual width
    int height = 0;  // px; the plain-text boxes
    QString suffix;
    QString special_text;  // spin boxes: shown at the minimum
    QString placeholder;
    bool path = false;  // a text field of a path: 400 px, a "Browse" button beside it
    std::vector<RowChoice> choices;
    int columns = 3;  // CHECK_GRID
    // COMBO: a stored value that no choice has shows as "(unavailable) <value>" and stays; without
    // it the first choice shows, and the value still stays until the user changes the control.
    bool keep_unknown = false;
    std::function<QVariant(const AppConfig&)> read;
    std::function<void(AppConfig&, const QVariant&)> write;
};

SettingRow check_row(std::string key, bool AppConfig::*field, QString text, QString tooltip = {});
SettingRow spin_row(std::string key, std::int64_t AppConfig::*field, QString label, int minimum, int maximum,
                    QString tooltip = {});
SettingRow real_spin_row(std::string key, double AppConfig::*field, QString label, double minimum, double maximum,
                         double step, int decimals, QString tooltip = {});
SettingRow text_row(std::string key, std::string AppConfig::*field, QString label, QString placeholder = {},
                    QString tooltip = {});
SettingRow path_row(std::string key, std::string AppConfig::*field, QString label, QString placeholder = {});
SettingRow lines_row(std::string key, std::vector<std::string> AppConfig::*field, QString label, QString tooltip = {});
SettingRow percent_row(std::string key, double AppConfig::*field, QString label, int minimum, int maximum,
                       QString tooltip = {});
SettingRow choice_row(std::string key, std::string AppConfig::*field, QString label, std::vector<RowChoice> choices,
                      QString tooltip = {});
SettingRow int_choice_row(std::string key, std::int64_t AppConfig::*field, QString label,
                          std::vector<RowChoice> choices, QString tooltip = {});
SettingRow key_set_row(std::string key, std::vector<std::string> AppConfig::*field, std::vector<RowChoice> choices,
                       int columns = 3);
SettingRow hotkey_row(std::string key, std::string AppConfig::*field, QString label, QString tooltip = {});

// The trimmed, non-empty lines of a text.
QStringList text_lines(const QString& text);

}  // namespace quillane
