/*
 * Builds the settings form from saved Json and turns the controls back into Json on request. The
 * constructor fills the controls from the settings and the skill reference, then connects the
 * signals, and result_settings() reads the controls directly, so no separate copy of the choices
 * is kept. The mode combo box decides which filter rows are visible, and the search text decides
 * which skill rows are; neither changes a stored value. Accepting or rejecting only closes the
 * dialog, so the caller has to ask for the result itself.
 */
#include "overlay/grids/skill_gain_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "overlay/grids/grid_widgets_feed.h"
#include "overlay/grids/slot_size_fields.h"

namespace quillane {
namespace {

constexpr const char* SKILL_GAIN_DIALOG_STYLE = R"(
QDialog { background: #1a1a2e; }
QGroupBox { color: #00ccff; border: 1px solid #333355; border-radius: 4px; margin-top: 8px; padding-top: 6px;
            font-size: 11px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; }
QLabel { color: #cccccc; font-size: 11px; }
QCheckBox { color: #cccccc; font-size: 11px; }
QCheckBox::indicator { width: 14px; height: 14px; }
QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { background: #252535; color: #e0e0e0; border: 1px solid #555;
            border-radius: 4px; padding: 3px 6px; font-size: 11px; }
QListWidget { background: #141422; color: #cccccc; border: 1px solid #333355; border-radius: 4px; font-size: 11px; }
QListWidget::item:selected { background: #2a3a5a; color: #e0e0e0; }
QPushButton { background: #333350; color: #e0e0e0; border: 1px solid #555; border-radius: 4px; padding: 4px 14px;
              font-size: 11px; }
QPushButton:hover { background: #404060; }
QPushButton:pressed { background: #252540; }
QPushButton#primary { background: #305090; border-color: #4070b0; }
QPushButton#primary:hover { background: #3a60a8; }
)";

// The position in these arrays is the link to the combo boxes: entry i is the saved text for item
// i of mode_ or sort_. Reordering one side without the other would save and restore the wrong
// choice, and show_for_mode() also relies on 1 being "category" and 2 being "skills".
const char* const SKILL_GAIN_MODES[] = {"all", "category", "skills"};
const char* const SKILL_GAIN_SORTS[] = {"gain", "name", "recent"};

// Turns a saved text into a combo box index. With SKILL_GAIN_SORTS, "recent" gives 2; an unknown
// or empty text gives 0, the first entry, so the result is a valid index for either array.
int skill_gain_choice(const char* const (&values)[3], const std::string& value) {
    for (int i = 0; i < 3; ++i)
        if (value == values[i]) return i;
    return 0;
}

}  // namespace

SkillGainDialog::SkillGainDialog(const Json& settings, const std::vector<SkillReferenceEntry>& reference,
                                 const GridSlotHints& hints, int max_colspan, int max_rowspan, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Configure Skill Gains"));
    setMinimumWidth(400);
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setStyleSheet(SKILL_GAIN_DIALOG_STYLE);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(8);

    // Sets drop duplicates and sort by name: a category shared by many skills becomes one combo
    // box item, and a skill name listed twice becomes one row.
    std::set<std::string> categories;
    std::set<std::string> names;
    for (const SkillReferenceEntry& entry : reference) {
        categories.insert(entry.category);
        names.insert(entry.name);
    }
    // A missing "skills" key or a value that is not an array leaves the set empty, and entries
    // that are not strings are skipped, so odd settings give unticked rows instead of an
    // exception.
    const std::set<std::string> chosen = [&] {
        std::set<std::string> out;
        if (const auto found = settings.find("skills"); found != settings.end() && found->is_array())
            for (const Json& n : *found)
                if (n.is_string()) out.insert(n.get<std::string>());
        return out;
    }();

    auto* filter = new QGroupBox(QStringLiteral("Filter"), this);
    filter_form_ = new QFormLayout(filter);
    filter_form_->setSpacing(6);
    mode_ = new QComboBox(filter);
    mode_->addItems({QStringLiteral("All Skills"), QStringLiteral("Category"), QStringLiteral("Specific Skills")});
    mode_->setCurrentIndex(skill_gain_choice(SKILL_GAIN_MODES, settings.value("mode", std::string("all"))));
    filter_form_->addRow(QStringLiteral("Show:"), mode_);

    category_ = new QComboBox(filter);
    for (const std::string& c : categories) category_->addItem(QString::fromStdString(c));
    // An absent and an empty category are treated alike and preset to "Combat".
    std::string preset = settings.value("category", std::string());
    if (preset.empty()) preset = "Combat";
    // findText() gives -1 for a category the reference does not have. The test then keeps the
    // combo box on its first item; passing -1 on would clear the selection, and the saved category
    // would become empty.
    if (int at = category_->findText(QString::fromStdString(preset)); at >= 0) category_->setCurrentIndex(at);
    filter_form_->addRow(QStringLiteral("Category:"), category_);

    search_ = new QLineEdit(filter);
    search_->setPlaceholderText(QStringLiteral("Search skills…"));
    filter_form_->addRow(search_);
    skills_ = new QListWidget(filter);
    skills_->setMaximumHeight(140);
    for (const std::string& n : names) {
        // Naming the list as the parent appends the item and gives the list ownership, so no
        // addItem() call is needed.
        auto* item = new QListWidgetItem(QString::fromStdString(n), skills_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The check box is drawn only once the item has a check state, so unticked rows need an
        // explicit Unchecked too.
        item->setCheckState(chosen.contains(n) ? Qt::Checked : Qt::Unchecked);
    }
    filter_form_->addRow(QStringLiteral("Skills:"), skills_);
    attributes_ = new QCheckBox(QStringLiteral("Include attribute gains"), filter);
    // The box is ticked unless the setting is exactly false, so older or partial settings without
    // the key include attributes. The contains() test has to come first, because the lookup on
    // const Json requires an existing key.
    attributes_->setChecked(!settings.contains("show_attributes") || settings["show_attributes"] != false);
    filter_form_->addRow(attributes_);
    outer->addWidget(filter);

    auto* display = new QGroupBox(QStringLiteral("Display"), this);
    auto* display_form = new QFormLayout(display);
    display_form->setSpacing(6);
    sort_ = new QComboBox(display);
    sort_->addItems({QStringLiteral("By Gain (descending)"), QStringLiteral("By Name"), QStringLiteral("By Recent")});
    sort_->setCurrentIndex(skill_gain_choice(SKILL_GAIN_SORTS, settings.value("sort_by", std::string("gain"))));
    display_form->addRow(QStringLiteral("Sort:"), sort_);
    outer->addWidget(display);

    auto* goal_box = new QGroupBox(QStringLiteral("Goal"), this);
    auto* goal_form = new QFormLayout(goal_box);
    goal_form->setSpacing(6);
    goal_ = new QDoubleSpinBox(goal_box);
    // Range and decimals must be set before the value: a QDoubleSpinBox starts with a maximum of
    // 99.99, so a saved goal of 500 would otherwise be cut to 99.99.
    goal_->setRange(0, 999999);
    goal_->setDecimals(2);
    goal_->setSuffix(QStringLiteral(" total exp"));
    // Qt shows this text in place of the number at the minimum, so a goal of 0 reads "Disabled"
    // and is still returned as 0.
    goal_->setSpecialValueText(QStringLiteral("Disabled"));
    const auto goal = settings.find("goal_total");
    goal_->setValue(goal != settings.end() && goal->is_number() ? goal->get<double>() : 0.0);
    goal_form->addRow(QStringLiteral("Total gain goal:"), goal_);
    outer->addWidget(goal_box);

    // The helper creates the group and both spin boxes under this dialog; only the spin boxes are
    // kept as members, for reading the size back.
    const SlotSizeFields size = make_slot_size_fields(this, hints, max_colspan, max_rowspan);
    size.form->setSpacing(6);
    colspan_ = size.colspan;
    rowspan_ = size.rowspan;
    outer->addWidget(size.box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The object name is what the "QPushButton#primary" rules of the style sheet select, so
    // renaming it loses the highlight.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("primary");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);

    // Connected after the saved values are in place, so filling the form does not fire the
    // handlers. The first layout therefore needs the explicit call to show_for_mode() below.
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { show_for_mode(); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { filter_skills(text); });
    show_for_mode();
}

// Hides or shows whole form rows, label included, and then fits the dialog to what is left. Hidden
// controls keep their values, so switching from "Specific Skills" to "All Skills" and back loses
// no ticks.
void SkillGainDialog::show_for_mode() {
    const int mode = mode_->currentIndex();
    filter_form_->setRowVisible(category_, mode == 1);
    filter_form_->setRowVisible(search_, mode == 2);
    filter_form_->setRowVisible(skills_, mode == 2);
    adjustSize();
}

// Only hides rows and never touches their check state. The text is trimmed and case is ignored, so
// " sw " finds "Swords", and a text of blanks shows the full list again.
void SkillGainDialog::filter_skills(const QString& text) {
    const QString needle = text.trimmed();
    for (int i = 0; i < skills_->count(); ++i) {
        QListWidgetItem* item = skills_->item(i);
        item->setHidden(!needle.isEmpty() && !item->text().contains(needle, Qt::CaseInsensitive));
    }
}

// Goes over hidden rows as well, so a skill ticked before the search text changed is still part of
// the result. Category and skills are returned in any mode, not just in the one that uses them.
Json SkillGainDialog::result_settings() const {
    Json skills = Json::array();
    for (int i = 0; i < skills_->count(); ++i)
        if (skills_->item(i)->checkState() == Qt::Checked) skills.push_back(skills_->item(i)->text().toStdString());
    // The clamp covers the index -1 of a combo box without a selection, which maps to the first
    // entry, and keeps the array access within 0..2.
    return Json{
        {"mode", SKILL_GAIN_MODES[std::clamp(mode_->currentIndex(), 0, 2)]},
        {"category", category_->currentText().toStdString()},
        {"skills", std::move(skills)},
        {"show_attributes", attributes_->isChecked()},
        {"sort_by", SKILL_GAIN_SORTS[std::clamp(sort_->currentIndex(), 0, 2)]},
        {"goal_total", goal_->value()},
        {"__slot__", Json{{"colspan", colspan_->value()}, {"rowspan", rowspan_->value()}}},
    };
}

}  // namespace quillane
