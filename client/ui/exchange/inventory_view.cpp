/*
 * Turns the stored inventory into table rows and shows them under a search field. Typing restarts
 * a single-shot timer, whose timeout calls refill(); that takes shared snapshots from the store,
 * has compute_inventory_rows() build plain rows through populate_in_background, and makes the tree
 * items from them in a second callback. Every tree item carries its item id and its entry under
 * two roles of column 0, and the double-click and the row menu work from that id alone. An id of 0
 * means no item: it opens no book and gets no menu.
 */
#include "ui/exchange/inventory_view.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cctype>
#include <memory>
#include <utility>

#include "core/inventory_utils.h"
#include "exchange/exchange_store.h"
#include "exchange/order_utils.h"
#include "gui_base/theme.h"
#include "ui/exchange/exchange_host.h"
#include "ui/widgets/background_populate.h"

namespace quillane {

namespace {

namespace p = exchange_overlay_palette;

// Widths of columns 1 to 4, so the first number belongs to Type; Name has none because it
// stretches. The constructor reads both arrays at [column - 1], so each needs four entries.
constexpr int INVENTORY_OVERLAY_WIDTHS[] = {70, 40, 70, 70};
constexpr int INVENTORY_PAGE_WIDTHS[] = {90, 60, 90, 90};

// Lowers byte by byte, so a letter of several UTF-8 bytes is not folded as one. The cast to
// unsigned char is needed because std::tolower is undefined for negative values other than EOF.
std::string lower_text(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Runs as the work step of refill(), so it reads only its arguments and touches no widget.
std::vector<InventoryRow> compute_inventory_rows(const Json& inventory, const ItemLookup& lookup,
                                                 const std::string& search) {
    std::vector<InventoryRow> rows;
    if (!inventory.is_array()) return rows;
    for (const Json& entry : inventory) {
        if (!entry.is_object()) continue;
        const InventoryItem read(entry);
        const std::int64_t item_id = read.item_id();
        const Json& slim = lookup_item(lookup, item_id);
        const SlimItem item(slim);
        // An item the lookup does not know is still listed, under its id: 1234 shows as "#1234",
        // and a search for "#12" finds it.
        const std::string name = item.known() ? item.name() : "#" + std::to_string(item_id);
        if (!search.empty() && lower_text(name).find(search) == std::string::npos) continue;
        std::string tt;
        // An entry without a value keeps an empty cell, which sets it apart from one worth zero.
        if (const std::optional<double> value = read.value()) tt = format_ped(*value);
        std::string demand;
        const std::int64_t buyers = item.known() ? item.buy_count() : 0;
        if (buyers > 0) {
            // With three buyers and a numeric best price the cell holds the markup followed by "
            // (3)"; without such a price it is just "3". No buyers, or an unknown item, leaves it
            // empty.
            if (json_number(item.best_buy())) {
                demand = format_markup(item.best_buy(), is_absolute_markup(slim)) + " (" + std::to_string(buyers) + ")";
            } else {
                demand = std::to_string(buyers);
            }
        }
        InventoryRow row;
        // The order must match the header labels set in the constructor, and refill() relies on
        // the demand being cell 4.
        row.cells = {name, item.known() ? item.type() : std::string(), std::to_string(read.quantity()), tt, demand};
        row.item_id = item_id;
        row.entry = entry;
        rows.push_back(std::move(row));
    }
    return rows;
}

ExchangeInventoryView::ExchangeInventoryView(ExchangeStore& store, ExchangeHost& host, ExchangeLook look,
                                             QWidget* parent)
    : ExchangeSignedInView(look, "Log in to view your inventory", parent), store_(store), host_(host) {
    const bool overlay = look == ExchangeLook::Overlay;
    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Search inventory...");
    search_->setClearButtonEnabled(true);
    if (overlay) search_->setStyleSheet(EXCHANGE_INPUT_STYLE);
    layout()->addWidget(search_);

    tree_ = new QTreeWidget(this);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setUniformRowHeights(true);
    // Rows stay in the order compute_inventory_rows() gives them.
    tree_->setSortingEnabled(false);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setHeaderLabels({"Name", "Type", "Qty", "TT Value", "Demand"});
    QHeaderView* header = tree_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 4; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, (overlay ? INVENTORY_OVERLAY_WIDTHS : INVENTORY_PAGE_WIDTHS)[column - 1]);
    }
    if (overlay) {
        tree_->setStyleSheet(make_exchange_tree_style());
    } else {
        tree_->setStyleSheet(EXCHANGE_PAGE_TREE_STYLE);
        tree_->setAlternatingRowColors(true);
    }
    layout()->addWidget(tree_, 1);
    set_content(tree_);

    loading_ = new QLabel(QStringLiteral("Loading\u2026"), this);
    loading_->setAlignment(Qt::AlignCenter);
    loading_->setStyleSheet(overlay ? QString("color: %1; font-size: 11px; background: transparent;").arg(p::TEXT_DIM)
                                    : QString("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    loading_->hide();
    layout()->addWidget(loading_, 1);
    add_notice();

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(SEARCH_DEBOUNCE_MS);
    // Starting a running timer begins its interval anew, so a quickly typed word ends in one
    // refill, not one per letter.
    connect(search_, &QLineEdit::textChanged, timer_, [this] { timer_->start(); });
    connect(timer_, &QTimer::timeout, this, &ExchangeInventoryView::refill);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) {
        if (row != nullptr) open_book(row->data(0, ITEM_ROLE).toLongLong());
    });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = build_context_menu(tree_->itemAt(at));
        if (menu == nullptr) return;
        menu->exec(tree_->viewport()->mapToGlobal(at));
        // The menu is a child of the view, so without this each right click would leave one behind
        // until the view is destroyed.
        menu->deleteLater();
    });
}

void ExchangeInventoryView::refill() {
    const std::shared_ptr<const Json> inventory = store_.inventory();
    // The lookup points into the index, which the capture keeps alive.
    const std::shared_ptr<const ExchangeItemIndex> index = store_.item_index();
    // The field is read here, before the work is handed over, because widgets belong to the GUI
    // thread. Trimming and lowering give compute_inventory_rows() the form it expects.
    const std::string search = lower_text(search_->text().trimmed().toStdString());
    populate_in_background(
        this, FILL_COUNTER,
        [inventory, index, search] { return compute_inventory_rows(*inventory, index->lookup, search); },
        [this](std::vector<InventoryRow> rows) {
            // Painting is held back until the new rows are in, so the emptied table is not drawn
            // in between.
            tree_->setUpdatesEnabled(false);
            tree_->clear();
            QList<QTreeWidgetItem*> items;
            for (InventoryRow& row : rows) {
                auto* item = new QTreeWidgetItem();
                for (int column = 0; column < static_cast<int>(row.cells.size()); ++column)
                    item->setText(column, qtext(row.cells[static_cast<std::size_t>(column)]));
                if (!row.cells[4].empty()) item->setForeground(4, QColor(DEMAND_COLOR));
                item->setData(0, ITEM_ROLE, QVariant::fromValue(static_cast<qint64>(row.item_id)));
                item->setData(0, ENTRY_ROLE, QVariant::fromValue(std::move(row.entry)));
                items.append(item);
            }
            tree_->addTopLevelItems(items);
            widen_fixed_columns(tree_);
            tree_->setUpdatesEnabled(true);
        },
        loading_, tree_);
}

void ExchangeInventoryView::open_book(std::int64_t item_id) {
    if (item_id == 0) return;
    host_.set_tab(0);
    host_.show_order_book(item_id);
}

QMenu* ExchangeInventoryView::build_context_menu(QTreeWidgetItem* row) {
    if (row == nullptr) return nullptr;
    // The actions below capture this id and not the row, since a refill clears the tree and
    // deletes its rows, perhaps while the menu is open.
    const std::int64_t item_id = row->data(0, ITEM_ROLE).toLongLong();
    if (item_id == 0) return nullptr;
    auto* menu = new QMenu(this);
    if (look() == ExchangeLook::Overlay) menu->setStyleSheet(EXCHANGE_MENU_STYLE);
    // The dialog takes neither quantity nor value from the entry; it opens only for a signed-in
    // user and an item the store knows.
    connect(menu->addAction("Sell"), &QAction::triggered, this,
            [this, item_id] { host_.open_order_dialog("SELL", Json(), item_id); });
    connect(menu->addAction("View Order Book"), &QAction::triggered, this, [this, item_id] { open_book(item_id); });
    return menu;
}

}  // namespace quillane
