/*
 * Runs the card for one player, with a title bar, a tab strip, a stack of pages and a footer link.
 * The constructor shows a loading page and asks the service for the profile on a worker; the reply
 * becomes record_, from which the tabs and pages are built, or leads to an error page with a
 * retry. The strip, tab_ids_ and pages_ share one index order, which select_tab relies on.
 * load_generation_ ties a reply to the load that asked for it, so one overtaken by a reload is
 * dropped.
 */
#include "ui/profiles/profile_overlay_widget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/config.h"
#include "gui_base/icons.h"
#include "overlay/overlay_colours.h"
#include "overlay/overlay_tab_strip.h"
#include "overlay/tool_frame.h"
#include "profiles/html_sanitizer.h"
#include "profiles/site_links.h"
#include "ui/profiles/profile_globals_page.h"
#include "ui/profiles/profile_icons.h"
#include "ui/profiles/profile_settings_page.h"
#include "ui/profiles/profile_view_parts.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {

namespace colours = overlay_colours;

namespace {

constexpr int LINK_TEXT_WIDTH = ProfileOverlayWidget::PROFILE_WIDTH - 200;
constexpr int BIOGRAPHY_MAX_HEIGHT = 200;

// TAB_GENERAL has no case of its own and takes the person glyph at the end, as would an id added
// without one here.
std::string_view tab_icon(const std::string& id) {
    if (id == TAB_SERVICES) return profile_icons::BRIEFCASE;
    if (id == TAB_SHOPS) return icons::SHOP_FRONT;
    if (id == TAB_ORDERS) return profile_icons::SWAP_ARROWS;
    if (id == TAB_RENTALS) return profile_icons::KEY;
    if (id == TAB_GLOBALS) return profile_icons::TROPHY;
    if (id == TAB_SETTINGS) return icons::SETTINGS;
    return profile_icons::PERSON;
}

QString qtext(const std::string& text) { return QString::fromStdString(text); }

const char* tone_colour(StateTone tone) {
    switch (tone) {
        case StateTone::Warning: return colours::WARNING;
        case StateTone::Error: return colours::ERROR;
        case StateTone::Normal: break;
    }
    return colours::TEXT;
}

// Starts from Discord's icon and colour and replaces them for YouTube and Twitch, so a further
// kind would look like Discord until given a branch. Discord's value is text to copy; the other
// kinds open their address.
QPushButton* social_button(const SocialLink& link, QWidget* parent) {
    std::string_view icon = profile_icons::DISCORD;
    const char* colour = "#5865F2";
    if (link.kind == SocialKind::YouTube) {
        icon = profile_icons::YOUTUBE;
        colour = "#FF0000";
    } else if (link.kind == SocialKind::Twitch) {
        icon = profile_icons::TWITCH;
        colour = "#9146FF";
    }
    QPushButton* button = overlay_icon_button(icon, colour, qtext(link.tooltip), parent, 18, 16);
    if (link.kind == SocialKind::Discord) {
        // The button is the context of both the click handler and the timer, so if it is destroyed
        // while the tick is showing, Qt drops the pending reset with it.
        QPointer<QPushButton> guard(button);
        QObject::connect(button, &QPushButton::clicked, button, [guard, value = qtext(link.value)] {
            copy_text_to_clipboard(value);
            guard->setIcon(svg_icon(icons::CHECK, colours::SUCCESS, 16));
            QTimer::singleShot(ProfileOverlayWidget::COPIED_MS, guard, [guard] {
                if (guard) guard->setIcon(svg_icon(profile_icons::DISCORD, "#5865F2", 16));
            });
        });
    } else {
        QObject::connect(button, &QPushButton::clicked, button,
                         [address = link.address] { open_web_address(address); });
    }
    return button;
}

}  // namespace

// The order matters: build_frame creates the strip, the stack and tabs_ that the next calls use,
// and the General tab and its loading page must be in place before select_tab(0). The fetch comes
// last, so a reply finds a complete card to fill.
ProfileOverlayWidget::ProfileOverlayWidget(std::string user_name, SharedConfig& config, const std::string&,
                                           QuillaneClient* quillane_client, OverlayManager* manager)
    : EntityOverlayWidget(config, "profile_overlay_position", manager, OwnTitleBar{}),
      quillane_client_(quillane_client),
      user_name_(std::move(user_name)) {
    build_frame();
    rebuild_strip({{TAB_GENERAL, "General"}});
    pages_->addWidget(overlay_text_page(QStringLiteral("Loading..."), pages_));
    select_tab(0);
    // Opened on request, so shown at once (while the game is in front) and brought forward.
    set_wants_visible(true);
    if (isVisible()) activateWindow();
    fetch_profile();
}

ProfileOverlayWidget::~ProfileOverlayWidget() = default;

void ProfileOverlayWidget::build_frame() {
    frame_ = new ToolFrame(*this, entity_card_look(QStringLiteral("profileCard")));
    container()->setFixedWidth(PROFILE_WIDTH);
    // SetFixedSize ties the window to its layout's size hint, so it follows the body when that is
    // folded or shown, and the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    add_pin_button(*frame_);
    OverlayTitleBar bar = fill_overlay_title_bar(*frame_, QStringLiteral("User"),
                                                 /*with_copy=*/true);
    title_ = bar.title;
    copy_ = bar.copy;
    close_ = bar.close;
    title_->set_full_text(qtext(user_name_));
    connect(copy_, &QPushButton::clicked, this, [this] {
        copy_text_to_clipboard(qtext(user_name_));
        copy_->setIcon(svg_icon(icons::CHECK, colours::SUCCESS, 14));
        QTimer::singleShot(COPIED_MS, copy_, [this] { copy_->setIcon(svg_icon(icons::COPY, colours::DIM, 14)); });
    });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);

    const EntityCardBody body =
        fill_entity_card_body(*frame_, BODY_HEIGHT, QStringLiteral("profileFooter"), QStringLiteral("Open Profile"));
    strip_ = body.strip;
    pages_ = body.pages;
    footer_ = body.footer_link;
    // Sends user_name_, the name the card was opened with, so the link does not depend on a loaded
    // profile.
    connect(footer_, &QPushButton::clicked, this, [this] {
        emit open_profile_web(Json{{"Type", "User"}, {"Name", user_name_}});
    });
    // Needs strip_ and pages_ from the body above, and must exist before the first select_tab or
    // clear_pages, which use it unchecked.
    tabs_ = std::make_unique<OverlayTabPages>(strip_, pages_);
    connect(strip_, &OverlayTabStrip::tab_clicked, this, &ProfileOverlayWidget::select_tab);
}

QWidget* ProfileOverlayWidget::title_bar() const { return frame_->title_bar(); }

QWidget* ProfileOverlayWidget::body_widget() const { return frame_->body(); }

QSize ProfileOverlayWidget::sizeHint() const {
    QSize hint = EntityOverlayWidget::sizeHint();
    hint.setWidth(PROFILE_WIDTH);
    return hint;
}

bool ProfileOverlayWidget::body_collapsed() const { return frame_->minified(); }

// Read from the settings on each call, so rows built after a change use the new address, while
// those already on a page keep the one they were given.
std::string ProfileOverlayWidget::base_url() const { return config_.get(&AppConfig::quillane_base_url); }

// ---- loading ----

void ProfileOverlayWidget::fetch_profile() {
    // Each load takes the next number, and its reply counts only while that number is current.
    // With load 1 under way, a reload makes it 2; when reply 1 arrives, 1 != 2 and it is dropped,
    // so it cannot replace the pages of load 2.
    const int generation = ++load_generation_;
    // The worker gets copies of the client pointer and the name and does not touch the card.
    // Without a client it returns nothing, which ends at the error page.
    QuillaneClient* client = quillane_client_;
    run_profile_job<std::optional<Json>>(
        WorkKind::Service, "profile-load", this,
        [client, name = user_name_]() -> std::optional<Json> {
            if (client == nullptr) return std::nullopt;
            return client->get_profile(name);
        },
        [this, generation](std::optional<Json> reply) {
            if (generation != load_generation_) return;
            on_profile_loaded(std::move(reply));
        });
}

// Turns a reply into the whole card; an empty reply, or one that is not a JSON object, ends at the
// error page instead. record_ has to be filled first, because the title, the tab list and the page
// builders all read it.
void ProfileOverlayWidget::on_profile_loaded(std::optional<Json> reply) {
    if (!reply || !reply->is_object()) {
        show_error(QStringLiteral("Failed to load profile"), true);
        return;
    }
    record_.emplace(std::move(*reply));
    title_->set_full_text(qtext(overlay_display_name(*record_, user_name_)));
    const std::vector<ProfileTab> tabs = overlay_tabs(*record_);
    // Removes the loading page, which would otherwise hold index 0 and shift the new pages by one.
    clear_pages();
    rebuild_strip(tabs);
    // Adds one page per tab in the strip's order, since a tab's index is also its page's index. A
    // new kind of tab needs a branch here as well: a tab without a page would shift the pages of
    // the tabs after it.
    for (const ProfileTab& tab : tabs) {
        if (tab.id == TAB_GENERAL) {
            pages_->addWidget(build_general_page());
        } else if (tab.id == TAB_SERVICES) {
            pages_->addWidget(build_services_page());
        } else if (tab.id == TAB_SHOPS) {
            pages_->addWidget(build_shops_page());
        } else if (tab.id == TAB_ORDERS) {
            pages_->addWidget(build_orders_page());
        } else if (tab.id == TAB_RENTALS) {
            pages_->addWidget(build_rentals_page());
        } else if (tab.id == TAB_GLOBALS) {
            // pages_->count() is read before the placeholder is added, so it is the index the
            // placeholder will get: with General and Services already in place it is 2.
            globals_ = new ProfileGlobalsPage(pages_, pages_->count(), quillane_client_,
                                              overlay_display_name(*record_, user_name_), base_url(), this);
            pages_->addWidget(globals_->placeholder());
        } else if (tab.id == TAB_SETTINGS) {
            QVBoxLayout* column = nullptr;
            QScrollArea* page = overlay_page(&column, pages_);
            settings_ = new ProfileSettingsPage(*this, quillane_client_, page->widget());
            column->addWidget(settings_);
            column->addStretch(1);
            pages_->addWidget(page);
        }
    }
    // The default tab comes as an id and is looked up in tab_ids_; if the strip does not have it,
    // the first tab is selected.
    const std::string first = overlay_default_tab(*record_, tabs);
    const auto it = std::find(tab_ids_.begin(), tab_ids_.end(), first);
    select_tab(it == tab_ids_.end() ? 0 : static_cast<int>(it - tab_ids_.begin()));
    // Comes after the pages are built, because show_avatar fills header_avatar_ and settings_,
    // which are set above.
    fetch_avatar();
}

// Callers add new pages and select a tab afterwards. The pointers into the pages are reset, so a
// late avatar or tab change finds null instead of a removed widget.
void ProfileOverlayWidget::clear_pages() {
    header_avatar_ = nullptr;
    if (globals_) {
        globals_->stop_timers();
        // The globals object is a child of the card, not of a page, so clearing the pages would
        // not free it. Its timers are stopped first because deleteLater waits for the event loop.
        globals_->deleteLater();
    }
    globals_ = nullptr;
    settings_ = nullptr;
    retry_ = nullptr;
    tabs_->clear();
    current_tab_ = -1;
}

void ProfileOverlayWidget::rebuild_strip(const std::vector<ProfileTab>& tabs) {
    tab_ids_.clear();
    std::vector<OverlayTabStrip::Tab> strip_tabs;
    for (const ProfileTab& tab : tabs) {
        tab_ids_.push_back(tab.id);
        strip_tabs.push_back({tab_icon(tab.id), qtext(tab.title)});
    }
    strip_->set_tabs(std::move(strip_tabs));
}

// Serves both clicks on the strip and the card's own calls. When tabs_ refuses the index, the
// current tab and the timers stay as they were.
void ProfileOverlayWidget::select_tab(int index) {
    if (!tabs_->select(index)) return;
    current_tab_ = index;
    if (!globals_) return;
    // at() throws when tab_ids_ has no such entry, so the list and the strip must be rebuilt
    // together, as rebuild_strip does.
    if (tab_ids_.at(static_cast<std::size_t>(index)) == TAB_GLOBALS) {
        globals_->on_selected();
    } else {
        globals_->stop_timers();
    }
}

// Changes only the held record, without a redraw, and does nothing before a profile has been
// loaded.
void ProfileOverlayWidget::mark_custom_image() {
    if (record_) record_->set_has_custom_image(true);
}

void ProfileOverlayWidget::show_error(const QString& message, bool retry) {
    clear_pages();
    const OverlayErrorPage error =
        overlay_error_page(message, true, retry ? std::function<void()>([this] { reload(); }) : nullptr, pages_);
    retry_ = error.retry;
    pages_->addWidget(error.page);
    select_tab(0);
}

// Shows the loading page at once, before the reply is in. The retry button leads here;
// fetch_profile raises the generation, so an avatar still on its way for the old load is dropped
// too.
void ProfileOverlayWidget::reload() {
    clear_pages();
    pages_->addWidget(overlay_text_page(QStringLiteral("Loading..."), pages_));
    select_tab(0);
    fetch_profile();
}

// ---- pages ----

QWidget* ProfileOverlayWidget::build_general_page() {
    QVBoxLayout* column = nullptr;
    QScrollArea* page = overlay_page(&column, pages_);
    QWidget* inner = page->widget();

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header_avatar_ = new QLabel(inner);
    header_avatar_->setObjectName(QStringLiteral("headerAvatar"));
    header_avatar_->setFixedSize(HEADER_AVATAR, HEADER_AVATAR);
    // Half the side as radius makes the placeholder a disc, the same shape as the round picture
    // that later covers it.
    header_avatar_->setStyleSheet(QStringLiteral("#headerAvatar { background: %1; border-radius: %2px; }")
                                      .arg(colours::PLACEHOLDER)
                                      .arg(HEADER_AVATAR / 2));
    header->addWidget(header_avatar_, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    auto* name_row = new QHBoxLayout();
    name_row->setSpacing(4);
    QLabel* name = overlay_label(qtext(overlay_display_name(*record_, user_name_)), colours::BRIGHT, 14, inner);
    // The bold rule is appended to the label's own sheet, which works only while overlay_label
    // writes plain declarations without a selector; a new sheet would replace the label's other
    // styling.
    name->setStyleSheet(name->styleSheet() + QStringLiteral(" font-weight: bold;"));
    name->setObjectName(QStringLiteral("profileName"));
    name_row->addWidget(name);
    for (const SocialLink& link : social_links(*record_)) name_row->addWidget(social_button(link, inner));
    name_row->addStretch(1);
    names->addLayout(name_row);
    if (const std::string discord = record_->discord_name(); !discord.empty())
        names->addWidget(overlay_label(qtext(discord), colours::DIM, 11, inner));
    if (const auto society = record_->society()) {
        QPushButton* link = overlay_link_button(qtext(society_text_brackets(*society)), 11, inner);
        link->setObjectName(QStringLiteral("societyLink"));
        // Captures the name by value because society is gone when this block ends, before a click
        // can come.
        connect(link, &QPushButton::clicked, this, [this, society_name = society->name] {
            emit open_entity(Json{{"Name", society_name}, {"Type", "Society"}});
        });
        names->addWidget(link, 0, Qt::AlignLeft);
    }
    names->addStretch(1);
    header->addLayout(names, 1);
    column->addLayout(header);

    column->addWidget(overlay_separator(inner));
    column->addWidget(overlay_section_title(QStringLiteral("Contribution"), inner));
    column->addWidget(overlay_stat_row(QStringLiteral("Total Score"),
                                       qtext(overlay_score_text(record_->total_score(), record_->total_rank())),
                                       inner));
    column->addWidget(overlay_stat_row(QStringLiteral("Monthly Score"),
                                       qtext(overlay_score_text(record_->monthly_score(), record_->monthly_rank())),
                                       inner));

    if (const std::string biography = record_->biography_html(); !is_blank(biography)) {
        column->addWidget(overlay_separator(inner));
        column->addWidget(overlay_section_title(QStringLiteral("Biography"), inner));
        auto* view = new SafeHtmlView(inner);
        view->setObjectName(QStringLiteral("biographyView"));
        view->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: %1; font-size: 12px;"
                                           " font-family: sans-serif; border: none; }")
                                .arg(colours::TEXT));
        view->document()->setDocumentMargin(0);
        // Qt applies a document's default style sheet only to HTML set afterwards, so this has to
        // come before setHtml.
        view->document()->setDefaultStyleSheet(
            QStringLiteral("a { color: %1; text-decoration: none; } p { margin-top: 4px; margin-bottom: 4px; }"
                           " blockquote { margin-left: 8px; padding-left: 6px; color: %2; }"
                           " code { background-color: rgba(60, 60, 80, 120); }")
                .arg(colours::ACCENT, colours::DIM));
        // The biography is HTML from the profile record, so it goes through sanitize_html before
        // the view parses it.
        view->setHtml(qtext(sanitize_html(biography)));
        // The view gets what the strip and 16 pixels leave of the card's width. This is fixed
        // before fit_height, because the height of wrapped text depends on it.
        const int view_width = PROFILE_WIDTH - OverlayTabStrip::STRIP_W - 16;
        view->setFixedWidth(view_width);
        view->fit_height(4, 0, BIOGRAPHY_MAX_HEIGHT);
        column->addWidget(view);
    }
    column->addStretch(1);
    return page;
}

QWidget* ProfileOverlayWidget::build_services_page() {
    QVBoxLayout* column = nullptr;
    QScrollArea* page = overlay_page(&column, pages_);
    QWidget* inner = page->widget();
    column->addWidget(overlay_section_title(QStringLiteral("Services"), inner));
    for (const auto& [type, services] : services_by_type(record_->services())) {
        QLabel* group = overlay_label(qtext(type), colours::DIM, 10, inner);
        group->setStyleSheet(group->styleSheet() + QStringLiteral(" font-weight: bold; padding-top: 4px;"));
        column->addWidget(group);
        for (const Json& service : services) {
            // A service without a usable id is still listed, but with an empty address, since none
            // can be built for it; shops and rentals do the same.
            const auto id = record_whole(service, "id");
            column->addWidget(new OverlayLinkRow(qtext(record_text(service, "title")), QString(),
                                                 id ? service_address(base_url(), *id) : std::string(), LINK_TEXT_WIDTH,
                                                 inner));
        }
    }
    column->addStretch(1);
    return page;
}

QWidget* ProfileOverlayWidget::build_shops_page() {
    QVBoxLayout* column = nullptr;
    QScrollArea* page = overlay_page(&column, pages_);
    QWidget* inner = page->widget();
    column->addWidget(overlay_section_title(QStringLiteral("Shops"), inner));
    for (const Json& shop : record_->shops()) {
        const auto id = record_whole(shop, "id");
        column->addWidget(
            new OverlayLinkRow(qtext(record_text(shop, "name", "Unknown")), qtext(record_text(shop, "planet_name")),
                               id ? shop_address(base_url(), *id) : std::string(), LINK_TEXT_WIDTH, inner));
    }
    column->addStretch(1);
    return page;
}

QWidget* ProfileOverlayWidget::build_rentals_page() {
    QVBoxLayout* column = nullptr;
    QScrollArea* page = overlay_page(&column, pages_);
    QWidget* inner = page->widget();
    column->addWidget(overlay_section_title(QStringLiteral("Rentals"), inner));
    for (const Json& rental : record_->rentals()) {
        const auto id = record_whole(rental, "id");
        column->addWidget(new OverlayLinkRow(qtext(record_text(rental, "title")), qtext(rental_price_text(rental)),
                                             id ? rental_address(base_url(), *id) : std::string(), LINK_TEXT_WIDTH,
                                             inner));
    }
    column->addStretch(1);
    return page;
}

// Builds one order: title and markup on top, detail and state in a smaller row below. Only an
// order with an item_id gets the accent colour, the hand cursor and a click that opens the item;
// the id is copied into the handler because line belongs to the caller's list.
QWidget* ProfileOverlayWidget::order_line_widget(const OrderLine& line, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("orderLine"));
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(4, 3, 4, 3);
    column->setSpacing(1);
    auto* top = new QHBoxLayout();
    auto* name = new ClickableLabel(qtext(overlay_order_title(line)), widget);
    name->setObjectName(QStringLiteral("orderItem"));
    // Keeps a title that contains tags from being read as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                            .arg(line.item_id ? colours::ACCENT : colours::TEXT));
    if (line.item_id) {
        name->setCursor(Qt::PointingHandCursor);
        connect(name, &ClickableLabel::clicked, this, [this, id = *line.item_id] { emit open_exchange(id); });
    }
    top->addWidget(name, 1);
    QLabel* markup = overlay_label(qtext(line.overlay_markup), colours::TEXT, 11, widget);
    markup->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(markup);
    column->addLayout(top);
    // The second row is left out when it would be empty. With a state but no detail, a stretch
    // takes the detail's place and keeps the state at the right edge.
    if (!line.detail.empty() || !line.overlay_state.empty()) {
        auto* bottom = new QHBoxLayout();
        if (line.detail.empty()) {
            bottom->addStretch(1);
        } else {
            bottom->addWidget(overlay_label(qtext(line.detail), colours::DIM, 10, widget), 1);
        }
        if (!line.overlay_state.empty()) {
            QLabel* state = overlay_label(qtext(line.overlay_state), tone_colour(line.tone), 10, widget);
            state->setObjectName(QStringLiteral("orderState"));
            state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            bottom->addWidget(state);
        }
        column->addLayout(bottom);
    }
    return widget;
}

// Each side scrolls on its own page in an inner stack, so the button bar stays in place above
// them. The counts on the buttons and the lines come from the same two lists.
QWidget* ProfileOverlayWidget::build_orders_page() {
    auto* page = new QWidget(pages_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::vector<OrderLine> sells = orders_of_side(record_->orders(), "SELL");
    const std::vector<OrderLine> buys = orders_of_side(record_->orders(), "BUY");

    auto* bar = new QWidget(page);
    bar->setFixedHeight(20);
    auto* bar_row = new QHBoxLayout(bar);
    bar_row->setContentsMargins(0, 0, 0, 0);
    bar_row->setSpacing(0);
    auto* sell_button = new QPushButton(QStringLiteral("Sell Orders (%1)").arg(sells.size()), bar);
    auto* buy_button = new QPushButton(QStringLiteral("Buy Orders (%1)").arg(buys.size()), bar);
    sell_button->setObjectName(QStringLiteral("sellOrdersButton"));
    buy_button->setObjectName(QStringLiteral("buyOrdersButton"));
    for (QPushButton* button : {sell_button, buy_button}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        bar_row->addWidget(button, 1);
    }
    column->addWidget(bar);
    auto* sides = new QStackedWidget(page);
    sides->setObjectName(QStringLiteral("orderSides"));
    // This order fixes the indexes show_side uses: 0 for sells, 1 for buys.
    for (const std::vector<OrderLine>* lines : {&sells, &buys}) {
        QVBoxLayout* side_column = nullptr;
        QScrollArea* side = overlay_page(&side_column, sides);
        if (lines->empty()) {
            QLabel* none = overlay_label(QStringLiteral("No orders"), colours::DIM, 11, side->widget());
            none->setAlignment(Qt::AlignCenter);
            side_column->addWidget(none);
        }
        for (const OrderLine& line : *lines) side_column->addWidget(order_line_widget(line, side->widget()));
        side_column->addStretch(1);
        sides->addWidget(side);
    }
    column->addWidget(sides, 1);
    // The click handlers keep copies of this lambda after the function has returned, so it
    // captures the widget pointers by value.
    auto show_side = [sides, sell_button, buy_button](int side) {
        sides->setCurrentIndex(side);
        for (int i = 0; i < 2; ++i) {
            QPushButton* button = i == 0 ? sell_button : buy_button;
            button->setStyleSheet(
                i == side ? QStringLiteral("QPushButton { background: #0077aa; color: white; font-size: 10px;"
                                           " font-weight: bold; border: none; }")
                          : QStringLiteral("QPushButton { background: %1; color: %2; font-size: 10px; border: none; }"
                                           " QPushButton:hover { background: %3; }")
                                .arg(colours::STRIP, colours::DIM, colours::HOVER));
        }
    };
    connect(sell_button, &QPushButton::clicked, page, [show_side] { show_side(0); });
    connect(buy_button, &QPushButton::clicked, page, [show_side] { show_side(1); });
    // Opens on the sells unless there are none: with 0 sells and 3 buys it starts on "Buy Orders
    // (3)". With neither, the buy side shows "No orders".
    show_side(sells.empty() ? 1 : 0);
    return page;
}

// ---- avatar ----

void ProfileOverlayWidget::fetch_avatar() {
    if (!record_) return;
    const std::string address = avatar_source(*record_, base_url());
    if (address.empty()) return;
    // Reads the current number without raising it, so the picture belongs to the load that built
    // the pages and the next load makes it stale.
    const int generation = load_generation_;
    // Fetched and decoded on the worker: the GUI thread only crops and shows the picture.
    run_profile_job<QImage>(
        WorkKind::Pictures, "profile-load-avatar", this, [address] { return fetch_avatar_image(address); },
        [this, generation](QImage image) {
            if (generation != load_generation_ || image.isNull()) return;
            show_avatar(image);
        });
}

// Gives the picture to the settings preview and the header, whichever of them exist. A null image
// empties the header label, so the placeholder disc shows again; fetch_avatar itself never passes
// one.
void ProfileOverlayWidget::show_avatar(const QImage& image) {
    if (settings_) settings_->show_preview(image);
    if (header_avatar_) {
        if (image.isNull()) {
            header_avatar_->clear();
        } else {
            header_avatar_->setPixmap(round_pixmap(image, HEADER_AVATAR));
        }
    }
}

// ---- collapse and close ----

void ProfileOverlayWidget::closeEvent(QCloseEvent* event) {
    // Closing a widget does not by itself destroy it, so without this the timers could go on
    // asking the service.
    if (globals_) globals_->stop_timers();
    EntityOverlayWidget::closeEvent(event);
}

}  // namespace quillane
