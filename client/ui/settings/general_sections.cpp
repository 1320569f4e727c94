/*
 * Builds the group boxes for startup, account and chat log, and runs the slow work behind their
 * buttons on workers, not on the interface thread. A click handler first puts its widgets into a
 * waiting state, then hands a job to the context's workers or publishes a bus event. The end of
 * that wait normally comes back as an AppSignals payload, and the slot that receives it restores
 * the buttons and writes the status text. The account section listens to its signal for its whole
 * life. The chat log section connects when a re-parse or import starts and disconnects when it
 * ends, and it keeps both buttons disabled in between so the two cannot overlap.
 */
#include "ui/settings/general_sections.h"

#include <optional>
#include <string>

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "auth/auth_state.h"
#include "chat_parser/chat_events.h"
#include "chat_parser/historical_importer.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "core/payload.h"
#include "gui_base/theme.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_services.h"
#include "ui/settings/settings_workers.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/shell_services.h"
#include "ui/widgets/login_address_box.h"

namespace quillane {

namespace {

// The logger is looked up on the first call and the reference is kept, so nothing depends on the
// logging being ready during static initialisation.
const Logger& general_sections_log() {
    static const Logger& logger = get_logger("Settings");
    return logger;
}

// The captions are shared constants because the buttons show a temporary text while work runs and
// must get exactly these back afterwards.
constexpr const char* LOGIN_TEXT = "Login with Quillane";
constexpr const char* REPARSE_TEXT = "Re-parse Chat Log";
constexpr const char* IMPORT_TEXT = "Import Historical Log";

}  // namespace

QString grouped_number(std::int64_t value) {
    const bool negative = value < 0;
    // The sign is split off first and the magnitude is formed in unsigned arithmetic. Negating the
    // smallest 64-bit value would overflow as a signed number; here it gives 9223372036854775808.
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    const int size = static_cast<int>(digits.size());
    for (int i = 0; i < size; ++i) {
        out += digits[static_cast<std::size_t>(i)];
        // A comma follows a digit when the count of digits still to come is a multiple of three,
        // but not after the last one. For 1234567 that holds with 6 left and with 3 left, which
        // gives "1,234,567".
        const int left = size - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

int import_percent(std::int64_t parsed_bytes, std::int64_t total_bytes) {
    // This also keeps the division below away from a zero total, as with an empty file.
    if (total_bytes <= 0 || parsed_bytes <= 0) return 0;
    // Floating point avoids the 64-bit overflow that multiplying a large byte count by 100 could
    // cause. The cast drops the fraction: 2 of 3 bytes is 66.67 and gives 66.
    return static_cast<int>(static_cast<long double>(parsed_bytes) * 100.0L / static_cast<long double>(total_bytes));
}

// ---- Startup -----------------------------------------------------------------------------------

QGroupBox* build_startup_section(SettingsContext& context, QWidget* parent) {
    // The layout helper is a local object; the box it built is what the caller gets. These rows
    // need no handlers here because each is tied to its configuration field.
    SectionLayout section(context, "Startup", parent);
    section.add(check_row(QUILLANE_SETTING(start_on_boot), "Start on PC startup",
                          "Automatically launch Quillane when you log in to your computer"));
    section.add(check_row(QUILLANE_SETTING(start_minimized), "Start minimized",
                          "Start the application minimized to the system tray"));
    return section.box();
}

// ---- Account -----------------------------------------------------------------------------------

AccountSection::AccountSection(SettingsContext& context, QWidget* parent) : QObject(parent), context_(context) {
    SectionLayout section(context, "Account", parent);
    box_ = section.box();
    status_ = new QLabel("Not logged in", box_);
    status_->setTextFormat(Qt::PlainText);  // the user name comes from the service
    section.add_wide(status_);
    QHBoxLayout* line = section.add_line();
    login_ = new QPushButton(LOGIN_TEXT, box_);
    logout_ = new QPushButton("Logout", box_);
    // Both buttons get their real state from apply_state at the end of the constructor.
    logout_->setEnabled(false);
    line->addWidget(login_);
    line->addWidget(logout_);
    line->addStretch(1);
    address_ = new LoginAddressBox(box_);
    section.add_wide(address_);
    // Decided once, while the section is built: the note appears only if there is an auth service
    // and it reports that it does not keep the sign-in.
    if (context_.services.auth && !context_.services.auth->keeps_sign_in()) {
        auto* note = new QLabel(QString::fromUtf8(SIGN_IN_THIS_RUN_ONLY_TEXT), box_);
        note->setObjectName("signInNote");
        note->setWordWrap(true);
        note->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
        section.add_wide(note);
    }
    connect(login_, &QPushButton::clicked, this, &AccountSection::on_login);
    connect(logout_, &QPushButton::clicked, this, &AccountSection::on_logout);
    // A payload that holds no AuthState is passed over and leaves the display as it is.
    connect(&context_.services.app_signals, &AppSignals::auth_state_changed, this, [this](const Payload& payload) {
        if (const auto* state = payload.get<AuthState>()) apply_state(*state);
    });
    // The signal reports only later changes, so the present state is fetched here, after
    // connecting. Without an auth service a default state is shown.
    apply_state(context_.services.auth ? context_.services.auth->auth_state() : AuthState{});
    if (!context_.services.auth) login_->setEnabled(false);
}

void AccountSection::on_login() {
    ShellAuth* auth = context_.services.auth;
    if (!auth) return;
    // The disabled button and this caption together form the waiting state that show_login_address
    // tests, so the text here and the text there must stay the same.
    login_->setEnabled(false);
    login_->setText("Waiting for browser...");
    address_->clear_address();
    // Without a browser the address comes on the login thread, to be shown here.
    auth->set_login_address_listener([section = QPointer<AccountSection>(this)](const std::string& url) {
        // Widgets may be touched only on the interface thread, so the call is queued to the
        // application object, which outlives this section. The QPointer is tested inside the
        // queued call, because the section can be destroyed between the posting and the delivery.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [section, text = QString::fromStdString(url)] {
                if (section) section->show_login_address(text);
            },
            Qt::QueuedConnection);
    });
    // The login waits for the browser for minutes: it never runs here. Success shows as the
    // login state the sign-in announces; only a failure comes back.
    context_.workers.run<std::optional<std::string>>(
        "oauth-login", this, [auth](std::stop_token stop) { return auth->login(std::move(stop)); },
        [this](std::optional<std::string> message) {
            // Without a message the button keeps its waiting caption; apply_state restores it when
            // the new login state arrives.
            if (message) login_failed(QString::fromStdString(*message));
        },
        [this](const QString& error) { login_failed(error.isEmpty() ? QString("Login failed") : error); });
}

// The queued address can arrive after login_failed or apply_state has ended the wait. A disabled
// button alone does not prove a wait, since it is also disabled while signed in or logging out;
// the caption tells these cases apart.
void AccountSection::show_login_address(const QString& url) {
    // Only while this section's login still waits.
    if (!login_->isEnabled() && login_->text() == "Waiting for browser...") address_->show_address(url);
}

// Ends the waiting state so the user can try again. The message and its colour stay through a new
// attempt until another status replaces them.
void AccountSection::login_failed(const QString& message) {
    address_->clear_address();
    login_->setEnabled(true);
    login_->setText(LOGIN_TEXT);
    status_->setText(message);
    status_->setStyleSheet(QString("color: %1;").arg(theme::ERROR));
}

void AccountSection::on_logout() {
    ShellAuth* auth = context_.services.auth;
    if (!auth) return;
    // Both wait for the signed-out state that the logout announces.
    login_->setEnabled(false);
    logout_->setEnabled(false);
    // The success callback is left empty, because apply_state sets the buttons once the signed-out
    // state is announced.
    context_.workers.run<bool>(
        "oauth-logout", this,
        [auth](std::stop_token) {
            auth->logout();
            return true;
        },
        {},
        [this](const QString& error) {
            general_sections_log().warning("Logout failed: {}", error.toStdString());
            status_->setText("Logout failed: " + error);
            status_->setStyleSheet(QString("color: %1;").arg(theme::ERROR));
            // Only logout is offered again: no signed-out state has been announced, so login stays
            // disabled.
            logout_->setEnabled(true);
        });
}

// Serves both the first display and each announced change. It sets the text and both buttons in
// either branch, so the result does not depend on what was shown before.
void AccountSection::apply_state(const AuthState& state) {
    // An earlier login or logout failure may have left the error colour on the label.
    status_->setStyleSheet(QString());
    if (state.authenticated) address_->clear_address();
    login_->setText(LOGIN_TEXT);
    if (state.authenticated) {
        // At start stored tokens sign in before the user's name has been fetched.
        status_->setText(state.username && !state.username->empty()
                             ? "Logged in as: " + QString::fromStdString(*state.username)
                             : QString("Logged in"));
        login_->setEnabled(false);
        logout_->setEnabled(context_.services.auth != nullptr);
    } else {
        status_->setText("Not logged in");
        login_->setEnabled(context_.services.auth != nullptr);
        logout_->setEnabled(false);
    }
}

// ---- Chat Log ----------------------------------------------------------------------------------

ChatLogSection::ChatLogSection(SettingsContext& context, QWidget* parent) : QObject(parent), context_(context) {
    SectionLayout section(context, "Chat Log", parent);
    box_ = section.box();
    // The call also fills browse_ with the row's button, which is connected further down together
    // with this binding.
    SettingBinding* path = section.add(path_row(QUILLANE_SETTING(chat_log_path), "Chat log path:"), &browse_);
    // The watcher reads the path once, when the program starts.
    QLabel* next_start = muted_label(CHAT_LOG_NEXT_START_TEXT, box_);
    next_start->setObjectName("chatLogNextStart");
    next_start->setWordWrap(true);
    section.add_wide(next_start);
    section.add(spin_row(QUILLANE_SETTING(poll_interval_ms), "Poll interval (ms):", 100, 2000));

    QHBoxLayout* first = section.add_line();
    reparse_ = new QPushButton(REPARSE_TEXT, box_);
    reparse_->setToolTip(
        "Re-read the entire chat.log from the beginning.\nGlobals and trade messages will be re-submitted to the "
        "server.");
    first->addWidget(reparse_);
    first->addStretch(1);
    QHBoxLayout* second = section.add_line();
    import_ = new QPushButton(IMPORT_TEXT, box_);
    import_->setToolTip(
        "Parse a chat log file and add its globals and trade messages\nto the local database for upload. Useful for "
        "adding historical data.");
    import_status_ = muted_label(QString(), box_);
    import_status_->setWordWrap(false);
    second->addWidget(import_);
    second->addWidget(import_status_, 1);
    // An import writes to the database, so it needs one; a re-parse is only requested over the
    // bus. set_busy repeats this condition.
    if (!context_.services.db) import_->setEnabled(false);

    connect(browse_, &QPushButton::clicked, this, [this, path] {
        const QString chosen = context_.services.prompts.open_file(
            context_.page, "Select chat.log", path->value().toString(), "Log files (*.log);;All files (*)");
        // A cancelled dialog returns an empty string, which must not overwrite the path.
        if (!chosen.isEmpty()) path->set_value(chosen);
    });
    connect(reparse_, &QPushButton::clicked, this, &ChatLogSection::on_reparse);
    connect(import_, &QPushButton::clicked, this, &ChatLogSection::on_import);
}

// Both buttons are switched together, so an import cannot start during a re-parse or the other way
// round. Without a database the import button stays disabled even when idle.
void ChatLogSection::set_busy(bool busy) {
    reparse_->setEnabled(!busy);
    import_->setEnabled(!busy && context_.services.db != nullptr);
}

// Re-parse and import share this one label, so each new message replaces the last one of either.
void ChatLogSection::show_status(const QString& text, bool error) {
    import_status_->setText(text);
    import_status_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(error ? theme::ERROR : theme::TEXT_MUTED));
}

void ChatLogSection::on_reparse() {
    EventBus& bus = context_.services.event_bus;
    if (bus.subscriber_count(EVENT_REPARSE_REQUESTED.name) == 0) {
        // Nothing would answer: the buttons would wait for ever.
        show_status("The chat log is not being read, so it cannot be re-parsed now.", true);
        return;
    }
    if (!context_.services.prompts.question(
            context_.page, "Re-parse Chat Log",
            "The whole chat log is read again from its beginning: the rows parsed from it are deleted and "
            "rebuilt, and its globals and trade messages are sent to the server again.\n\nContinue?",
            false))
        return;
    set_busy(true);
    reparse_->setText("Re-parsing...");
    show_status(QString(), false);
    // Connected before publishing, so that a completion delivered at once is not missed.
    reparse_connection_ =
        connect(&context_.services.app_signals, &AppSignals::reparse_complete, this, &ChatLogSection::on_reparse_done);
    bus.publish(EVENT_REPARSE_REQUESTED);
}

void ChatLogSection::on_reparse_done(const Payload& payload) {
    // The connection lasts for one request; without this, the next re-parse would add a second one
    // and the slot would run twice.
    disconnect(reparse_connection_);
    set_busy(false);
    reparse_->setText(REPARSE_TEXT);
    const auto* result = payload.get<ReparseResult>();
    // Only a result that carries an error counts as a failure; a payload without a ReparseResult
    // is shown as complete.
    if (result && result->error) show_status("Re-parse failed: " + QString::fromStdString(*result->error), true);
    else show_status("Re-parse complete", false);
}

void ChatLogSection::on_import() {
    Database* db = context_.services.db;
    if (!db) return;
    const QString path = context_.services.prompts.open_file(context_.page, "Select chat log to import", QString(),
                                                             "Log files (*.log);;All files (*)");
    if (path.isEmpty()) return;
    // Each import gets a fresh importer. The section and the worker's job share its ownership, so
    // it survives whichever of them ends first.
    importer_ = std::make_shared<HistoricalImporter>(context_.services.event_bus, *db);
    set_busy(true);
    import_->setText("Importing...");
    show_status(QString(), false);
    AppSignals& bridge = context_.services.app_signals;
    // Both connections exist before the worker starts, so its first progress event and a very
    // quick completion are caught.
    progress_connection_ =
        connect(&bridge, &AppSignals::historical_import_progress, this, &ChatLogSection::on_import_progress);
    done_connection_ = connect(&bridge, &AppSignals::historical_import_complete, this, &ChatLogSection::on_import_done);
    context_.workers.run<bool>("historical-import", this,
                               [importer = importer_, file = path.toStdString()](std::stop_token stop) {
                                   // A page that goes stops the import before its next line.
                                   std::stop_callback cancel(stop, [importer] { importer->cancel(); });
                                   // The stop callback stays registered for the length of this
                                   // call. If the stop was requested earlier, cancel has already
                                   // run by now. The returned true carries no outcome: that
                                   // arrives as an ImportResult in on_import_done.
                                   importer->import_file(file);
                                   return true;
                               },
                               {});
}

void ChatLogSection::on_import_progress(const Payload& payload) {
    const auto* progress = payload.get<ImportProgress>();
    if (!progress) return;
    // With 512 of 2048 bytes parsed the button reads "Importing... 25%", while the label counts
    // lines.
    import_->setText(QString("Importing... %1%").arg(import_percent(progress->parsed_bytes, progress->total_bytes)));
    show_status(grouped_number(progress->lines) + " lines parsed", false);
}

void ChatLogSection::on_import_done(const Payload& payload) {
    // The clean-up comes before the payload is examined, so the buttons return even when it holds
    // no result.
    disconnect(progress_connection_);
    disconnect(done_connection_);
    // This drops only the section's share; the worker's job keeps the importer alive until it has
    // returned.
    importer_.reset();
    set_busy(false);
    import_->setText(IMPORT_TEXT);
    const auto* result = payload.get<ImportResult>();
    if (!result) return;
    if (result->error) {
        show_status("Error: " + QString::fromStdString(*result->error), true);
        return;
    }
    // The three counts are filled in by one arg call and grouped, for example "12,345 lines".
    show_status(QString("Done — %1 lines, %2 globals, %3 trades imported")
                    .arg(grouped_number(result->lines_parsed), grouped_number(result->globals_found),
                         grouped_number(result->trades_found)),
                false);
}

}  // namespace quillane
