/*
 * Shows one user's profile as a full page: a header, tabs for the general data, globals, orders
 * and lists, and for the owner a form to edit and save. Navigation sets the identifier, raises the
 * load generation and starts a job. Its reply fills the record, from which the whole view is then
 * built anew. Slow work runs in jobs whose callbacks return on the page, compare the generation
 * they were started under with the current one and drop out if it has moved on. The widget
 * pointers belong to the view on screen and are null when it lacks that part, so callbacks test
 * them before use. A saved edit loads the profile again instead of patching the view.
 */
#include "ui/profiles/profile_page.h"

#include <utility>

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/config.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "profiles/html_sanitizer.h"
#include "profiles/profile_image_file.h"
#include "profiles/site_links.h"
#include "ui/profiles/profile_icons.h"
#include "ui/profiles/profile_image_chooser.h"
#include "ui/profiles/profile_view_parts.h"
#include "ui/shell/main_window.h"

namespace quillane {

namespace {

QLabel* section_label(const QString& text, QWidget* parent) {
    return page_label(text.toUpper(), theme::ACCENT, 11, parent, true);
}

}  // namespace

// Starts on the empty view with both globals timers configured but not running; no profile is
// asked for until navigate_to gets an identifier.
ProfilePage::ProfilePage(SharedConfig& config, QuillaneClient* client, QWidget* parent)
    : RecordPage("profilePage", config, client, parent) {
    recent_timer_.setInterval(GLOBALS_RECENT_INTERVAL_MS);
    full_timer_.setInterval(GLOBALS_FULL_INTERVAL_MS);
    // Finishes a scroll that had to wait for the layout. With 900 pending, a range ending at 400
    // is ignored, and a later one ending at 1200 scrolls to 900. The exchange empties
    // pending_scroll_ before setValue runs, so the offset is applied once and later growth of the
    // page does not pull the user back.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (!pending_scroll_ || std::string(view_) != "profile" || maximum < *pending_scroll_) return;
        scroll_->verticalScrollBar()->setValue(*std::exchange(pending_scroll_, std::nullopt));
    });
    // Both timers lead to the same fetch and differ only in their interval. A tick that comes
    // while a globals request is still out is skipped, so requests do not pile up behind a slow
    // reply.
    for (QTimer* timer : {&recent_timer_, &full_timer_})
        connect(timer, &QTimer::timeout, this, [this] {
            if (!globals_loading_) fetch_globals();
        });
    show_message_view({QStringLiteral("Select a profile to view"), theme::TEXT_MUTED}, "empty");
}

ProfilePage::~ProfilePage() = default;

// Read from the configuration at each call and not kept, so a changed address counts from the next
// link or avatar on.
std::string ProfilePage::base_url() const { return config_.get(&AppConfig::quillane_base_url); }

// ---- navigation ----

void ProfilePage::navigate_to(const std::string& identifier) {
    // Asking for the profile already held does nothing, even if its load failed; loading the same
    // user again goes through retry() or the reload after a save.
    if (identifier_ && *identifier_ == identifier) return;
    identifier_ = identifier;
    // From here on the state of the profile before is dropped: its waiting scroll offset, saved
    // notice, globals reply and chosen modes. The timers stop and the generation rises before the
    // new load starts, so neither a tick nor a late reply of the old profile can act on the new
    // one.
    pending_scroll_.reset();
    saved_notice_ = false;
    globals_reply_.reset();
    globals_fetched_ = false;
    modes_ = {TopMode::Total, TopMode::Total, TopMode::Total};
    stop_globals_timers();
    bump_generation();
    // Reported first, while the profile before is still on screen: the history keeps its scroll.
    emit navigation_changed(Json(identifier));
    show_message_view({QStringLiteral("Loading profile..."), theme::TEXT_MUTED}, "loading");
    load_profile();
}

// With an offset of 900 and a bar that ends at 500, setValue stops at 500; 500 is below 900, so
// 900 stays pending and the rangeChanged handler completes it. If the offset is reached, or the
// view is neither loading nor a profile, an older pending offset is dropped so that it cannot move
// the page later.
void ProfilePage::set_scroll_position(int offset) {
    // A point of the history is shown before its profile arrives: the offset waits for it. A
    // profile that has arrived but is not yet laid out high enough scrolls as far as it can now,
    // and the rest of the way once it is.
    if (std::string(view_) == "loading") {
        pending_scroll_ = offset;
        return;
    }
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(offset);
    if (std::string(view_) == "profile" && bar->value() < offset) pending_scroll_ = offset;
    else pending_scroll_.reset();
}

// Quiets the page without taking its view down: no timer fires any more, and replies still on
// their way carry an outdated generation. The identifier and the record are kept.
void ProfilePage::cleanup() {
    stop_globals_timers();
    bump_generation();
}

// Makes the outstanding load, save, upload, image removal and avatar jobs stale at once. They are
// not cancelled: each still runs to its end, but its callback finds a generation other than the
// one it captured and returns. Call this before starting the replacing job, which has to capture
// the new number.
void ProfilePage::bump_generation() {
    ++generation_;
    // A globals request made stale never blocks the next one.
    globals_loading_ = false;
}

void ProfilePage::stop_globals_timers() {
    recent_timer_.stop();
    full_timer_.stop();
}

// Loads the current identifier again under a new generation. Unlike navigate_to it reports no
// navigation and keeps pending_scroll_, so an offset from the history that was waiting when the
// load failed is still applied once the retry succeeds.
void ProfilePage::retry() {
    if (!identifier_ || identifier_->empty()) return;
    bump_generation();
    show_message_view({QStringLiteral("Loading profile..."), theme::TEXT_MUTED}, "loading");
    load_profile();
}

// ---- views ----

void ProfilePage::forget_view() {
    // Only forgets the pointers and deletes nothing. A new view widget that is kept in a member
    // must be cleared here too, or a callback's null test would pass for a widget that no longer
    // exists.
    tabs_ = nullptr;
    retry_ = website_ = nullptr;
    avatar_ = nullptr;
    biography_view_ = nullptr;
    biography_title_ = nullptr;
    no_biography_ = nullptr;
    form_ = nullptr;
    biography_editor_ = nullptr;
    socials_ = {};
    default_tab_ = nullptr;
    showcase_ = nullptr;
    upload_ = remove_ = nullptr;
    upload_status_ = save_status_ = header_status_ = nullptr;
    sell_table_ = buy_table_ = nullptr;
    order_stack_ = nullptr;
    order_search_ = nullptr;
    order_buttons_ = {};
    globals_holder_ = globals_content_ = nullptr;
    // The index counts only for the tab widget it came from: which tabs exist depends on the
    // record, so the globals tab may sit elsewhere or be absent next time.
    globals_tab_.reset();
    top_rows_ = {};
    mode_buttons_ = {};
}

void ProfilePage::load_profile() {
    // The generation, client and identifier are copied before the job starts. The worker function
    // uses only those copies and does not touch the page, whose members may change on the GUI
    // thread meanwhile.
    const int generation = generation_;
    QuillaneClient* client = client_;
    run_profile_job<std::optional<Json>>(
        WorkKind::Service, "profile-page-load", this,
        [client, identifier = *identifier_]() -> std::optional<Json> {
            // Without a client the result is empty, which on_profile treats like a failed request:
            // the user gets the error view with its retry button.
            if (client == nullptr) return std::nullopt;
            return client->get_profile(identifier);
        },
        [this, generation](std::optional<Json> reply) {
            if (generation != generation_) return;
            on_profile(std::move(reply));
        });
}

// Takes over a reply that load_profile has found current. A missing reply or one that is not a
// JSON object leads to the error view, and saved_notice_ stays set there, so a retry that succeeds
// after a save still shows the notice.
void ProfilePage::on_profile(std::optional<Json> reply) {
    if (!reply || !reply->is_object()) {
        retry_ =
            show_message_view({QStringLiteral("Failed to load profile"), theme::ERROR}, "error", [this] { retry(); });
        return;
    }
    // The record has to be in place before the view is built, as the builders read record_
    // directly. The steps after the build need its widgets: header_status_ for the notice and
    // avatar_ for the picture.
    record_.emplace(std::move(*reply));
    build_profile_view();
    if (std::exchange(saved_notice_, false))
        header_status_->show_success(QStringLiteral("Settings saved successfully"));
    fetch_avatar();
    // The offset waits on until the new view is laid out high enough to take it.
    if (pending_scroll_ && scroll_->verticalScrollBar()->maximum() >= *pending_scroll_) {
        scroll_->verticalScrollBar()->setValue(*std::exchange(pending_scroll_, std::nullopt));
    }
}

void ProfilePage::build_profile_view() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);
    set_view(content, "profile");
    column->addWidget(build_header());

    tabs_ = new QTabWidget(content);
    tabs_->setMinimumHeight(420);
    // Connected before any tab is added. QTabWidget makes the first tab current as it is inserted
    // and reports that, so on_tab_changed already runs inside the loop below, with index 0.
    connect(tabs_, &QTabWidget::currentChanged, this, &ProfilePage::on_tab_changed);
    const std::vector<ProfileTab> tabs = page_tabs(*record_);
    for (const ProfileTab& tab : tabs) {
        QWidget* page = nullptr;
        if (tab.id == TAB_GENERAL) {
            page = build_general_tab();
        } else if (tab.id == TAB_GLOBALS) {
            // Just a placeholder is built here; the globals come from a request of their own and
            // not from the profile record.
            page = build_globals_placeholder();
        } else if (tab.id == TAB_ORDERS) {
            page = build_orders_tab();
        } else {
            page = build_list_tab(tab.id);
        }
        const int index = tabs_->addTab(page, page_text(tab.title));
        if (tab.id == TAB_GLOBALS) globals_tab_ = index;
    }
    column->addWidget(tabs_, 1);
    // The position in the tabs vector is also the tab's index, because addTab appends in the same
    // order: the third entry, position 2, is tab 2. Skipping or reordering an entry in the loop
    // would break this.
    const int first = static_cast<int>(page_default_tab(*record_, tabs));
    if (first != tabs_->currentIndex()) {
        tabs_->setCurrentIndex(first);
    }
}

QWidget* ProfilePage::build_header() {
    auto* header = new QFrame();
    header->setObjectName(QStringLiteral("profileHeader"));
    header->setStyleSheet(
        QStringLiteral("#profileHeader { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(theme::SECONDARY, theme::BORDER));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    avatar_ = new QLabel(header);
    avatar_->setObjectName(QStringLiteral("profileAvatar"));
    avatar_->setFixedSize(AVATAR_SIZE, AVATAR_SIZE);
    avatar_->setStyleSheet(
        QStringLiteral("#profileAvatar { background: %1; border: 1px solid %2; border-radius: 50px; }")
            .arg(theme::PRIMARY, theme::BORDER));
    row->addWidget(avatar_, 0, Qt::AlignTop);

    auto* right = new QVBoxLayout();
    right->setSpacing(6);
    auto* names = new QHBoxLayout();
    names->setSpacing(8);
    QLabel* name = page_label(page_text(page_display_name(*record_)), theme::TEXT, 18, header, true);
    name->setObjectName(QStringLiteral("profileName"));
    name->setMinimumHeight(36);
    names->addWidget(name);
    for (const SocialLink& link : social_links(*record_)) {
        // Discord is the starting choice and the other two kinds override it, so a new SocialKind
        // would show up with the Discord icon and colour until it gets a branch here.
        std::string_view icon = profile_icons::DISCORD;
        const char* colour = "#5865F2";
        if (link.kind == SocialKind::YouTube) {
            icon = profile_icons::YOUTUBE;
            colour = "#FF0000";
        } else if (link.kind == SocialKind::Twitch) {
            icon = profile_icons::TWITCH;
            colour = "#9146FF";
        }
        QPushButton* button = overlay_icon_button(icon, colour, page_text(link.tooltip), header, 24, 20);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 4px; }"
                           " QPushButton:hover { background: %1; }")
                .arg(theme::HOVER));
        // A Discord entry is a name to copy, while the other kinds carry an address to open in the
        // browser.
        if (link.kind == SocialKind::Discord) {
            QPointer<QPushButton> guard(button);
            connect(button, &QPushButton::clicked, button, [guard, value = page_text(link.value)] {
                copy_text_to_clipboard(value);
                guard->setIcon(svg_icon(icons::CHECK, theme::SUCCESS, 20));
                // The tick gives way to the Discord icon after 1.5 seconds. The view can be
                // rebuilt within that time, so the button is the timer's context and is also held
                // by a guarded pointer.
                QTimer::singleShot(1500, guard, [guard] {
                    if (guard) guard->setIcon(svg_icon(profile_icons::DISCORD, "#5865F2", 20));
                });
            });
        } else {
            connect(button, &QPushButton::clicked, button, [address = link.address] { open_web_address(address); });
        }
        names->addWidget(button);
    }
    names->addStretch(1);
    header_status_ = new StatusLine(theme::SUCCESS, theme::ERROR, theme::TEXT_MUTED, 12, header);
    names->addWidget(header_status_);
    website_ = new QPushButton(QStringLiteral("Open on Website"), header);
    website_->setStyleSheet(plain_button_style());
    website_->setIcon(svg_icon(icons::LINK, theme::TEXT, 14));
    // The identifier is read at the click and not captured when the button is built.
    connect(website_, &QPushButton::clicked, this, [this] {
        if (identifier_) open_web_address(user_page_address(base_url(), *identifier_));
    });
    names->addWidget(website_);
    // The edit buttons are made for the owner only, as is the form in the general tab; the two
    // conditions must stay the same, since entering edit mode shows the one and switches the
    // other.
    if (record_->is_owner()) {
        make_edit_buttons(QStringLiteral("Edit Profile"), header);
        edit_->setIcon(svg_icon(icons::PENCIL, theme::TEXT, 14));
        names->addWidget(edit_);
        names->addWidget(save_);
        names->addWidget(cancel_);
    }
    right->addLayout(names);
    auto info_row = [&](const QString& label, QWidget* value) {
        auto* line = new QHBoxLayout();
        QLabel* key = page_label(label, theme::TEXT_MUTED, 11, header, true);
        key->setMinimumWidth(70);
        line->addWidget(key);
        line->addWidget(value);
        line->addStretch(1);
        right->addLayout(line);
    };
    if (const std::string discord = record_->discord_name(); !discord.empty())
        info_row(QStringLiteral("DISCORD"), page_label(page_text("@" + discord), theme::TEXT, 13, header));
    if (const auto society = record_->society()) {
        // The click handler keeps its own copy of the name, because the local society value is
        // gone by then and record_ may have been replaced.
        QPushButton* link = page_link_button(page_text(society_text_parentheses(*society)), "societyLink", header);
        connect(link, &QPushButton::clicked, this,
                [this, name = society->name] { emit open_society(page_text(name)); });
        info_row(QStringLiteral("SOCIETY"), link);
    }
    right->addStretch(1);
    row->addLayout(right, 1);
    return header;
}

// Builds the scores, the biography and, for the owner, the hidden edit form. Reading view and form
// live side by side on this page, and edit mode only changes which of them is visible.
QWidget* ProfilePage::build_general_tab() {
    QScrollArea* scroll = plain_scroll(nullptr);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(12);
    column->addWidget(section_label(QStringLiteral("Contribution Score"), content));
    auto* cards = new QHBoxLayout();
    cards->setSpacing(12);
    // Each card takes the same stretch of 1, so two or three cards share the row evenly. An empty
    // rank adds no label and leaves no blank line in the card.
    auto add_card = [&](const QString& label, const QString& value, const QString& rank) {
        QFrame* card = page_card("profileCardFrame", content);
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(12, 12, 12, 12);
        inner->addWidget(page_label(label.toUpper(), theme::TEXT_MUTED, 11, card, true));
        QLabel* value_label = page_label(value, theme::TEXT, 18, card, true);
        value_label->setObjectName(QStringLiteral("scoreValue"));
        inner->addWidget(value_label);
        if (!rank.isEmpty()) inner->addWidget(page_label(rank, theme::TEXT_MUTED, 11, card));
        cards->addWidget(card, 1);
    };
    // A rank of 12 becomes "Rank #12"; a user without a rank gives an empty string, which add_card
    // leaves out.
    auto rank_text = [](std::optional<std::int64_t> rank) {
        return rank ? QStringLiteral("Rank #%1").arg(*rank) : QString();
    };
    add_card(QStringLiteral("Total"), page_text(grouped_score_text(record_->total_score())),
             rank_text(record_->total_rank()));
    add_card(QStringLiteral("This Month"), page_text(grouped_score_text(record_->monthly_score())),
             rank_text(record_->monthly_rank()));
    // A reward score of zero gets no card, so such a profile shows two cards and not three.
    if (record_->reward_score() > 0)
        add_card(QStringLiteral("Reward Score"), page_text(grouped_score_text(Json(record_->reward_score()))), {});
    column->addLayout(cards);

    const std::string biography = record_->biography_html();
    // Three cases: a biography with content is shown, a blank one gives a visitor the "No
    // biography set." line, and a blank one gives the owner nothing here, since the form offers
    // the field. biography_view_ and biography_title_ therefore stay null in the last two.
    if (!is_blank(biography)) {
        biography_title_ = section_label(QStringLiteral("Biography"), content);
        column->addWidget(biography_title_);
        biography_view_ = new SafeHtmlView(content);
        biography_view_->setObjectName(QStringLiteral("biographyView"));
        biography_view_->setStyleSheet(
            QStringLiteral("QTextBrowser { background: transparent; color: %1; font-size: 13px; border: none; }")
                .arg(theme::TEXT));
        biography_view_->document()->setDocumentMargin(4);
        // The style sheet must be set before setHtml: the document applies it while parsing, and
        // text already in it would keep its old look.
        biography_view_->document()->setDefaultStyleSheet(
            QStringLiteral("a { color: %1; text-decoration: none; } p { margin-top: 4px; margin-bottom: 4px; }"
                           " blockquote { margin-left: 8px; color: %2; } code { background-color: %3; }")
                .arg(theme::ACCENT, theme::TEXT_MUTED, theme::SECONDARY));
        // The biography is HTML that came with the reply, so it passes through sanitize_html
        // before the view parses it; keep that step if the text is ever set from another place.
        biography_view_->setHtml(page_text(sanitize_html(biography)));
        biography_view_->fit_height(8, 0, 600);
        column->addWidget(biography_view_);
    } else if (!record_->is_owner()) {
        no_biography_ = page_label(QStringLiteral("No biography set."), theme::TEXT_MUTED, 13, content);
        no_biography_->setStyleSheet(no_biography_->styleSheet() + QStringLiteral(" font-style: italic;"));
        column->addWidget(no_biography_);
    }

    if (record_->is_owner()) {
        form_ = new QWidget(content);
        form_->setStyleSheet(QStringLiteral("QLineEdit, QPlainTextEdit, QComboBox { background: %1; color: %2;"
                                            " border: 1px solid %3; border-radius: 4px; padding: 4px; }")
                                 .arg(theme::SECONDARY, theme::TEXT, theme::BORDER));
        auto* form = new QVBoxLayout(form_);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(8);
        form->addWidget(section_label(QStringLiteral("Biography"), form_));
        biography_editor_ = new QPlainTextEdit(page_text(biography_editor_text(biography)), form_);
        biography_editor_->setPlaceholderText(QStringLiteral("Write your biography..."));
        biography_editor_->setMaximumHeight(120);
        form->addWidget(biography_editor_);
        form->addWidget(section_label(QStringLiteral("Social Links"), form_));
        struct Social {
            SocialKind kind;
            std::string_view icon;
            const char* colour;
            const char* placeholder;
            std::string value;
        };
        const Social socials[] = {
            {SocialKind::Discord, profile_icons::DISCORD, "#5865F2", "Discord username", record_->social_discord()},
            {SocialKind::YouTube, profile_icons::YOUTUBE, "#FF0000", "YouTube channel name or ID",
             record_->social_youtube()},
            {SocialKind::Twitch, profile_icons::TWITCH, "#9146FF", "Twitch username", record_->social_twitch()},
        };
        for (const Social& social : socials) {
            auto* line = new QHBoxLayout();
            auto* icon = new QLabel(form_);
            icon->setFixedSize(24, 24);
            icon->setPixmap(svg_pixmap(social.icon, social.colour, 20));
            line->addWidget(icon);
            auto* field = new QLineEdit(page_text(social.value), form_);
            field->setMaxLength(200);
            field->setPlaceholderText(QString::fromUtf8(social.placeholder));
            line->addWidget(field, 1);
            form->addLayout(line);
            // Stored by SocialKind and not by row, so the rows above can change places freely.
            // save() reads slots 0, 1 and 2 by number, so the enum's values do matter there.
            socials_[static_cast<std::size_t>(social.kind)] = field;
        }
        form->addWidget(section_label(QStringLiteral("Default Tab"), form_));
        default_tab_ = new QComboBox(form_);
        // Items are added in the order of DEFAULT_TAB_OPTIONS, which makes the position given by
        // default_tab_option the combo's index. save() sends the item's text, so changing the
        // wording here also changes what is sent to the service.
        for (std::string_view option : DEFAULT_TAB_OPTIONS) default_tab_->addItem(page_text(std::string(option)));
        default_tab_->setCurrentIndex(static_cast<int>(default_tab_option(*record_)));
        wheel_only_when_focused(default_tab_);
        form->addWidget(default_tab_);
        form->addWidget(section_label(QStringLiteral("Showcase Loadout Code"), form_));
        showcase_ = new QLineEdit(page_text(record_->showcase_code()), form_);
        showcase_->setPlaceholderText(QStringLiteral("Share code (optional)"));
        form->addWidget(showcase_);
        form->addWidget(section_label(QStringLiteral("Profile Image"), form_));
        auto* image_row = new QHBoxLayout();
        upload_ = new QPushButton(QStringLiteral("Upload Image"), form_);
        remove_ = new QPushButton(QStringLiteral("Remove Image"), form_);
        for (QPushButton* button : {upload_, remove_}) {
            button->setStyleSheet(plain_button_style());
            image_row->addWidget(button);
        }
        image_row->addStretch(1);
        // Removing is offered only while there is a custom image; a successful upload shows the
        // button later without rebuilding the form.
        remove_->setVisible(record_->has_custom_image());
        connect(upload_, &QPushButton::clicked, this, &ProfilePage::upload_image);
        connect(remove_, &QPushButton::clicked, this, &ProfilePage::remove_image);
        form->addLayout(image_row);
        upload_status_ = new StatusLine(theme::SUCCESS, theme::ERROR, theme::TEXT_MUTED, 11, form_);
        save_status_ = new StatusLine(theme::SUCCESS, theme::ERROR, theme::TEXT_MUTED, 11, form_);
        form->addWidget(upload_status_);
        form->addWidget(save_status_);
        // Hidden explicitly, as a child would otherwise appear together with the page;
        // enter_edit_mode shows it.
        form_->hide();
        column->addWidget(form_);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// One builder for three tabs. Services and rentals are matched by identifier and everything else
// is listed as shops, so a new kind of tab needs its own branch here or in build_profile_view.
QWidget* ProfilePage::build_list_tab(const std::string& id) {
    QScrollArea* scroll = plain_scroll(nullptr);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(4);
    // The main text takes all the spare width, which pushes the right-hand text to the edge. An
    // empty right-hand text, such as a shop without a planet name, adds no label.
    auto add_row = [&](const std::string& main, const std::string& right, int right_px) {
        auto* row = new QFrame(content);
        row->setObjectName(QStringLiteral("listRow"));
        row->setStyleSheet(
            QStringLiteral("#listRow { border-radius: 4px; } #listRow:hover { background: %1; }").arg(theme::HOVER));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 4, 4, 4);
        line->setSpacing(8);
        line->addWidget(page_label(page_text(main), theme::TEXT, 13, row), 1);
        if (!right.empty()) line->addWidget(page_label(page_text(right), theme::TEXT_MUTED, right_px, row));
        column->addWidget(row);
    };
    if (id == TAB_SERVICES) {
        // Services come in groups, each under a heading with its type. Two services of one type
        // give one heading and two rows, and each row repeats the type at its right.
        for (const auto& [type, services] : services_by_type(record_->services())) {
            column->addWidget(section_label(page_text(type), content));
            for (const Json& service : services) add_row(record_text(service, "title", "Untitled"), type, 11);
        }
    } else if (id == TAB_RENTALS) {
        column->addWidget(section_label(QStringLiteral("Rentals"), content));
        for (const Json& rental : record_->rentals())
            add_row(record_text(rental, "title", "Untitled"), rental_price_text(rental), 12);
    } else {
        column->addWidget(section_label(QStringLiteral("Shops"), content));
        for (const Json& shop : record_->shops())
            add_row(record_text(shop, "name", "Unknown"), record_text(shop, "planet_name"), 12);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// ---- edit mode, save, image ----

void ProfilePage::enter_edit_mode() {
    // The form exists only on the owner's own profile; without it there is nothing to switch.
    if (!form_) return;
    form_->show();
    if (biography_view_) biography_view_->hide();
    if (biography_title_) biography_title_->hide();
    show_edit_buttons(true);
    // The form lies in the general tab, so that tab is brought to the front. This relies on
    // page_tabs listing it first; if it moved, the form would open out of sight.
    if (tabs_) tabs_->setCurrentIndex(0);
}

void ProfilePage::leave_edit_mode() {
    if (!form_) return;
    form_->hide();
    // Both are null when the biography is blank, and then only the form and the buttons change.
    if (biography_view_) biography_view_->show();
    if (biography_title_) biography_title_->show();
    show_edit_buttons(false);
}

void ProfilePage::cancel_edit() { leave_edit_mode(); }

// Sends the form's current values, then loads the profile again so that the page shows what the
// service has stored. save_ is null on a view without edit buttons, which also means there are no
// form fields to read.
void ProfilePage::save() {
    if (!record_ || !identifier_ || !save_) return;
    // The payload is complete before the job starts, because widgets may be read only on the GUI
    // thread.
    const Json payload =
        profile_save_payload({biography_editor_->toPlainText().toStdString(), default_tab_->currentText().toStdString(),
                              showcase_->text().toStdString(), socials_[0]->text().toStdString(),
                              socials_[1]->text().toStdString(), socials_[2]->text().toStdString()});
    set_saving(true);
    const int generation = generation_;
    QuillaneClient* client = client_;
    run_profile_job<bool>(
        WorkKind::Service, "profile-page-save", this,
        [client, identifier = *identifier_, payload] {
            return client != nullptr && client->update_profile(identifier, payload).has_value();
        },
        [this, generation](bool ok) {
            // If the user has moved to another profile meanwhile, the reply ends here: the save
            // button and status line on screen belong to a different view.
            if (generation != generation_ || !save_) return;
            set_saving(false);
            // A failed save leaves the form open with the typed text in it, so the user can try
            // again.
            if (!ok) {
                save_status_->show_error(QStringLiteral("Save failed"));
                return;
            }
            leave_edit_mode();
            // Seen where it stays on screen: the form with its own line is hidden now.
            header_status_->show_success(QStringLiteral("Settings saved successfully"));
            // The reload replaces the header and with it the message just shown. The flag lets
            // on_profile show it once more in the new header; navigate_to clears it, so it never
            // turns up on another user's profile.
            saved_notice_ = true;
            // A save sent under generation 4 moves the page to 5 here, and an avatar still being
            // fetched under 4 is ignored. No loading message is shown, so the old view stays up
            // until the reply arrives.
            bump_generation();
            load_profile();
        });
}

void ProfilePage::upload_image() {
    const QString path = choose_profile_image(this);
    // An empty path means that no file was chosen, and nothing is changed or reported.
    if (path.isEmpty() || !record_) return;
    ProfileImageFile file = read_profile_image(path.toStdString());
    if (file.outcome == ProfileImageFile::Outcome::Unreadable) return;
    if (file.outcome != ProfileImageFile::Outcome::Ready) {
        upload_status_->show_error(page_text(file.message()));
        return;
    }
    // Image requests address the user by the record's id, while loading and saving use
    // identifier_. A record without an id cannot be uploaded for, so the job is not started.
    const auto id = record_->id();
    if (!id) return;
    upload_status_->show_pending(QStringLiteral("Uploading..."));
    const int generation = generation_;
    QuillaneClient* client = client_;
    run_profile_job<bool>(
        WorkKind::Service, "profile-page-upload", this,
        [client, id = *id, bytes = std::move(file.bytes), type = file.content_type] {
            return client != nullptr && client->upload_profile_image(id, bytes, type).has_value();
        },
        [this, generation](bool ok) {
            if (generation != generation_ || !upload_status_) return;
            if (!ok) {
                upload_status_->show_error(QStringLiteral("Upload failed"));
                return;
            }
            upload_status_->show_success(QStringLiteral("Image updated successfully"));
            remove_->show();
            // The held record is updated before fetch_avatar, which passes it to avatar_source to
            // work out the address. No reload follows, so the rest of the view and any unsaved
            // text in the form remain.
            record_->set_has_custom_image(true);
            fetch_avatar();
        });
}

void ProfilePage::remove_image() {
    if (!record_) return;
    const auto id = record_->id();
    if (!id) return;
    const int generation = generation_;
    QuillaneClient* client = client_;
    run_profile_job<bool>(
        WorkKind::Service, "profile-page-delete-img", this,
        [client, id = *id] { return client != nullptr && client->delete_profile_image(id); },
        [this, generation](bool ok) {
            if (generation != generation_ || !upload_status_) return;
            if (ok) {
                upload_status_->show_success(QStringLiteral("Image updated successfully"));
            } else {
                upload_status_->show_error(QStringLiteral("Failed to remove image"));
            }
        });
    if (avatar_) avatar_->clear();
    remove_->hide();
}

// Runs after each profile load and after an upload. An empty address means there is no picture to
// fetch, and a failed fetch gives a null image; in both cases the label keeps what it shows.
void ProfilePage::fetch_avatar() {
    if (!record_) return;
    const std::string address = avatar_source(*record_, base_url());
    if (address.empty()) return;
    const int generation = generation_;
    // Fetched and decoded on the worker: the GUI thread only crops and shows the picture.
    run_profile_job<QImage>(
        WorkKind::Pictures, "profile-page-avatar", this, [address] { return fetch_avatar_image(address); },
        [this, generation](QImage image) {
            if (generation != generation_ || image.isNull() || !avatar_) return;
            avatar_->setPixmap(round_pixmap(image, AVATAR_SIZE));
        });
}

// Creates the page and ties its signals to the window, so the page itself does not need to know
// the window. It is returned without a parent, and the window is the receiver of each connection,
// so none outlives it.
QWidget* make_profile_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    auto* page = new ProfilePage(services.config, services.quillane_client);
    QObject::connect(page, &ProfilePage::navigation_changed, &window,
                     [&window](const Json& state) { window.record_navigation(PAGE_PROFILE, state); });
    QObject::connect(page, &ProfilePage::open_society, &window,
                     [&window](const QString& name) { window.navigate_to_society(name.toStdString()); });
    QObject::connect(page, &ProfilePage::open_profile, &window,
                     [&window](const QString& identifier) { window.navigate_to_profile(identifier.toStdString()); });
    return page;
}

}  // namespace quillane
