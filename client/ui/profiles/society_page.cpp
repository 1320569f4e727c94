/*
 * Shows one society in the main window and lets its leader edit the settings and answer join
 * requests. navigate_to stores the identifier and calls load; the reply becomes details_, and
 * rebuild makes the header and both cards anew from it. The widget pointers last no longer than
 * the view that holds them, so forget_view nulls them and the edit methods test them before use.
 * save and answer_request send their change as a job and, on success, call load again instead of
 * patching widgets. The dialog merely emits signals: the page sends the answers and tells the
 * dialog which row to disable or drop.
 */
#include "ui/profiles/society_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/text_trim.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "profiles/html_sanitizer.h"
#include "profiles/profile_record.h"
#include "profiles/site_links.h"
#include "ui/profiles/profile_icons.h"
#include "ui/profiles/profile_view_parts.h"
#include "ui/shell/main_window.h"

namespace quillane {

namespace {

const Logger& society_page_log() {
    static const Logger& logger = get_logger("SocietyPage");
    return logger;
}

// Holds the replacement box that set_society_message_box stores and warn reads. Being a
// function-local static, it is built on first use, so a caller need not care about the order of
// static initialisation. It starts empty, and storing an empty function brings the standard box
// back.
SocietyMessageBox& message_box_slot() {
    static SocietyMessageBox box;
    return box;
}

// The standard box runs its own event loop until it is dismissed, and the page can be reloaded or
// the dialog closed meanwhile. The callers here therefore warn as their last step and touch no
// widget afterwards.
void warn(QWidget* parent, const QString& title, const QString& text) {
    if (message_box_slot()) {
        message_box_slot()(parent, title, text);
        return;
    }
    QMessageBox::warning(parent, title, text);
}

// The two-argument arg call fills both places in one pass: %1, used for text and border, takes the
// given colour, and %2 takes the muted one for the disabled state. So Approve and Reject turn grey
// while set_row_busy keeps them disabled.
QString outline_button(const char* colour) {
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: 1px solid %1; border-radius: 4px;"
               " padding: 3px 10px; } QPushButton:disabled { color: %2; border-color: %2; }")
        .arg(colour, theme::TEXT_MUTED);
}

// Upper-cases the finished text, so a caller fills in its numbers first: "Members (3)" shows as
// "MEMBERS (3)". The letter spacing is appended to the style page_label set, because setStyleSheet
// alone would replace that style.
QLabel* card_title(const QString& text, QWidget* parent) {
    QLabel* label = page_label(text.toUpper(), theme::ACCENT, 11, parent, true);
    label->setStyleSheet(label->styleSheet() + QStringLiteral(" letter-spacing: 0.5px;"));
    return label;
}

}  // namespace

void set_society_message_box(SocietyMessageBox box) { message_box_slot() = std::move(box); }

// ---- PendingRequestsDialog ----

PendingRequestsDialog::PendingRequestsDialog(const Json& pending, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Pending Join Requests"));
    setModal(true);
    setMinimumSize(420, 200);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(theme::PRIMARY));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    // With nothing to list, list_ stays null and rows_ stays empty. remove_request_row looks in
    // rows_ before it uses list_, so it never reaches the null layout.
    if (!pending.is_array() || pending.empty()) {
        QLabel* none = page_label(QStringLiteral("No pending requests"), theme::TEXT_MUTED, 13, this, false, true);
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none, 1);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Made without a parent because setWidget below hands it to the scroll area, which then
        // owns it together with its rows.
        auto* inner = new QWidget();
        list_ = new QVBoxLayout(inner);
        list_->setSpacing(4);
        list_->setContentsMargins(0, 0, 0, 0);
        for (const Json& request : pending) {
            const std::int64_t id = record_whole(request, "id").value_or(0);
            auto* row = new QFrame(inner);
            row->setObjectName(QStringLiteral("requestRow"));
            row->setStyleSheet(
                QStringLiteral("#requestRow { background: %1; border: 1px solid %2; border-radius: 4px; }")
                    .arg(theme::SECONDARY, theme::BORDER));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(8, 6, 8, 6);
            const std::string name = record_text(request, "username", "Unknown");
            QPushButton* link = page_link_button(page_text(name), "userLink", row);
            // The name is captured by value, since the request it was read from belongs to the
            // caller's JSON and the click comes long after this loop.
            connect(link, &QPushButton::clicked, this, [this, name] { emit open_profile(page_text(name)); });
            line->addWidget(link);
            if (const std::string date = request_date(request); !date.empty())
                line->addWidget(page_label(page_text(date), theme::TEXT_MUTED, 12, row));
            line->addStretch(1);
            auto* approve = new QPushButton(QStringLiteral("Approve"), row);
            auto* reject = new QPushButton(QStringLiteral("Reject"), row);
            approve->setObjectName(QStringLiteral("approveButton"));
            reject->setObjectName(QStringLiteral("rejectButton"));
            approve->setStyleSheet(outline_button(theme::SUCCESS));
            reject->setStyleSheet(outline_button(theme::ERROR));
            // The row is not changed here. The signal leads to SocietyPage::answer_request, which
            // disables the row's buttons and later removes the row or enables them again. The
            // action word is part of the contract: it goes on to the client and into the job name
            // and the error text.
            connect(approve, &QPushButton::clicked, this,
                    [this, id] { emit request_action(id, QStringLiteral("approve")); });
            connect(reject, &QPushButton::clicked, this,
                    [this, id] { emit request_action(id, QStringLiteral("reject")); });
            line->addWidget(approve);
            line->addWidget(reject);
            list_->addWidget(row);
            rows_[id] = row;
        }
        // Takes up the spare height, so the rows stay together at the top, also after some have
        // been removed.
        list_->addStretch(1);
        scroll->setWidget(inner);
        column->addWidget(scroll, 1);
    }
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setStyleSheet(plain_button_style());
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);
}

QWidget* PendingRequestsDialog::request_row(std::int64_t id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

// Takes the row out of the layout at once but leaves its deletion to the event loop, so events
// still under way for the row do not meet a destroyed widget. The map entry goes now: a second
// call for the same id finds nothing and returns, and row_count is already one lower.
void PendingRequestsDialog::remove_request_row(std::int64_t id) {
    const auto it = rows_.find(id);
    if (it == rows_.end()) return;
    list_->removeWidget(it->second);
    it->second->deleteLater();
    rows_.erase(it);
}

// Finds the buttons by type below the row and skips the one named "userLink", so the profile can
// still be opened while the answer is under way. A new button in the row is switched as well
// unless it carries that name. An id without a row is ignored.
void PendingRequestsDialog::set_row_busy(std::int64_t id, bool busy) {
    if (QWidget* row = request_row(id))
        for (QPushButton* button : row->findChildren<QPushButton*>())
            if (button->objectName() != QStringLiteral("userLink")) button->setEnabled(!busy);
}

// ---- SocietyPage ----

SocietyPage::SocietyPage(SharedConfig& config, QuillaneClient* client, QWidget* parent)
    : RecordPage("societyPage", config, client, parent) {
    show_text_view(QStringLiteral("Select a society"), theme::TEXT_MUTED, 16, true, "empty");
}

SocietyPage::~SocietyPage() = default;

void SocietyPage::navigate_to(const std::string& identifier) {
    // Reported first, while the society before is still on screen: the history keeps its scroll.
    identifier_ = identifier;
    emit navigation_changed(Json(identifier));
    show_text_view(QStringLiteral("Loading society..."), theme::TEXT_MUTED, 14, false, "loading");
    load();
}

// Nulls the pointers into the view that is going away; the null tests in enter_edit_mode,
// leave_edit_mode, cancel_edit and save rely on this. A widget pointer newly added to the page's
// view must be cleared here too. details_ and dialog_ are left alone, as neither belongs to the
// view: the dialog is a child of the page and outlives a rebuild.
void SocietyPage::forget_view() {
    title_ = nullptr;
    pending_ = disband_ = nullptr;
    badge_ = nullptr;
    description_view_ = nullptr;
    no_description_ = nullptr;
    editors_ = nullptr;
    description_editor_ = nullptr;
    invite_field_ = nullptr;
    public_box_ = nullptr;
}

void SocietyPage::show_text_view(const QString& text, const char* colour, int font_px, bool italic, const char* name) {
    show_message_view({text, colour, font_px, italic, Qt::AlignHCenter | Qt::AlignTop}, name);
}

// Leaves the present view on screen until the reply arrives; the loading text comes from
// navigate_to. A reload after a save or an answered request therefore swaps the old view straight
// for the new one.
void SocietyPage::load() {
    if (!identifier_) return;
    // Each load and save takes the next number, and a result counts only while its number is the
    // latest. If a load takes 5 and a second one 6, the first reply finds 5 != 6 and is dropped,
    // even when it arrives last.
    const int generation = ++generation_;
    // The client pointer and the identifier are copied into the job, so the work itself reads no
    // field of the page; a later navigate_to may change identifier_ while it runs.
    QuillaneClient* client = client_;
    run_profile_job<std::optional<Json>>(
        WorkKind::Service, "society-load", this,
        [client, identifier = *identifier_]() -> std::optional<Json> {
            if (client == nullptr) return std::nullopt;
            return client->get_society(identifier);
        },
        [this, generation](std::optional<Json> reply) {
            if (generation != generation_) return;
            // A missing reply, which is also what a null client gives, and a reply that is not a
            // JSON object end in the same error view. details_ is thus built from objects only.
            if (!reply || !reply->is_object()) {
                show_text_view(QStringLiteral("Society not found or failed to load."), theme::ERROR, 14, false,
                               "error");
                return;
            }
            // Must come before rebuild, whose builders dereference details_ without a test.
            details_.emplace(std::move(*reply));
            rebuild();
        });
}

void SocietyPage::rebuild() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(12);
    // The new view is installed before the builders run, because they store the pointers that
    // forget_view clears. Clearing after them would leave the page with a view it cannot edit.
    set_view(content, "society");
    column->addWidget(build_header(content));
    auto* cards = new QHBoxLayout();
    cards->setSpacing(12);
    // The stretch factors 2 and 1 give the description about two thirds of the width and the
    // members one third.
    cards->addWidget(build_description_card(content), 2);
    cards->addWidget(build_members_card(content), 1);
    column->addLayout(cards);
    column->addStretch(1);
}

QWidget* SocietyPage::build_header(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    title_ = new QLabel(page_text(society_page_title(*details_)), header);
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName(QString::fromUtf8(theme::PAGE_HEADER_OBJECT_NAME));
    column->addWidget(title_);

    auto* meta = new QHBoxLayout();
    meta->setSpacing(16);
    if (const Json* leader = society_leader(*details_)) {
        auto* leader_row = new QHBoxLayout();
        leader_row->setSpacing(4);
        leader_row->addWidget(page_label(QStringLiteral("Leader:"), theme::TEXT_MUTED, 13, header));
        const std::string name = member_page_name(*leader);
        QPushButton* link = page_link_button(page_text(name), "userLink", header);
        link->setObjectName(QStringLiteral("leaderLink"));
        // Captures a copy of the name rather than the leader's JSON, which lies inside details_
        // and is replaced by the next load.
        connect(link, &QPushButton::clicked, this, [this, name] { emit open_profile(page_text(name)); });
        leader_row->addWidget(link);
        meta->addLayout(leader_row);
    }
    QLabel* count = page_label(page_text(member_count_text(details_->members().size())), theme::TEXT_MUTED, 13, header);
    count->setObjectName(QStringLiteral("memberCount"));
    meta->addWidget(count);
    // At most one of the two forms appears: the link if the invite may be seen, else the note for
    // members only. When neither test holds, the header says nothing about Discord.
    if (invite_visible(*details_)) {
        const std::string code = details_->discord_code();
        QPushButton* discord = page_link_button(QStringLiteral("Discord"), "userLink", header);
        discord->setObjectName(QStringLiteral("discordLink"));
        discord->setIcon(svg_icon(profile_icons::DISCORD, theme::ACCENT, 16));
        discord->setToolTip(page_text(invite_address(code)));
        connect(discord, &QPushButton::clicked, this, [address = invite_address(code)] { open_web_address(address); });
        meta->addWidget(discord);
    } else if (invite_members_only(*details_)) {
        QLabel* members_only =
            page_label(QStringLiteral("Discord: Members only"), theme::TEXT_MUTED, 13, header, false, true);
        members_only->setObjectName(QStringLiteral("membersOnly"));
        meta->addWidget(members_only);
    }
    meta->addStretch(1);
    auto* website = new QPushButton(QStringLiteral("Open on Website"), header);
    website->setIcon(svg_icon(icons::LINK, theme::TEXT, 14));
    website->setStyleSheet(plain_button_style());
    // The identifier and the base address are read at the click, not when the button is built, so
    // a base address changed in the settings counts without a reload. The Discord address above,
    // by contrast, is fixed at build time.
    connect(website, &QPushButton::clicked, this, [this] {
        if (identifier_)
            open_web_address(society_page_address(config_.get(&AppConfig::quillane_base_url), *identifier_));
    });
    meta->addWidget(website);
    column->addLayout(meta);

    // The edit buttons are made for the leader alone, and save depends on that by refusing to run
    // without save_. make_edit_buttons has to come before the loop below, which places edit_,
    // save_ and cancel_ in the row.
    if (details_->is_leader()) {
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        make_edit_buttons(QStringLiteral("Edit"), header);
        pending_ = new QPushButton(QStringLiteral("Pending Requests"), header);
        pending_->setStyleSheet(plain_button_style());
        connect(pending_, &QPushButton::clicked, this, &SocietyPage::open_pending_requests);
        for (QPushButton* button : {edit_, save_, cancel_, pending_}) buttons->addWidget(button);
        // badge_ stays null when the count is zero, so the accessor pending_badge can return null
        // even for a leader. A count of 3 shows a pill reading "3", which widens beyond its
        // minimum for longer numbers.
        if (details_->pending_count() > 0) {
            badge_ = new QLabel(QString::number(details_->pending_count()), header);
            badge_->setObjectName(QStringLiteral("pendingBadge"));
            badge_->setAlignment(Qt::AlignCenter);
            badge_->setFixedHeight(18);
            badge_->setMinimumWidth(16);
            badge_->setStyleSheet(QStringLiteral("#pendingBadge { background: %1; color: white; font-size: 11px;"
                                                 " font-weight: bold; border-radius: 8px; padding: 0 5px; }")
                                      .arg(theme::ACCENT));
            buttons->addWidget(badge_);
        }
        buttons->addStretch(1);
        disband_ = new QPushButton(QStringLiteral("Disband"), header);
        disband_->setStyleSheet(outline_button(theme::ERROR));
        // No request of the service disbands a society; the web site does.
        disband_->setEnabled(false);
        disband_->setToolTip(QStringLiteral("Disbanding is done on the website"));
        buttons->addWidget(disband_);
        column->addLayout(buttons);
    }
    return header;
}

QWidget* SocietyPage::build_description_card(QWidget* parent) {
    QFrame* card = page_card("societyCardFrame", parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(card_title(QStringLiteral("Description"), card));
    const std::string description = details_->description();
    // A description made of blanks alone counts as none. Either description_view_ or
    // no_description_ is set here, never both, which is why the edit mode methods test each one
    // separately.
    if (!is_blank(description)) {
        description_view_ = new SafeHtmlView(card);
        description_view_->setObjectName(QStringLiteral("descriptionView"));
        description_view_->setStyleSheet(
            QStringLiteral("QTextBrowser { background: transparent; color: %1; font-size: 13px; border: none; }")
                .arg(theme::TEXT));
        // Has to be set before setHtml: a document's default style sheet affects only content put
        // in after it, so links would otherwise keep their standard colour.
        description_view_->document()->setDefaultStyleSheet(QStringLiteral("a { color: %1; }").arg(theme::ACCENT));
        description_view_->setHtml(page_text(sanitize_html(description)));
        description_view_->fit_height(8, 40, 600);
        column->addWidget(description_view_);
    } else {
        no_description_ = page_label(QStringLiteral("No description yet"), theme::TEXT_MUTED, 13, card, false, true);
        column->addWidget(no_description_);
    }
    // The editors are built for each viewer, leader or not, and stay hidden until enter_edit_mode
    // shows them. Only a leader gets the buttons that lead there.
    editors_ = new QWidget(card);
    editors_->setStyleSheet(
        QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 4px; padding: 4px; } QCheckBox { color: %2; }")
            .arg(theme::PRIMARY, theme::TEXT, theme::BORDER));
    auto* editor_column = new QVBoxLayout(editors_);
    editor_column->setContentsMargins(0, 0, 0, 0);
    // Receives the description as the service sent it, not the sanitized text the view above
    // shows. Otherwise saving without a change would write the sanitizer's output back to the
    // service.
    description_editor_ = new QPlainTextEdit(page_text(description), editors_);
    description_editor_->setMinimumHeight(120);
    editor_column->addWidget(description_editor_);
    auto* invite_row = new QHBoxLayout();
    invite_row->addWidget(page_label(QStringLiteral("Discord invite code:"), theme::TEXT_MUTED, 13, editors_));
    invite_field_ = new QLineEdit(page_text(details_->discord_code()), editors_);
    invite_field_->setMaximumWidth(200);
    invite_field_->setPlaceholderText(QStringLiteral("e.g. abc123"));
    invite_row->addWidget(invite_field_);
    public_box_ = new QCheckBox(QStringLiteral("Public"), editors_);
    public_box_->setChecked(details_->discord_public());
    public_box_->setToolTip(QStringLiteral("If unchecked, only society members can see the Discord link"));
    invite_row->addWidget(public_box_);
    invite_row->addStretch(1);
    editor_column->addLayout(invite_row);
    editors_->hide();
    column->addWidget(editors_);
    column->addStretch(1);
    return card;
}

QWidget* SocietyPage::build_members_card(QWidget* parent) {
    QFrame* card = page_card("societyCardFrame", parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // The count is put in before card_title upper-cases the heading.
    column->addWidget(card_title(QStringLiteral("Members (%1)").arg(details_->members().size()), card));
    const Json* leader = society_leader(*details_);
    const auto leader_id = leader ? record_whole(*leader, "id") : std::nullopt;
    auto* rows = new QVBoxLayout();
    rows->setSpacing(2);
    for (const Json& member : ordered_members(*details_, member_page_name)) {
        auto* row = new QFrame(card);
        row->setObjectName(QStringLiteral("memberRow"));
        row->setStyleSheet(QStringLiteral("#memberRow { border-radius: 4px; } #memberRow:hover { background: %1; }")
                               .arg(theme::HOVER));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        // The test of leader_id itself is needed because two empty optionals compare equal: with
        // no known leader id, each member lacking an id would get a crown. With leader id 7, the
        // row whose id is 7 gets it.
        if (leader_id && record_whole(member, "id") == leader_id) {
            auto* crown = new QLabel(row);
            crown->setObjectName(QStringLiteral("leaderCrown"));
            crown->setPixmap(svg_pixmap(profile_icons::CROWN, "#fbbf24", 16));
            crown->setToolTip(QStringLiteral("Society Leader"));
            line->addWidget(crown);
        }
        const std::string name = member_page_name(member);
        QPushButton* link = page_link_button(page_text(name), "userLink", row);
        connect(link, &QPushButton::clicked, this, [this, name] { emit open_profile(page_text(name)); });
        line->addWidget(link, 1);
        rows->addWidget(row);
    }
    column->addLayout(rows);
    column->addStretch(1);
    return card;
}

// Does nothing while a message view is shown, since editors_ is null then. Otherwise it swaps the
// description, or the note in its place, for the editors; leave_edit_mode is the exact reverse.
void SocietyPage::enter_edit_mode() {
    if (!editors_) return;
    if (description_view_) description_view_->hide();
    if (no_description_) no_description_->hide();
    show_edit_buttons(true);
    editors_->show();
}

void SocietyPage::leave_edit_mode() {
    if (!editors_) return;
    if (description_view_) description_view_->show();
    if (no_description_) no_description_->show();
    show_edit_buttons(false);
    editors_->hide();
}

// Puts the last loaded values back into the fields before hiding them. leave_edit_mode does not
// touch their content, so without this the abandoned text would reappear at the next Edit.
void SocietyPage::cancel_edit() {
    if (details_ && editors_) {
        description_editor_->setPlainText(page_text(details_->description()));
        invite_field_->setText(page_text(details_->discord_code()));
        public_box_->setChecked(details_->discord_public());
    }
    leave_edit_mode();
}

// The test of save_ also covers the editors read below: rebuild makes them in the same pass as the
// leader's buttons, so a view with save_ has all three fields.
void SocietyPage::save() {
    if (!identifier_ || !save_) return;
    const std::string invite(trim_blanks(invite_field_->text().toStdString()));
    // The three fields are sent together, changed or not. Blanks around the texts are cut off, and
    // an empty invite code goes out as null: " abc123 " is sent as "abc123", while a field of
    // blanks gives null. An emptied description stays an empty string.
    const Json body{{"description", std::string(trim_blanks(description_editor_->toPlainText().toStdString()))},
                    {"discord", invite.empty() ? Json(nullptr) : Json(invite)},
                    {"discordPublic", public_box_->isChecked()}};
    set_saving(true);
    // Shares the counter with load, so a load still under way can no longer rebuild the view and
    // discard the typed text while the save runs.
    const int generation = ++generation_;
    QuillaneClient* client = client_;
    run_profile_job<bool>(
        WorkKind::Service, "society-save", this,
        [client, identifier = *identifier_, body] {
            return client != nullptr && client->update_society(identifier, body).has_value();
        },
        [this, generation](bool ok) {
            // A navigation or a newer load during the save makes this result stale, and save_ may
            // have gone with its view. In both cases there is nothing left to update.
            if (generation != generation_ || !save_) return;
            set_saving(false);
            // On success the reload fetches what the service now holds. On failure edit mode stays
            // on with the typed text in place, so the leader can try again.
            if (ok) {
                leave_edit_mode();
                load();
                return;
            }
            const QString error = QStringLiteral("Failed to save society settings");
            society_page_log().warning("Society save failed: {}", error.toStdString());
            warn(this, QStringLiteral("Save Failed"), error);
        });
}

// The dialog gets the requests as they are at this moment. A later reload of the page does not
// refill it; its rows go one by one through answer_request. While it is open, a second click
// merely raises it.
void SocietyPage::open_pending_requests() {
    if (!details_) return;
    if (dialog_) {
        dialog_->raise();
        return;
    }
    dialog_ = new PendingRequestsDialog(details_->pending(), this);
    // Closing destroys the dialog, which sets the QPointer dialog_ to null. The next click then
    // builds a new one from the current details_, and results that arrive after closing skip the
    // dialog.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog_, &PendingRequestsDialog::request_action, this,
            [this](qint64 id, const QString& action) { answer_request(id, action.toStdString()); });
    connect(dialog_, &PendingRequestsDialog::open_profile, this, &SocietyPage::open_profile);
    // open returns at once instead of waiting for the dialog to close, so job results go on
    // arriving and can update its rows.
    dialog_->open();
}

// Works by request id and takes no generation, so several answers may be under way together
// without making each other stale. The dialog is tested again when the result arrives, as it may
// have been closed in between.
void SocietyPage::answer_request(std::int64_t id, const std::string& action) {
    if (dialog_) dialog_->set_row_busy(id, true);
    QuillaneClient* client = client_;
    run_profile_job<bool>(
        WorkKind::Service, "society-request-" + action, this,
        [client, id, action] { return client != nullptr && client->handle_join_request(id, action).has_value(); },
        [this, id, action](bool ok) {
            if (ok) {
                if (dialog_) dialog_->remove_request_row(id);
                load();
                return;
            }
            if (dialog_) dialog_->set_row_busy(id, false);
            const QString error = page_text("Failed to " + action + " request");
            society_page_log().warning("Join request action failed: {}", error.toStdString());
            // The box belongs to the dialog while that is open, so it appears above the modal
            // window and not behind it. The cast gives both branches of the conditional the same
            // pointer type.
            warn(dialog_ ? static_cast<QWidget*>(dialog_.data()) : this, QStringLiteral("Action Failed"), error);
        });
}

// The page is created without a parent, so the caller has to put it into a widget tree that owns
// it. The window is the context of both connections: they end with it, and the captured reference
// is not used after that.
QWidget* make_society_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    auto* page = new SocietyPage(services.config, services.quillane_client);
    QObject::connect(page, &SocietyPage::navigation_changed, &window,
                     [&window](const Json& state) { window.record_navigation(PAGE_SOCIETY, state); });
    QObject::connect(page, &SocietyPage::open_profile, &window,
                     [&window](const QString& name) { window.navigate_to_profile(name.toStdString()); });
    return page;
}

}  // namespace quillane
