/*
 * Connects one settings row to a live Qt control. build() creates the control and routes its
 * change signal to on_user_change, which asks the guard, remembers the accepted value, sets the
 * changed mark and emits edited. Values from the configuration enter through show_value, which
 * silences that path, so showing a value is never taken for an edit. value() is the one place that
 * reads the control back, and saving, guarding and restoring all rely on it.
 */
#include "ui/settings/setting_binding.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include "ui/widgets/hotkey_input.h"

namespace quillane {

namespace {

// Only direct children count, so check boxes nested deeper would not be taken for choices. They
// come in the order they were created, which is the order of the row's choices.
QList<QCheckBox*> grid_boxes(QWidget* grid) {
    return grid->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

SettingBinding::SettingBinding(SettingRow row, QWidget* parent) : QObject(parent), row_(std::move(row)) {
    build(parent);
}

// Each case must set control_, because the tooltip and the first value() call after the switch use
// it without a test.
void SettingBinding::build(QWidget* parent) {
    switch (row_.control) {
        case RowControl::CHECK: {
            auto* box = new QCheckBox(row_.label, parent);
            connect(box, &QCheckBox::toggled, this, &SettingBinding::on_user_change);
            control_ = box;
            break;
        }
        case RowControl::SPIN: {
            auto* spin = new QSpinBox(parent);
            spin->setRange(static_cast<int>(row_.minimum), static_cast<int>(row_.maximum));
            // The step is a double in the row, and a fraction such as 0.5 truncates to 0, which
            // would leave the arrows without effect. The lower bound of 1 prevents that.
            spin->setSingleStep(std::max(1, static_cast<int>(row_.step)));
            if (!row_.suffix.isEmpty()) spin->setSuffix(row_.suffix);
            if (!row_.special_text.isEmpty()) spin->setSpecialValueText(row_.special_text);
            spin->setMaximumWidth(row_.width > 0 ? row_.width : INPUT_WIDTH);
            connect(spin, &QSpinBox::valueChanged, this, &SettingBinding::on_user_change);
            control_ = spin;
            break;
        }
        case RowControl::REAL_SPIN: {
            auto* spin = new QDoubleSpinBox(parent);
            spin->setDecimals(row_.decimals);
            spin->setRange(row_.minimum, row_.maximum);
            spin->setSingleStep(row_.step);
            if (!row_.suffix.isEmpty()) spin->setSuffix(row_.suffix);
            if (!row_.special_text.isEmpty()) spin->setSpecialValueText(row_.special_text);
            spin->setMaximumWidth(row_.width > 0 ? row_.width : INPUT_WIDTH);
            connect(spin, &QDoubleSpinBox::valueChanged, this, &SettingBinding::on_user_change);
            control_ = spin;
            break;
        }
        case RowControl::COMBO: {
            auto* combo = new QComboBox(parent);
            // Long choices ("Below Normal — yields to game (recommended)") must stay readable.
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            if (row_.width > 0) combo->setMaximumWidth(row_.width);
            control_ = combo;
            // fill_choices works on control_, so that is assigned first. The signal is connected
            // only afterwards, because adding the first item selects it and would otherwise count
            // as a user's change.
            fill_choices();
            connect(combo, &QComboBox::currentIndexChanged, this, &SettingBinding::on_user_change);
            break;
        }
        case RowControl::TEXT: {
            auto* field = new QLineEdit(parent);
            field->setPlaceholderText(row_.placeholder);
            field->setMaximumWidth(row_.width > 0 ? row_.width : row_.path ? PATH_WIDTH : INPUT_WIDTH);
            field->setMinimumWidth(row_.width > 0 ? row_.width : row_.path ? PATH_WIDTH : INPUT_WIDTH);
            // editingFinished also comes when the field merely loses focus or Enter is pressed, so
            // the text is compared with the last one shown before it counts as a change.
            connect(field, &QLineEdit::editingFinished, this, [this, field] {
                if (field->text() != last_.toString()) on_user_change();
            });
            control_ = field;
            break;
        }
        case RowControl::LINES: {
            auto* box = new QPlainTextEdit(parent);
            if (row_.height > 0) box->setFixedHeight(row_.height);
            box->setMaximumWidth(PATH_WIDTH);
            connect(box, &QPlainTextEdit::textChanged, this, &SettingBinding::on_user_change);
            control_ = box;
            break;
        }
        case RowControl::PERCENT: {
            auto* slider = new QSlider(Qt::Horizontal, parent);
            slider->setRange(static_cast<int>(row_.minimum), static_cast<int>(row_.maximum));
            slider->setFixedWidth(row_.width > 0 ? row_.width : SLIDER_WIDTH);
            connect(slider, &QSlider::valueChanged, this, &SettingBinding::on_user_change);
            control_ = slider;
            break;
        }
        case RowControl::CHECK_GRID: {
            auto* grid = new QWidget(parent);
            auto* layout = new QGridLayout(grid);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setHorizontalSpacing(16);
            // At least one column, since the count is a divisor below. With 3 columns, choice 4
            // (counted from 0) lands in row 1, column 1.
            const int columns = std::max(1, row_.columns);
            for (std::size_t i = 0; i < row_.choices.size(); ++i) {
                auto* box = new QCheckBox(row_.choices[i].label, grid);
                // The box carries its choice's value, so value() and show_value match on the key
                // and not on the visible label.
                box->setProperty("settingKey", row_.choices[i].value);
                layout->addWidget(box, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
                connect(box, &QCheckBox::toggled, this, &SettingBinding::on_user_change);
            }
            grid->setMaximumWidth(600);  // the boxes stay together on a wide page
            control_ = grid;
            break;
        }
        case RowControl::HOTKEY: {
            auto* input = new HotkeyInput(QString(), parent);
            input->setMaximumWidth(INPUT_WIDTH);
            connect(input, &HotkeyInput::combo_changed, this, &SettingBinding::on_user_change);
            control_ = input;
            break;
        }
    }
    if (!row_.tooltip.isEmpty()) control_->setToolTip(row_.tooltip);
    // Gives the guard a value to go back to even if nothing has been shown from the configuration
    // yet.
    last_ = value();
}

void SettingBinding::fill_choices() {
    auto* combo = static_cast<QComboBox*>(control_);
    combo->clear();
    for (const RowChoice& choice : row_.choices) combo->addItem(choice.label, choice.value);
}

QVariant SettingBinding::value() const {
    switch (row_.control) {
        case RowControl::CHECK: return static_cast<QCheckBox*>(control_)->isChecked();
        case RowControl::SPIN: return static_cast<qlonglong>(static_cast<QSpinBox*>(control_)->value());
        case RowControl::REAL_SPIN: return static_cast<QDoubleSpinBox*>(control_)->value();
        case RowControl::COMBO: return static_cast<QComboBox*>(control_)->currentData();
        case RowControl::TEXT: return static_cast<QLineEdit*>(control_)->text();
        case RowControl::LINES: return text_lines(static_cast<QPlainTextEdit*>(control_)->toPlainText());
        // The slider works in whole percent and the record in fractions: position 75 is returned
        // as 0.75.
        case RowControl::PERCENT: return static_cast<QSlider*>(control_)->value() / 100.0;
        case RowControl::CHECK_GRID: {
            QStringList keys;
            // Only keys that have a box can be returned. A stored key outside the choices is lost
            // once this row is written.
            for (QCheckBox* box : grid_boxes(control_))
                if (box->isChecked()) keys << box->property("settingKey").toString();
            return keys;
        }
        case RowControl::HOTKEY: return static_cast<HotkeyInput*>(control_)->combo();
    }
    return {};
}

void SettingBinding::show(const AppConfig& config) {
    if (row_.read) show_value(row_.read(config));
}

void SettingBinding::show_value(const QVariant& value) {
    // The blocker below stops signals of control_ itself; quiet_ makes on_user_change ignore
    // whatever still arrives from elsewhere, such as a child widget.
    quiet_ = true;
    {
        const QSignalBlocker hold(control_);
        switch (row_.control) {
            case RowControl::CHECK: static_cast<QCheckBox*>(control_)->setChecked(value.toBool()); break;
            case RowControl::SPIN:
                // Out of range: shown clamped; the stored value stays until the user changes it.
                static_cast<QSpinBox*>(control_)->setValue(static_cast<int>(std::clamp<qlonglong>(
                    value.toLongLong(), static_cast<qlonglong>(row_.minimum), static_cast<qlonglong>(row_.maximum))));
                break;
            case RowControl::REAL_SPIN: static_cast<QDoubleSpinBox*>(control_)->setValue(value.toDouble()); break;
            case RowControl::COMBO: {
                auto* combo = static_cast<QComboBox*>(control_);
                int index = combo->findData(value);
                // The extra entry holds the stored value as its data, so value() returns it
                // unchanged and not the prefixed text. Showing the same value again finds this
                // entry and adds no second one.
                if (index < 0 && row_.keep_unknown && !value.toString().isEmpty()) {
                    combo->addItem(UNAVAILABLE_PREFIX + value.toString(), value);
                    index = combo->count() - 1;
                }
                // findData gives -1 for a value it cannot find, which falls back to the first
                // choice.
                combo->setCurrentIndex(std::max(0, index));
                break;
            }
            case RowControl::TEXT: static_cast<QLineEdit*>(control_)->setText(value.toString()); break;
            case RowControl::LINES:
                static_cast<QPlainTextEdit*>(control_)->setPlainText(value.toStringList().join('\n'));
                break;
            case RowControl::PERCENT:
                // Rounded and not truncated: 0.29 * 100.0 is slightly below 29 in floating point,
                // and a plain cast would show 28.
                static_cast<QSlider*>(control_)->setValue(static_cast<int>(std::lround(value.toDouble() * 100.0)));
                break;
            case RowControl::CHECK_GRID: {
                const QStringList keys = value.toStringList();
                for (QCheckBox* box : grid_boxes(control_)) {
                    // Blocking the grid widget does not block its children, so each box needs its
                    // own blocker.
                    const QSignalBlocker hold_box(box);
                    box->setChecked(keys.contains(box->property("settingKey").toString()));
                }
                break;
            }
            case RowControl::HOTKEY: static_cast<HotkeyInput*>(control_)->set_combo(value.toString()); break;
        }
    }
    quiet_ = false;
    // Read back from the control, since it may differ from the argument. With a range of 0 to 10,
    // a stored 15 is shown and remembered as 10, while changed_ is left alone so that 15 stays in
    // the configuration.
    last_ = this->value();
}

// show_value is silent, so the explicit call to on_user_change is what consults the guard, marks
// the row and emits edited.
void SettingBinding::set_value(const QVariant& value) {
    show_value(value);
    on_user_change();
}

void SettingBinding::on_user_change() {
    if (quiet_) return;
    const QVariant now = value();
    if (guard_) {
        const std::optional<QVariant> kept = guard_(now);
        if (!kept) {
            // changed_ is not cleared here, so a change accepted earlier is still due to be saved.
            show_value(last_);
            return;
        }
        if (*kept != now) {
            // The guard chose another value: shown as if the user had chosen it.
            show_value(*kept);
        }
    }
    // Read again because the guard may have replaced the value and the control may have adjusted
    // it. The mark is set before the signal, so a slot on edited already sees changed() as true.
    last_ = value();
    changed_ = true;
    emit edited();
}

// Writes what the control shows without looking at changed_. The caller must make that test, or a
// stored value shown clamped or as the first choice would be overwritten.
void SettingBinding::write(AppConfig& config) const {
    if (row_.write) row_.write(config, value());
}

void SettingBinding::set_choices(std::vector<RowChoice> choices) {
    if (row_.control != RowControl::COMBO) return;
    // Taken before the refill, because fill_choices clears the combo and the selection with it.
    const QVariant shown = value();
    row_.choices = std::move(choices);
    {
        // Clearing and refilling move the current index, and quiet_ is not set here, so the
        // signals have to be held.
        const QSignalBlocker hold(control_);
        fill_choices();
    }
    show_value(shown);
}

// Recognised by the text alone, so no ordinary choice label may begin with this prefix.
bool SettingBinding::shows_unavailable() const {
    if (row_.control != RowControl::COMBO) return false;
    return static_cast<QComboBox*>(control_)->currentText().startsWith(UNAVAILABLE_PREFIX);
}

}  // namespace quillane
