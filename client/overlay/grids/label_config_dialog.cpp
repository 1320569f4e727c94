/*
 * Builds the form that edits a label tile's settings and turns it back into a JSON config. The
 * constructor fills the controls from the given config, using defaults for absent values, and
 * get_result reads them out after the caller has seen the dialog accepted; the config passed in is
 * never changed. The colour box is the single source for the colour: the swatch follows its text,
 * and the colour picker writes into it. With an event bus, a browse button lets the user choose
 * the event and field from an explorer dialog instead of typing them.
 */
#include "overlay/grids/label_config_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "core/json_field.h"
#include "overlay/grids/event_explorer_dialog.h"
#include "overlay/grids/slot_size_fields.h"

namespace quillane {
namespace {

// The #primary rules match by Qt object name, which the constructor sets on the OK button;
// renaming it in one place only would lose the highlight.
constexpr const char* LABEL_DIALOG_STYLE = R"(
QDialog { background: #1a1a2e; }
QGroupBox { color: #00ccff; border: 1px solid #333355; border-radius: 4px; margin-top: 8px; padding-top: 6px;
            font-size: 11px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; top: 2px; }
QLabel { color: #cccccc; font-size: 11px; }
QLineEdit, QSpinBox, QComboBox { background: #252535; color: #e0e0e0; border: 1px solid #555; border-radius: 4px;
            padding: 3px 6px; font-size: 11px; }
QCheckBox { color: #cccccc; font-size: 11px; }
QCheckBox::indicator { width: 14px; height: 14px; }
QPushButton { background: #333350; color: #e0e0e0; border: 1px solid #555; border-radius: 4px; padding: 4px 14px;
              font-size: 11px; }
QPushButton:hover { background: #404060; }
QPushButton:pressed { background: #252540; }
QPushButton#primary { background: #305090; border-color: #4070b0; }
QPushButton#primary:hover { background: #3a60a8; }
)";

}  // namespace

LabelConfigDialog::LabelConfigDialog(const Json& config, QWidget* parent, EventBus* event_bus,
                                     const GridSlotHints& hints, int widget_max_cols, int widget_max_rows)
    : QDialog(parent), bus_(event_bus) {
    setWindowTitle(QStringLiteral("Configure Label"));
    setMinimumWidth(380);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setStyleSheet(LABEL_DIALOG_STYLE);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(10);
    outer->setContentsMargins(14, 14, 14, 14);
    // Reads a string setting or gives the fallback. It captures config by reference, so it is for
    // use inside the constructor only.
    auto text_of = [&](const char* key, const char* fallback) {
        return QString::fromStdString(json_field<std::string>(config, key).value_or(fallback));
    };

    auto* text_group = new QGroupBox(QStringLiteral("Text"), this);
    auto* text_form = new QFormLayout(text_group);
    text_ = new QLineEdit(text_of("text", "Label"), text_group);
    text_form->addRow(QStringLiteral("Text:"), text_);
    outer->addWidget(text_group);

    auto* look = new QGroupBox(QStringLiteral("Appearance"), this);
    auto* look_form = new QFormLayout(look);
    font_size_ = new QSpinBox(look);
    font_size_->setRange(0, 72);
    // Qt shows the special text in place of the minimum value, so 0 appears as "Auto" while
    // value() still returns 0. The minimum must therefore stay 0.
    font_size_->setSpecialValueText(QStringLiteral("Auto"));
    font_size_->setValue(json_field<int>(config, "font_size", Fraction::Truncate).value_or(0));
    look_form->addRow(QStringLiteral("Font size (0 = auto):"), font_size_);
    auto* colour_row = new QHBoxLayout();
    color_ = new QLineEdit(text_of("color", C_TEXT), look);
    color_->setFixedWidth(90);
    swatch_ = new QPushButton(look);
    swatch_->setFixedSize(26, 26);
    swatch_->setCursor(Qt::PointingHandCursor);
    swatch_->setToolTip(QStringLiteral("Pick colour"));
    colour_row->addWidget(color_);
    colour_row->addWidget(swatch_);
    colour_row->addStretch();
    look_form->addRow(QStringLiteral("Color:"), colour_row);
    alignment_ = new QComboBox(look);
    alignment_->addItems({"Left", "Center", "Right"});
    // findText returns -1 when nothing matches, and it compares case by default, so "left" is not
    // found and falls to index 1, "Center". The items' texts are also what get_result stores, so
    // they must match the names the label widget compares with.
    if (int at = alignment_->findText(text_of("alignment", "Center")); at >= 0) alignment_->setCurrentIndex(at);
    else alignment_->setCurrentIndex(1);
    look_form->addRow(QStringLiteral("Alignment:"), alignment_);
    auto* style_row = new QHBoxLayout();
    bold_ = new QCheckBox(QStringLiteral("Bold"), look);
    italic_ = new QCheckBox(QStringLiteral("Italic"), look);
    wrap_ = new QCheckBox(QStringLiteral("Word wrap"), look);
    bold_->setChecked(json_field<bool>(config, "bold").value_or(false));
    italic_->setChecked(json_field<bool>(config, "italic").value_or(false));
    wrap_->setChecked(json_field<bool>(config, "word_wrap").value_or(false));
    style_row->addWidget(bold_);
    style_row->addWidget(italic_);
    style_row->addWidget(wrap_);
    look_form->addRow(QStringLiteral("Style:"), style_row);
    outer->addWidget(look);

    auto* dynamic = new QGroupBox(QStringLiteral("Dynamic data (optional)"), this);
    auto* dynamic_form = new QFormLayout(dynamic);
    auto* event_row = new QHBoxLayout();
    event_ = new QLineEdit(text_of("event", ""), dynamic);
    event_->setPlaceholderText(QStringLiteral("e.g. skill_gain  (leave blank for static)"));
    event_row->addWidget(event_);
    // The explorer needs a bus to work with. Without one the button is not created and browse_
    // stays null, so users of browse_button() must check it; the event name can still be typed by
    // hand.
    if (bus_) {
        browse_ = new QPushButton(QString::fromUtf8("Browse…"), dynamic);
        browse_->setFixedWidth(70);
        event_row->addWidget(browse_);
        connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
    }
    dynamic_form->addRow(QStringLiteral("EventBus event:"), event_row);
    field_ = new QLineEdit(text_of("event_field", ""), dynamic);
    field_->setPlaceholderText(
        QStringLiteral("key of a key-value payload or field of a record (blank: the whole payload as text)"));
    dynamic_form->addRow(QStringLiteral("Data field:"), field_);
    outer->addWidget(dynamic);

    // The size controls are built by a shared helper, from the slot's hints and the widget's own
    // bounds. Only the two spin boxes are kept, because get_result reads them.
    const SlotSizeFields size = make_slot_size_fields(this, hints, widget_max_cols, widget_max_rows);
    colspan_ = size.colspan;
    rowspan_ = size.rowspan;
    outer->addWidget(size.box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Gives the button the name that the style sheet's #primary rules look for.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("primary");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);

    // Colours the swatch once by hand, because the text was set before the signal below was
    // connected and no change will be reported for it.
    recolour_swatch(color_->text());
    connect(color_, &QLineEdit::textChanged, this, [this](const QString& t) { recolour_swatch(t); });
    connect(swatch_, &QPushButton::clicked, this, [this] { pick_colour(); });
}

// Runs on each edit, so it meets half-typed values: "#12" is no colour and is skipped, while
// "#123" is valid and is written to the style as "#112233". Going through name() also keeps raw
// user text out of the style sheet.
void LabelConfigDialog::recolour_swatch(const QString& text) {
    const QColor colour(text.trimmed());
    if (!colour.isValid()) return;  // the swatch keeps its last valid colour
    swatch_->setStyleSheet(QString("background: %1; border: 1px solid #666;").arg(colour.name()));
}

void LabelConfigDialog::pick_colour() {
    QColor start(color_->text().trimmed());
    // The picker needs a valid starting colour, so an unreadable text opens it on the default text
    // colour.
    if (!start.isValid()) start = QColor(C_TEXT);
    const QColor chosen = QColorDialog::getColor(start, this, QStringLiteral("Choose colour"));
    // A cancelled picker returns an invalid colour, and the box is then left alone. Setting the
    // text fires textChanged, which recolours the swatch, so no direct call is needed here.
    if (chosen.isValid()) color_->setText(chosen.name());
}

// Blocks until the explorer is closed, then copies its choices into the boxes; cancelling changes
// nothing. The choices are read from the explorer object itself, which lives until this method
// returns.
void LabelConfigDialog::browse() {
    EventExplorerDialog explorer(bus_, event_->text().trimmed().toStdString(), field_->text().trimmed().toStdString(),
                                 this);
    if (explorer.exec() != QDialog::Accepted) return;
    // The two choices are taken over separately: picking an event without a field keeps the field
    // text that was there before.
    if (!explorer.selected_event.empty()) event_->setText(QString::fromStdString(explorer.selected_event));
    if (!explorer.selected_field.empty()) field_->setText(QString::fromStdString(explorer.selected_field));
}

// Builds a fresh object holding only the keys of this form, so other keys of the original config
// are not in it. The event and field are trimmed, since " skill_gain " would be a different event
// name, while the label text keeps its spaces. An empty colour box gives the default text colour.
// The tile size travels under "__slot__", apart from the label's own settings.
Json LabelConfigDialog::get_result() const {
    const QString colour = color_->text();
    return Json{
        {"text", text_->text().toStdString()},
        {"font_size", font_size_->value()},
        {"color", colour.isEmpty() ? std::string(C_TEXT) : colour.toStdString()},
        {"alignment", alignment_->currentText().toStdString()},
        {"bold", bold_->isChecked()},
        {"italic", italic_->isChecked()},
        {"word_wrap", wrap_->isChecked()},
        {"event", event_->text().trimmed().toStdString()},
        {"event_field", field_->text().trimmed().toStdString()},
        {"__slot__", Json{{"colspan", colspan_->value()}, {"rowspan", rowspan_->value()}}},
    };
}

}  // namespace quillane
