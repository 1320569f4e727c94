/*
 * Shows the market as a searchable, sortable list, with an item's order book on a second page of
 * the same stack. A change of search, category, sort column or store items leads to filter_items,
 * which takes a sorted list from the store, narrows it in the background and hands the rows to the
 * model. The sort state lives in sort_column_ and descending_, and the header arrow only mirrors
 * it. Double clicks go to the host, which can call show_order_book here to turn the page.
 */
#include "ui/exchange/browse_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "exchange/constants.h"
#include "exchange/exchange_store.h"
#include "gui_base/theme.h"
#include "ui/exchange/browse_model.h"
#include "ui/exchange/exchange_host.h"
#include "ui/exchange/order_book_view.h"
#include "ui/exchange/sell_buy_delegate.h"
#include "ui/widgets/background_populate.h"

namespace quillane {

namespace {

// The fixed widths of the columns after Name, which stretches.
constexpr int OVERLAY_WIDTHS[] = {120, 70, 105, 75};
// One width for each page column after Name: five here plus Name make the model's six. The two
// must change together, since the loop that applies them addresses header sections by counting up
// from 1.
constexpr int PAGE_WIDTHS[] = {90, 50, 50, 100, 95};

}  // namespace

// Nothing is filled here; the rows come with the first items_changed or a call of
// populate_item_tree.
ExchangeBrowseView::ExchangeBrowseView(ExchangeStore& store, FavouritesStore& favourites, ExchangeHost& host,
                                       ExchangeLook look, QWidget* parent)
    : QWidget(parent), store_(store), host_(host), look_(look) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    auto* list_page = new QWidget(stack_);
    // Must run before the connections and the notice update below, which use the widgets it
    // creates. The list page is also added first, as show_list returns to index 0.
    build_item_list_view(list_page);
    stack_->addWidget(list_page);
    order_book_ = new ExchangeOrderBookView(store_, favourites, host_, look_, stack_);
    stack_->addWidget(order_book_);
    connect(order_book_, &ExchangeOrderBookView::back_requested, this, &ExchangeBrowseView::show_list);
    connect(&store_, &ExchangeStore::items_changed, this, [this] {
        update_empty_notice();
        populate_item_tree();
    });
    // The store reports the loading of several things by name; only "items" affects the notice.
    connect(&store_, &ExchangeStore::loading_changed, this, [this](const QString& name) {
        if (name == "items") update_empty_notice();
    });
    update_empty_notice();
}

// Builds the filter row, notice, table and loading label, and sets the starting sort. The signals
// are connected last, so setting up the widgets doesn't start a fill.
void ExchangeBrowseView::build_item_list_view(QWidget* page) {
    const bool overlay = look_ == ExchangeLook::Overlay;
    auto* layout = new QVBoxLayout(page);
    if (overlay) {
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(4);
    } else {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
    }

    auto* filters = new QHBoxLayout();
    filters->setSpacing(overlay ? 4 : 8);
    search_ = new QLineEdit(page);
    search_->setPlaceholderText("Search items...");
    search_->setClearButtonEnabled(true);
    category_ = new QComboBox(page);
    category_->addItem("All Categories");
    // Added in the order of CATEGORY_ORDER after "All Categories", because browse_filter maps the
    // box index minus 1 to that array.
    for (std::string_view category : CATEGORY_ORDER)
        category_->addItem(QString::fromUtf8(category.data(), static_cast<qsizetype>(category.size())));
    category_->setMinimumContentsLength(15);
    category_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (overlay) {
        search_->setStyleSheet(EXCHANGE_INPUT_STYLE);
        category_->setStyleSheet(EXCHANGE_INPUT_STYLE);
    }
    filters->addWidget(search_, 1);
    filters->addWidget(category_);
    layout->addLayout(filters);

    empty_notice_ = new QLabel(page);
    empty_notice_->setTextFormat(Qt::PlainText);
    empty_notice_->setAlignment(Qt::AlignCenter);
    empty_notice_->setWordWrap(true);
    empty_notice_->setStyleSheet(overlay
                                     ? QString("color: %1; font-size: 11px;").arg(exchange_overlay_palette::TEXT_DIM)
                                     : QString("color: %1; font-size: 12px; padding: 8px;").arg(theme::TEXT_MUTED));
    empty_notice_->hide();
    layout->addWidget(empty_notice_);

    model_ = new BrowseModel(look_, this);
    tree_ = new QTreeView(page);
    tree_->setModel(model_);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    // Lets the view take one row's height for all of them, so a list of the whole market needs no
    // measuring row by row.
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The rows arrive already sorted from the store. With sorting enabled the view would call the
    // model's sort, which BrowseModel doesn't implement; header clicks go to on_header_clicked
    // instead.
    tree_->setSortingEnabled(false);
    QHeaderView* header = tree_->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Starts at 1 because column 0 is Name, which stretches. For the overlay, sections 1 to 4 get
    // 120, 70, 105 and 75 px.
    int column = 1;
    if (overlay) {
        for (int width : OVERLAY_WIDTHS) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column++, width);
        }
        tree_->setStyleSheet(make_exchange_tree_style());
        // Column 2 is the combined S/B column, which exists only in the overlay layout.
        tree_->setItemDelegateForColumn(2, new SellBuyDelegate(tree_));
    } else {
        for (int width : PAGE_WIDTHS) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column++, width);
        }
        tree_->setStyleSheet(EXCHANGE_PAGE_TREE_STYLE);
        tree_->setAlternatingRowColors(true);
    }
    layout->addWidget(tree_, 1);

    // Stays hidden until a background fill needs it; filter_items passes it on together with the
    // tree.
    loading_ = new QLabel(QStringLiteral("Loading\u2026"), page);
    loading_->setAlignment(Qt::AlignCenter);
    loading_->setStyleSheet(overlay ? QString("color: %1; font-size: 11px;").arg(exchange_overlay_palette::TEXT_DIM)
                                    : QString("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    loading_->hide();
    layout->addWidget(loading_, 1);

    // The first view: the newest activity first.
    sort_column_ = model_->updated_column();
    descending_ = true;
    header->setSortIndicator(sort_column_, Qt::DescendingOrder);

    // Each keystroke restarts the single-shot timer, so a quickly typed word causes one filter
    // run, SEARCH_DEBOUNCE_MS after its last letter.
    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(SEARCH_DEBOUNCE_MS);
    connect(search_timer_, &QTimer::timeout, this, &ExchangeBrowseView::filter_items);
    connect(search_, &QLineEdit::textChanged, search_timer_, [this] { search_timer_->start(); });
    // Picking a category is a single step, so it filters at once. Connected after the box was
    // filled, as adding the first entry already changes the current index.
    connect(category_, &QComboBox::currentIndexChanged, this, [this] { filter_items(); });
    connect(header, &QHeaderView::sectionClicked, this, &ExchangeBrowseView::on_header_clicked);
    connect(tree_, &QTreeView::doubleClicked, this, &ExchangeBrowseView::on_item_double_clicked);
}

// Keeps the notice in step with the store: hidden while there are items, otherwise worded by
// whether a load is running. It must be called after either of these changes.
void ExchangeBrowseView::update_empty_notice() {
    if (!store_.items()->empty()) {
        empty_notice_->hide();
        return;
    }
    // The hosts ask for the list again whenever they are shown while it is empty.
    empty_notice_->setText(store_.loading()
                               ? QStringLiteral("Loading the market\u2026")
                               : QStringLiteral("No market items. The exchange service may be unreachable; "
                                                "the list loads again when the exchange is opened."));
    empty_notice_->show();
}

void ExchangeBrowseView::populate_item_tree() { filter_items(); }

// Turns to the order book page before handing it the item. show_list goes the other way and clears
// the item first.
void ExchangeBrowseView::show_order_book(std::int64_t item_id) {
    stack_->setCurrentWidget(order_book_);
    order_book_->show_item(item_id);
}

void ExchangeBrowseView::show_list() {
    order_book_->clear_item();
    stack_->setCurrentIndex(0);
}

// Reads the widgets and takes the sorted list on the GUI thread, before the background work
// starts.
void ExchangeBrowseView::filter_items() {
    const std::string search = search_->text().trimmed().toStdString();
    BrowseFilter filter = browse_filter(search, category_->currentIndex());
    SortedItems list = store_.get_sorted_items(model_->sort_key(sort_column_), descending_);
    populate_in_background(
        this, FILL_COUNTER,
        [list = std::move(list), filter = std::move(filter)]() mutable {
            return filter_browse_rows(std::move(list), filter);
        },
        [this](BrowseRows rows) {
            // Painting is held back during the model reset, so the tree is redrawn once with the
            // new rows.
            tree_->setUpdatesEnabled(false);
            model_->set_rows(std::move(rows));
            tree_->setUpdatesEnabled(true);
        },
        loading_, tree_);
}

// A click on the current column flips the order; a new column starts with its natural one. From
// the initial Updated, a click on Type sorts ascending, one on Markup descending, and a second
// click on Markup ascending.
void ExchangeBrowseView::on_header_clicked(int column) {
    if (column == sort_column_) {
        descending_ = !descending_;
    } else {
        sort_column_ = column;
        descending_ = !BrowseModel::starts_ascending(column);
    }
    // Set explicitly so the arrow shows descending_, whatever order the header picks for itself on
    // a click.
    tree_->header()->setSortIndicator(sort_column_, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    filter_items();
}

void ExchangeBrowseView::on_item_double_clicked(const QModelIndex& index) {
    // The id sits on the first cell only, so a double click on any column looks it up there. Rows
    // without an id do nothing.
    const QVariant id = index.siblingAtColumn(0).data(BrowseModel::ITEM_ID_ROLE);
    if (!id.isValid()) return;
    host_.show_order_book(id.toLongLong());
}

}  // namespace quillane
