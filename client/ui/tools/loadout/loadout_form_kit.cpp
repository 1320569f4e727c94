/*
 * Builds the input widgets of the loadout form and records them by name, so that a field, its
 * markup box or its browse button can be reached through the kit's maps. make_gear_row assembles a
 * full row with the help of register_field, make_browse_button and make_markup_spin. User input
 * leaves through the hooks: number changes call edited, text changes markup_text, button clicks
 * browse. The connections have the kit as context, so Qt drops them when it is destroyed. The maps
 * hold plain pointers; the widgets belong to their Qt parents.
 */
#include "ui/tools/loadout/loadout_form_kit.h"

#include <algorithm>
#include <utility>

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui_base/theme.h"
#include "ui/widgets/fuzzy_line_edit.h"

namespace quillane {

namespace {

QLabel* kit_muted_label(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString::asprintf("color: %s; font-size: %dpx;", theme::TEXT_MUTED, pixels));
    return label;
}

}  // namespace

LoadoutFormKit::LoadoutFormKit(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

// The row is created without a parent and gets one through the layout it is added to. An empty
// picker_kind leaves out the browse button and its browse_buttons entry. The markup part starts
// hidden and is reached through markup_containers.
LoadoutFormKit::GearRow LoadoutFormKit::make_gear_row(QVBoxLayout* layout, const QString& label,
                                                      const QString& field_name, const QString& placeholder,
                                                      const std::string& markup_key, bool indent,
                                                      const QString& picker_kind) {
    GearRow gear;
    gear.row = new QWidget();
    auto* row = new QHBoxLayout(gear.row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* name = new QLabel((indent ? QString(5, ' ') : QString()) + label + ":", gear.row);
    name->setFixedWidth(LABEL_WIDTH);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (indent) name->setStyleSheet(QString::asprintf("color: %s;", theme::TEXT_MUTED));
    row->addWidget(name);
    gear.field = new FuzzyLineEdit(placeholder, gear.row);
    register_field(field_name, gear.field);
    row->addWidget(gear.field, 1);
    if (!picker_kind.isEmpty()) {
        gear.browse = make_browse_button("Browse " + label.trimmed().toLower() + QString::fromUtf8("\u2026"),
                                         picker_kind, gear.field);
        browse_buttons[field_name.toStdString()] = gear.browse;
        row->addWidget(gear.browse);
    }
    auto* container = new QWidget(gear.row);
    auto* mu = new QHBoxLayout(container);
    mu->setContentsMargins(0, 0, 0, 0);
    mu->setSpacing(2);
    mu->addWidget(kit_muted_label("MU%", 11, container));
    QDoubleSpinBox* spin = make_markup_spin(container);
    mu->addWidget(spin);
    container->hide();
    row->addWidget(container);
    markup_spins[markup_key] = spin;
    markup_containers[markup_key] = container;
    // textChanged also fires when code sets the text, so filling the form calls the hook too. The
    // map entries are in place by now, so the hook can already find them. The key is captured by
    // copy because the parameter is a reference that may end with the call.
    connect(gear.field, &QLineEdit::textChanged, this,
            [this, markup_key](const QString& text) { hooks_.markup_text(markup_key, text); });
    layout->addWidget(gear.row);
    return gear;
}

QDoubleSpinBox* LoadoutFormKit::make_markup_spin(QWidget* parent) {
    auto* spin = new QDoubleSpinBox(parent);
    // The range has to come before the value: a new QDoubleSpinBox stops at 99.99 and would cut
    // 100 down to that. The value is set before the signal is connected, so building the form
    // reports no edit.
    spin->setRange(0, 100000);
    spin->setDecimals(2);
    spin->setSuffix("%");
    spin->setValue(100);
    // 90 pixels, or wider where the style needs more room for "100000.00%" (a clipped markup
    // would read as another number).
    spin->setFixedWidth(std::max(90, spin->sizeHint().width()));
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { hooks_.edited(); });
    return spin;
}

// The whole row is the container here, so label and box show and hide together; in a gear row only
// the markup part does. It is returned hidden and without a parent, for the caller to place.
QWidget* LoadoutFormKit::make_ammo_mu_row() {
    auto* row_widget = new QWidget();
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* label = kit_muted_label("Ammo MU%:", 12, row_widget);
    label->setFixedWidth(LABEL_WIDTH);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label);
    QDoubleSpinBox* spin = make_markup_spin(row_widget);
    row->addWidget(spin);
    row->addStretch(1);
    row_widget->hide();
    markup_spins["Ammo"] = spin;
    markup_containers["Ammo"] = row_widget;
    return row_widget;
}

QGroupBox* LoadoutFormKit::make_enhancer_group(const std::vector<const char*>& names,
                                               std::map<std::string, QSpinBox*, std::less<>>& spins) {
    auto* group = new QGroupBox("Enhancers");
    auto* grid = new QGridLayout(group);
    grid->setSpacing(4);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each enhancer takes two grid columns, label then box. With three to a row, for example,
        // index 4 lands in row 1, columns 2 and 3.
        const int row = static_cast<int>(i) / ENHANCER_COLS;
        const int column = 2 * (static_cast<int>(i) % ENHANCER_COLS);
        grid->addWidget(new QLabel(QString(names[i]) + ":", group), row, column);
        auto* spin = new QSpinBox(group);
        spin->setRange(0, 10);
        spin->setValue(0);
        connect(spin, &QSpinBox::valueChanged, this, [this] { hooks_.edited(); });
        grid->addWidget(spin, row, column + 1);
        spins[names[i]] = spin;
    }
    return group;
}

// The button shares the field's parent, so the field needs its parent before this call; the
// captured field pointer relies on the two being destroyed together.
QToolButton* LoadoutFormKit::make_browse_button(const QString& tooltip, const QString& kind, FuzzyLineEdit* field) {
    auto* button = new QToolButton(field->parentWidget());
    button->setText(QString::fromUtf8("\u22ef"));
    button->setFixedSize(24, 24);
    button->setToolTip(tooltip);
    button->setStyleSheet("QToolButton { padding: 0px; margin: 0px; }");
    // The picker opens only once the lists it shows have arrived.
    button->setEnabled(false);
    connect(button, &QToolButton::clicked, this, [this, kind, field] { hooks_.browse(kind, field); });
    return button;
}

// The object name and the map key are the same text. A second field under one name replaces the
// first in the map.
void LoadoutFormKit::register_field(const QString& name, FuzzyLineEdit* field) {
    field->setObjectName(name);
    fields[name.toStdString()] = field;
}

}  // namespace quillane
