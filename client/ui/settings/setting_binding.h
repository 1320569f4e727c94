#pragma once
// The control of one settings row and what the user did with it. The binding builds the row's
// control, shows the record's value without announcing it, and marks itself changed only when the
// user changes the control; the page's save writes only the changed rows. A guard may look at a
// change first: keep it, replace it with another value, or refuse it (the control then shows its
// previous value again, unmarked).
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QVariant>

#include "ui/settings/setting_row.h"

class QWidget;

namespace quillane {

class SettingBinding : public QObject {
    Q_OBJECT

public:
    static constexpr int INPUT_WIDTH = 250;
    static constexpr int SLIDER_WIDTH = 300;
    static constexpr int PATH_WIDTH = 400;
    static constexpr const char* UNAVAILABLE_PREFIX = "(unavailable) ";

    // The value to keep (the same, or another one), or nothing to refuse the change.
    using Guard = std::function<std::optional<QVariant>(const QVariant& value)>;

    SettingBinding(SettingRow row, QWidget* parent);

    const SettingRow& row() const { return row_; }
    QWidget* control() const { return control_; }

    // What the control shows, in the record's form.
    QVariant value() const;
    // Shows the record's value; announces nothing and leaves the changed mark alone.
    void show(const AppConfig& config);
    void show_value(const QVariant& value);
    // As the user would: shows the value and counts it as the user's change.
    void set_value(const QVariant& value);
    bool changed() const { return changed_; }
    void clear_changed() { changed_ = false; }
    // Writes the control's value into the record.
    void write(AppConfig& config) const;
    void set_guard(Guard guard) { guard_ = std::move(guard); }

    // Combo rows: new choices, with the value shown kept (signals held: nothing is announced). A
    // kept value they now offer loses its "(unavailable)" entry.
    void set_choices(std::vector<RowChoice> choices);
    // Whether the combo shows a stored value its choices lack.
    bool shows_unavailable() const;

signals:
    // After a change by the user that the guard kept.
    void edited();

private:
    void build(QWidget* parent);
    void on_user_change();
    void fill_choices();

    SettingRow row_;
    QWidget* control_ = nullptr;
    Guard guard_;
    QVariant last_;  // what the control showed last: put back when the guard refuses a change
    bool changed_ = false;
    bool quiet_ = false;  // showing a value: the control's signals are not the user's
};

}  // namespace quillane
