/*
 * Shows the user's own orders in a table, with side filter buttons, a summary line and a button
 * that bumps all orders. refill() hands the store's list to compute_my_order_rows() through
 * populate_in_background, and a second callback swaps the finished rows into the tree. The overlay
 * leaves sorting to the tree and gives its items numeric sort values, while the page receives rows
 * already in order and keeps the tree's sorting off. Every tree item holds its order under
 * ORDER_ROLE, from which the double-click and the menu choose between editing and the order book.
 * The bumping_ flag spans a bump request and keeps the button disabled until the reply.
 */
#include "ui/exchange/my_orders_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/json_field.h"
#include "exchange/exchange_store.h"
#include "exchange/order_utils.h"
#include "gui_base/theme.h"
#include "ui/exchange/exchange_host.h"
#include "ui/exchange/order_book_rows.h"
#include "ui/widgets/background_populate.h"

namespace quillane {

namespace {

namespace p = exchange_overlay_palette;

// Widths of columns 1 to 6, from Side to Updated; Item stretches and has none. The constructor
// reads both arrays at [column - 1].
constexpr int MY_ORDER_OVERLAY_WIDTHS[] = {40, 55, 85, 70, 60, 55};
constexpr int MY_ORDER_PAGE_WIDTHS[] = {50, 60, 100, 80, 80, 80};
// The filter values are compared with an order's "type", so their case matters. Both arrays are
// read with the same index, which is also the button's place in filters_.
constexpr const char* FILTERS[] = {"all", "BUY", "SELL"};
constexpr const char* FILTER_NAMES[] = {"All", "Buy", "Sell"};

// The rank is the state's place in the list: "active" gives 0, "stale" 1, "closed" 4. An unknown
// or empty state gives 5 and so sorts after the closed orders.
int state_rank(const std::string& state) {
    static const char* const ORDER[] = {"active", "stale", "expired", "terminated", "closed"};
    for (int rank = 0; rank < 5; ++rank)
        if (state == ORDER[rank]) return rank;
    return 5;
}

// A value that is not a string reads as empty, so callers can compare the result without checking
// its type first.
std::string text_of(const Json& order, const char* key) {
    const Json& value = json_member(order, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Decides for both the double-click and the row menu, which keeps the two in step.
bool editable(const Json& order) {
    const std::string state = text_of(order, "_state");
    return state == "active" || state == "stale";
}

}  // namespace

MyOrderRows compute_my_order_rows(const Json& orders, const std::string& filter, bool by_state) {
    MyOrderRows out;
    if (!orders.is_array()) {
        // No list counts as a finished, empty result, so refill() clears the table and shows the
        // zeros instead of keeping the old rows.
        out.prepared = true;
        out.summary = "0 sell \u00b7 0 buy orders";
        return out;
    }
    int sells = 0;
    int buys = 0;
    // Pointers spare copying whole orders while sorting. They stay valid because the list is const
    // and refill()'s work lambda holds a share of it.
    std::vector<const Json*> kept;
    for (const Json& order : orders) {
        if (!order.is_object()) continue;
        const std::string type = text_of(order, "type");
        // Counting comes before the filter, so the summary covers both sides whichever is shown:
        // with three open sell orders and one buy order, "BUY" lists one row under "3 sell · 1 buy
        // orders". Closed orders are left out of the counts but still get a row; expired and
        // terminated ones are counted.
        if (text_of(order, "_state") != "closed") {
            if (type == "SELL") ++sells;
            if (type == "BUY") ++buys;
        }
        if (filter == "all" || type == filter) kept.push_back(&order);
    }
    out.summary = std::to_string(sells) + " sell \u00b7 " + std::to_string(buys) + " buy orders";
    if (by_state) {
        // State decides first, then category, and a missing category counts as 99. An active order
        // of category 7 thus precedes an active one without a category, and both precede a stale
        // one of category 1. The stable sort keeps the list's order among equals.
        std::stable_sort(kept.begin(), kept.end(), [](const Json* a, const Json* b) {
            const int rank_a = state_rank(text_of(*a, "_state"));
            const int rank_b = state_rank(text_of(*b, "_state"));
            if (rank_a != rank_b) return rank_a < rank_b;
            const Json& cat_a = json_member(*a, "_category_order");
            const Json& cat_b = json_member(*b, "_category_order");
            return (cat_a.is_number() ? cat_a.get<double>() : 99) < (cat_b.is_number() ? cat_b.get<double>() : 99);
        });
    }
    for (const Json* order : kept) {
        const ExchangeOrder read(*order);
        MyOrderRow row;
        const Json& absolute = json_member(*order, "_is_absolute");
        const std::string state = text_of(*order, "_state");
        const Json& bumped = read.bumped_at();
        // A bump time takes precedence over the update time. The same value feeds the age shown
        // and the sort value below, so the two agree.
        const Json& when = bumped.is_null() ? read.updated() : bumped;
        // The order must match the header labels; refill() also colours cell 5 and sets sort
        // values for cells 2, 3, 5 and 6 by these positions. An order without an absolute flag is
        // formatted as absolute.
        row.cells = {text_of(*order, "_item_name"),
                     read.type(),
                     std::to_string(read.quantity()),
                     format_markup(read.markup(), absolute.is_boolean() ? absolute.get<bool>() : true),
                     read.planet().value_or("Any"),
                     capitalised(state),
                     format_age(when)};
        row.status_colour = status_colour(state);
        row.quantity = static_cast<double>(read.quantity());
        if (read.markup().is_number()) row.markup = read.markup().get<double>();
        row.state_rank = state_rank(state);
        // A time that is not a string or cannot be read counts as 0 in the sort.
        if (when.is_string()) row.updated = exchange_time_seconds(when.get<std::string>()).value_or(0);
        row.order = *order;
        out.rows.push_back(std::move(row));
    }
    // A default MyOrderRows has this false, which is how refill() tells a finished result from a
    // failed one.
    out.prepared = true;
    return out;
}

ExchangeMyOrdersView::ExchangeMyOrdersView(ExchangeStore& store, ExchangeHost& host, ExchangeLook look, QWidget* parent)
    : ExchangeSignedInView(look, "Log in to view your orders", parent), store_(store), host_(host) {
    const bool overlay = look == ExchangeLook::Overlay;
    auto* filter_row = new QHBoxLayout();
    filter_row->setSpacing(overlay ? 4 : 8);
    for (int index = 0; index < 3; ++index) {
        QPushButton* button = overlay ? make_exchange_btn(FILTER_NAMES[index], false, true)
                                      : make_exchange_action_btn(FILTER_NAMES[index]);
        // filter_row belongs to no widget until addLayout() below, so the button gets its parent,
        // and with it its owner, here.
        button->setParent(this);
        mark_exchange_filter_btn(button, look);
        // The first button stands for "all", the initial value of filter_.
        button->setChecked(index == 0);
        connect(button, &QPushButton::clicked, this, [this, index] { set_order_filter(FILTERS[index]); });
        filter_row->addWidget(button);
        filters_[static_cast<std::size_t>(index)] = button;
    }
    filter_row->addStretch(1);
    bump_ = overlay ? make_exchange_btn("Bump All", false, true) : make_exchange_action_btn("Bump All");
    bump_->setParent(this);
    filter_row->addWidget(bump_);
    layout()->addLayout(filter_row);

    summary_ = new QLabel(this);
    summary_->setStyleSheet(overlay ? QString("color: %1; font-size: 10px; background: transparent;").arg(p::TEXT_DIM)
                                    : QString("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    layout()->addWidget(summary_);

    tree_ = new QTreeWidget(this);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setUniformRowHeights(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setHeaderLabels({"Item", "Side", "Qty", "Markup", "Planet", "Status", "Updated"});
    QHeaderView* header = tree_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 6; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, (overlay ? MY_ORDER_OVERLAY_WIDTHS : MY_ORDER_PAGE_WIDTHS)[column - 1]);
    }
    if (overlay) {
        tree_->setStyleSheet(make_exchange_tree_style());
        tree_->setSortingEnabled(true);
        // The overlay starts with the latest orders on top; a click on a header changes that.
        tree_->sortByColumn(6, Qt::DescendingOrder);
    } else {
        tree_->setStyleSheet(EXCHANGE_PAGE_TREE_STYLE);
        tree_->setAlternatingRowColors(true);
        // Sorting by the tree would undo the state and category order the rows arrive in.
        tree_->setSortingEnabled(false);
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

    connect(bump_, &QPushButton::clicked, this, &ExchangeMyOrdersView::bump_all);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, &ExchangeMyOrdersView::on_double_clicked);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = build_context_menu(tree_->itemAt(at));
        if (menu == nullptr) return;
        menu->exec(tree_->viewport()->mapToGlobal(at));
        menu->deleteLater();
    });
}

void ExchangeMyOrdersView::set_order_filter(const std::string& filter) {
    filter_ = filter;
    // Every button is set from the filter, because a click may have toggled one by itself:
    // clicking the active filter again must leave it checked. setChecked() does not emit clicked,
    // so this does not call back into the method.
    for (int index = 0; index < 3; ++index)
        filters_[static_cast<std::size_t>(index)]->setChecked(filter == FILTERS[index]);
    refill();
}

// A caller cannot enable the button while a bump is under way.
void ExchangeMyOrdersView::set_bump_enabled(bool enabled) { bump_->setEnabled(enabled && !bumping_); }

void ExchangeMyOrdersView::refill() {
    const std::shared_ptr<const Json> orders = store_.my_orders();
    const bool overlay = look() == ExchangeLook::Overlay;
    // The filter is copied into the work, so a later change of filter_ does not reach rows already
    // being made.
    populate_in_background(
        this, FILL_COUNTER,
        [orders, filter = filter_, overlay] { return compute_my_order_rows(*orders, filter, !overlay); },
        [this, overlay](MyOrderRows result) {
            // A failed preparation keeps the rows and the summary shown.
            if (!result.prepared) return;
            summary_->setText(qtext(result.summary));
            // With sorting off the rows go in as they come; turning it on again below sorts them
            // once, by the column and direction the header still holds.
            if (overlay) tree_->setSortingEnabled(false);
            tree_->clear();
            QList<QTreeWidgetItem*> items;
            for (MyOrderRow& row : result.rows) {
                QTreeWidgetItem* item = overlay ? new ExchangeSortableItem() : new QTreeWidgetItem();
                for (int column = 0; column < static_cast<int>(row.cells.size()); ++column)
                    item->setText(column, qtext(row.cells[static_cast<std::size_t>(column)]));
                item->setForeground(5, QColor(qtext(row.status_colour)));
                if (overlay) {
                    // The cast holds because the same captured overlay flag chose the item's class
                    // above.
                    auto* sortable = static_cast<ExchangeSortableItem*>(item);
                    sortable->set_sort_value(2, row.quantity);
                    if (row.markup) sortable->set_sort_value(3, *row.markup);
                    sortable->set_sort_value(5, row.state_rank);
                    sortable->set_sort_value(6, row.updated);
                }
                // The order is moved out of the row, so this must stay its last use.
                item->setData(0, ORDER_ROLE, QVariant::fromValue(std::move(row.order)));
                items.append(item);
            }
            tree_->addTopLevelItems(items);
            widen_fixed_columns(tree_);
            if (overlay) tree_->setSortingEnabled(true);
        },
        loading_, tree_);
}

void ExchangeMyOrdersView::bump_all() {
    if (bumping_) return;
    bumping_ = true;
    bump_->setEnabled(false);
    bump_->setText("Bumping...");
    // The reply may come after the view is destroyed; the guard is then null and the callback
    // leaves without touching a member.
    QPointer<ExchangeMyOrdersView> guard(this);
    store_.bump_all_orders([guard](bool, const Json&) {
        if (!guard) return;
        // The flag must fall before set_bump_enabled(), which would otherwise keep the button
        // disabled. Success and failure are treated alike, and the sign-in is asked for now
        // because it may have changed since the click.
        guard->bumping_ = false;
        guard->bump_->setText("Bump All");
        guard->set_bump_enabled(guard->host_.signed_in());
    });
}

void ExchangeMyOrdersView::edit(const Json& order) {
    const std::string type = text_of(order, "type");
    // An order without a type opens as a sell order.
    host_.open_order_dialog(type.empty() ? "SELL" : type, order, ExchangeOrder(order).item_id());
}

void ExchangeMyOrdersView::view_book(const Json& order) {
    const std::int64_t item_id = ExchangeOrder(order).item_id();
    if (item_id == 0) return;
    host_.set_tab(0);
    host_.show_order_book(item_id);
}

void ExchangeMyOrdersView::on_double_clicked(QTreeWidgetItem* row) {
    if (row == nullptr) return;
    const QVariant stored = row->data(0, ORDER_ROLE);
    if (!stored.isValid()) return;
    // This is a copy, so it stays usable if a refill deletes the row while the order is being
    // handled.
    const Json order = stored.value<Json>();
    if (editable(order)) {
        edit(order);
    } else {
        view_book(order);
    }
}

// An active or stale order gets "Edit", "View Order Book" and "Close"; any other gets only the
// book. The actions capture the order or its id by value, so they do not depend on the row still
// existing when one is chosen.
QMenu* ExchangeMyOrdersView::build_context_menu(QTreeWidgetItem* row) {
    if (row == nullptr) return nullptr;
    const QVariant stored = row->data(0, ORDER_ROLE);
    if (!stored.isValid()) return nullptr;
    const Json order = stored.value<Json>();
    auto* menu = new QMenu(this);
    if (look() == ExchangeLook::Overlay) menu->setStyleSheet(EXCHANGE_MENU_STYLE);
    if (editable(order)) connect(menu->addAction("Edit"), &QAction::triggered, this, [this, order] { edit(order); });
    connect(menu->addAction("View Order Book"), &QAction::triggered, this, [this, order] { view_book(order); });
    if (editable(order)) {
        const std::int64_t id = ExchangeOrder(order).id().value_or(0);
        connect(menu->addAction("Close"), &QAction::triggered, this, [this, id] { store_.close_order(id); });
    }
    return menu;
}

}  // namespace quillane
