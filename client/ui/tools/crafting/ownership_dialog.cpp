/*
 * Shows a filterable list of check boxes, one per blueprint row, and edits a private copy of the
 * ownership map through them. The constructor builds the whole list once; afterwards each toggle
 * changes the copy at once, and the filter merely shows or hides rows. OK and Cancel differ only
 * in the dialog's result, so the caller has to look at that before it reads the map.
 */
#include "ui/tools/crafting/ownership_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "core/text_trim.h"
#include "gui_base/theme.h"
#include "ui/tools/crafting/crafting_plans.h"
#include "ui/tools/crafting/crafting_style.h"

namespace quillane {

namespace {

// As with printf, the arguments must match the format's fields in number, order and type.
QString ownership_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

// A missing flag, or one of another type such as the text "true", counts as false.
bool ownership_flag(const Json& row, std::string_view key) {
    const Json& value = json_member(row, key);
    return value.is_boolean() && value.get<bool>();
}

}  // namespace

OwnershipDialog::OwnershipDialog(const Json& rows, const Json& ownership, QWidget* parent)
    : QDialog(parent), working_(ownership.is_object() ? ownership : Json::object()) {
    setWindowTitle("Blueprint Ownership");
    setMinimumSize(520, 600);
    setObjectName("ownershipDialog");
    // Set on the dialog, the sheet reaches every child, which is how the badges in the rows get
    // their look. The object names keep the frame and hover rules off other frames.
    setStyleSheet(crafting_badge_css() +
                  ownership_css("QDialog#ownershipDialog { background: %s; }"
                                "QLabel, QCheckBox { color: %s; background: transparent; border: none; }"
                                "QFrame#ownershipRow { background: %s; border: 1px solid %s; border-radius: 4px; }"
                                "QFrame#ownershipRow:hover { border: 1px solid %s; }"
                                "QLineEdit { background: %s; color: %s; border: 1px solid %s; border-radius: 4px;"
                                " padding: 0 6px; }"
                                "QPushButton { background: %s; color: %s; border: 1px solid %s; border-radius: 4px;"
                                " padding: 4px 16px; } QPushButton:hover { background: %s; }",
                                theme::PRIMARY, theme::TEXT, theme::SECONDARY, theme::BORDER, theme::ACCENT,
                                theme::SECONDARY, theme::TEXT, theme::BORDER, theme::SECONDARY, theme::TEXT,
                                theme::BORDER, theme::HOVER));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel("Mark blueprints as owned (checked) or not owned.", this);
    caption->setStyleSheet(ownership_css("color: %s; font-size: 12px;", theme::TEXT_MUTED));
    layout->addWidget(caption);
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText("Filter blueprints...");
    filter_->setFixedHeight(28);
    connect(filter_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    layout->addWidget(filter_);

    auto* scroll = new QScrollArea(this);
    // The content follows the width of the scroll area, so the rows fill it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->setAlignment(Qt::AlignTop);
    if (rows.is_array()) {
        for (const Json& entry : rows) {
            const std::optional<std::int64_t> id = node_blueprint_id(entry);
            // Without an id there is no key to store the ownership under, so the entry gets no
            // row.
            if (!id) continue;
            const Json& name_value = json_member(json_member(entry, "blueprint"), "Name");
            const QString name = name_value.is_string() ? QString::fromStdString(name_value.get<std::string>())
                                                        : QString("Blueprint #%1").arg(*id);
            auto* panel = new QFrame(content);
            panel->setObjectName("ownershipRow");
            auto* line = new QHBoxLayout(panel);
            line->setContentsMargins(8, 4, 8, 4);
            // replace() edits its string in place. It works on a copy, so that name stays as it is
            // for the filter: "A & B" is shown from "A && B" but still found by typing "a & b".
            QString label = name;
            auto* box = new QCheckBox(label.replace('&', "&&"), panel);  // a name's "&" is no shortcut
            box->setStyleSheet("font-size: 13px;");
            const Json& entry_value = json_member(working_, blueprint_key(*id));
            // Only an explicit false clears the box. A blueprint missing from the map, or one with
            // a value of another type, counts as owned.
            box->setChecked(!(entry_value.is_boolean() && !entry_value.get<bool>()));
            const std::int64_t bp = *id;
            // Connected after the box has its first state, so building the list writes nothing
            // into working_.
            connect(box, &QCheckBox::toggled, this, [this, bp](bool checked) {
                if (checked) {
                    // Owned is stored as no entry at all, so checking a box erases the key instead
                    // of writing true.
                    working_.erase(blueprint_key(bp));
                } else {
                    working_[blueprint_key(bp)] = false;
                }
            });
            line->addWidget(box, 1);
            if (ownership_flag(entry, "isLimited")) line->addWidget(crafting_badge("L", BadgeRole::Warning, panel));
            if (ownership_flag(entry, "isSiB")) line->addWidget(crafting_badge("SiB", BadgeRole::Accent, panel));
            const Json& parent_material = json_member(entry, "parentMaterialName");
            if (ownership_flag(entry, "isMaterialChild") && parent_material.is_string()) {
                auto* note = new QLabel("for " + QString::fromStdString(parent_material.get<std::string>()), panel);
                note->setTextFormat(Qt::PlainText);
                note->setStyleSheet(ownership_css("color: %s; font-size: 11px;", theme::TEXT_MUTED));
                line->addWidget(note);
            }
            column->addWidget(panel);
            // The name is lowered once here, not again for each row at every keystroke.
            rows_.push_back({bp, name.toLower(), panel, box});
        }
    }
    empty_ = new QLabel("Add a target in the Planning view first.", content);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(ownership_css("color: %s; padding: 40px 0;", theme::TEXT_MUTED));
    // This follows the rows built, not the rows given, so it also shows when no entry had an id. A
    // filter that hides every row does not bring it up.
    empty_->setVisible(rows_.empty());
    column->addWidget(empty_);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    ok_ = new QPushButton("OK", this);
    cancel_ = new QPushButton("Cancel", this);
    // Enter presses the default button, so it accepts the dialog even while the filter field has
    // the focus.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
}

void OwnershipDialog::apply_filter() {
    // Blanks around the query and its case do not matter: " Iron " finds "Cast iron plate". Hidden
    // rows keep their box and their entry in working_.
    const QString query = QString::fromStdString(std::string(trim_blanks(filter_->text().toStdString()))).toLower();
    for (const Row& row : rows_) row.panel->setVisible(query.isEmpty() || row.lower_name.contains(query));
}

std::vector<QCheckBox*> OwnershipDialog::boxes() const {
    std::vector<QCheckBox*> all;
    for (const Row& row : rows_) all.push_back(row.box);
    return all;
}

QCheckBox* OwnershipDialog::box_for(std::int64_t id) const {
    for (const Row& row : rows_)
        if (row.id == id) return row.box;
    return nullptr;
}

bool OwnershipDialog::row_visible(std::int64_t id) const {
    for (const Row& row : rows_)
        if (row.id == id) return !row.panel->isHidden();
    return false;
}

}  // namespace quillane
