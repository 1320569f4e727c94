/*
 * Runs the exchange's tabs on one shared store. The constructor builds Browse and fills the other
 * stack places with empty widgets; set_tab swaps in a real view the first time a tab is opened.
 * Data comes back through the store's signals, which lead to the refill methods: these pass over a
 * view that is not built and fill it only while signed in. Showing the page takes a polling
 * consumer, and hiding it or cleanup gives it back, with holds_consumer_ keeping the two in pairs.
 */
#include "ui/exchange/exchange_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <stdexcept>

#include "api/quillane_client.h"
#include "core/crash_report.h"
#include "core/logging.h"
#include "core/payload.h"
#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "gui_base/theme.h"
#include "ui/exchange/browse_view.h"
#include "ui/exchange/exchange_look.h"
#include "ui/exchange/favourites_view.h"
#include "ui/exchange/inventory_view.h"
#include "ui/exchange/my_orders_view.h"
#include "ui/exchange/order_book_view.h"
#include "ui/exchange/order_dialog.h"
#include "ui/exchange/quick_trade_dialog.h"
#include "ui/exchange/trades_view.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"

namespace quillane {

namespace {

const Logger& page_log() {
    static const Logger& log = get_logger("ExchangePage");
    return log;
}

constexpr const char* TAB_NAMES[ExchangePage::TAB_COUNT] = {"Browse", "Favourites", "My Orders", "Inventory", "Trades"};

}  // namespace

ExchangePage::ExchangePage(AppSignals& app_signals, ExchangeStore& exchange_store, FavouritesStore& favourites_store,
                           QWidget* window, QWidget* parent)
    : QWidget(parent),
      signals_(app_signals),
      store_(exchange_store),
      favourites_(favourites_store),
      parent_window_(window) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tab_bar = new QWidget(this);
    tab_bar->setObjectName("exchangeTabBar");
    tab_bar->setAttribute(Qt::WA_StyledBackground, true);
    tab_bar->setStyleSheet(
        QString("#exchangeTabBar { background: %1; border-bottom: 1px solid %2; }").arg(theme::PRIMARY, theme::BORDER));
    auto* tabs = new QHBoxLayout(tab_bar);
    tabs->setContentsMargins(16, 0, 16, 0);
    tabs->setSpacing(0);
    for (int index = 0; index < TAB_COUNT; ++index) {
        QPushButton* button = make_exchange_tab_btn(TAB_NAMES[index], index == TAB_BROWSE);
        button->setParent(tab_bar);
        connect(button, &QPushButton::clicked, this, [this, index] { set_tab(index); });
        tabs->addWidget(button);
        tab_buttons_[static_cast<std::size_t>(index)] = button;
    }
    tabs->addStretch(1);
    layout->addWidget(tab_bar);

    content_ = new QStackedWidget(this);
    auto* browse_tab = new QWidget(content_);
    auto* browse_layout = new QVBoxLayout(browse_tab);
    browse_layout->setContentsMargins(16, 12, 16, 12);
    browse_layout->setSpacing(8);
    browse_ = new ExchangeBrowseView(store_, favourites_, *this, ExchangeLook::Page, browse_tab);
    browse_layout->addWidget(browse_);
    content_->addWidget(browse_tab);
    // Empty widgets hold places 1 to 4, so a stack index equals its tab index from the start;
    // ensure_tab relies on this when it swaps one out.
    for (int index = 1; index < TAB_COUNT; ++index) content_->addWidget(new QWidget(content_));
    layout->addWidget(content_, 1);

    connect(&signals_, &AppSignals::auth_state_changed, this, [this] { update_auth_visibility(); });
    connect(&store_, &ExchangeStore::trade_requests_changed, this, &ExchangePage::refill_trades);
    connect(&store_, &ExchangeStore::my_orders_changed, this, &ExchangePage::refill_my_orders);
    connect(&store_, &ExchangeStore::inventory_changed, this, &ExchangePage::refill_inventory);
    // While another tab is active no refill is needed, since set_tab refills Favourites each time
    // it is opened. The null check covers a tab whose build failed: it can be active without a
    // view.
    connect(&favourites_, &FavouritesStore::changed, this, [this] {
        if (active_tab_ == TAB_FAVOURITES && favourites_view_ != nullptr) favourites_view_->refill();
    });
    update_auth_visibility();
}

ExchangePage::~ExchangePage() = default;

void ExchangePage::cleanup() { release_consumer(); }

// Hiding the page and cleanup both end here, in either order. The flag lets the first call through
// and makes the second do nothing, so one start_polling is matched by one stop_polling.
void ExchangePage::release_consumer() {
    if (!holds_consumer_) return;
    holds_consumer_ = false;
    store_.stop_polling();
}

// Returns the widget at a tab's place, building it on first use, or null for an index outside 0 to
// 4. A build that throws is logged and leaves an empty page that counts as built: the tab stays
// blank and is not tried again, and its view pointer stays null.
QWidget* ExchangePage::ensure_tab(int index) {
    if (index < 0 || index >= TAB_COUNT) return nullptr;
    if (built_.count(index) || index == TAB_BROWSE) return content_->widget(index);
    QWidget* page = nullptr;
    try {
        page = build_tab(index);
    } catch (...) {
        const CrashInfo info = describe_exception(std::current_exception());
        page_log().error("Failed to build tab {}\n{}: {}\n{}", index, info.type_name, info.message, info.trace);
        page = new QWidget();
    }
    QWidget* placeholder = content_->widget(index);
    // Taking the placeholder out and inserting at the same index keeps the later tabs in place:
    // for tab 2, places 3 and 4 drop to 2 and 3 and then move back. insertWidget also makes the
    // stack the new page's parent.
    content_->removeWidget(placeholder);
    placeholder->deleteLater();
    content_->insertWidget(index, page);
    built_.insert(index);
    return page;
}

QWidget* ExchangePage::build_tab(int index) {
    switch (index) {
        case TAB_FAVOURITES:
            favourites_view_ = new ExchangeFavouritesView(store_, favourites_, *this, ExchangeLook::Page);
            return favourites_view_;
        case TAB_MY_ORDERS: my_orders_ = new ExchangeMyOrdersView(store_, *this, ExchangeLook::Page); return my_orders_;
        case TAB_INVENTORY:
            inventory_ = new ExchangeInventoryView(store_, *this, ExchangeLook::Page);
            return inventory_;
        case TAB_TRADES: trades_ = new ExchangeTradesView(store_, ExchangeLook::Page); return trades_;
        default: return new QWidget();
    }
}

void ExchangePage::set_tab(int index) {
    if (index < 0 || index >= TAB_COUNT) return;
    active_tab_ = index;
    // Read before ensure_tab, which adds the index to built_; afterwards the tab would look
    // already opened.
    const bool first_opening = !tab_built(index);
    QWidget* page = ensure_tab(index);
    update_auth_visibility();
    if (first_opening) {
        // What the store holds already shows at once; the load below brings it up to date.
        if (index == TAB_MY_ORDERS) refill_my_orders();
        if (index == TAB_INVENTORY) refill_inventory();
        if (index == TAB_TRADES) refill_trades();
    }
    content_->setCurrentWidget(page);
    // A checkable button flips itself when clicked, so a click on the tab already open would
    // uncheck it; setting the states here puts it back.
    for (int at = 0; at < TAB_COUNT; ++at) tab_buttons_[static_cast<std::size_t>(at)]->setChecked(at == index);
    // The loads do nothing while signed out.
    switch (index) {
        case TAB_FAVOURITES:
            if (favourites_view_ != nullptr) favourites_view_->refill();
            break;
        case TAB_MY_ORDERS: store_.load_my_orders(); break;
        case TAB_INVENTORY: store_.load_inventory(); break;
        case TAB_TRADES: store_.load_trade_requests(); break;
        default: break;
    }
}

void ExchangePage::show_order_book(std::int64_t item_id) {
    browse_->show_order_book(item_id);
    update_auth_visibility();
}

std::optional<std::int64_t> ExchangePage::current_item_id() const { return browse_->order_book()->current_item(); }

// Reloads the book open at the time of the call, not the one a dialog was opened from: a dialog
// opened on item 42 that succeeds after the user moves to item 7 reloads 7.
void ExchangePage::reload_open_book() {
    if (const std::optional<std::int64_t> item = current_item_id()) store_.load_item_orders(*item);
}

// An explicit item_id wins over the open book: with 42 passed and book 7 open the dialog is for
// 42, with none passed it is for 7. Signed out, without either id, or for an item the store does
// not have, the call returns early and a dialog already held stays open.
void ExchangePage::open_order_dialog(const std::string& side, const Json& order, std::optional<std::int64_t> item_id) {
    if (!signed_in()) return;
    const std::optional<std::int64_t> id = item_id ? item_id : current_item_id();
    if (!id) return;
    const std::optional<Json> item = store_.item(*id);
    if (!item) return;
    // One dialog at a time: the one held before goes.
    if (order_dialog_) order_dialog_->close();
    auto* dialog = new ExchangeOrderDialog(*item, side, order, store_, parent_window_);
    connect(dialog, &ExchangeOrderDialog::order_submitted, this, [this](bool success, const QString&) {
        if (success) reload_open_book();
    });
    dialog->show();
    order_dialog_ = dialog;
}

// Unlike the order dialog, an earlier quick trade is not closed; quick_trade_dialog_ just moves on
// to the newest, and as a QPointer it turns null when that dialog is deleted.
void ExchangePage::open_quick_trade(const Json& item, const Json& order, const std::string& side) {
    auto* dialog = new ExchangeQuickTradeDialog(item, order, side, store_, parent_window_);
    connect(dialog, &ExchangeQuickTradeDialog::trade_submitted, this, [this](bool success, const QString&) {
        if (success) reload_open_book();
    });
    dialog->show();
    quick_trade_dialog_ = dialog;
}

// The store can signal before the tab's first opening, hence the null check. Signed out, the view
// is told so but its rows are not refilled.
void ExchangePage::refill_my_orders() {
    if (my_orders_ == nullptr) return;
    update_auth_visibility();
    if (signed_in()) my_orders_->refill();
}

void ExchangePage::refill_inventory() {
    if (inventory_ == nullptr) return;
    update_auth_visibility();
    if (signed_in()) inventory_->refill();
}

void ExchangePage::refill_trades() {
    if (trades_ == nullptr) return;
    update_auth_visibility();
    if (signed_in()) trades_->refill();
}

bool ExchangePage::signed_in() const { return store_.signed_in(); }

void ExchangePage::open_entity(const Json& entity) { emit signals_.open_entity_overlay(Payload::of(entity)); }

// Only Browse exists from the constructor on; the other views are null until first opened, so
// set_tab calls this again after building one.
void ExchangePage::update_auth_visibility() {
    const bool in = signed_in();
    browse_->order_book()->set_create_enabled(in);
    if (trades_ != nullptr) trades_->set_signed_in(in);
    if (inventory_ != nullptr) inventory_->set_signed_in(in);
    if (my_orders_ != nullptr) {
        my_orders_->set_signed_in(in);
        my_orders_->set_bump_enabled(in);
    }
}

void ExchangePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    update_auth_visibility();
    // A repeated show event must not take a second consumer, because release_consumer gives back
    // only one.
    if (!holds_consumer_) {
        holds_consumer_ = true;
        store_.start_polling();
    }
    if (store_.items()->empty()) {
        store_.load_items();
    } else {
        browse_->populate_item_tree();
    }
    if (signed_in()) store_.load_my_orders();
    favourites_.load_from_server();
}

void ExchangePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    release_consumer();
}

QWidget* make_exchange_page(MainWindow& window, ExchangeStore* exchange_store, FavouritesStore* favourites_store) {
    // Checked before the dereferences below, as the page keeps references to both stores. The page
    // is made without a Qt parent: &window only serves as its parent_window_.
    if (exchange_store == nullptr || favourites_store == nullptr)
        throw std::runtime_error("Exchange stores not ready yet");
    return new ExchangePage(window.services().app_signals, *exchange_store, *favourites_store, &window);
}

}  // namespace quillane
