/*
 * Shows one item's order book and keeps it in step with the stores. show_item sets the current
 * item and asks the store to load; the store's signals then lead to the populate methods, which
 * read the results back from it. Orders are turned into rows on a worker and put into the two
 * tables afterwards, while the metrics are filled directly. The current item is the shared state
 * that signals, late results and clicks are checked against, so it has to be set before anything
 * is loaded. Actions that leave the view, such as dialogs, trades and profiles, go through the
 * host.
 */
#include "ui/exchange/order_book_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

#include "core/inventory_utils.h"
#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "gui_base/entity_ref.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/exchange/exchange_host.h"
#include "ui/widgets/background_populate.h"

namespace quillane {

namespace {

namespace p = exchange_overlay_palette;

constexpr const char* STAR_COLOR = "#fbbf24";
constexpr const char* BEST_BUY_COLOR = "#16a34a";
// Name of a dynamic property on each table: apply_table stores the user column's index there and
// on_row_clicked reads it, because that index shifts with the item's kind.
constexpr const char* USER_COLUMN = "quillane_user_column";
const QString NO_VALUE = QStringLiteral("\u2014");

struct MetricSpec {
    const char* title;
    int colour;  // 0 normal text, 1 the best buy's green, 2 the accent
};
// The order must match the figures array in populate_metrics, since title and value are paired by
// index alone.
constexpr MetricSpec METRICS[ExchangeOrderBookView::METRIC_COUNT] = {
    {"Median", 0}, {"10%", 0}, {"Wt. Avg", 0}, {"Best Buy", 1}, {"Best Sell", 2}};

// The overlay's section header: the title and a chevron; a press hides or shows its table.
class SectionHeader : public QWidget {
public:
    SectionHeader(const QString& title, QWidget* parent) : QWidget(parent) {
        setObjectName("orderSectionHeader");
        // A plain QWidget subclass paints a style sheet background only with this attribute; the
        // hover attribute below makes it repaint when the pointer enters or leaves.
        setAttribute(Qt::WA_StyledBackground, true);
        setAttribute(Qt::WA_Hover, true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QString("#orderSectionHeader { background: transparent; border-radius: 3px; }"
                              "#orderSectionHeader:hover { background: %1; }")
                          .arg(p::ROW_HOVER));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 2, 4, 2);
        auto* label = new QLabel(title, this);
        label->setStyleSheet(
            QString("color: %1; font-size: 11px; font-weight: bold; background: transparent;").arg(p::ACCENT));
        chevron_ = new QLabel(this);
        chevron_->setStyleSheet("background: transparent;");
        layout->addWidget(label, 1);
        layout->addWidget(chevron_);
        // Matches the table, which starts out visible.
        set_expanded(true);
    }

    // May be empty, in which case a press does nothing. The owner's callback changes the table and
    // then calls set_expanded, as the header does not know its table.
    std::function<void()> on_press;
    void set_expanded(bool expanded) {
        chevron_->setPixmap(
            svg_pixmap(expanded ? exchange_icons::CHEVRON_DOWN : exchange_icons::CHEVRON_RIGHT, p::TEXT_DIM, 12));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && on_press) on_press();
        // Every press is accepted, whatever the button, so it does not travel on to the parent
        // widget.
        event->accept();
    }

private:
    QLabel* chevron_ = nullptr;
};

}  // namespace

// Builds the widgets first and connects them afterwards, because the connects need the button and
// table members that the build methods assign. The look is fixed here for the life of the view.
ExchangeOrderBookView::ExchangeOrderBookView(ExchangeStore& store, FavouritesStore& favourites, ExchangeHost& host,
                                             ExchangeLook look, QWidget* parent)
    : QWidget(parent), store_(store), favourites_(favourites), host_(host), look_(look) {
    const bool overlay = look_ == ExchangeLook::Overlay;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(overlay ? 4 : 0, overlay ? 4 : 0, overlay ? 4 : 0, overlay ? 4 : 0);
    layout->setSpacing(overlay ? 4 : 8);
    layout->addWidget(build_header());
    layout->addWidget(build_metrics());
    // The tables take the spare height half and half, and a collapsed one gives its half away.
    for (auto [title, table, header] : {std::tuple{"Sell Orders", &sell_table_, &sell_header_},
                                        std::tuple{"Buy Orders", &buy_table_, &buy_header_}}) {
        QWidget* label = build_section(title, *table, *header);
        layout->addWidget(label);
        layout->addWidget(*table, 1);
    }

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(overlay ? 4 : 8);
    // The overlay's two buttons share the full width equally, while the page's keep their own size
    // and the stretch pushes them to the left.
    if (overlay) {
        create_sell_ = make_exchange_btn("Create Sell Order", true, true);
        create_buy_ = make_exchange_btn("Create Buy Order", false, true);
        buttons->addWidget(create_sell_, 1);
        buttons->addWidget(create_buy_, 1);
    } else {
        create_sell_ = make_exchange_action_btn("Create Sell Order", true);
        create_buy_ = make_exchange_action_btn("Create Buy Order");
        buttons->addWidget(create_sell_);
        buttons->addWidget(create_buy_);
        buttons->addStretch(1);
    }
    layout->addLayout(buttons);

    loading_ = new QLabel(overlay ? "Loading..." : "Loading order book...", this);
    loading_->setAlignment(Qt::AlignCenter);
    loading_->setStyleSheet(overlay ? QString("color: %1; font-size: 11px;").arg(p::TEXT_DIM)
                                    : QString("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    loading_->hide();
    layout->addWidget(loading_);

    // The item is cleared before the signal goes out, so whoever handles it already finds no
    // current item.
    connect(back_, &QPushButton::clicked, this, [this] {
        clear_item();
        emit back_requested();
    });
    connect(info_, &QPushButton::clicked, this, &ExchangeOrderBookView::open_item_detail);
    connect(star_, &QPushButton::clicked, this, &ExchangeOrderBookView::toggle_favourite);
    connect(create_sell_, &QPushButton::clicked, this,
            [this] { host_.open_order_dialog("SELL", Json(), std::nullopt); });
    connect(create_buy_, &QPushButton::clicked, this, [this] { host_.open_order_dialog("BUY", Json(), std::nullopt); });
    // The flag tells the shared handler which table the row came from, and with it the side of the
    // trade.
    connect(sell_table_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* row) { on_row_double_clicked(row, true); });
    connect(buy_table_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* row) { on_row_double_clicked(row, false); });
    // Single clicks matter only in the overlay, as only its user cells carry a name to open.
    if (overlay) {
        connect(sell_table_, &QTreeWidget::itemClicked, this, &ExchangeOrderBookView::on_row_clicked);
        connect(buy_table_, &QTreeWidget::itemClicked, this, &ExchangeOrderBookView::on_row_clicked);
    }

    // Store signals name the item they concern. An empty current_ equals no id, so after
    // clear_item these signals are ignored too.
    connect(&store_, &ExchangeStore::item_orders_changed, this, [this](qint64 item_id) {
        if (current_ == item_id) populate_order_book(item_id);
    });
    connect(&store_, &ExchangeStore::exchange_prices_changed, this, [this](qint64 item_id) {
        if (current_ == item_id) populate_metrics(item_id);
    });
    connect(&store_, &ExchangeStore::loading_changed, this, &ExchangeOrderBookView::on_loading_changed);
    // The favourites may change outside this view, so the star follows the store and not just its
    // own clicks.
    connect(&favourites_, &FavouritesStore::changed, this, [this] {
        if (current_) update_star_button();
    });
    update_star_button();
}

// Builds the row of back button, item label, info and star, and assigns those members. The label
// gets the stretch, so the info and star buttons stay at the right edge.
QWidget* ExchangeOrderBookView::build_header() {
    const bool overlay = look_ == ExchangeLook::Overlay;
    const int button_size = overlay ? 22 : 28;
    const int icon_size = overlay ? 16 : 18;
    const char* text_colour = overlay ? p::TEXT_COLOR : theme::TEXT;
    const char* dim_colour = overlay ? p::TEXT_DIM : theme::TEXT_MUTED;
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Captures the sizes and the header by reference, which holds because it is called only inside
    // this method.
    auto make_button = [&](std::string_view icon, const char* colour, const char* tooltip) {
        auto* button = new QPushButton(header);
        button->setFixedSize(button_size, button_size);
        button->setIcon(svg_icon(icon, colour, icon_size));
        button->setIconSize(QSize(icon_size, icon_size));
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(tooltip);
        button->setStyleSheet(overlay ? EXCHANGE_TITLE_BTN_STYLE
                                      : QString("QPushButton { background: transparent; border: none; "
                                                "border-radius: 4px; } QPushButton:hover { background: %1; }")
                                            .arg(theme::HOVER));
        return button;
    };
    back_ = make_button(exchange_icons::BACK, text_colour, "Back to listings");
    item_label_ = new QLabel(header);
    // Plain text keeps markup-like characters in an item's name from being read as rich text.
    item_label_->setTextFormat(Qt::PlainText);
    item_label_->setStyleSheet(QString("color: %1; font-size: %2px; font-weight: bold; background: transparent;")
                                   .arg(text_colour)
                                   .arg(overlay ? 12 : 14));
    info_ = make_button(exchange_icons::INFO, dim_colour, "View item details");
    star_ = make_button(exchange_icons::STAR_OUTLINE, dim_colour, "Add to favourites");
    row->addWidget(back_);
    row->addWidget(item_label_, 1);
    row->addWidget(info_);
    row->addWidget(star_);
    return header;
}

// Makes one box per entry of METRICS and keeps each value label under the same index. The row
// starts hidden and appears when populate_metrics finds statistics.
QWidget* ExchangeOrderBookView::build_metrics() {
    const bool overlay = look_ == ExchangeLook::Overlay;
    metrics_row_ = new QWidget(this);
    auto* row = new QHBoxLayout(metrics_row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(overlay ? 4 : 8);
    const char* text_colour = overlay ? p::TEXT_COLOR : theme::TEXT;
    const char* dim_colour = overlay ? p::TEXT_DIM : theme::TEXT_MUTED;
    const char* accent = overlay ? p::ACCENT : theme::ACCENT;
    for (std::size_t index = 0; index < METRIC_COUNT; ++index) {
        auto* box = new QWidget(metrics_row_);
        // The style rule selects by this name, so the background and radius apply to the box and
        // not to the labels inside it.
        box->setObjectName("orderMetricBox");
        box->setAttribute(Qt::WA_StyledBackground, true);
        box->setStyleSheet(QString("#orderMetricBox { background: %1; border-radius: %2px; }")
                               .arg(overlay ? p::CONTENT_BG : theme::MAIN_DARK)
                               .arg(overlay ? 3 : 4));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(overlay ? 6 : 10, overlay ? 3 : 6, overlay ? 6 : 10, overlay ? 3 : 6);
        column->setSpacing(1);
        auto* title = new QLabel(METRICS[index].title, box);
        title->setStyleSheet(
            QString("color: %1; font-size: %2px; background: transparent;").arg(dim_colour).arg(overlay ? 9 : 10));
        auto* value = new QLabel(NO_VALUE, box);
        const char* colour = METRICS[index].colour == 1   ? BEST_BUY_COLOR
                             : METRICS[index].colour == 2 ? accent
                                                          : text_colour;
        value->setStyleSheet(QString("color: %1; font-size: %2px; font-weight: bold; background: transparent;")
                                 .arg(colour)
                                 .arg(overlay ? 11 : 13));
        column->addWidget(title);
        column->addWidget(value);
        row->addWidget(box);
        metric_values_[index] = value;
    }
    row->addStretch(1);
    metrics_row_->hide();
    return metrics_row_;
}

// Hands the new table back through the reference, and the header too, while the return value is
// the widget to place above the table. Both are the same widget in the overlay; in the page the
// header is null and a plain label is returned.
QWidget* ExchangeOrderBookView::build_section(const QString& title, QTreeWidget*& table, QWidget*& header) {
    const bool overlay = look_ == ExchangeLook::Overlay;
    table = new QTreeWidget(this);
    table->setRootIsDecorated(false);
    table->setItemsExpandable(false);
    // Rows stay in the order in which the book lists them.
    table->setSortingEnabled(false);
    // All rows are one line high, so the tree can skip measuring each of them.
    table->setUniformRowHeights(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->header()->setStretchLastSection(false);
    table->header()->setSectionsMovable(false);
    if (overlay) {
        table->setStyleSheet(make_exchange_tree_style());
        auto* toggle = new SectionHeader(title, this);
        QTreeWidget* shown = table;
        // The lambda outlives this call, so it copies the two pointers.
        toggle->on_press = [toggle, shown] {
            // isHidden reports only whether the table itself was hidden. isVisible would also be
            // false while a parent is hidden, and would then give the wrong direction.
            const bool expand = shown->isHidden();
            shown->setVisible(expand);
            toggle->set_expanded(expand);
        };
        header = toggle;
        return toggle;
    }
    table->setStyleSheet(EXCHANGE_PAGE_TREE_STYLE);
    table->setAlternatingRowColors(true);
    auto* label = new QLabel(title, this);
    label->setStyleSheet(QString("color: %1; font-size: 13px; font-weight: bold;").arg(theme::ACCENT));
    header = nullptr;
    return label;
}

void ExchangeOrderBookView::set_create_enabled(bool enabled) {
    create_sell_->setEnabled(enabled);
    create_buy_->setEnabled(enabled);
}

// Without a current item the star is drawn as not favourite. The icon, tooltip and property change
// together, so the state can also be read from the button.
void ExchangeOrderBookView::update_star_button() {
    const bool favourite = current_ && favourites_.is_favourite(*current_);
    const char* dim = look_ == ExchangeLook::Overlay ? p::TEXT_DIM : theme::TEXT_MUTED;
    const int icon_size = look_ == ExchangeLook::Overlay ? 16 : 18;
    star_->setIcon(favourite ? svg_icon(exchange_icons::STAR_FILLED, STAR_COLOR, icon_size)
                             : svg_icon(exchange_icons::STAR_OUTLINE, dim, icon_size));
    star_->setToolTip(favourite ? "Remove from favourites" : "Add to favourites");
    star_->setProperty("favourite", favourite);
}

// Switches the view to an item and starts both loads. Old rows go at once, so the previous item's
// orders are not shown under the new label.
void ExchangeOrderBookView::show_item(std::int64_t item_id) {
    // Set before the loads, because the signal handlers drop whatever does not belong to the
    // current item.
    current_ = item_id;
    const std::optional<Json> item = store_.item(item_id);
    // An item the store does not have is passed on as null, and the label then falls back to its
    // id.
    item_label_->setText(qtext(order_book_label(item.value_or(Json()), item_id)));
    update_star_button();
    // The sign-in state is asked again for each item opened.
    set_create_enabled(host_.signed_in());
    sell_table_->clear();
    buy_table_->clear();
    // Shown before the load starts, so that a load's end can hide it again.
    loading_->show();
    store_.load_item_orders(item_id);
    store_.load_exchange_prices(item_id);
    reset_metrics();
}

// The tables keep their rows. Dropping the current item is enough to make later signals, clicks
// and finished fills do nothing.
void ExchangeOrderBookView::clear_item() {
    current_.reset();
    loading_->hide();
}

void ExchangeOrderBookView::reset_metrics() {
    for (QLabel* value : metric_values_) value->setText(NO_VALUE);
    metrics_row_->hide();
}

// Without statistics the row stays as it is. With them it is shown even if single figures are
// missing, and those read as a dash.
void ExchangeOrderBookView::populate_metrics(std::int64_t item_id) {
    const std::optional<ExchangePriceStats> stats = store_.get_exchange_prices(item_id);
    if (!stats) return;
    const std::optional<Json> item = store_.item(item_id);
    // The item's kind decides whether the figures are formatted as absolute amounts or as
    // percentages; an unknown item counts as absolute.
    const bool absolute = is_absolute_markup(item.value_or(Json()));
    // Same order as METRICS: for example, index 1 pairs "10%" with p10 and index 3 pairs "Best
    // Buy" with best_buy_markup.
    const std::optional<double> figures[METRIC_COUNT] = {stats->median, stats->p10, stats->wap, stats->best_buy_markup,
                                                         stats->best_sell_markup};
    for (std::size_t index = 0; index < METRIC_COUNT; ++index) {
        metric_values_[index]->setText(figures[index] ? qtext(format_markup(Json(*figures[index]), absolute))
                                                      : NO_VALUE);
    }
    metrics_row_->show();
}

// Hides the loading label even when the store has no book, and then leaves the tables untouched.
// Otherwise the rows are prepared in the background and applied in the second callback.
void ExchangeOrderBookView::populate_order_book(std::int64_t item_id) {
    loading_->hide();
    std::optional<Json> book = store_.get_item_orders(item_id);
    if (!book) return;
    Json item = store_.item(item_id).value_or(Json());
    populate_in_background(
        this, FILL_COUNTER,
        [book = std::move(*book), item = std::move(item), look = look_] {
            return prepare_order_book(book, item, look);
        },
        [this, item_id](OrderBookRows rows) {
            // Rows of an item left meanwhile never reach another item's tables.
            if (current_ != item_id || !rows.prepared) return;
            apply_table(sell_table_, rows.sell_columns, std::move(rows.sell));
            apply_table(buy_table_, rows.buy_columns, std::move(rows.buy));
        });
}

// Replaces a table's columns and rows in one go. Columns and cells must come from the same
// preparation, since cells are placed by index. Painting is off from start to end, so the
// half-built table is not drawn.
void ExchangeOrderBookView::apply_table(QTreeWidget* table, const std::vector<OrderColumn>& columns,
                                        std::vector<OrderRow> rows) {
    table->setUpdatesEnabled(false);
    table->clear();
    QStringList headers;
    for (const OrderColumn& col : columns) headers << qtext(col.header);
    // The count is set on every fill, because two items can have different numbers of columns.
    table->setColumnCount(static_cast<int>(columns.size()));
    table->setHeaderLabels(headers);
    QHeaderView* header = table->header();
    header->setStretchLastSection(false);
    // Stays -1 without a user column, and then no clicked column can match it.
    int user_column = -1;
    for (int index = 0; index < static_cast<int>(columns.size()); ++index) {
        const OrderColumn& col = columns[static_cast<std::size_t>(index)];
        if (col.kind == OrderColumnKind::User) user_column = index;
        // Width 0 marks the stretching column; the others are fixed, so the user cannot drag them.
        if (col.width == 0) {
            header->setSectionResizeMode(index, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(index, QHeaderView::Fixed);
            header->resizeSection(index, col.width);
        }
    }
    table->setProperty(USER_COLUMN, user_column);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (OrderRow& row : rows) {
        auto* item = new QTreeWidgetItem();
        for (int index = 0; index < static_cast<int>(row.cells.size()); ++index) {
            const OrderCell& cell = row.cells[static_cast<std::size_t>(index)];
            item->setText(index, qtext(cell.text));
            // An empty colour leaves the cell to the table's style sheet.
            if (!cell.colour.empty()) item->setForeground(index, QColor(qtext(cell.colour)));
            if (!cell.user_data.empty()) item->setData(index, USER_ROLE, qtext(cell.user_data));
        }
        // The whole order hangs on column 0, whatever that column shows, so a double-click
        // anywhere in the row can find it. It is moved out of the row, which is not used
        // afterwards.
        item->setData(0, ORDER_ROLE, QVariant::fromValue(std::move(row.order)));
        items.append(item);
    }
    // Adding the full list at once costs one insertion instead of one per row.
    table->addTopLevelItems(items);
    // A fixed column is at least as wide as its header and its longest cell, so no state,
    // header or amount is cut off.
    for (int index = 0; index < static_cast<int>(columns.size()); ++index) {
        if (columns[static_cast<std::size_t>(index)].width == 0) continue;
        // Sets the section to its content width, which the next call reads back and compares with
        // the planned one. A Status column planned at 50 whose content needs 63 becomes 63, while
        // a Qty column planned at 40 that needs 28 returns to 40. This has to follow the
        // insertion, or there would be no cells to measure.
        table->resizeColumnToContents(index);
        header->resizeSection(index,
                              std::max(columns[static_cast<std::size_t>(index)].width, header->sectionSize(index)));
    }
    table->setUpdatesEnabled(true);
}

// The host gets only the name and type. An item missing from the store has neither to offer, so
// nothing opens.
void ExchangeOrderBookView::open_item_detail() {
    if (!current_) return;
    const std::optional<Json> item = store_.item(*current_);
    if (!item) return;
    const SlimItem read(*item);
    host_.open_entity(Json{{"Name", read.name()}, {"Type", read.type()}});
}

void ExchangeOrderBookView::toggle_favourite() {
    if (!current_) return;
    favourites_.toggle_favourite(*current_);
    // Redraws the star right after the toggle, from what the store now answers.
    update_star_button();
}

// Opens a profile only when the click hits the user column, whose index apply_table left on the
// table.
void ExchangeOrderBookView::on_row_clicked(QTreeWidgetItem* row, int column) {
    if (row == nullptr || column != row->treeWidget()->property(USER_COLUMN).toInt()) return;
    const QString name = row->data(column, USER_ROLE).toString();
    // "Unknown" is the text cell_of puts in when an order has neither a name nor an id, so there
    // is no user to open.
    if (name.isEmpty() || name == "Unknown") return;
    host_.open_entity(Json{{"Name", name.toStdString()}, {"Type", "User"}});
}

// Answers an order with a quick trade. It needs a current item, a stored order and an item known
// to the store; if one is missing, the double-click does nothing.
void ExchangeOrderBookView::on_row_double_clicked(QTreeWidgetItem* row, bool sell_table) {
    if (row == nullptr || !current_) return;
    // Read from column 0 and not from the clicked one, as the order is stored only there.
    const QVariant order = row->data(0, ORDER_ROLE);
    if (!order.isValid()) return;
    const std::optional<Json> item = store_.item(*current_);
    if (!item) return;
    // The user trades the other way: buys from a seller, sells to a buyer.
    host_.open_quick_trade(*item, order.value<Json>(), sell_table ? "buy" : "sell");
}

void ExchangeOrderBookView::on_loading_changed(const QString& name, bool loading) {
    // Loads under other names do not move the label, and without a current item it stays as
    // clear_item left it.
    if (!current_ || !name.startsWith("item_orders_")) return;
    loading_->setVisible(loading);
}

}  // namespace quillane
