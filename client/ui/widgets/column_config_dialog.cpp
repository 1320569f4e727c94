/*
 * Moves column keys between two lists and reorders the second, with the list rows themselves as
 * the only record of the choice. Each item carries its key beside the visible header, so
 * selected_keys() can read keys and order straight from the rows. The marks depend on a row's
 * position, so every change of the selected rows ends in refresh_marks(), which rebuilds the row
 * widgets. Nothing is written back to the caller: the two bottom buttons only set the dialog's
 * result, to be checked before the keys are taken.
 */
#include "ui/widgets/column_config_dialog.h"

#include <algorithm>

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui_base/theme.h"

namespace quillane {
namespace {

// The key has to travel with the item, because the visible text is a header and two columns may
// share one.
constexpr int COLUMN_KEY_ROLE = Qt::UserRole;

QLabel* column_config_caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 12px;").arg(theme::TEXT));
    return label;
}

}  // namespace

// A definition set that is no object is replaced by an empty one, so the lookups by key find
// nothing and both lists start empty.
ColumnConfigDialog::ColumnConfigDialog(const Json& all_defs, const std::vector<std::string>& current_keys,
                                       QWidget* parent)
    : QDialog(parent), all_defs_(all_defs.is_object() ? all_defs : Json::object()) {
    setWindowTitle(QStringLiteral("Configure Columns"));
    setMinimumSize(480, 360);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* description = new QLabel(QStringLiteral("Select and reorder the columns shown in the table."), this);
    description->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    layout->addWidget(description);

    auto* panels = new QHBoxLayout;
    panels->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->addWidget(column_config_caption(QStringLiteral("Available Columns"), this));
    available_ = new QListWidget(this);
    available_->setSelectionMode(QAbstractItemView::SingleSelection);
    left->addWidget(available_, 1);
    auto* add_button = new QPushButton(QStringLiteral("Add →"), this);
    left->addWidget(add_button);
    panels->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(column_config_caption(QStringLiteral("Selected Columns"), this));
    auto* hint = new QLabel(
        QStringLiteral("First %1 columns are shown when the window is narrow.").arg(CONDENSED_COLUMN_COUNT), this);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    right->addWidget(hint);
    selected_ = new QListWidget(this);
    selected_->setSelectionMode(QAbstractItemView::SingleSelection);
    selected_->setDragDropMode(QAbstractItemView::InternalMove);
    selected_->setDefaultDropAction(Qt::MoveAction);
    right->addWidget(selected_, 1);
    auto* buttons = new QHBoxLayout;
    auto* remove_button = new QPushButton(QStringLiteral("← Remove"), this);
    auto* up_button = new QPushButton(QStringLiteral("↑ Up"), this);
    auto* down_button = new QPushButton(QStringLiteral("↓ Down"), this);
    buttons->addWidget(remove_button, 1);
    buttons->addWidget(up_button, 1);
    buttons->addWidget(down_button, 1);
    right->addLayout(buttons);
    panels->addLayout(right, 1);
    layout->addLayout(panels, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("accentButton"));
    bottom->addWidget(cancel);
    bottom->addWidget(apply);
    layout->addLayout(bottom);

    connect(add_button, &QPushButton::clicked, this, &ColumnConfigDialog::add_current);
    connect(remove_button, &QPushButton::clicked, this, &ColumnConfigDialog::remove_current);
    connect(up_button, &QPushButton::clicked, this, &ColumnConfigDialog::move_current_up);
    connect(down_button, &QPushButton::clicked, this, &ColumnConfigDialog::move_current_down);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    // A drag within the list moves a row; the marks follow once the move has landed.
    connect(selected_->model(), &QAbstractItemModel::rowsMoved, this, [this] { refresh_marks(); });

    // The caller's order is kept and keys without a definition are dropped: with a, b and c
    // defined, the current keys b, x, a give the selected rows b, a and leave c available.
    for (const auto& key : current_keys) {
        if (all_defs_.contains(key)) selected_->addItem(make_item(QString::fromStdString(key)));
    }
    for (const auto& [key, definition] : all_defs_.items()) {
        if (std::find(current_keys.begin(), current_keys.end(), key) == current_keys.end()) {
            available_->addItem(make_item(QString::fromStdString(key)));
        }
    }
    // Filling the list inserts rows and moves none, so the rowsMoved connection stays silent and
    // the first marks need this call.
    refresh_marks();
}

// Falls back to the key itself when the definition is no object or its "header" is missing or no
// string, so a row has a text to show even then.
QString ColumnConfigDialog::header_of(const QString& key) const {
    auto found = all_defs_.find(key.toStdString());
    if (found != all_defs_.end() && found->is_object()) {
        auto header = found->find("header");
        if (header != found->end() && header->is_string()) return QString::fromStdString(header->get<std::string>());
    }
    return key;
}

// The item is created outside any list; the addItem() that follows makes the list its owner.
QListWidgetItem* ColumnConfigDialog::make_item(const QString& key) const {
    auto* item = new QListWidgetItem(header_of(key));
    item->setData(COLUMN_KEY_ROLE, key);
    return item;
}

std::vector<std::string> ColumnConfigDialog::selected_keys() const {
    std::vector<std::string> keys;
    for (int row = 0; row < selected_->count(); ++row) {
        keys.push_back(selected_->item(row)->data(COLUMN_KEY_ROLE).toString().toStdString());
    }
    return keys;
}

// takeItem() unhooks the item without deleting it, so the same object, key included, moves to the
// end of the selected list. Without a current item nothing happens.
void ColumnConfigDialog::add_current() {
    auto* item = available_->currentItem();
    if (!item) return;
    available_->takeItem(available_->row(item));
    selected_->addItem(item);
    refresh_marks();
}

// The item goes to the end of the available list, not back to its place among the definitions.
void ColumnConfigDialog::remove_current() {
    auto* item = selected_->currentItem();
    if (!item) return;
    // The row widget belongs to the item's place in this list, so it has to go while the item is
    // still there.
    selected_->removeItemWidget(item);
    selected_->takeItem(selected_->row(item));
    item->setText(header_of(item->data(COLUMN_KEY_ROLE).toString()));
    // refresh_marks() made the item's own text transparent; here no widget draws over it, so it
    // needs a visible colour again.
    item->setForeground(QColor(theme::TEXT));
    available_->addItem(item);
    refresh_marks();
}

void ColumnConfigDialog::move_current_up() {
    const int row = selected_->currentRow();
    // Covers the top row and also -1, which currentRow() gives when nothing is current.
    if (row <= 0) return;
    selected_->removeItemWidget(selected_->item(row));
    auto* item = selected_->takeItem(row);
    selected_->insertItem(row - 1, item);
    // Taking the item out shifts the current row; setting it again lets repeated clicks move the
    // same column on.
    selected_->setCurrentRow(row - 1);
    refresh_marks();
}

void ColumnConfigDialog::move_current_down() {
    const int row = selected_->currentRow();
    if (row < 0 || row >= selected_->count() - 1) return;
    selected_->removeItemWidget(selected_->item(row));
    auto* item = selected_->takeItem(row);
    // The index counts in the list already shortened by takeItem(): of three rows, taking row 1
    // leaves two, and inserting at 2 appends.
    selected_->insertItem(row + 1, item);
    selected_->setCurrentRow(row + 1);
    refresh_marks();
}

// Rebuilds all rows, not just the moved one, since one move can change the marks of its
// neighbours: when row 5 goes up to 4 it gains the badge, and the column pushed down to 5 loses
// it.
void ColumnConfigDialog::refresh_marks() {
    for (int row = 0; row < selected_->count(); ++row) {
        auto* item = selected_->item(row);
        const bool marked = row < CONDENSED_COLUMN_COUNT;
        // The row widget draws the text; the item's own text stays for sizing and accessibility.
        auto* widget = new QWidget;
        widget->setObjectName(QStringLiteral("columnRow"));
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(6);
        auto* label = new QLabel(header_of(item->data(COLUMN_KEY_ROLE).toString()), widget);
        label->setObjectName(QStringLiteral("columnName"));
        label->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(marked ? theme::ACCENT : theme::TEXT));
        layout->addWidget(label, 1);
        if (marked) {
            auto* badge = new QLabel(QStringLiteral("E"), widget);
            badge->setObjectName(QStringLiteral("condensedBadge"));
            badge->setFixedHeight(14);
            badge->setStyleSheet(QStringLiteral("color: white; font-size: 9px; font-weight: 600; background: %1; "
                                                "padding: 1px 4px; border-radius: 3px;")
                                     .arg(theme::ACCENT));
            layout->addWidget(badge);
        }
        // The label's background is transparent, so a visible item text would show through beneath
        // it.
        item->setForeground(Qt::transparent);
        // The list takes over the widget, which was created without a parent, and drops the one
        // set for this item before.
        selected_->setItemWidget(item, widget);
    }
}

}  // namespace quillane
