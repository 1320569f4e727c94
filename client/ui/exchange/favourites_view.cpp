/*
 * Shows the favourites store as a tree: bold folders with their items first, then the items in no
 * folder, or a hint when there is nothing. refill rebuilds it all from both stores and tags folder
 * and item rows with a kind and an id, which double clicks and the context menu read back. Edits
 * go to the favourites store and are not written into the tree here, so the host has to call
 * refill when that store changes. Opening an item's order book also goes through the host.
 */
#include "ui/exchange/favourites_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "gui_base/theme.h"
#include "ui/exchange/exchange_host.h"

namespace quillane {

namespace {

namespace p = exchange_overlay_palette;

// An empty optional means the dialog was cancelled, which keeps that case apart from an accepted
// empty text.
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label, const QString& text) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

}  // namespace

const QString ExchangeFavouritesView::SEPARATOR_TEXT = QStringLiteral("\u2500\u2500 Unfiled \u2500\u2500");
const QString ExchangeFavouritesView::FOLDER_PREFIX = QStringLiteral("\U0001F4C1 ");

ExchangeFavouritesView::ExchangeFavouritesView(ExchangeStore& store, FavouritesStore& favourites, ExchangeHost& host,
                                               ExchangeLook look, Prompter prompter, QWidget* parent)
    : QWidget(parent),
      store_(store),
      favourites_(favourites),
      host_(host),
      look_(look),
      prompter_(prompter ? std::move(prompter) : Prompter(ask_text)) {
    const bool overlay = look_ == ExchangeLook::Overlay;
    auto* layout = new QVBoxLayout(this);
    if (overlay) {
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(4);
    } else {
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(8);
    }
    auto* toolbar = new QHBoxLayout();
    toolbar->setSpacing(overlay ? 4 : 8);
    if (overlay) {
        add_folder_ = new QPushButton("+ Folder", this);
        add_folder_->setCursor(Qt::PointingHandCursor);
        add_folder_->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: 1px solid "
                                           "rgba(80, 80, 120, 100); border-radius: 3px; padding: 2px 8px; "
                                           "font-size: 12px; } QPushButton:hover { background: %2; }")
                                       .arg(p::ACCENT, p::TAB_HOVER_BG));
    } else {
        add_folder_ = make_exchange_action_btn("+ Folder");
        add_folder_->setParent(this);
    }
    toolbar->addWidget(add_folder_);
    toolbar->addStretch(1);
    layout->addLayout(toolbar);

    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setStyleSheet(overlay ? make_exchange_tree_style() : EXCHANGE_PAGE_TREE_STYLE);
    layout->addWidget(tree_, 1);

    empty_ = new QLabel("No favourites yet.\nStar items in the order book to add them.", this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setStyleSheet(overlay ? QString("color: %1; font-size: 12px; background: transparent;").arg(p::TEXT_DIM)
                                  : QString("color: %1; font-size: 13px;").arg(theme::TEXT_MUTED));
    empty_->hide();
    layout->addWidget(empty_, 1);

    connect(add_folder_, &QPushButton::clicked, this, &ExchangeFavouritesView::add_folder);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, &ExchangeFavouritesView::on_double_clicked);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Null over blank space and over the separator, where no menu opens. exec returns once the
        // menu is closed, so deleteLater comes after it; as a child of the view the menu would
        // otherwise stay, one more for each right click.
        QMenu* menu = build_context_menu(tree_->itemAt(at));
        if (menu == nullptr) return;
        menu->exec(tree_->viewport()->mapToGlobal(at));
        menu->deleteLater();
    });
}

// An id the exchange store does not know still gets a row: 42 shows as "Item #42" until a refill
// finds the item.
QString ExchangeFavouritesView::item_name(std::int64_t item_id) const {
    const std::optional<Json> item = store_.item(item_id);
    if (item) return qtext(SlimItem(*item).name());
    return QString("Item #%1").arg(item_id);
}

void ExchangeFavouritesView::refill() {
    // Clearing deletes the old rows, so no row pointer may be kept across a refill.
    tree_->clear();
    const bool overlay = look_ == ExchangeLook::Overlay;
    const QColor text(overlay ? p::TEXT_COLOR : theme::TEXT);
    auto item_row = [&](std::int64_t item_id) {
        auto* row = new QTreeWidgetItem();
        row->setText(0, item_name(item_id));
        row->setData(0, KIND_ROLE, "item");
        // Item rows keep a number under ID_ROLE and folder rows a string, so KIND_ROLE has to be
        // read first.
        row->setData(0, ID_ROLE, QVariant::fromValue(static_cast<qint64>(item_id)));
        if (overlay) row->setForeground(0, text);
        return row;
    };
    const std::vector<FavouriteFolder> folders = favourites_.get_folders();
    QList<QTreeWidgetItem*> top;
    for (const FavouriteFolder& folder : folders) {
        auto* row = new QTreeWidgetItem();
        // Folder names come from the record: the tree shows them as plain text.
        row->setText(0, FOLDER_PREFIX + qtext(folder.name));
        row->setData(0, KIND_ROLE, "folder");
        row->setData(0, ID_ROLE, qtext(folder.id));
        QFont bold = row->font(0);
        bold.setBold(true);
        row->setFont(0, bold);
        if (overlay) row->setForeground(0, text);
        for (std::int64_t item_id : folder.items) row->addChild(item_row(item_id));
        top.append(row);
    }
    const std::vector<std::int64_t> unfiled = favourites_.get_root_item_ids();
    // The separator stands only between two groups: with folders alone or loose items alone it is
    // left out. It has no KIND_ROLE, so its kind reads as an empty text and it gets neither a menu
    // nor an order book.
    if (!unfiled.empty() && !folders.empty()) {
        auto* separator = new QTreeWidgetItem();
        separator->setText(0, SEPARATOR_TEXT);
        separator->setFlags(Qt::NoItemFlags);
        separator->setForeground(0, QColor(overlay ? p::TEXT_DIM : theme::TEXT_MUTED));
        top.append(separator);
    }
    for (std::int64_t item_id : unfiled) top.append(item_row(item_id));
    tree_->addTopLevelItems(top);
    // setExpanded has no effect on a row outside a tree, so this pass waits until the rows are
    // added.
    for (QTreeWidgetItem* row : top)
        if (row->data(0, KIND_ROLE).toString() == "folder") row->setExpanded(true);
    // A folder without items still counts, so the tree stays visible and the folder's menu can be
    // reached.
    const bool any = !folders.empty() || !unfiled.empty();
    tree_->setVisible(any);
    empty_->setVisible(!any);
}

void ExchangeFavouritesView::open_item(std::int64_t item_id) {
    // Browse, tab 0 of the host, is brought to the front first; show_order_book alone does not
    // switch tabs in ExchangePage.
    host_.set_tab(0);
    host_.show_order_book(item_id);
}

void ExchangeFavouritesView::on_double_clicked(QTreeWidgetItem* row) {
    if (row == nullptr || row->data(0, KIND_ROLE).toString() != "item") return;
    open_item(row->data(0, ID_ROLE).toLongLong());
}

void ExchangeFavouritesView::add_folder() {
    const std::optional<QString> name = prompter_(this, "New Folder", "Folder name:", QString());
    // Cancelled, empty or all-space input creates nothing; " Ores " becomes "Ores".
    if (!name || name->trimmed().isEmpty()) return;
    favourites_.create_folder(name->trimmed().toStdString());
}

// Builds the menu for a row without showing it; the caller runs and deletes it. The actions
// capture ids by value instead of the row, since a refill set off by a change in the store deletes
// the row.
QMenu* ExchangeFavouritesView::build_context_menu(QTreeWidgetItem* row) {
    if (row == nullptr) return nullptr;
    const QString kind = row->data(0, KIND_ROLE).toString();
    if (kind != "item" && kind != "folder") return nullptr;
    auto* menu = new QMenu(this);
    if (look_ == ExchangeLook::Overlay) menu->setStyleSheet(EXCHANGE_MENU_STYLE);
    if (kind == "item") {
        const std::int64_t item_id = row->data(0, ID_ROLE).toLongLong();
        connect(menu->addAction("View Order Book"), &QAction::triggered, this, [this, item_id] { open_item(item_id); });
        connect(menu->addAction("Remove from Favourites"), &QAction::triggered, this,
                [this, item_id] { favourites_.remove_favourite(item_id); });
        const std::vector<FavouriteFolder> folders = favourites_.get_folders();
        if (!folders.empty()) {
            QMenu* move = menu->addMenu("Move to Folder");
            if (look_ == ExchangeLook::Overlay) move->setStyleSheet(EXCHANGE_MENU_STYLE);
            for (const FavouriteFolder& folder : folders) {
                // The folder's id is copied into the lambda because the folders list is gone once
                // this method returns, before an action can run.
                connect(move->addAction(menu_text(qtext(folder.name))), &QAction::triggered, this,
                        [this, item_id, id = folder.id] { favourites_.move_to_folder(item_id, id); });
            }
        }
        return menu;
    }
    const std::string folder_id = row->data(0, ID_ROLE).toString().toStdString();
    QString current = row->text(0);
    // The row text carries the display prefix, 3 UTF-16 units long (two for the symbol, one for
    // the space). Cutting it off offers the bare name for editing; left in, it would be saved with
    // the name and refill would put a second one in front.
    if (current.startsWith(FOLDER_PREFIX)) current = current.mid(FOLDER_PREFIX.size());
    connect(menu->addAction("Rename"), &QAction::triggered, this, [this, folder_id, current] {
        const std::optional<QString> name = prompter_(this, "Rename Folder", "Folder name:", current);
        if (!name || name->trimmed().isEmpty()) return;
        favourites_.rename_folder(folder_id, name->trimmed().toStdString());
    });
    connect(menu->addAction("Delete"), &QAction::triggered, this,
            [this, folder_id] { favourites_.delete_folder(folder_id, true); });
    return menu;
}

}  // namespace quillane
