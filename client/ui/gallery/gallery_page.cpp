/*
 * Fills a page with the user's captures, month by month, and follows clips while they are being
 * encoded. reload starts a scan, take_items receives its result, picks selected_ and has
 * list_months and show_month rebuild the sidebar and the tiles. Capture signals reach reload
 * through refresh_timer_, while the filter and the Refresh button call it directly. encoding_
 * pairs a clip's path with a tile that comes from signals and not from a scan, so clear_content
 * carries these tiles over each rebuild until clip_saved removes them.
 */
#include "ui/gallery/gallery_page.h"

#include <filesystem>
#include <system_error>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QVBoxLayout>

#include "capture/capture_events.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/payload.h"
#include "gui_base/theme.h"
#include "ui/gallery/encoding_thumbnail_widget.h"
#include "ui/gallery/gallery_dialogs.h"
#include "ui/gallery/gallery_month_view.h"
#include "ui/gallery/thumbnail_widget.h"
#include "ui/gallery/video_player_widget.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"
#include "ui/shell/shell_services.h"
#include "ui/widgets/desktop_opener.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {

namespace {

const Logger& page_log() { return get_logger("Gallery"); }

// A plain widget styled by object name draws its style sheet's background itself.
class StyledPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOption option;
        // Copies the panel's rectangle, palette and state into the option, from which the style
        // paints the background and border.
        option.initFrom(this);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
};

QString month_entry_style() {
    return QStringLiteral(
               "QPushButton { background: transparent; border: none; text-align: left; padding: 0 4px 0 10px; min-height: 26px; "
               "max-height: 26px; "
               "color: %1; font-size: 12px; }"
               "QPushButton:hover { background: %2; color: %3; }"
               "QPushButton:checked { color: %4; font-weight: bold; }")
        .arg(theme::TEXT_MUTED, theme::HOVER, theme::TEXT, theme::ACCENT);
}

}  // namespace

// The month is kept beside the text, so choose_month and list_months compare values and need not
// read the label.
MonthEntry::MonthEntry(const MonthCount& month, QWidget* parent)
    : QPushButton(QString::fromStdString(month_entry_text(month)), parent), month_(month.month) {
    setCheckable(true);
    setFlat(true);
    setFixedHeight(26);
    setCursor(Qt::PointingHandCursor);
    setToolTip(plain_tool_tip(QString::fromStdString(month_entry_tooltip(month))));
    setStyleSheet(month_entry_style());
}

// state_ is built from services_, so services_ has to be declared before it in the class. The
// parameter has been moved from by then and must not be read again.
GalleryPage::GalleryPage(GalleryPageServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      state_(THUMB_WIDTH, THUMB_HEIGHT, services_.db, services_.quillane_client, services_.tools,
             services_.config.get(&AppConfig::ffmpeg_path), this) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* toolbar = new StyledPanel(this);
    toolbar->setObjectName("galleryToolbar");
    // The object name in the selector limits the sheet to the panel itself; without it the labels
    // and buttons inside would take on the border too.
    toolbar->setStyleSheet(QStringLiteral("#galleryToolbar { background: %1; border-bottom: 1px solid %2; }")
                               .arg(theme::MAIN_DARK, theme::BORDER));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(10);
    bar->addWidget(new QLabel("Show:", toolbar));
    filter_ = make_capture_filter(toolbar);
    filter_->setFixedWidth(120);
    bar->addWidget(filter_);
    bar->addSpacing(10);
    auto* shots = new QPushButton("Open Screenshots Folder", toolbar);
    auto* clips = new QPushButton("Open Clips Folder", toolbar);
    bar->addWidget(shots);
    bar->addWidget(clips);
    bar->addStretch(1);
    refresh_ = new QPushButton("Refresh", toolbar);
    bar->addWidget(refresh_);
    outer->addWidget(toolbar);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* sidebar = new StyledPanel(this);
    sidebar->setObjectName("galleryMonthSidebar");
    sidebar->setFixedWidth(MONTH_SIDEBAR_WIDTH);
    sidebar->setStyleSheet(QStringLiteral("#galleryMonthSidebar { background: %1; border-right: 1px solid %2; }")
                               .arg(theme::MAIN_DARK, theme::BORDER));
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 8, 0, 8);
    side->setSpacing(4);
    const MonthList months = add_month_list(
        side, sidebar,
        QStringLiteral("color: %1; font-size: 11px; font-weight: bold; padding-left: 10px;").arg(theme::TEXT_MUTED),
        "QScrollArea { background: transparent; }", "background: transparent;");
    month_list_ = months.list;
    month_layout_ = months.layout;
    status_ = new QLabel(sidebar);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; padding: 0 8px;").arg(theme::TEXT_MUTED));
    side->addWidget(status_);
    body->addWidget(sidebar);

    const MonthContent month = make_month_content(this, QMargins(12, 8, 12, 12), QString());
    scroll_ = month.scroll;
    content_ = month.content;
    content_layout_ = month.layout;
    body->addWidget(scroll_, 1);
    outer->addLayout(body, 1);

    // Each saved capture starts the wait again, so a burst of them ends in one scan,
    // CAPTURE_REFRESH_MS after the last.
    refresh_timer_.setSingleShot(true);
    refresh_timer_.setInterval(CAPTURE_REFRESH_MS);
    connect(&refresh_timer_, &QTimer::timeout, this, &GalleryPage::reload);
    // The connections come after all widgets are built because reload writes to status_ and reads
    // filter_.
    connect(filter_, &QComboBox::currentIndexChanged, this, &GalleryPage::reload);
    connect(refresh_, &QPushButton::clicked, this, &GalleryPage::reload);
    // The folder is looked up at the click and not when the page is built, so a changed setting is
    // followed.
    connect(shots, &QPushButton::clicked, this,
            [this] { open_folder(gallery_folders(services_.config.snapshot()).screenshots); });
    connect(clips, &QPushButton::clicked, this,
            [this] { open_folder(gallery_folders(services_.config.snapshot()).clips); });
    connect(&state_, &GalleryViewState::items_arrived, this, &GalleryPage::take_items);
    connect(&state_, &GalleryViewState::item_removed, this, &GalleryPage::take_removed);
    connect(&state_, &GalleryViewState::tile_clicked, this, &GalleryPage::open_capture);

    AppSignals& signals_bridge = services_.app_signals;
    // Takes no arguments, so it fits signals whatever they carry. clip_saved has a slot of its own
    // because it must also remove the clip's encoding tile.
    const auto restart = [this] { refresh_timer_.start(); };
    connect(&signals_bridge, &AppSignals::screenshot_saved, this, restart);
    connect(&signals_bridge, &AppSignals::recording_stopped, this, restart);
    connect(&signals_bridge, &AppSignals::clip_saved, this, &GalleryPage::clip_saved);
    connect(&signals_bridge, &AppSignals::clip_encoding_started, this, &GalleryPage::encoding_started);
    connect(&signals_bridge, &AppSignals::clip_encoding_progress, this, &GalleryPage::encoding_progress);

    reload();
}

GalleryPage::~GalleryPage() { state_.close_scan(0); }

// The timer stops first; a refresh still waiting could otherwise start a new scan after this one
// was closed.
void GalleryPage::cleanup() {
    refresh_timer_.stop();
    state_.close_scan(500);
}

void GalleryPage::reload() {
    status_->setText("Loading...");
    start_filtered_scan(state_, gallery_folders(services_.config.snapshot()), *filter_);
}

std::vector<MonthEntry*> GalleryPage::month_entries() const { return month_entries_of<MonthEntry>(month_layout_); }

void GalleryPage::take_items() {
    const auto months = state_.months();
    // list_months still runs here to empty the sidebar, and clear_content leaves encoding tiles in
    // place. selected_ is not reset, so the same month is offered to choose_month after the next
    // scan.
    if (months.empty()) {
        list_months();
        clear_content();
        status_->setText("No captures found. Take a screenshot or save a clip to get started.");
        return;
    }
    // Chosen before list_months, which reads selected_ to decide the entry to check.
    selected_ = quillane::choose_month(months, selected_);
    list_months();
    show_month();
}

void GalleryPage::take_removed() {
    const auto months = state_.months();
    const auto kept = quillane::choose_month(months, selected_);
    // The chosen month has lost its last item. Another month is shown from the top, or the empty
    // text if none is left.
    if (kept != selected_) {
        selected_ = kept;
        list_months();
        if (selected_) show_month();
        else {
            clear_content();
            status_->setText("No captures found. Take a screenshot or save a clip to get started.");
        }
        return;
    }
    // The month still stands, so only the entries and the status count are renewed. show_month is
    // not called, which keeps the scroll position.
    list_months();
    for (const auto& m : months)
        if (selected_ && m.month == *selected_)
            status_->setText(QString::fromStdString(month_status_text(m.count, m.month)));
}

void GalleryPage::list_months() {
    clear_month_list(month_layout_);
    for (const MonthCount& month : state_.months()) {
        auto* entry = new MonthEntry(month, month_list_);
        entry->setChecked(selected_ && month.month == *selected_);
        // Capturing the raw entry is sound because the connection ends when the entry, its sender,
        // is deleted. choose_month must not rebuild this list, or it would remove the entry while
        // its own click is being handled.
        connect(entry, &QPushButton::clicked, this, [this, entry] { choose_month(entry->month()); });
        month_layout_->addWidget(entry);
    }
    month_layout_->addStretch(1);
}

void GalleryPage::choose_month(YearMonth month) {
    // The click has just toggled the chosen entry off, so it is checked again. The tiles are not
    // rebuilt and the scroll position stays.
    if (selected_ && *selected_ == month) {
        for (MonthEntry* entry : month_entries())
            if (entry->month() == month) entry->setChecked(true);
        return;
    }
    selected_ = month;
    for (MonthEntry* entry : month_entries()) entry->setChecked(entry->month() == month);
    show_month();
}

void GalleryPage::clear_content() {
    // The encoding tiles are taken out and kept; everything else goes.
    for (auto& [path, tile] : encoding_) content_layout_->removeWidget(tile);
    // The tiles taken out of the layout are still children of content_, so the predicate names
    // them as widgets to keep. Deleting one would leave a dangling pointer in encoding_.
    clear_month_content(content_layout_, [this](QWidget* w) {
        bool keep = false;
        for (auto& [path, tile] : encoding_) keep = keep || w == tile;
        return keep;
    });
    state_.clear_tiles();
    // Walking backwards puts the latest clip first, as encoding_started does with its insert at 0.
    // If A started before B, encoding_ holds A, B and the layout shows B, A.
    for (auto it = encoding_.rbegin(); it != encoding_.rend(); ++it) content_layout_->addWidget(it->second);
}

void GalleryPage::show_month() {
    ++months_built_;
    const PausedUpdates paused(content_);
    clear_content();
    const std::vector<DayGroup> days = selected_ ? state_.days_of(*selected_) : std::vector<DayGroup>{};
    const int count = day_group_items(days);
    // A running encoding counts as content, so the empty notice appears only without items and
    // without encoding tiles. With tiles but no items the method goes on with an empty list of
    // days.
    if (count == 0 && encoding_.empty()) {
        add_empty_month(content_layout_, content_, theme::TEXT_MUTED);
        status_->setText("0 items");
        return;
    }
    add_day_groups(
        content_layout_, content_, state_, days, THUMB_COLS,
        {QStringLiteral("color: %1; font-size: 13px; font-weight: bold; padding-top: 12px; padding-bottom: 4px;")
             .arg(theme::TEXT),
         QStringLiteral("color: %1; background: %1; max-height: 1px;").arg(theme::BORDER), 8, 8});
    // selected_ may be empty here when only encoding tiles are shown, and the status line then
    // keeps its text.
    if (selected_) status_->setText(QString::fromStdString(month_status_text(count, *selected_)));
    state_.start_retries();
    scroll_->verticalScrollBar()->setValue(0);
}

void GalleryPage::open_capture(const QString& path, const QString& type) {
    const std::string p = path.toStdString();
    if (type == "screenshot") {
        // exec() returns when the dialog is closed, so the dialog can live on the stack. The video
        // window below is only shown and has to outlive this call, so it is made with new. Types
        // other than these two are ignored.
        ScreenshotPreviewDialog preview(p, services_.db, window());
        preview.exec();
        return;
    }
    if (type != "clip") return;
    if (!has_multimedia()) {
        page_log().info("Qt Multimedia is missing; playing {} in the system player", p);
        open_with_default_program(p);
        return;
    }
    auto* video = new VideoWindow(p, window());
    video->show();
}

void GalleryPage::open_folder(const std::string& folder) {
    std::error_code ec;
    // An existing folder is no error, and the error_code overload reports failure without
    // throwing. A failure is logged and the folder is still handed to the desktop.
    std::filesystem::create_directories(folder, ec);
    if (ec) page_log().warning("Failed to create {}: {}", folder, ec.message());
    open_with_default_program(folder);
}

void GalleryPage::encoding_started(const Payload& payload) {
    // A payload without ClipEncodingInfo still gets a tile, filed under a default-made string.
    const auto* info = payload.get<ClipEncodingInfo>();
    const std::string path = info ? info->path : std::string();
    // A second start for the same path keeps the first tile, so paths in encoding_ stay unique and
    // remove_encoding_tile can stop at its first match.
    for (const auto& [p, tile] : encoding_)
        if (p == path) return;
    auto* tile = new EncodingThumbnailWidget(path, THUMB_WIDTH, THUMB_HEIGHT, content_);
    encoding_.emplace_back(path, tile);
    // Put on top directly, without a rebuild, so the tiles already shown keep their thumbnails.
    content_layout_->insertWidget(0, tile);
}

void GalleryPage::encoding_progress(const Payload& payload) {
    const auto* info = payload.get<ClipEncodingInfo>();
    if (!info) return;
    // Missing figures count as 0 of 1, so an absent total does not reach set_progress as 0. A path
    // without a tile changes nothing.
    for (auto& [p, tile] : encoding_)
        if (p == info->path) tile->set_progress(info->written.value_or(0), info->total.value_or(1));
}

void GalleryPage::remove_encoding_tile(const std::string& path) {
    for (auto it = encoding_.begin(); it != encoding_.end(); ++it) {
        if (it->first != path) continue;
        // The tile is hidden at once because deleteLater waits for the event loop. Its entry has
        // to leave encoding_ as well, or clear_content would put a dying widget back into the
        // layout. Returning right after erase matters, since the iterator is no longer valid.
        content_layout_->removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();
        encoding_.erase(it);
        return;
    }
}

void GalleryPage::clip_saved(const Payload& payload) {
    if (const auto* info = payload.get<CaptureSavedInfo>()) {
        remove_encoding_tile(info->path);
        if (info->obs) remove_encoding_tile("");
    }
    // Runs even if the payload holds no CaptureSavedInfo. The encoding tile goes at once, while
    // the finished clip appears only after the wait and the scan.
    refresh_timer_.start();
}

QWidget* make_gallery_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    // The page is made without a parent, so the caller has to put it under a widget that owns it.
    return new GalleryPage(
        GalleryPageServices{services.config, services.app_signals, services.database, services.quillane_client, {}});
}

}  // namespace quillane
