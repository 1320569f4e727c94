#include "ui/shell/status_bar.h"

#include <cmath>

#include <fmt/format.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>

#include "chat_parser/chat_records.h"
#include "core/config.h"
#include "core/job_group.h"
#include "core/json.h"
#include "core/payload.h"
#include "gui_base/theme.h"
#include "ingestion/ingestion_events.h"
#include "ui/shell/app_signals.h"
#include "updater/update_events.h"

namespace quillane {

namespace {

QLabel* make_label(QWidget* parent, const char* color = theme::TEXT_MUTED) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QString::fromStdString(fmt::format("color: {}; font-size: 11px;", color)));
    label->hide();
    return label;
}

// The widest the chat-log warning grows in the bar, in pixels.
constexpr int CHAT_LOG_WARNING_WIDTH = 520;
// How soon a look at the chat log path that found the last one still ending is asked again.
constexpr std::chrono::milliseconds CHAT_LOG_RETRY{50};

// 100 * part / whole, truncated toward zero, never rounded (199 of 200 is 99), as the text of the
// label ("45%"); empty when the figures give no whole percentage (a part far above the whole, from
// a damaged progress report), and the label then shows no figure.
std::string percent(double part, double whole) {
    if (!(whole > 0)) return " 0%";
    const auto pct = checked_whole<long long>(100.0 * part / whole, Fraction::Truncate);
    return pct ? fmt::format(" {}%", *pct) : std::string();
}

}  // namespace

std::string status_size_text(std::int64_t bytes) {
    static constexpr const char* UNITS[] = {"B", "KB", "MB"};
    double value = static_cast<double>(bytes);
    for (const char* unit : UNITS) {
        if (std::abs(value) < 1024) {
            // nearbyint rounds halves to the even neighbour (2.5 KB shows as 2 KB).
            return fmt::format("{} {}", static_cast<long long>(std::nearbyint(value)), unit);
        }
        value /= 1024;
    }
    return fmt::format("{:.1f} GB", value);
}

StatusBar::StatusBar(AppSignals* app_signals, QWidget* parent) : QWidget(parent) {
    setObjectName("statusBar");
    setFixedHeight(theme::STATUS_BAR_HEIGHT);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(12);
    chat_log_label_ = make_label(this, theme::WARNING);
    catchup_label_ = make_label(this);
    ingestion_label_ = make_label(this);
    ingestion_label_->setToolTip(PENDING_UPLOADS_TIP);
    update_button_ = new QPushButton(this);
    update_button_->setStyleSheet(
        QString::fromStdString(fmt::format("QPushButton {{ background: transparent; border: none; color: {}; "
                                           "font-size: 11px; padding: 0px 4px; }}"
                                           "QPushButton:hover {{ color: {}; }}"
                                           "QPushButton:disabled {{ color: #888; }}",
                                           theme::ACCENT, theme::ACCENT_HOVER)));
    update_button_->hide();
    layout->addWidget(chat_log_label_);
    layout->addWidget(catchup_label_);
    layout->addWidget(ingestion_label_);
    layout->addStretch();
    layout->addWidget(update_button_);

    connect(update_button_, &QPushButton::clicked, this, &StatusBar::update_restart_clicked);
    chat_log_timer_ = new QTimer(this);
    chat_log_timer_->setInterval(CHAT_LOG_RECHECK);
    connect(chat_log_timer_, &QTimer::timeout, this, &StatusBar::check_chat_log);

    if (app_signals == nullptr) return;
    connect(app_signals, &AppSignals::catchup_progress, this, &StatusBar::on_catchup_progress);
    connect(app_signals, &AppSignals::catchup_complete, this, &StatusBar::on_catchup_complete);
    connect(app_signals, &AppSignals::ingestion_status, this, &StatusBar::on_ingestion_status);
    connect(app_signals, &AppSignals::update_available, this, &StatusBar::on_update_available);
    connect(app_signals, &AppSignals::update_progress, this, &StatusBar::on_update_progress);
    connect(app_signals, &AppSignals::update_ready, this, &StatusBar::on_update_ready);
    connect(app_signals, &AppSignals::update_error, this, &StatusBar::on_update_error);
}

StatusBar::~StatusBar() = default;

void StatusBar::watch_chat_log(const std::string& path) {
    chat_log_path_ = path;
    configured_chat_log_.clear();
    if (!chat_log_check_) chat_log_check_ = std::make_unique<JobGroup>(WorkKind::Store);
    if (path.empty()) {
        // Nothing to look for on the disk until the configuration changes.
        chat_log_timer_->stop();
        show_chat_log_warning(chat_log_path_notice(path).value_or(""));
        return;
    }
    check_chat_log();
}

// A look at the disk, never on the GUI thread: the folder may be on a slow or gone drive.
void StatusBar::check_chat_log() {
    if (!chat_log_check_ || chat_log_path_.empty()) return;
    const bool started =
        chat_log_check_->post_if_idle("chat-log-check", [this, path = chat_log_path_](std::stop_token stop) {
            std::string warning = chat_log_path_notice(path).value_or("");
            if (stop.stop_requested()) return;
            // Queued to the GUI thread; the bar waits for this job before it goes.
            QMetaObject::invokeMethod(
                this,
                [this, path, warning = std::move(warning)] {
                    if (path != chat_log_path_) return;
                    show_chat_log_warning(warning);
                    if (warning.empty()) chat_log_timer_->stop();
                    else if (!chat_log_timer_->isActive()) chat_log_timer_->start();
                },
                Qt::QueuedConnection);
        });
    // The last look is still ending (its answer may be for a path no longer watched): look again
    // once it has.
    if (!started) QTimer::singleShot(CHAT_LOG_RETRY, this, &StatusBar::check_chat_log);
}

void StatusBar::set_configured_chat_log(const std::string& path) {
    configured_chat_log_ = path == chat_log_path_ ? std::string() : path;
    show_chat_log_warning(chat_log_warning_);
}

void StatusBar::show_chat_log_warning(const std::string& warning) {
    chat_log_warning_ = warning;
    std::string shown = warning;
    if (!configured_chat_log_.empty()) {
        shown = warning.empty() ? std::string(CHAT_LOG_CHANGED_TEXT)
                                : warning + " (the new path is read at the next start)";
    }
    const QString text = QString::fromStdString(shown);
    // A long path is cut in the bar; the whole warning shows on hover, escaped so that a path that
    // looks like markup shows as it is.
    chat_log_label_->ensurePolished();
    chat_log_label_->setText(chat_log_label_->fontMetrics().elidedText(text, Qt::ElideMiddle, CHAT_LOG_WARNING_WIDTH));
    chat_log_label_->setToolTip(text.isEmpty() ? QString()
                                               : QStringLiteral("<span>%1</span>").arg(text.toHtmlEscaped()));
    chat_log_label_->setVisible(!shown.empty());
}

void StatusBar::paintEvent(QPaintEvent*) {
    // A plain widget subclass draws no style-sheet background unless it asks the style to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void StatusBar::on_catchup_progress(const Payload& payload) {
    const auto* progress = payload.get<CatchupProgress>();
    if (!progress) return;
    const auto pct = percent(static_cast<double>(progress->parsed), static_cast<double>(progress->total));
    catchup_label_->setText(QString::fromStdString("Catching up..." + pct));
    catchup_label_->show();
}

void StatusBar::on_catchup_complete() {
    catchup_label_->hide();
    // A catch-up may follow the file's arrival (the watcher starts once its folder appears).
    if (!chat_log_label_->isHidden()) check_chat_log();
}

void StatusBar::on_ingestion_status(const Payload& payload) {
    const auto* status = payload.get<IngestionStatus>();
    const std::int64_t pending = status ? status->pending : 0;
    if (pending > 0) {
        // The count says what it counts, and what the items wait for, without its tooltip.
        std::string text = fmt::format("{} {} pending", pending, pending == 1 ? "upload" : "uploads");
        if (status->waiting == INGESTION_WAITING_SIGN_IN) {
            text += " (waiting for sign-in)";
        } else if (status->waiting == INGESTION_WAITING_SERVICE) {
            text += " (the service cannot be reached; trying again)";
        }
        ingestion_label_->setText(QString::fromStdString(text));
        ingestion_label_->show();
    } else {
        ingestion_label_->hide();
    }
}

void StatusBar::on_update_available(const Payload& payload) {
    const auto* update = payload.get<UpdateInfo>();
    if (!update) return;
    // A size beyond the signed range (a damaged announcement) is shown in gigabytes from the real
    // value rather than wrapped to a negative count of bytes.
    const auto size = checked_whole<std::int64_t>(update->download_size);
    const std::string size_text =
        size ? status_size_text(*size)
             : fmt::format("{:.1f} GB", static_cast<double>(update->download_size) / (1024.0 * 1024.0 * 1024.0));
    const auto count = update->file_count;
    update_button_->setText(
        QString::fromStdString(fmt::format("Downloading update ({} files, {})...", count, size_text)));
    update_button_->setEnabled(false);
    update_button_->show();
}

void StatusBar::on_update_progress(const Payload& payload) {
    const auto* progress = payload.get<UpdateProgressInfo>();
    if (!progress) return;
    const auto pct = percent(static_cast<double>(progress->downloaded), static_cast<double>(progress->total));
    update_button_->setText(QString::fromStdString("Downloading update..." + pct));
}

void StatusBar::on_update_ready(const Payload& payload) {
    const auto* ready = payload.get<UpdateReadyInfo>();
    if (!ready) return;
    const std::string version = ready->version.empty() ? "?" : ready->version;
    update_button_->setText(QString::fromStdString(fmt::format("Update v{} ready \u2014 click to restart", version)));
    update_button_->setEnabled(true);
}

void StatusBar::on_update_error(const Payload& payload) {
    const auto* failed = payload.get<UpdateErrorInfo>();
    if (!failed) return;
    const std::string error = failed->error.empty() ? "unknown" : failed->error;
    update_button_->setText(QString::fromStdString("Update failed: " + error));
    update_button_->setEnabled(false);
}

}  // namespace quillane
