/*
 * Keeps a floating panel of the skill readings a scan has produced, with warnings on top, a count
 * against the expected number and a points total. Bus callbacks turn payloads into queued signals;
 * the slots gather readings in pending_, and flush() merges them by skill name into readings_,
 * sorts, rebuilds the rows and recounts. Progress and page events drive the status mark and, with
 * dismissal and its snooze, whether the panel shows. Until the user drags it somewhere, the panel
 * moves out of the way of the SKILLS window. Clear and Mark Complete both end in reset(), which
 * empties the readings and rows together.
 */
#include "overlay/scan_summary_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/logging.h"
#include "core/skill_id_map.h"
#include "core/text_format.h"
#include "gui_base/icons.h"
#include "ocr/scanner/excluded_skills.h"
#include "ocr/scanner/scanner_events.h"
#include "ocr/scanner/skill_reference.h"
#include "overlay/tool_frame.h"

namespace quillane {

namespace {

const Logger& summary_log() {
    static const Logger& logger = get_logger("ScanSummary");
    return logger;
}

constexpr const char* SUMMARY_BG_COLOR = "rgba(20, 20, 30, 180)";
constexpr const char* SUMMARY_TITLE_BG = "rgba(30, 30, 45, 200)";
constexpr const char* SUMMARY_FOOTER_BG = "rgba(25, 25, 40, 160)";
constexpr const char* SUMMARY_TEXT_COLOR = "#e0e0e0";
constexpr const char* SUMMARY_TEXT_DIM = "#999999";
constexpr const char* SUMMARY_ACCENT = "#00ccff";
constexpr const char* SUMMARY_WARNING_COLOR = "#f59e0b";
constexpr const char* SUMMARY_WARNING_BG = "rgba(245, 158, 11, 20)";
constexpr const char* SUMMARY_SCAN_ACTIVE_COLOR = "#00ccff";
constexpr const char* SUMMARY_SCAN_DONE_COLOR = "#55dd88";
constexpr const char* SUMMARY_SCAN_IDLE_COLOR = "#777777";
constexpr const char* SUMMARY_CLEAR_COLOR = "#ff6b6b";
constexpr int SUMMARY_TITLE_HEIGHT = 24;
constexpr int SUMMARY_ROW_HEIGHT = 20;

constexpr std::array<const char*, 4> SUMMARY_SPINNER_FRAMES{"|", "/", "-", "\\"};

QString summary_button_style(const QString& text_color, const QString& border) {
    return QStringLiteral(
               "QPushButton { font-size: 11px; color: %1; background: transparent; border: 1px solid %2;"
               " border-radius: 3px; padding: 2px 8px; }")
        .arg(text_color, border);
}

// Excluded skills still get a row in the list; they are left out of the read count, the warning
// count and the total.
bool summary_counted(const SkillReading& reading) { return !EXCLUDED_SKILL_NAMES.contains(reading.skill_name); }

// Applies the same exclusion as summary_counted(), so both sides of "read/expected" count the same
// kind of skill. A failed read gives 0, which expected_total() takes as not known yet and asks
// again.
int summary_reference_file_total() {
    try {
        int total = 0;
        for (const SkillRefRecord& record : read_skill_reference(skill_reference_path()))
            if (!EXCLUDED_SKILL_NAMES.contains(record.name)) ++total;
        return total;
    } catch (const std::exception&) {
        return 0;  // not fetched yet
    }
}

}  // namespace

// The one test behind the sort order, the row colour and the warning count, so these three agree
// on what a warned reading is.
bool summary_warning(const SkillReading& reading) { return reading.is_mismatch || reading.points_unreadable; }

// Warned readings come first whatever their points, then higher points, then the name without
// regard to case. For example, a warned 12, a plain 900 and a plain 40 keep that order. Being
// stable, the sort leaves readings that tie on all three keys as they were, so rows don't swap
// places between rebuilds.
void sort_summary(std::vector<SkillReading>& readings) {
    std::stable_sort(readings.begin(), readings.end(), [](const SkillReading& a, const SkillReading& b) {
        const bool wa = summary_warning(a);
        const bool wb = summary_warning(b);
        if (wa != wb) return wa;
        if (a.current_points != b.current_points) return a.current_points > b.current_points;
        return QString::fromStdString(a.skill_name).compare(QString::fromStdString(b.skill_name), Qt::CaseInsensitive) <
               0;
    });
}

// Cuts each value to whole points before adding, so 10.9 and 5.6 give 15, not the 16 that
// truncating their sum would give. Unreadable points are skipped because their number means
// nothing, and the row shows "?" for them.
long long summary_total(const std::vector<SkillReading>& readings) {
    long long total = 0;
    for (const SkillReading& reading : readings)
        if (summary_counted(reading) && !reading.points_unreadable)
            total += static_cast<long long>(std::trunc(reading.current_points));
    return total;
}

// ---- row ----

ScanSummaryRow::ScanSummaryRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(SUMMARY_ROW_HEIGHT);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(8);
    name_ = new QLabel(this);
    name_->setMinimumWidth(0);
    // With the Ignored policy a long skill name is cut to the space left beside the two fixed
    // columns; its text width can't push the row wider than the list.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rank_ = new QLabel(this);
    rank_->setFixedWidth(105);
    points_ = new QLabel(this);
    points_->setFixedWidth(50);
    points_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(name_, 1);
    layout->addWidget(rank_);
    layout->addWidget(points_);
}

// Rows are reused from one rebuild to the next, so every text and style is set for both cases. A
// row whose warning has gone must lose its warning colour here.
void ScanSummaryRow::set_reading(const SkillReading& reading) {
    warned_ = summary_warning(reading);
    name_->setText(QString::fromStdString(reading.skill_name));
    rank_->setText(QString::fromStdString(reading.rank));
    points_->setText(reading.points_unreadable ? QStringLiteral("?")
                                               : QString::fromStdString(format_fixed(reading.current_points, 2)));
    const QString color = warned_ ? SUMMARY_WARNING_COLOR : SUMMARY_TEXT_COLOR;
    const QString label = QStringLiteral("font-size: 12px; background: transparent; color: %1;");
    name_->setStyleSheet(label.arg(color));
    points_->setStyleSheet(label.arg(color));
    rank_->setStyleSheet(label.arg(SUMMARY_TEXT_DIM));
    setStyleSheet(warned_
                      ? QStringLiteral("ScanSummaryRow { background: %1; border-radius: 2px; }").arg(SUMMARY_WARNING_BG)
                      : QStringLiteral("ScanSummaryRow { background: transparent; }"));
}

QString ScanSummaryRow::name_text() const { return name_->text(); }
QString ScanSummaryRow::rank_text() const { return rank_->text(); }
QString ScanSummaryRow::points_text() const { return points_->text(); }

// ---- overlay ----

ScanSummaryOverlay::ScanSummaryOverlay(SharedConfig& config, const std::string&, EventBus& event_bus,
                                       OverlayManager* manager, ReferenceTotalFn reference_total)
    : OverlayWidget(config, "scan_summary_overlay_position", manager),
      bus_(event_bus),
      reference_total_(reference_total ? std::move(reference_total) : ReferenceTotalFn(summary_reference_file_total)) {
    // The timers must exist before build(), which calls set_status() and through it stops
    // spinner_timer_. Snooze and flush are single-shot; the spinner repeats until a status other
    // than scanning stops it.
    snooze_timer_ = new QTimer(this);
    snooze_timer_->setSingleShot(true);
    snooze_timer_->setInterval(SUMMARY_SNOOZE_MS);
    connect(snooze_timer_, &QTimer::timeout, this, &ScanSummaryOverlay::snooze_elapsed);
    flush_timer_ = new QTimer(this);
    flush_timer_->setSingleShot(true);
    flush_timer_->setInterval(SUMMARY_FLUSH_MS);
    connect(flush_timer_, &QTimer::timeout, this, &ScanSummaryOverlay::flush);
    spinner_timer_ = new QTimer(this);
    spinner_timer_->setInterval(SUMMARY_SPINNER_MS);
    connect(spinner_timer_, &QTimer::timeout, this, &ScanSummaryOverlay::spin);
    // Runs before the subscriptions so that every label and button a slot touches is there. It
    // also calls recount(), which may call reference_total_, so that function has to be set in the
    // initializer list.
    build();

    // Queued even when published on the GUI thread, so every record is handled in its order and
    // never inside the publisher's call.
    connect(this, &ScanSummaryOverlay::reading_received, this, &ScanSummaryOverlay::add_reading, Qt::QueuedConnection);
    connect(this, &ScanSummaryOverlay::progress_received, this, &ScanSummaryOverlay::on_progress, Qt::QueuedConnection);
    connect(this, &ScanSummaryOverlay::complete_received, this, &ScanSummaryOverlay::on_complete, Qt::QueuedConnection);
    connect(this, &ScanSummaryOverlay::page_changed_received, this, &ScanSummaryOverlay::on_page_changed,
            Qt::QueuedConnection);
    connect(this, &ScanSummaryOverlay::window_gone_received, this, &ScanSummaryOverlay::on_window_gone,
            Qt::QueuedConnection);
    connect(this, &ScanSummaryOverlay::skills_window_received, this, &ScanSummaryOverlay::on_skills_window,
            Qt::QueuedConnection);
    // Unsubscribing takes both the event name and the id, so they are stored as a pair. The
    // lambdas capture this, which is why the subscriptions have to end before the object does.
    auto add = [this](std::string_view name, SubscriptionId id) { subscriptions_.emplace_back(name, id); };
    add(EVENT_SKILL_SCANNED.name,
        bus_.subscribe(EVENT_SKILL_SCANNED, [this](const SkillReading& r) { emit reading_received(r, {}); }));
    add(EVENT_OCR_PROGRESS.name,
        bus_.subscribe(EVENT_OCR_PROGRESS, [this](const ScanProgress& p) { emit progress_received(p, {}); }));
    add(EVENT_OCR_COMPLETE.name,
        bus_.subscribe(EVENT_OCR_COMPLETE, [this](const SkillScanResult& r) { emit complete_received(r, {}); }));
    add(EVENT_OCR_PAGE_CHANGED.name,
        bus_.subscribe(EVENT_OCR_PAGE_CHANGED, [this] { emit page_changed_received({}); }));
    add(EVENT_OCR_OVERLAYS_HIDE.name,
        bus_.subscribe(EVENT_OCR_OVERLAYS_HIDE, [this] { emit window_gone_received({}); }));
    add(EVENT_SKILLS_TEMPLATE_DEBUG.name,
        bus_.subscribe(EVENT_SKILLS_TEMPLATE_DEBUG, [this](const SkillsTemplateDebug& d) {
            // Without a match or a panel rectangle there is nothing to move away from, so the
            // panel stays where it is.
            if (!d.matched || !d.panel) return;
            emit skills_window_received(QRect(d.panel->x, d.panel->y, d.panel->width, d.panel->height), {});
        }));

    // A position other than the default was the user's.
    const auto found = config_defaults().find(position_key());
    // A key absent from both the defaults and the saved config compares null with null and counts
    // as not placed by the user, which leaves automatic placement on.
    const Json defaults = found != config_defaults().end() ? *found : Json();
    const Json saved =
        config_.read([&](const AppConfig& c) { return config_value(c, position_key()); }).value_or(Json());
    user_placed_ = saved != defaults;
}

// Compares against the position mousePressEvent() stored at the press. Once set, user_placed_
// stays true for the life of the panel and turns on_skills_window() off; the base class saves the
// position in either case.
void ScanSummaryOverlay::save_position() {
    // A click leaves the panel where it was; only a drag chooses a place.
    if (pos() != press_place_) user_placed_ = true;
    OverlayWidget::save_position();
}

// Returns nothing when the two don't overlap or when no side has room; the caller then leaves the
// panel alone. The sides are tried in the order right, left, below, above. With a 300x200 summary
// at (100,100), a window at (50,50) sized 800x600 and a 1920x1080 screen at the origin, right() is
// 849, so the first candidate is (858,50), which fits and wins.
std::optional<QPoint> summary_place_outside(const QRect& summary, const QRect& window, const QRect& screen) {
    if (!summary.intersects(window)) return std::nullopt;
    constexpr int GAP = 8;
    const int w = summary.width();
    const int h = summary.height();
    // QRect's bottom() and right() are the last pixel inside, hence the + 1. The inner max keeps
    // the upper bound from falling below the lower one when the summary is larger than the screen,
    // since std::clamp is undefined for such a range.
    const int level = std::clamp(window.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - h));
    const int across = std::clamp(summary.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - w));
    for (const QPoint at : {QPoint(window.right() + 1 + GAP, level), QPoint(window.left() - GAP - w, level),
                            QPoint(across, window.bottom() + 1 + GAP), QPoint(across, window.top() - GAP - h)}) {
        const QRect there(at, summary.size());
        // The clamps line up one axis only, so the full rectangle is still checked against the
        // screen and the window.
        if (screen.contains(there) && !there.intersects(window)) return at;
    }
    return std::nullopt;
}

// Runs for every matched template event, but once the panel is clear of the window
// summary_place_outside() returns nothing and it stays put.
void ScanSummaryOverlay::on_skills_window(const QRect& window) {
    if (user_placed_) return;
    // The scanner speaks in screen pixels; the panel lives in the screen's logical coordinates.
    for (QScreen* screen : QGuiApplication::screens()) {
        const double dpr = screen->devicePixelRatio();
        // At a ratio of 1.5, a window at (300,150) sized 900x600 becomes (200,100) sized 600x400.
        // Each screen is tried with its own ratio, and the first one that holds the scaled centre
        // decides.
        const QRect logical(static_cast<int>(window.x() / dpr), static_cast<int>(window.y() / dpr),
                            static_cast<int>(window.width() / dpr), static_cast<int>(window.height() / dpr));
        if (!screen->geometry().contains(logical.center())) continue;
        // Before its first show the panel has not taken its size yet.
        const QRect summary(pos(), isVisible() ? size() : sizeHint());
        // The centre is matched against the full geometry, but the place is sought in the
        // available area, which leaves out space reserved by the desktop such as a taskbar.
        if (const auto place = summary_place_outside(summary, logical, screen->availableGeometry())) {
            move(*place);
            summary_log().info("Placed beside the SKILLS window at ({},{})", place->x(), place->y());
        }
        // The search ends at the matching screen even if no place was found there; the panel is
        // not sent to another screen.
        return;
    }
}

ScanSummaryOverlay::~ScanSummaryOverlay() { unsubscribe_all(); }

// Clearing the list makes a second call harmless: stop() calls this first and the destructor calls
// it again.
void ScanSummaryOverlay::unsubscribe_all() {
    for (const auto& [name, id] : subscriptions_) bus_.unsubscribe(name, id);
    subscriptions_.clear();
}

void ScanSummaryOverlay::build() {
    container()->setFixedWidth(SUMMARY_WIDTH);
    ToolFrameLook look;
    look.card_name = QStringLiteral("summaryContent");
    look.card_ground = SUMMARY_BG_COLOR;
    look.title_name = QStringLiteral("summaryTitle");
    look.title_ground = SUMMARY_TITLE_BG;
    look.title_height = SUMMARY_TITLE_HEIGHT;
    look.title_colour = SUMMARY_TEXT_COLOR;
    look.button_hover = QStringLiteral("rgba(60, 60, 80, 200)");
    frame_ = new ToolFrame(*this, look);
    // The panel's size follows its rows: it shrinks to the bar and back by its layout.
    connect(frame_, &ToolFrame::minified_changed, this, [this] { adjustSize(); });
    title_bar_ = frame_->title_bar();
    frame_->add_title(QPixmap(), QStringLiteral("Scan Summary"));
    close_button_ = frame_->add_close(svg_icon(icons::CLOSE_X, SUMMARY_TEXT_DIM, ToolFrame::ICON_SIDE), QString());
    connect(close_button_, &QPushButton::clicked, this, &ScanSummaryOverlay::dismiss);

    body_ = frame_->body();
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(8, 4, 8, 4);
    body->setSpacing(4);
    auto* header = new QHBoxLayout;
    count_label_ = new QLabel(body_);
    count_label_->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: bold; color: %1;").arg(SUMMARY_TEXT_COLOR));
    warning_label_ = new QLabel(body_);
    warning_label_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(SUMMARY_WARNING_COLOR));
    warning_label_->hide();
    header->addWidget(count_label_);
    header->addStretch(1);
    header->addWidget(warning_label_);
    body->addLayout(header);

    scroll_ = new QScrollArea(body_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFixedHeight(SUMMARY_BODY_HEIGHT);
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }"
                       " QScrollBar:vertical { width: 6px; background: transparent; }"
                       " QScrollBar::handle:vertical { background: rgba(255,255,255,40); border-radius: 3px; }"
                       " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"));
    // Created without a parent because setWidget() below hands it to the scroll area. Its layout
    // has to be in place before that call, or the content would not show.
    list_ = new QWidget;
    list_->setStyleSheet(QStringLiteral("background: transparent;"));
    list_layout_ = new QVBoxLayout(list_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(1);
    // The stretch stays the last item and pushes the rows to the top. rebuild_rows() relies on it
    // when it inserts at count() - 1.
    list_layout_->addStretch(1);
    scroll_->setWidget(list_);
    body->addWidget(scroll_);

    auto* footer = new QWidget(body_);
    footer->setObjectName(QStringLiteral("summaryFooter"));
    footer->setAttribute(Qt::WA_StyledBackground, true);
    footer->setStyleSheet(QStringLiteral("#summaryFooter { background: %1; border-bottom-left-radius: 8px;"
                                         " border-bottom-right-radius: 8px; }")
                              .arg(SUMMARY_FOOTER_BG));
    auto* footer_row = new QHBoxLayout(footer);
    footer_row->setContentsMargins(8, 4, 8, 4);
    total_label_ = new QLabel(footer);
    total_label_->setStyleSheet(
        QStringLiteral("font-size: 11px; font-weight: bold; color: %1;").arg(SUMMARY_TEXT_COLOR));
    footer_row->addWidget(total_label_);
    footer_row->addStretch(1);
    status_label_ = new QLabel(footer);
    // A fixed width keeps the buttons from shifting as the spinner frames, the check mark and the
    // empty text take turns.
    status_label_->setFixedWidth(16);
    status_label_->setAlignment(Qt::AlignCenter);
    footer_row->addWidget(status_label_);
    clear_button_ = new QPushButton(QStringLiteral("Clear"), footer);
    clear_button_->setStyleSheet(summary_button_style(SUMMARY_CLEAR_COLOR, SUMMARY_CLEAR_COLOR));
    clear_button_->setCursor(Qt::PointingHandCursor);
    rescan_button_ = new QPushButton(QStringLiteral("Re-Scan"), footer);
    rescan_button_->setStyleSheet(summary_button_style(SUMMARY_TEXT_COLOR, SUMMARY_TEXT_DIM));
    rescan_button_->setCursor(Qt::PointingHandCursor);
    rescan_button_->setToolTip(QStringLiteral("Scan the currently visible Skills page again"));
    complete_button_ = new QPushButton(QStringLiteral("Mark Complete"), footer);
    for (QPushButton* button : {clear_button_, rescan_button_, complete_button_}) footer_row->addWidget(button);
    connect(clear_button_, &QPushButton::clicked, this, &ScanSummaryOverlay::clear_entries);
    connect(rescan_button_, &QPushButton::clicked, this, &ScanSummaryOverlay::rescan);
    connect(complete_button_, &QPushButton::clicked, this, &ScanSummaryOverlay::mark_complete);
    body->addWidget(footer);

    // These three calls touch widgets from both the header and the footer, so they come after
    // everything is built.
    set_complete_enabled(false);
    set_status(Status::idle);
    recount();
}

void ScanSummaryOverlay::set_complete_enabled(bool enabled) {
    complete_button_->setEnabled(enabled);
    complete_button_->setStyleSheet(
        enabled ? summary_button_style(SUMMARY_ACCENT, SUMMARY_ACCENT)
                : summary_button_style(SUMMARY_TEXT_DIM, QStringLiteral("rgba(100,100,100,80)")));
    complete_button_->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// ---- readings ----

void ScanSummaryOverlay::add_reading(const SkillReading& reading) {
    pending_.push_back(reading);
    if (!flush_timer_->isActive()) flush_timer_->start();
}

// A repeated skill replaces its old reading, and within a batch the later one wins, so each name
// is in readings_ once. names_ mirrors those names and spares new skills the linear search; the
// two must change together, or find_if could return end() and be written through.
void ScanSummaryOverlay::flush() {
    flush_timer_->stop();
    if (pending_.empty()) return;
    std::vector<SkillReading> batch;
    batch.swap(pending_);
    for (SkillReading& reading : batch) {
        if (names_.contains(reading.skill_name)) {
            auto same = std::find_if(readings_.begin(), readings_.end(),
                                     [&](const SkillReading& r) { return r.skill_name == reading.skill_name; });
            *same = std::move(reading);
        } else {
            names_.insert(reading.skill_name);
            readings_.push_back(std::move(reading));
        }
    }
    sort_summary(readings_);
    rebuild_rows();
    recount();
    if (!complete_button_->isEnabled()) set_complete_enabled(true);
    show_unless_dismissed();
}

// Takes the rows out of the layout and puts them back in the order of readings_, creating a widget
// only for a name not seen before. Updates are off meanwhile so that half-ordered rows aren't
// painted. Rows are not deleted here, because names leave readings_ only in reset(), which clears
// rows_ as well.
void ScanSummaryOverlay::rebuild_rows() {
    list_->setUpdatesEnabled(false);
    for (auto& [name, row] : rows_) list_layout_->removeWidget(row);
    for (const SkillReading& reading : readings_) {
        ScanSummaryRow*& row = rows_[reading.skill_name];
        if (!row) row = new ScanSummaryRow(list_);
        row->set_reading(reading);
        // The index is the place just before the closing stretch, so each row lands below the
        // previous one.
        list_layout_->insertWidget(list_layout_->count() - 1, row);
    }
    list_->setUpdatesEnabled(true);
}

// Gives the rows from top to bottom as laid out. The stretch item has no widget, so the cast
// yields null and it is skipped.
std::vector<const ScanSummaryRow*> ScanSummaryOverlay::rows() const {
    std::vector<const ScanSummaryRow*> out;
    for (int i = 0; i < list_layout_->count(); ++i)
        if (auto* row = dynamic_cast<ScanSummaryRow*>(list_layout_->itemAt(i)->widget())) out.push_back(row);
    return out;
}

// A total reported by the scanner wins. Otherwise the reference count is fetched and kept once it
// is positive; while it is zero, each call asks again, so a reference file that arrives later is
// picked up.
int ScanSummaryOverlay::expected_total() const {
    if (progress_total_ > 0) return progress_total_;
    if (reference_count_ <= 0) reference_count_ = reference_total_();
    return std::max(0, reference_count_);
}

void ScanSummaryOverlay::recount() {
    int read = 0;
    int visible_read = 0;
    warning_count_ = 0;
    for (const SkillReading& reading : readings_) {
        if (!summary_counted(reading)) continue;
        ++read;
        // The visible total is compared with readings whose names are not hidden. With 40 visible
        // skills and 45 read, 6 of them hidden, visible_read is 39 and the count is marked
        // incomplete, although 45 exceeds 40.
        if (!hidden_names_.contains(reading.skill_name)) ++visible_read;
        if (summary_warning(reading)) ++warning_count_;
    }
    QString count = QStringLiteral("%1/%2 skills read").arg(read).arg(expected_total());
    if (visible_total_ > 0 && visible_read < visible_total_) count += QStringLiteral(" (incomplete)");
    count_label_->setText(count);
    warning_label_->setText(QStringLiteral("%1 warnings").arg(warning_count_));
    warning_label_->setVisible(warning_count_ > 0);
    total_label_->setText(QStringLiteral("Total: %1").arg(summary_total(readings_)));
}

void ScanSummaryOverlay::on_progress(const ScanProgress& progress) {
    // The expected total is taken even when it is 0, which sends expected_total() back to the
    // reference count. The visible total and the hidden names keep their last values when the new
    // ones are empty.
    progress_total_ = progress.total_skills_expected;
    if (progress.total_visible_skills > 0) visible_total_ = progress.total_visible_skills;
    if (!progress.hidden_skill_names.empty()) hidden_names_ = progress.hidden_skill_names;
    recount();
    set_status(Status::done);
    show_unless_dismissed();
}

// The result itself is not used, since the rows come from the single readings. Those still in
// pending_ are not merged here; the flush timer brings them in. Unlike on_progress(), this does
// not bring the panel up.
void ScanSummaryOverlay::on_complete(const SkillScanResult&) {
    sort_summary(readings_);
    rebuild_rows();
    if (!readings_.empty()) set_complete_enabled(true);
    recount();
    set_status(Status::done);
}

void ScanSummaryOverlay::on_page_changed() { set_status(Status::scanning); }

// Closing the window also ends a dismissal, so the next reading or progress event can show the
// panel without waiting for the snooze. The readings are kept.
void ScanSummaryOverlay::on_window_gone() {
    dismissed_ = false;
    snooze_timer_->stop();
    set_status(Status::idle);
    set_wants_visible(false);
}

void ScanSummaryOverlay::show_unless_dismissed() {
    if (!dismissed_ && !wants_visible()) set_wants_visible(true);
}

// ---- status ----

void ScanSummaryOverlay::set_status(Status status) {
    status_ = status;
    switch (status) {
        case Status::scanning:
            // Page changes and Re-Scan can ask for scanning while it already runs; the check lets
            // the animation go on and not jump back to its first frame.
            if (!spinner_timer_->isActive()) {
                spinner_index_ = 0;
                status_label_->setText(SUMMARY_SPINNER_FRAMES[0]);
                spinner_timer_->start();
            }
            status_label_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(SUMMARY_SCAN_ACTIVE_COLOR));
            status_label_->setToolTip(QStringLiteral("Scanning page..."));
            break;
        case Status::done:
            spinner_timer_->stop();
            status_label_->setText(QStringLiteral("✓"));
            status_label_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(SUMMARY_SCAN_DONE_COLOR));
            status_label_->setToolTip(QStringLiteral("Page scan complete"));
            break;
        case Status::idle:
            spinner_timer_->stop();
            status_label_->setText(QString());
            status_label_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(SUMMARY_SCAN_IDLE_COLOR));
            status_label_->setToolTip(QStringLiteral("Idle"));
            break;
    }
}

void ScanSummaryOverlay::spin() {
    spinner_index_ = (spinner_index_ + 1) % static_cast<int>(SUMMARY_SPINNER_FRAMES.size());
    status_label_->setText(SUMMARY_SPINNER_FRAMES[static_cast<std::size_t>(spinner_index_)]);
}

// ---- buttons ----

void ScanSummaryOverlay::dismiss() {
    dismissed_ = true;
    set_wants_visible(false);
    snooze_timer_->start();
}

// Only lifts the block. The panel comes back with the next flush or progress event, not at this
// moment.
void ScanSummaryOverlay::snooze_elapsed() {
    snooze_timer_->stop();
    dismissed_ = false;
}

// The scan is cancelled and listeners are told before the panel's own data goes. The panel is then
// asked to stay visible directly, past the dismissal check, because the user has just used it.
void ScanSummaryOverlay::clear_entries() {
    bus_.publish(EVENT_OCR_CANCEL.name);
    emit scan_entries_cleared();
    reset();
    set_wants_visible(true);
}

// The existing readings stay; a skill read again replaces its entry in flush(). The status turns
// to scanning at once and goes to done with the next progress or complete event.
void ScanSummaryOverlay::rescan() {
    set_status(Status::scanning);
    bus_.publish(EVENT_OCR_MANUAL_TRIGGER);
    set_wants_visible(true);
}

void ScanSummaryOverlay::mark_complete() {
    // Unlike the plain cancel in clear_entries(), this one carries a request to pause until the
    // window is reopened.
    bus_.publish(EVENT_OCR_CANCEL, Json{{"pause_until_reopen", true}});
    // Copied before reset() empties readings_. Only unreadable points keep a reading out:
    // mismatched ones and those of excluded skills are still handed on.
    std::vector<SkillReading> readable;
    for (const SkillReading& reading : readings_)
        if (!reading.points_unreadable) readable.push_back(reading);
    emit scan_marked_complete(readable);
    emit scan_entries_cleared();
    reset();
    set_wants_visible(true);
}

// Empties readings_, names_, pending_ and rows_ as one, since flush() and rebuild_rows() depend on
// their agreement. The totals and hidden names from the last progress event stay, so the header
// starts again from 0 against the same expected number.
void ScanSummaryOverlay::reset() {
    flush_timer_->stop();
    pending_.clear();
    readings_.clear();
    names_.clear();
    warning_count_ = 0;
    list_->setUpdatesEnabled(false);
    for (auto& [name, row] : rows_) {
        list_layout_->removeWidget(row);
        // deleteLater() waits for the event loop, and until then the row is still a child of
        // list_. Hiding it keeps it from being painted outside the layout, and clearing rows_
        // below keeps a rebuild from reusing it.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    list_->setUpdatesEnabled(true);
    recount();
    set_status(Status::idle);
    clear_button_->setVisible(true);
    clear_button_->setEnabled(true);
    set_complete_enabled(false);
}

void ScanSummaryOverlay::stop() {
    flush_timer_->stop();
    spinner_timer_->stop();
    unsubscribe_all();
    close();
}

// ---- minified to the bar ----

bool ScanSummaryOverlay::body_visible() const { return !body_->isHidden(); }

void ScanSummaryOverlay::set_body_visible(bool visible) { frame_->set_minified(!visible); }

void ScanSummaryOverlay::mousePressEvent(QMouseEvent* event) {
    // Stored before the base class handles the press, so save_position() can tell a click from a
    // drag.
    if (event->button() == Qt::LeftButton) press_place_ = pos();
    OverlayWidget::mousePressEvent(event);
}

}  // namespace quillane
