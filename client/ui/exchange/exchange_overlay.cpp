/*
 * Puts the exchange views into one overlay window over the game: a title bar, a strip of tabs and
 * a stack with one page for each tab. The views reach back through the nested Host, which forwards
 * their requests to the overlay. Data flows the other way: showing the overlay or choosing a tab
 * asks the store to load, and the store's change signals then refill the views. Sign-in state is
 * read from the store and pushed into the views by update_auth_visibility. Showing and hiding also
 * start and stop the store's polling in pairs, and take an open order dialog along.
 */
#include "ui/exchange/exchange_overlay.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/config.h"
#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "gui_base/icons.h"
#include "overlay/overlay_resize_grip.h"
#include "ui/exchange/browse_view.h"
#include "ui/exchange/exchange_look.h"
#include "ui/exchange/favourites_view.h"
#include "ui/exchange/inventory_view.h"
#include "ui/exchange/my_orders_view.h"
#include "ui/exchange/order_book_view.h"
#include "ui/exchange/order_dialog.h"
#include "ui/exchange/quick_trade_dialog.h"
#include "ui/exchange/signed_in_view.h"
#include "ui/exchange/trades_view.h"

namespace quillane {

namespace {

namespace p = exchange_overlay_palette;

struct TabSpec {
    const char* tooltip;
    std::string_view icon;
};

// The order of the entries is the order of the tabs and has to match both the TAB_ constants and
// the order build_ui adds the pages in. The index is not checked, so callers stay within 0 to
// TAB_COUNT - 1.
const TabSpec& tab_spec(int index) {
    static const TabSpec SPECS[ExchangeOverlay::TAB_COUNT] = {
        {"Browse", exchange_icons::BROWSE},         {"Favourites", exchange_icons::STAR_FILLED},
        {"My Orders", exchange_icons::ORDERS},      {"Inventory", exchange_icons::INVENTORY},
        {"Trade Requests", exchange_icons::TRADES},
    };
    return SPECS[index];
}

}  // namespace

// What the shared views ask of the overlay.
class ExchangeOverlay::Host : public ExchangeHost {
public:
    // Being nested, this class may use the overlay's private members. It keeps just a reference,
    // and the overlay owns it through host_.
    explicit Host(ExchangeOverlay& overlay) : overlay_(overlay) {}

    void set_tab(int index) override { overlay_.set_tab(index); }
    void show_order_book(std::int64_t item_id) override { overlay_.show_order_book(item_id); }
    void open_order_dialog(const std::string& side, const Json& order, std::optional<std::int64_t> item_id) override {
        overlay_.open_order_dialog(side, order, item_id);
    }
    void open_quick_trade(const Json& item, const Json& order, const std::string& side) override {
        overlay_.open_quick_trade(item, order, side);
    }
    // Asked of the store on each call, so a view gets the present state and no copy has to be kept
    // up to date.
    bool signed_in() const override { return overlay_.store_.signed_in(); }
    QWidget* parent_window() override { return &overlay_; }
    void open_entity(const Json& entity) override { emit overlay_.open_entity(entity); }

private:
    ExchangeOverlay& overlay_;
};

// No screen holds the point when, for example, the monitor the overlay stood on is unplugged; the
// primary screen then stands in. With no screen at all the result is an empty rectangle, which
// callers have to expect.
QRect ExchangeOverlay::available_area_at(QPoint point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The order of the steps matters. host_ exists before the body runs because build_ui hands it to
// the views; the frame comes next because build_ui fills its title and body;
// update_auth_visibility comes last because it uses the views without testing them for null. The
// store has to outlive the overlay, whose destructor may still call it.
ExchangeOverlay::ExchangeOverlay(SharedConfig& config, const std::string&, ExchangeStore& store,
                                 FavouritesStore& favourites, OverlayManager* manager, ScreenArea screen_area,
                                 PlatformBackend* platform)
    : OverlayWidget(config, POSITION_KEY, manager, platform),
      store_(store),
      favourites_(favourites),
      screen_area_(std::move(screen_area)),
      host_(std::make_unique<Host>(*this)) {
    ToolFrameLook look;
    look.card_name = "exchangeOverlayContainer";
    look.card_ground = "rgba(20, 20, 30, 180)";
    look.card_extra = "padding: 0;";
    look.title_name = "exchangeOverlayTitle";
    look.title_ground = p::TITLE_BG;
    look.title_height = TITLE_H;
    look.title_colour = p::ACCENT;
    look.button_hover = p::TAB_HOVER_BG;
    frame_ = new ToolFrame(*this, look);
    // Each side is raised to its minimum; a size saved on a bigger screen is cut to the screen the
    // overlay stands on, and the overlay moved onto it, so the title bar and the grip stay in reach.
    const IntPair stored = config_.get(&AppConfig::exchange_overlay_size);
    // The clamp works in 64 bits before the cast to int, so an odd stored value cannot wrap round:
    // -50 becomes 0 and anything past MAX_SIZE becomes MAX_SIZE.
    frame_->keep_size({QSize(MIN_WIDTH, MIN_HEIGHT),
                       QSize(static_cast<int>(std::clamp<std::int64_t>(stored[0], 0, ToolFrame::MAX_SIZE)),
                             static_cast<int>(std::clamp<std::int64_t>(stored[1], 0, ToolFrame::MAX_SIZE))),
                       [this](QPoint at) { return screen_area_(at); }, [this](QSize size) { save_size(size); },
                       p::TEXT_DIM});
    build_ui();

    connect(&store_, &ExchangeStore::my_orders_changed, this, [this] { refill_signed_in_tab(TAB_MY_ORDERS); });
    connect(&store_, &ExchangeStore::inventory_changed, this, [this] { refill_signed_in_tab(TAB_INVENTORY); });
    connect(&store_, &ExchangeStore::trade_requests_changed, this, [this] { refill_signed_in_tab(TAB_TRADES); });
    // A change that arrives while another tab is shown needs no refill, because set_tab refills
    // Favourites when the user goes there.
    connect(&favourites_, &FavouritesStore::changed, this, [this] {
        if (active_tab_ == TAB_FAVOURITES) favourites_view_->refill();
    });
    // The views keep their last content on a failed load; nothing is shown for it here.
    connect(&store_, &ExchangeStore::error_occurred, this, [](const QString&, const QString&) {});
    update_auth_visibility();
}

// Polling is given back just when this overlay still holds it. After a hide it has been given back
// already, and a second stop would have no start to match it.
ExchangeOverlay::~ExchangeOverlay() {
    if (holds_consumer_) store_.stop_polling();
}

// Pages go into the stack in tab order, since set_tab uses the tab index as the page index. Qt
// parents own all the widgets made here. The three views that need a sign-in are also noted in
// signed_in_tabs_ under their tab index; the Browse and Favourites entries stay null, so code that
// walks the array tests for that.
void ExchangeOverlay::build_ui() {
    build_title_bar();
    QWidget* body = frame_->body();
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    OverlayTabStrip::Look strip_look;
    strip_look.name = "exchangeOverlayTabs";
    strip_look.ground = p::TAB_BG;
    strip_look.active = p::TAB_ACTIVE_BG;
    strip_look.hover = p::TAB_HOVER_BG;
    strip_look.accent = p::ACCENT;
    strip_look.dim = p::TEXT_DIM;
    std::vector<OverlayTabStrip::Tab> tabs;
    for (int index = 0; index < TAB_COUNT; ++index) tabs.push_back({tab_spec(index).icon, tab_spec(index).tooltip});
    tab_strip_ = frame_->make_tab_strip(strip_look, std::move(tabs), body);
    connect(tab_strip_, &OverlayTabStrip::tab_clicked, this, [this](int index) { set_tab(index); });
    row->addWidget(tab_strip_);

    content_ = new QStackedWidget(body);
    content_->setObjectName("exchangeOverlayContent");
    content_->setAttribute(Qt::WA_StyledBackground, true);
    // The object name in the selector keeps this ground on the stack itself; a bare declaration
    // would pass down to the views inside it.
    content_->setStyleSheet(QString("#exchangeOverlayContent { background: %1; }").arg(p::CONTENT_BG));
    auto* browse_page = new QWidget(content_);
    auto* browse_layout = new QVBoxLayout(browse_page);
    browse_layout->setContentsMargins(0, 0, 0, 0);
    browse_layout->setSpacing(0);
    browse_ = new ExchangeBrowseView(store_, favourites_, *host_, ExchangeLook::Overlay, browse_page);
    browse_layout->addWidget(browse_);
    content_->addWidget(browse_page);
    favourites_view_ = new ExchangeFavouritesView(store_, favourites_, *host_, ExchangeLook::Overlay, {}, content_);
    content_->addWidget(favourites_view_);
    my_orders_ = new ExchangeMyOrdersView(store_, *host_, ExchangeLook::Overlay, content_);
    signed_in_tabs_[TAB_MY_ORDERS] = my_orders_;
    content_->addWidget(my_orders_);
    inventory_ = new ExchangeInventoryView(store_, *host_, ExchangeLook::Overlay, content_);
    signed_in_tabs_[TAB_INVENTORY] = inventory_;
    content_->addWidget(inventory_);
    trades_ = new ExchangeTradesView(store_, ExchangeLook::Overlay, content_);
    signed_in_tabs_[TAB_TRADES] = trades_;
    content_->addWidget(trades_);
    row->addWidget(content_, 1);
    // Only the strip needs marking here: a QStackedWidget makes the first page added its current
    // one.
    tab_strip_->set_active(active_tab_);
}

void ExchangeOverlay::build_title_bar() {
    title_ = frame_->add_title(svg_pixmap(exchange_icons::MARKET_STALL, p::ACCENT, ToolFrame::ICON_SIDE),
                               QStringLiteral("Exchange"));
    close_ =
        frame_->add_close(svg_icon(exchange_icons::CLOSE, p::TEXT_DIM, ToolFrame::ICON_SIDE), QStringLiteral("Close"));
    // Closing hides the overlay and does not destroy it, so polling stops and an open order dialog
    // is put away through the same path as any other hide.
    connect(close_, &QPushButton::clicked, this, [this] { set_wants_visible(false); });
}

// Null for an index out of range and for a tab without a sign-in notice, such as Browse. The range
// test has to come before the cast, which would turn -1 into a huge index.
QLabel* ExchangeOverlay::sign_in_notice(int index) const {
    if (index < 0 || index >= TAB_COUNT || !signed_in_tabs_[static_cast<std::size_t>(index)]) return nullptr;
    return signed_in_tabs_[static_cast<std::size_t>(index)]->notice();
}

QWidget* ExchangeOverlay::signed_in_view(int index) const {
    if (index < 0 || index >= TAB_COUNT || !signed_in_tabs_[static_cast<std::size_t>(index)]) return nullptr;
    return signed_in_tabs_[static_cast<std::size_t>(index)]->content();
}

// An index out of range, such as -1, changes nothing. Favourites refills at once from what is
// held, while the three signed-in tabs ask the store to load and are refilled through
// refill_signed_in_tab when its change signal comes. Until then they show their earlier content.
void ExchangeOverlay::set_tab(int index) {
    if (index < 0 || index >= TAB_COUNT) return;
    active_tab_ = index;
    content_->setCurrentIndex(index);
    tab_strip_->set_active(index);
    // Each load does nothing while signed out; Browse loads nothing.
    switch (index) {
        case TAB_FAVOURITES: favourites_view_->refill(); break;
        case TAB_MY_ORDERS: store_.load_my_orders(); break;
        case TAB_INVENTORY: store_.load_inventory(); break;
        case TAB_TRADES: store_.load_trade_requests(); break;
        default: break;
    }
}

// Brings the Browse tab forward first, because show_order_book changes the page inside Browse and
// leaves the active tab as it is.
void ExchangeOverlay::navigate_to_order_book(std::int64_t item_id) {
    set_tab(TAB_BROWSE);
    show_order_book(item_id);
}

void ExchangeOverlay::show_order_book(std::int64_t item_id) {
    browse_->show_order_book(item_id);
    update_auth_visibility();
}

// Empty when the book has no current item, so callers test it before use.
std::optional<std::int64_t> ExchangeOverlay::order_book_item() const { return browse_->order_book()->current_item(); }

// Pushes the sign-in state into everything that depends on it. It is called again at each likely
// turn (start, show, opening a book, a signed-in refill) because the views are told the state here
// and the overlay listens to no sign-in signal.
void ExchangeOverlay::update_auth_visibility() {
    const bool signed_in = store_.signed_in();
    browse_->order_book()->set_create_enabled(signed_in);
    my_orders_->set_bump_enabled(signed_in);
    for (ExchangeSignedInView* view : signed_in_tabs_)
        if (view != nullptr) view->set_signed_in(signed_in);
}

// Refills the tab whether or not it is the active one, unlike Favourites.
void ExchangeOverlay::refill_signed_in_tab(int index) {
    // The sign-in check runs first on every refill, and signed out nothing refills.
    update_auth_visibility();
    if (!store_.signed_in()) return;
    switch (index) {
        case TAB_MY_ORDERS: my_orders_->refill(); break;
        case TAB_INVENTORY: inventory_->refill(); break;
        case TAB_TRADES: trades_->refill(); break;
        default: break;
    }
}

// The item is read when the answer arrives, not when the dialog opened: if the user has moved from
// item 7 to item 9 meanwhile, the book of 9 is reloaded.
void ExchangeOverlay::reload_open_book() {
    if (const std::optional<std::int64_t> item = order_book_item()) store_.load_item_orders(*item);
}

// An item id passed in wins over the open book: with 42 passed and the book of 7 open the dialog
// is for 42, without an id it is for 7. Signed out, without any item, or with an item the store
// does not know, nothing opens and a dialog already open stays.
void ExchangeOverlay::open_order_dialog(const std::string& side, const Json& order,
                                        std::optional<std::int64_t> item_id) {
    if (!store_.signed_in()) return;
    const std::optional<std::int64_t> id = item_id ? item_id : order_book_item();
    if (!id) return;
    const std::optional<Json> item = store_.item(*id);
    if (!item) return;
    // One dialog at a time: the one held before goes.
    if (order_dialog_) order_dialog_->close();
    auto* dialog = new ExchangeOrderDialog(*item, side, order, store_, this);
    connect(dialog, &ExchangeOrderDialog::order_submitted, this, [this](bool success, const QString&) {
        if (success) reload_open_book();
    });
    // show returns at once, so the outcome comes later through order_submitted.
    dialog->show();
    hold_order_dialog(dialog);
}

// Clearing the flag matters: left set from an earlier hide, it would bring this dialog back at the
// next show even if the user had closed it.
void ExchangeOverlay::hold_order_dialog(QWidget* dialog) {
    order_dialog_ = dialog;
    dialog_hidden_with_overlay_ = false;
}

// The caller supplies the item, so there is no lookup in the store as in open_order_dialog. A
// successful request reloads the open book.
void ExchangeOverlay::open_quick_trade(const Json& item, const Json& order, const std::string& side) {
    auto* dialog = new ExchangeQuickTradeDialog(item, order, side, store_, this);
    connect(dialog, &ExchangeQuickTradeDialog::trade_submitted, this, [this](bool success, const QString&) {
        if (success) reload_open_book();
    });
    dialog->show();
    quick_trade_dialog_ = dialog;
}

// May be called with the same value twice: holds_consumer_ keeps the polling calls paired, though
// a repeated show does load again. Hiding twice keeps the dialog's return too, since the second
// hide finds it invisible and leaves the flag set.
void ExchangeOverlay::set_wants_visible(bool visible) {
    OverlayWidget::set_wants_visible(visible);
    if (visible) {
        update_auth_visibility();
        if (!holds_consumer_) {
            holds_consumer_ = true;
            store_.start_polling();
        }
        // With nothing held the items are fetched, and the list fills when the store reports them;
        // otherwise it is redrawn at once from what the store has.
        if (store_.items()->empty()) {
            store_.load_items();
        } else {
            browse_->populate_item_tree();
        }
        // All three lists are loaded whichever tab is active, so the other tabs have content when
        // the user turns to them.
        if (store_.signed_in()) {
            store_.load_my_orders();
            store_.load_inventory();
            store_.load_trade_requests();
        }
        favourites_.load_from_server();
        // The flag is cleared even when the dialog is gone, so it cannot apply to a later one.
        if (dialog_hidden_with_overlay_ && order_dialog_) order_dialog_->show();
        dialog_hidden_with_overlay_ = false;
    } else {
        if (holds_consumer_) {
            holds_consumer_ = false;
            store_.stop_polling();
        }
        // Only a dialog still open goes with the overlay; one the user closed stays closed.
        if (order_dialog_ && order_dialog_->isVisible()) {
            order_dialog_->hide();
            dialog_hidden_with_overlay_ = true;
        }
    }
}

// Handed to the frame in the constructor. Width goes first and height second, the order in which
// the constructor reads the pair back.
void ExchangeOverlay::save_size(QSize size) {
    config_.update([&](AppConfig& c) { c.exchange_overlay_size = IntPair{size.width(), size.height()}; });
}

// Qt passes a press that a child widget ignored up to its parent, so clicks on the views can end
// here as well as those on the bare frame.
void ExchangeOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A press on the content is the views' own: only the title bar and the tab strip drag.
    const QPoint local = event->position().toPoint();
    // Both tests have to hold: a point below the title bar but within the tab strip's width still
    // drags. Accepting a press in the content ends it here, before the base class could start a
    // move.
    const bool in_content = local.y() > TITLE_H && local.x() > TAB_STRIP_W;
    if (in_content) {
        event->accept();
        return;
    }
    OverlayWidget::mousePressEvent(event);
}

}  // namespace quillane
