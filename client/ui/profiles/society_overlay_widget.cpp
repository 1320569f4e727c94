/*
 * Shows one society in an overlay card and sends the leader's changes to the service. The
 * constructor builds the frame, puts up a loading page and starts fetch_society; the reply goes to
 * on_society_loaded, which stores the record in details_ and builds the pages from it, or ends in
 * show_error, whose Retry loads again. Tabs and pages are matched by index, and clear_pages runs
 * before a set of pages is replaced, to null the pointers into it. Saves and request answers run
 * as jobs of their own and show their outcome on the widgets in place.
 */
#include "ui/profiles/society_overlay_widget.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/text_trim.h"
#include "gui_base/icons.h"
#include "overlay/overlay_colours.h"
#include "overlay/overlay_tab_strip.h"
#include "overlay/tool_frame.h"
#include "profiles/html_sanitizer.h"
#include "profiles/profile_record.h"
#include "profiles/site_links.h"
#include "ui/profiles/profile_icons.h"
#include "ui/profiles/profile_view_parts.h"

namespace quillane {

namespace colours = overlay_colours;

namespace {

QString society_qtext(const std::string& text) { return QString::fromStdString(text); }

std::string_view society_tab_icon(const std::string& id) {
    if (id == SOCIETY_TAB_MEMBERS) return profile_icons::PEOPLE;
    if (id == SOCIETY_TAB_REQUESTS) return profile_icons::INBOX;
    if (id == SOCIETY_TAB_SETTINGS) return icons::SETTINGS;
    return icons::INFO_CIRCLE;
}

const char* SOCIETY_FIELD_STYLE =
    "QLineEdit, QPlainTextEdit { background: rgba(40, 40, 60, 200); color: #e0e0e0; font-size: 11px;"
    " border: 1px solid rgba(100, 100, 120, 120); border-radius: 3px; padding: 2px 4px; }"
    " QCheckBox { color: #e0e0e0; font-size: 11px; }";

QString answer_button_style(const char* colour) {
    // One arg fills both %1 markers, so text and border share the colour; the disabled rule turns
    // both grey while an answer is out.
    return QStringLiteral(
               "QPushButton { color: %1; border: 1px solid %1; border-radius: 3px; background: transparent;"
               " font-size: 10px; padding: 1px 8px; } QPushButton:disabled { color: #999999;"
               " border-color: #999999; }")
        .arg(colour);
}

}  // namespace

SocietyOverlayWidget::SocietyOverlayWidget(std::string society_name, SharedConfig& config, const std::string&,
                                           QuillaneClient* quillane_client, OverlayManager* manager)
    : EntityOverlayWidget(config, "society_overlay_position", manager, OwnTitleBar{}),
      quillane_client_(quillane_client),
      society_name_(std::move(society_name)) {
    // build_frame comes first, as it sets strip_, pages_ and tabs_, which the next calls use. The
    // lone General tab goes with the loading page until the reply brings the real tabs.
    build_frame();
    rebuild_strip({{SOCIETY_TAB_GENERAL, "General"}});
    pages_->addWidget(overlay_text_page(QStringLiteral("Loading..."), pages_));
    select_tab(0);
    // Opened on request, so shown at once (while the game is in front) and brought forward.
    set_wants_visible(true);
    if (isVisible()) activateWindow();
    fetch_society();
}

SocietyOverlayWidget::~SocietyOverlayWidget() = default;

std::string SocietyOverlayWidget::base_url() const { return config_.get(&AppConfig::quillane_base_url); }

void SocietyOverlayWidget::build_frame() {
    frame_ = new ToolFrame(*this, entity_card_look(QStringLiteral("societyCard")));
    container()->setFixedWidth(SOCIETY_WIDTH);
    // The window is held at its layout's size hint, so it follows its contents and can't be
    // resized by hand.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    add_pin_button(*frame_);
    OverlayTitleBar bar = fill_overlay_title_bar(*frame_, QStringLiteral("Society"),
                                                 /*with_copy=*/false);
    title_ = bar.title;
    title_->set_full_text(society_qtext(society_name_));
    connect(bar.close, &QPushButton::clicked, this, &QWidget::close);

    const EntityCardBody body =
        fill_entity_card_body(*frame_, BODY_HEIGHT, QStringLiteral("societyFooter"), QStringLiteral("Open on Website"));
    strip_ = body.strip;
    pages_ = body.pages;
    footer_ = body.footer_link;
    // The address is put together at the click, with the base address configured by then. It takes
    // society_name_, the name asked for, not the one in the loaded record.
    connect(footer_, &QPushButton::clicked, this,
            [this] { open_web_address(society_page_address(base_url(), society_name_)); });
    tabs_ = std::make_unique<OverlayTabPages>(strip_, pages_);
    connect(strip_, &OverlayTabStrip::tab_clicked, this, &SocietyOverlayWidget::select_tab);
}

QWidget* SocietyOverlayWidget::title_bar() const { return frame_->title_bar(); }

QSize SocietyOverlayWidget::sizeHint() const {
    QSize hint = EntityOverlayWidget::sizeHint();
    hint.setWidth(SOCIETY_WIDTH);
    return hint;
}

bool SocietyOverlayWidget::body_collapsed() const { return frame_->minified(); }

QWidget* SocietyOverlayWidget::request_row(std::int64_t id) const {
    const auto it = request_rows_.find(id);
    return it == request_rows_.end() ? nullptr : it->second.data();
}

// ---- loading ----

void SocietyOverlayWidget::fetch_society() {
    // A reply is used only while its load's number is the latest. If load 1 were still out when
    // load 2 starts, its reply would compare 1 with 2 and be dropped, leaving the page to load 2.
    const int generation = ++load_generation_;
    QuillaneClient* client = quillane_client_;
    run_profile_job<std::optional<Json>>(
        WorkKind::Service, "society-load", this,
        [client, name = society_name_]() -> std::optional<Json> {
            // The job works on its own copies of the pointer and the name and doesn't touch the
            // widget. Without a client it returns nothing, which ends as the load error; with one,
            // the client has to outlive the job.
            if (client == nullptr) return std::nullopt;
            return client->get_society(name);
        },
        [this, generation](std::optional<Json> reply) {
            if (generation != load_generation_) return;
            on_society_loaded(std::move(reply));
        });
}

void SocietyOverlayWidget::on_society_loaded(std::optional<Json> reply) {
    // A reply that is JSON but not an object, such as null or an array, counts as a failed load
    // too.
    if (!reply || !reply->is_object()) {
        show_error(QStringLiteral("Failed to load society"), true);
        return;
    }
    // Stored before anything is built, as the page builders read details_ without checking it.
    details_.emplace(std::move(*reply));
    const std::string name = details_->name();
    title_->set_full_text(society_qtext(name.empty() ? society_name_ : name));
    const std::vector<SocietyTab> tabs = society_tabs(*details_);
    clear_pages();
    rebuild_strip(tabs);
    // Page order has to equal tab order, since one index selects both: General is 0, Members is 1,
    // and the loop adds the others in the order society_tabs lists them. With General, Members and
    // Settings, the settings page is 2 and no requests page is built.
    pages_->addWidget(build_general_page());
    pages_->addWidget(build_members_page());
    for (const SocietyTab& tab : tabs) {
        if (tab.id == SOCIETY_TAB_REQUESTS) pages_->addWidget(build_requests_page());
        if (tab.id == SOCIETY_TAB_SETTINGS) pages_->addWidget(build_settings_page());
    }
    select_tab(0);
}

void SocietyOverlayWidget::clear_pages() {
    // Nulled before the pages go, so that none of these points into a cleared page. save_settings
    // tells by save_button_, and request_row by the emptied map, that their page is gone. details_
    // and the strip are left as they are.
    retry_ = nullptr;
    description_editor_ = nullptr;
    invite_field_ = nullptr;
    public_box_ = nullptr;
    save_button_ = nullptr;
    save_status_ = nullptr;
    request_rows_.clear();
    tabs_->clear();
    current_tab_ = -1;
}

void SocietyOverlayWidget::rebuild_strip(const std::vector<SocietyTab>& tabs) {
    tab_ids_.clear();
    std::vector<OverlayTabStrip::Tab> strip_tabs;
    for (const SocietyTab& tab : tabs) {
        tab_ids_.push_back(tab.id);
        strip_tabs.push_back({society_tab_icon(tab.id), society_qtext(tab.tooltip)});
    }
    strip_->set_tabs(std::move(strip_tabs));
}

void SocietyOverlayWidget::select_tab(int index) {
    if (!tabs_->select(index)) return;
    current_tab_ = index;
}

void SocietyOverlayWidget::show_error(const QString& message, bool retry) {
    clear_pages();
    const OverlayErrorPage error =
        overlay_error_page(message, false, retry ? std::function<void()>([this] { retry_load(); }) : nullptr, pages_);
    retry_ = error.retry;
    pages_->addWidget(error.page);
    select_tab(0);
}

void SocietyOverlayWidget::retry_load() {
    clear_pages();
    pages_->addWidget(overlay_text_page(QStringLiteral("Loading..."), pages_));
    select_tab(0);
    fetch_society();
}

// ---- pages ----

QWidget* SocietyOverlayWidget::user_link(const std::string& name, QWidget* parent) {
    QPushButton* link = overlay_link_button(society_qtext(name), 12, parent);
    link->setObjectName(QStringLiteral("userLink"));
    // The handler holds its own copy of the name and only announces the user through open_entity;
    // opening it is left to whatever is connected.
    connect(link, &QPushButton::clicked, this, [this, name] {
        emit open_entity(Json{{"Name", name}, {"Type", "User"}});
    });
    return link;
}

QWidget* SocietyOverlayWidget::build_general_page() {
    QVBoxLayout* column = nullptr;
    // overlay_page sets column to the layout to fill, and the parts take the page's inner widget
    // as parent. The other page builders start the same way.
    QScrollArea* page = overlay_page(&column, pages_);
    QWidget* inner = page->widget();
    QLabel* title = overlay_label(society_qtext(society_overlay_title(*details_)), colours::BRIGHT, 14, inner);
    // Appended, because setStyleSheet replaces the whole sheet and what overlay_label had set
    // would be lost.
    title->setStyleSheet(title->styleSheet() + QStringLiteral(" font-weight: bold;"));
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("societyTitle"));
    column->addWidget(title);
    if (const Json* leader = society_leader(*details_)) {
        const std::string leader_name = member_overlay_name(*leader);
        if (!leader_name.empty()) {
            auto* row = new QHBoxLayout();
            row->addWidget(overlay_label(QStringLiteral("Leader:"), colours::DIM, 12, inner));
            row->addWidget(user_link(leader_name, inner));
            row->addStretch(1);
            column->addLayout(row);
        }
    }
    column->addWidget(overlay_stat_row(QStringLiteral("Members"), QString::number(details_->members().size()), inner));
    if (const std::string description = details_->description(); !is_blank(description)) {
        column->addWidget(overlay_separator(inner));
        column->addWidget(overlay_section_title(QStringLiteral("Description"), inner));
        auto* view = new SafeHtmlView(inner);
        view->setObjectName(QStringLiteral("descriptionView"));
        view->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: %1; font-size: 12px;"
                                           " border: none; }")
                                .arg(colours::TEXT));
        view->document()->setDocumentMargin(0);
        // Has to come before setHtml: a document applies its default style sheet only to HTML put
        // in afterwards.
        view->document()->setDefaultStyleSheet(QStringLiteral("a { color: %1; }").arg(colours::ACCENT));
        view->setHtml(society_qtext(sanitize_html(description)));
        // The width is fixed before fit_height, because the height of wrapped text depends on it.
        // For instance, a card 300 wide with a strip of 30 would leave 300 - 30 - 16 = 254.
        const int view_width = SOCIETY_WIDTH - OverlayTabStrip::STRIP_W - 16;
        view->setFixedWidth(view_width);
        view->fit_height(4, 0, 200);
        column->addWidget(view);
    }
    if (invite_visible(*details_)) {
        column->addWidget(overlay_separator(inner));
        column->addWidget(overlay_section_title(QStringLiteral("Discord"), inner));
        const std::string code = details_->discord_code();
        QPushButton* invite = overlay_link_button(society_qtext(invite_text(code)), 12, inner);
        invite->setObjectName(QStringLiteral("inviteLink"));
        // The address is worked out now and kept in the handler, so the click doesn't need
        // details_.
        connect(invite, &QPushButton::clicked, this, [address = invite_address(code)] { open_web_address(address); });
        column->addWidget(invite, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    return page;
}

QWidget* SocietyOverlayWidget::build_members_page() {
    QVBoxLayout* column = nullptr;
    QScrollArea* page = overlay_page(&column, pages_);
    QWidget* inner = page->widget();
    column->addWidget(overlay_section_title(QStringLiteral("Members (%1)").arg(details_->members().size()), inner));
    const Json* leader = society_leader(*details_);
    const auto leader_id = leader ? record_whole(*leader, "id") : std::nullopt;
    for (const Json& member : ordered_members(*details_, member_overlay_name)) {
        auto* row = new QWidget(inner);
        row->setObjectName(QStringLiteral("memberRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(user_link(member_overlay_name(member), row), 1);
        // Matched by id, as two members may share a name. leader_id is tested first because two
        // empty optionals compare equal: without that test, a record with no leader would crown a
        // member lacking an id. With leader 7 and members 5 and 7, only 7 gets the crown.
        if (leader_id && record_whole(member, "id") == leader_id) {
            auto* crown = new QLabel(row);
            crown->setObjectName(QStringLiteral("leaderCrown"));
            crown->setPixmap(svg_pixmap(profile_icons::CROWN, "#fbbf24", 14));
            crown->setToolTip(QStringLiteral("Leader"));
            layout->addWidget(crown);
        }
        column->addWidget(row);
    }
    column->addStretch(1);
    return page;
}

QWidget* SocietyOverlayWidget::build_requests_page() {
    QVBoxLayout* column = nullptr;
    QScrollArea* page = overlay_page(&column, pages_);
    QWidget* inner = page->widget();
    const Json& pending = details_->pending();
    column->addWidget(overlay_section_title(QStringLiteral("Pending Requests (%1)").arg(pending.size()), inner));
    request_rows_.clear();
    if (pending.empty())
        column->addWidget(overlay_label(QStringLiteral("No pending requests"), colours::DIM, 12, inner));
    for (const Json& request : pending) {
        const std::int64_t id = record_whole(request, "id").value_or(0);
        auto* row = new QFrame(inner);
        row->setObjectName(QStringLiteral("requestRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(2, 2, 2, 2);
        // The request's two name fields are put into an object of their own, so that
        // member_overlay_name picks the name to show as it does for a member.
        layout->addWidget(user_link(member_overlay_name(Json{{"eu_name", record_text(request, "eu_name")},
                                                             {"global_name", record_text(request, "global_name")}}),
                                    row),
                          1);
        if (const std::string date = request_date(request); !date.empty())
            layout->addWidget(overlay_label(society_qtext(date), colours::DIM, 10, row));
        auto* approve = new QPushButton(QStringLiteral("Approve"), row);
        auto* reject = new QPushButton(QStringLiteral("Reject"), row);
        approve->setObjectName(QStringLiteral("approveButton"));
        reject->setObjectName(QStringLiteral("rejectButton"));
        approve->setStyleSheet(answer_button_style(colours::SUCCESS));
        reject->setStyleSheet(answer_button_style(colours::ERROR));
        // The handlers keep the id, not the row: answer_request looks the row up at the click and
        // finds none once the map is cleared.
        connect(approve, &QPushButton::clicked, this, [this, id] { answer_request(id, "approve"); });
        connect(reject, &QPushButton::clicked, this, [this, id] { answer_request(id, "reject"); });
        layout->addWidget(approve);
        layout->addWidget(reject);
        request_rows_[id] = row;
        column->addWidget(row);
    }
    column->addStretch(1);
    return page;
}

QWidget* SocietyOverlayWidget::build_settings_page() {
    QVBoxLayout* column = nullptr;
    QScrollArea* page = overlay_page(&column, pages_);
    QWidget* inner = page->widget();
    // Added to the sheet the inner widget already has; as its selectors name types, it reaches the
    // fields placed inside.
    inner->setStyleSheet(inner->styleSheet() + QString::fromUtf8(SOCIETY_FIELD_STYLE));
    column->addWidget(overlay_section_title(QStringLiteral("Description"), inner));
    // The editor gets the description as the record holds it, tags included, while the General
    // page shows it rendered.
    description_editor_ = new QPlainTextEdit(society_qtext(details_->description()), inner);
    description_editor_->setMaximumHeight(80);
    column->addWidget(description_editor_);
    column->addWidget(overlay_separator(inner));
    column->addWidget(overlay_section_title(QStringLiteral("Discord Invite Code"), inner));
    invite_field_ = new QLineEdit(society_qtext(details_->discord_code()), inner);
    invite_field_->setPlaceholderText(QStringLiteral("e.g. abc123"));
    column->addWidget(invite_field_);
    public_box_ = new QCheckBox(QStringLiteral("Discord link visible to everyone"), inner);
    public_box_->setChecked(details_->discord_public());
    column->addWidget(public_box_);
    column->addSpacing(8);
    save_button_ = new QPushButton(QStringLiteral("Save Settings"), inner);
    save_button_->setCursor(Qt::PointingHandCursor);
    save_button_->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 12px; font-weight: bold;"
                                               " background: rgba(6, 182, 212, 180); border: none; border-radius: 3px;"
                                               " padding: 4px 12px; } QPushButton:disabled { color: %2; }")
                                    .arg(colours::BRIGHT, colours::DIM));
    connect(save_button_, &QPushButton::clicked, this, &SocietyOverlayWidget::save_settings);
    column->addWidget(save_button_, 0, Qt::AlignRight);
    save_status_ = new StatusLine(colours::SUCCESS, colours::ERROR, colours::DIM, 10, inner);
    save_status_->setAlignment(Qt::AlignRight);
    column->addWidget(save_status_);
    column->addStretch(1);
    return page;
}

// ---- the leader's actions ----

void SocietyOverlayWidget::save_settings() {
    // build_settings_page sets the fields along with save_button_ and clear_pages nulls them
    // together, so testing the button covers the fields as well.
    if (!details_ || !save_button_) return;
    // Outer blanks are cut, so " abc123 " goes out as "abc123", and an empty field is sent as an
    // empty string, not omitted. The job takes a copy of body, so typing during a save doesn't
    // change what is sent.
    const Json body{{"description", std::string(trim_blanks(description_editor_->toPlainText().toStdString()))},
                    {"discord", std::string(trim_blanks(invite_field_->text().toStdString()))},
                    {"discordPublic", public_box_->isChecked()}};
    save_button_->setEnabled(false);
    save_button_->setText(QStringLiteral("Saving..."));
    QuillaneClient* client = quillane_client_;
    // Bound to the button: a result for a page rebuilt or gone meanwhile is dropped.
    run_profile_job<bool>(
        WorkKind::Service, "society-save", save_button_,
        [client, name = society_name_, body] { return client != nullptr && client->update_society(name, body); },
        [this](bool ok) {
            // Given back on both outcomes, so a failed save can be repeated with the text still in
            // the fields. Having no client also arrives here as a failure.
            save_button_->setEnabled(true);
            save_button_->setText(QStringLiteral("Save Settings"));
            if (ok) {
                save_status_->show_success(QStringLiteral("Saved"));
            } else {
                save_status_->show_error(QStringLiteral("Save failed"));
            }
        });
}

// action is passed on as it stands, "approve" or "reject" from the two buttons. The search for
// buttons also finds the name link, which is a QPushButton too, so it is disabled with them.
void SocietyOverlayWidget::answer_request(std::int64_t id, const std::string& action) {
    QWidget* row = request_row(id);
    if (row == nullptr) return;
    // One answer per row at a time: its buttons wait for the reply.
    for (QPushButton* button : row->findChildren<QPushButton*>()) button->setEnabled(false);
    QuillaneClient* client = quillane_client_;
    // Bound to the row, as a save is to its button. Whatever value handle_join_request returns
    // counts as success; no value, or no client, marks the row as failed.
    run_profile_job<bool>(
        WorkKind::Service, "society-join-req", row,
        [client, id, action] { return client != nullptr && client->handle_join_request(id, action).has_value(); },
        [this, id](bool ok) { on_request_result(id, ok); });
}

void SocietyOverlayWidget::on_request_result(std::int64_t id, bool ok) {
    QWidget* row = request_row(id);
    if (row == nullptr) return;
    if (ok) {
        // Runs before the Done label is made, which would otherwise be hidden as well. Direct
        // children are enough, since anything inside them disappears with them.
        for (QWidget* child : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->hide();
        QLabel* done = overlay_label(QStringLiteral("Done"), colours::SUCCESS, 11, row);
        done->setObjectName(QStringLiteral("doneLabel"));
        row->layout()->addWidget(done);
        // A child added to a parent already on screen stays hidden until it is shown explicitly.
        done->show();
        // The row is the timer's context, so the call is dropped if the row goes first. The row is
        // hidden, not deleted, and keeps its entry in request_rows_.
        QTimer::singleShot(ROW_FEEDBACK_MS, row, &QWidget::hide);
        return;
    }
    row->setStyleSheet(QStringLiteral("#requestRow { background: rgba(239,68,68,30); }"));
    for (QPushButton* button : row->findChildren<QPushButton*>()) button->setEnabled(true);
    // The buttons work again at once, while the tint stays for ROW_FEEDBACK_MS. An empty sheet
    // restores the row, which was built without one of its own.
    QTimer::singleShot(ROW_FEEDBACK_MS, row, [row] { row->setStyleSheet(QString()); });
}

// ---- collapse ----

}  // namespace quillane
