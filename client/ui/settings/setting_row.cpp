/*
 * Provides the factories that describe settings rows as plain data. Each one starts from base_row
 * or text_field_row, adds the range, choices or look its control needs, and stores a read and a
 * write function. These two capture only a pointer to an AppConfig member and receive the record
 * as an argument, so one row works with whichever AppConfig it is given. No widget is made here;
 * SettingBinding later builds the control and passes its values through the pair.
 */
#include "ui/settings/setting_row.h"

#include <cmath>
#include <utility>

namespace quillane {

namespace {

// Order and duplicates are kept in both directions, so a list passes between the record and a
// control without being rearranged.
QStringList to_qt_list(const std::vector<std::string>& items) {
    QStringList list;
    for (const auto& item : items) list << QString::fromStdString(item);
    return list;
}

std::vector<std::string> from_qt_list(const QVariant& value) {
    std::vector<std::string> items;
    for (const QString& item : value.toStringList()) items.push_back(item.toStdString());
    return items;
}

SettingRow base_row(std::string key, RowControl control, QString label, QString tooltip) {
    SettingRow row;
    row.key = std::move(key);
    row.control = control;
    row.label = std::move(label);
    row.tooltip = std::move(tooltip);
    return row;
}

// Shared by the text, path and hotkey rows, whose controls all exchange a single string. The
// callers fill in the rest.
SettingRow text_field_row(std::string key, std::string AppConfig::*field, QString label) {
    SettingRow row = base_row(std::move(key), RowControl::TEXT, std::move(label), {});
    row.read = [field](const AppConfig& c) { return QVariant(QString::fromStdString(c.*field)); };
    row.write = [field](AppConfig& c, const QVariant& v) { c.*field = v.toString().toStdString(); };
    return row;
}

}  // namespace

QStringList text_lines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split('\n')) {
        // Trimming also removes the carriage return of a Windows line ending. The text " a \n\n b"
        // gives "a" and "b", and an empty text gives an empty list.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines << trimmed;
    }
    return lines;
}

// QUILLANE_SETTING expands to the first two arguments, key and field, which keeps the two from
// drifting apart.
SettingRow check_row(std::string key, bool AppConfig::*field, QString text, QString tooltip) {
    SettingRow row = base_row(std::move(key), RowControl::CHECK, std::move(text), std::move(tooltip));
    row.read = [field](const AppConfig& c) { return QVariant(c.*field); };
    row.write = [field](AppConfig& c, const QVariant& v) { c.*field = v.toBool(); };
    return row;
}

SettingRow spin_row(std::string key, std::int64_t AppConfig::*field, QString label, int minimum, int maximum,
                    QString tooltip) {
    SettingRow row = base_row(std::move(key), RowControl::SPIN, std::move(label), std::move(tooltip));
    // The limits are held as double, which represents each int exactly, and SettingBinding casts
    // them back. The step stays at the row's default of 1.
    row.minimum = minimum;
    row.maximum = maximum;
    row.read = [field](const AppConfig& c) { return QVariant(static_cast<qlonglong>(c.*field)); };
    row.write = [field](AppConfig& c, const QVariant& v) { c.*field = v.toLongLong(); };
    return row;
}

SettingRow real_spin_row(std::string key, double AppConfig::*field, QString label, double minimum, double maximum,
                         double step, int decimals, QString tooltip) {
    SettingRow row = base_row(std::move(key), RowControl::REAL_SPIN, std::move(label), std::move(tooltip));
    row.minimum = minimum;
    row.maximum = maximum;
    row.step = step;
    // The control rounds to this many decimals, so it has to be fine enough for the step and for
    // the stored values.
    row.decimals = decimals;
    row.read = [field](const AppConfig& c) { return QVariant(c.*field); };
    row.write = [field](AppConfig& c, const QVariant& v) { c.*field = v.toDouble(); };
    return row;
}

SettingRow text_row(std::string key, std::string AppConfig::*field, QString label, QString placeholder,
                    QString tooltip) {
    SettingRow row = text_field_row(std::move(key), field, std::move(label));
    row.placeholder = std::move(placeholder);
    row.tooltip = std::move(tooltip);
    return row;
}

SettingRow path_row(std::string key, std::string AppConfig::*field, QString label, QString placeholder) {
    SettingRow row = text_field_row(std::move(key), field, std::move(label));
    row.placeholder = std::move(placeholder);
    // Selects the wider field in SettingBinding. The button beside it comes from
    // SectionLayout::add, and only when the caller passes a browse pointer.
    row.path = true;
    return row;
}

SettingRow lines_row(std::string key, std::vector<std::string> AppConfig::*field, QString label, QString tooltip) {
    SettingRow row = base_row(std::move(key), RowControl::LINES, std::move(label), std::move(tooltip));
    row.height = 60;
    row.read = [field](const AppConfig& c) { return QVariant(to_qt_list(c.*field)); };
    row.write = [field](AppConfig& c, const QVariant& v) { c.*field = from_qt_list(v); };
    return row;
}

// The limits are in percent but the field holds a fraction: a slider from 0 to 100 edits a value
// from 0.0 to 1.0. SettingBinding does the conversion, so read and write pass the fraction through
// unchanged.
SettingRow percent_row(std::string key, double AppConfig::*field, QString label, int minimum, int maximum,
                       QString tooltip) {
    SettingRow row = base_row(std::move(key), RowControl::PERCENT, std::move(label), std::move(tooltip));
    row.minimum = minimum;
    row.maximum = maximum;
    row.read = [field](const AppConfig& c) { return QVariant(c.*field); };
    row.write = [field](AppConfig& c, const QVariant& v) { c.*field = v.toDouble(); };
    return row;
}

// keep_unknown stays false, so a stored text without a matching choice shows as the first one. A
// caller that wants it displayed as unavailable sets the flag on the returned row.
SettingRow choice_row(std::string key, std::string AppConfig::*field, QString label, std::vector<RowChoice> choices,
                      QString tooltip) {
    SettingRow row = base_row(std::move(key), RowControl::COMBO, std::move(label), std::move(tooltip));
    row.choices = std::move(choices);
    row.read = [field](const AppConfig& c) { return QVariant(QString::fromStdString(c.*field)); };
    row.write = [field](AppConfig& c, const QVariant& v) { c.*field = v.toString().toStdString(); };
    return row;
}

SettingRow int_choice_row(std::string key, std::int64_t AppConfig::*field, QString label,
                          std::vector<RowChoice> choices, QString tooltip) {
    SettingRow row = base_row(std::move(key), RowControl::COMBO, std::move(label), std::move(tooltip));
    row.choices = std::move(choices);
    row.read = [field](const AppConfig& c) { return QVariant(static_cast<qlonglong>(c.*field)); };
    // The data of the selected choice must convert to a whole number. QVariant::toLongLong gives 0
    // for data that does not, including the empty variant of a combo with nothing selected.
    row.write = [field](AppConfig& c, const QVariant& v) { c.*field = v.toLongLong(); };
    return row;
}

SettingRow key_set_row(std::string key, std::vector<std::string> AppConfig::*field, std::vector<RowChoice> choices,
                       int columns) {
    // The label is left empty, which makes SectionLayout::add place the grid of boxes across all
    // columns.
    SettingRow row = base_row(std::move(key), RowControl::CHECK_GRID, {}, {});
    row.choices = std::move(choices);
    row.columns = columns;
    row.read = [field](const AppConfig& c) { return QVariant(to_qt_list(c.*field)); };
    // Replaces the whole list with the ticked keys in the order of the choices, whatever order was
    // stored before.
    row.write = [field](AppConfig& c, const QVariant& v) { c.*field = from_qt_list(v); };
    return row;
}

SettingRow hotkey_row(std::string key, std::string AppConfig::*field, QString label, QString tooltip) {
    SettingRow row = text_field_row(std::move(key), field, std::move(label));
    // Replaces the TEXT control set by text_field_row. The string conversions still fit, because
    // the recorder's value is handled as a string too.
    row.control = RowControl::HOTKEY;
    row.tooltip = std::move(tooltip);
    return row;
}

}  // namespace quillane
