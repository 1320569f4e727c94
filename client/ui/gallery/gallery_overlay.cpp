/*
 * Scans the capture folders and shows the result as months, day groups of tiles and a detail page
 * for one capture. A scan begins in new_scan and comes back through items_arrived to
 * rebuild_sidebar, which settles selected_ and calls show_month to fill the tile area. A clicked
 * tile leads to open_capture, which turns pages_ to the detail page, and back_to_grid undoes that.
 * Month buttons, tiles and status line are derived from state_ and selected_, so they are rebuilt
 * rather than patched. player_ is null until the first clip, hence the checks before it is
 * stopped.
 */
#include "ui/gallery/gallery_overlay.h"

#include <algorithm>
#include <filesystem>

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/logging.h"
#include "gui_base/icons.h"
#include "overlay/overlay_resize_grip.h"
#include "ui/gallery/gallery_month_view.h"
#include "ui/gallery/thumbnail_widget.h"
#include "ui/gallery/video_player_widget.h"
#include "ui/shell/app_signals.h"
#include "ui/widgets/desktop_opener.h"

namespace quillane {

namespace {

const Logger& overlay_log() { return get_logger("Gallery"); }

constexpr const char* TEXT = "#e0e0e0";
constexpr const char* DIM = "#888888";
constexpr const char* ACCENT = "#00ccff";

// A point outside every screen falls back to the primary screen, and with no screen at all the
// result is an empty rectangle, so callers get a QRect in each case.
QRect screen_area_at(QPoint point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QString month_button_style() {
    return QStringLiteral(
               "QPushButton { background: transparent; border: none; text-align: left; padding: 0 2px; min-height: 22px; "
               "max-height: 22px; color: %1; font-size: 10px; }"
               "QPushButton:hover { background: rgba(255, 255, 255, 20); }"
               "QPushButton:checked { color: %2; font-weight: bold; }")
        .arg(DIM, ACCENT);
}

}  // namespace

// Integer division drops a part column: a width of 640 gives (640 − 90 − 30) / 164 = 520 / 164 =
// 3. Widths under 284 would give 0 or less and are lifted to 1, so the grid keeps at least one
// column.
int GalleryOverlay::columns_for_width(int width) { return std::max(1, (width - SIDEBAR_W - 30) / 164); }

// The base is initialised before the members, so options.platform is read before options is moved
// into options_. state_ in turn reads options_.tools, which works only while options_ stays
// declared ahead of state_ in the class.
GalleryOverlay::GalleryOverlay(SharedConfig& config, const std::string&, AppSignals& app_signals,
                               OverlayManager* manager, Database* db, QuillaneClient* quillane_client,
                               GalleryOverlayOptions options)
    : OverlayWidget(config, "gallery_overlay_position", manager, options.platform),
      options_(std::move(options)),
      state_(GALLERY_THUMB_WIDTH, GALLERY_THUMB_HEIGHT, db, quillane_client, options_.tools,
             config.get(&AppConfig::ffmpeg_path), this) {
    // Filled in before keep_size receives it below, because calling an empty std::function throws.
    if (!options_.screen_area) options_.screen_area = screen_area_at;
    ToolFrameLook look;
    look.card_name = "galleryOverlayContainer";
    look.card_ground = "rgba(20, 20, 30, 220)";
    look.text_colour = TEXT;
    look.title_name = "galleryTitleBar";
    look.title_ground = "rgba(0, 0, 0, 90)";
    look.title_height = TITLE_H;
    look.title_margins = QMargins(8, 0, 4, 0);
    look.title_spacing = 6;
    look.title_colour = TEXT;
    look.close_hover = "rgba(255, 80, 80, 120)";
    frame_ = new ToolFrame(*this, look);
    const IntPair stored = config_.get(&AppConfig::gallery_overlay_size);
    // The stored numbers are clamped as 64-bit values and only then narrowed, so a huge one in the
    // config cannot wrap round to a negative int. A stored width of −5 becomes 0.
    frame_->keep_size({QSize(GALLERY_MIN_WIDTH, GALLERY_MIN_HEIGHT),
                       QSize(static_cast<int>(std::clamp<std::int64_t>(stored[0], 0, ToolFrame::MAX_SIZE)),
                             static_cast<int>(std::clamp<std::int64_t>(stored[1], 0, ToolFrame::MAX_SIZE))),
                       options_.screen_area, [this](QSize size) { save_size(size); }, DIM});
    build_title_bar();
    auto* body_layout = new QVBoxLayout(frame_->body());
    body_layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(frame_->body());
    // Insertion order sets the page indexes: the grid has to go in first to be PAGE_GRID (0) and
    // the detail page second to be PAGE_DETAIL (1).
    pages_->addWidget(build_grid_page());
    pages_->addWidget(build_detail_page());
    pages_->setCurrentIndex(PAGE_GRID);
    body_layout->addWidget(pages_);

    // Each resize event starts this timer again, so a drag that sends an event every 20 ms causes
    // one rebuild, 100 ms after the last of them. The handler does nothing on the detail page or
    // while no month is chosen.
    relayout_.setSingleShot(true);
    relayout_.setInterval(RELAYOUT_MS);
    connect(&relayout_, &QTimer::timeout, this, [this] {
        if (pages_->currentIndex() == PAGE_GRID && selected_) show_month();
    });
    connect(&state_, &GalleryViewState::items_arrived, this, &GalleryOverlay::rebuild_sidebar);
    connect(&state_, &GalleryViewState::item_removed, this, &GalleryOverlay::take_removed);
    connect(&state_, &GalleryViewState::tile_clicked, this, &GalleryOverlay::open_capture);
    connect(&app_signals, &AppSignals::screenshot_saved, this, &GalleryOverlay::new_scan);
    connect(&app_signals, &AppSignals::clip_saved, this, &GalleryOverlay::new_scan);
    connect(&app_signals, &AppSignals::recording_stopped, this, &GalleryOverlay::new_scan);
}

// The body runs before the members and child widgets are destroyed, so the scan is closed while
// state_ is still whole.
GalleryOverlay::~GalleryOverlay() { state_.close_scan(0); }

void GalleryOverlay::build_title_bar() {
    frame_->add_title(svg_pixmap(icons::GALLERY, ACCENT, ToolFrame::ICON_SIDE), QStringLiteral("Gallery"));
    close_ = frame_->add_close(svg_icon(icons::CLOSE_X, TEXT, ToolFrame::ICON_SIDE), QStringLiteral("Close"));
    // Closing withdraws the wish to be shown and deletes nothing, so the overlay goes on answering
    // capture signals and keeps its chosen month.
    connect(close_, &QPushButton::clicked, this, [this] { set_wants_visible(false); });
}

QWidget* GalleryOverlay::build_grid_page() {
    auto* page = new QWidget(frame_->body());
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* sidebar = new QWidget(page);
    sidebar->setFixedWidth(SIDEBAR_W);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(2, 6, 2, 6);
    side->setSpacing(4);
    const MonthList months =
        add_month_list(side, sidebar, QStringLiteral("color: %1; font-size: 11px; font-weight: bold;").arg(DIM),
                       "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }", QString());
    month_list_ = months.list;
    month_layout_ = months.layout;
    filter_ = make_capture_filter(sidebar);
    side->addWidget(filter_);
    // Connected after make_capture_filter returns, so index changes made in there start no scan.
    // new_scan writes to status_, which is built further down, so the index must not change before
    // that.
    connect(filter_, &QComboBox::currentIndexChanged, this, &GalleryOverlay::new_scan);
    row->addWidget(sidebar);

    auto* right = new QWidget(page);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(2);
    const MonthContent month = make_month_content(
        right, QMargins(6, 6, 6, 6), "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    scroll_ = month.scroll;
    content_ = month.content;
    content_layout_ = month.layout;
    right_layout->addWidget(scroll_, 1);
    status_ = new QLabel(right);
    status_->setTextFormat(Qt::PlainText);
    status_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; padding: 0 6px 4px 6px;").arg(DIM));
    right_layout->addWidget(status_);
    row->addWidget(right, 1);
    return page;
}

QWidget* GalleryOverlay::build_detail_page() {
    auto* page = new QWidget(frame_->body());
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout();
    back_ = new QPushButton(page);
    back_->setFixedSize(22, 22);
    back_->setIcon(svg_icon(icons::ARROW_LEFT, TEXT, 14));
    back_->setStyleSheet(
        "QPushButton { background: transparent; border: none; } QPushButton:hover { background: "
        "rgba(255, 255, 255, 30); border-radius: 3px; }");
    detail_title_ = new QLabel(page);
    // File names are shown letter for letter; by default a QLabel guesses whether its text is rich
    // text.
    detail_title_->setTextFormat(Qt::PlainText);
    detail_title_->setStyleSheet(QStringLiteral("color: %1;").arg(DIM));
    opaque_ = new QPushButton("Opaque", page);
    opaque_->setCheckable(true);
    opaque_->setFixedHeight(20);
    opaque_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; color: %1; "
                                          "padding: 0 6px; border-radius: 3px; font-size: 10px; }"
                                          "QPushButton:checked { color: %2; border-color: %2; }")
                               .arg(DIM, ACCENT));
    row->addWidget(back_);
    row->addWidget(detail_title_, 1);
    row->addWidget(opaque_);
    layout->addLayout(row);
    media_ = new QStackedWidget(page);
    detail_image_ = new QLabel(media_);
    detail_image_->setAlignment(Qt::AlignCenter);
    detail_image_->setTextFormat(Qt::PlainText);
    // The image takes index 0 of media_ and the player, added later by ensure_player, takes index
    // 1. open_capture selects them by these numbers, so no other widget may be added ahead of the
    // player.
    media_->addWidget(detail_image_);
    layout->addWidget(media_, 1);
    connect(back_, &QPushButton::clicked, this, &GalleryOverlay::back_to_grid);
    connect(opaque_, &QPushButton::toggled, this, &GalleryOverlay::set_opaque);
    return page;
}

// The only place that sets player_. The player is reused for later clips and has media_ as its
// parent, so nothing here deletes it. A factory given in the options wins over the module's own.
VideoPlayerWidget* GalleryOverlay::ensure_player() {
    // Made at the first clip: an overlay that shows only screenshots never loads the media engine.
    if (!player_) {
        player_ = new VideoPlayerWidget(
            media_, [](std::string_view fragment, int size) { return svg_icon(fragment, TEXT, size); },
            options_.video ? options_.video : module_video_backend_factory());
        media_->addWidget(player_);
    }
    return player_;
}

void GalleryOverlay::set_wants_visible(bool visible) {
    // Read before the base call, which may change the answer. Only the step from unwanted to
    // wanted starts a scan; a repeated call with true starts none.
    const bool was = wants_visible();
    OverlayWidget::set_wants_visible(visible);
    if (visible && !was && pages_->currentIndex() == PAGE_GRID) new_scan();
}

void GalleryOverlay::new_scan() {
    status_->setText("Loading...");
    // Folders and filter are read anew for each scan, so a changed setting counts from the next
    // one. The loading text stays until rebuild_sidebar runs, and each of its paths replaces it.
    start_filtered_scan(state_, gallery_folders(config_.snapshot()), *filter_);
}

std::vector<QPushButton*> GalleryOverlay::month_buttons() const { return month_entries_of<QPushButton>(month_layout_); }

// The buttons carry counts in their text, so the list is built anew each time. The earlier
// selected_ serves as a wish, which choose_month confirms or replaces once the buttons exist.
void GalleryOverlay::rebuild_sidebar() {
    clear_month_list(month_layout_);
    const auto months = state_.months();
    for (const MonthCount& month : months) {
        const QString text = QString::fromStdString(month_entry_text(month));
        auto* button = new QPushButton(text, month_list_);
        button->setCheckable(true);
        button->setFixedHeight(22);
        button->setStyleSheet(month_button_style());
        // The narrow sidebar: a count too long for it is cut with an ellipsis (the tooltip has it all).
        // A count too long for the narrow sidebar is cut with an ellipsis (the tooltip has it all).
        QFont font = button->font();
        // Measured in bold at the style sheet's 10 px, the form a checked button takes, so that
        // choosing a month does not make its text outgrow the room of 90 − 14 = 76 pixels.
        font.setPixelSize(10);
        font.setBold(true);
        const int room = SIDEBAR_W - 14;
        if (QFontMetrics(font).horizontalAdvance(text) > room) {
            button->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, room));
            button->setToolTip(text);
        }
        // Copied for the lambda, since month refers into a local vector that is gone by the time
        // of a click.
        const YearMonth which = month.month;
        connect(button, &QPushButton::clicked, this, [this, which] {
            selected_ = which;
            const QString label = QString::fromStdString(month_label(which));
            bool checked = false;
            // A checkable button toggles itself, so a second click on the chosen month would leave
            // it unchecked; the loop sets every button again and lets at most one end up checked.
            // The text stands in for the month, which a plain QPushButton does not hold.
            for (QPushButton* b : month_buttons()) {
                const bool mine = !checked && b->text().startsWith(label);
                b->setChecked(mine);
                checked = checked || mine;
            }
            show_month();
        });
        button->setChecked(selected_ && *selected_ == month.month);
        month_layout_->addWidget(button);
    }
    month_layout_->addStretch(1);
    // selected_ is left as it was, so the next scan offers the same month to choose_month again.
    if (months.empty()) {
        clear_content();
        status_->setText("No captures found.");
        return;
    }
    const auto chosen = quillane::choose_month(months, selected_);
    // If the choice stands, the marks set while building the buttons are already right. Otherwise
    // they were set from the old month and are redone here. Reading *selected_ relies on
    // choose_month returning a month for a list that is not empty.
    if (chosen != selected_) {
        selected_ = chosen;
        for (QPushButton* b : month_buttons())
            b->setChecked(b->text().startsWith(QString::fromStdString(month_label(*selected_))));
    }
    show_month();
}

void GalleryOverlay::take_removed() {
    // The emptied month falls back to the newest; counts are shown again either way.
    const auto months = state_.months();
    // Both the choice and the scroll position are taken before rebuild_sidebar, which overwrites
    // selected_ and, through show_month, scrolls to the top. The position is put back only if the
    // month stayed: someone at 400 returns to 400, but a newly chosen month starts at 0.
    const auto kept = quillane::choose_month(months, selected_);
    const bool same = kept == selected_;
    const int scroll = scroll_->verticalScrollBar()->value();
    rebuild_sidebar();
    if (same) scroll_->verticalScrollBar()->setValue(scroll);
}

void GalleryOverlay::clear_content() {
    clear_month_content(content_layout_);
    state_.clear_tiles();
}

void GalleryOverlay::show_month() {
    // The guard lives until the method returns, so it covers the early return for an empty month
    // as well.
    const PausedUpdates paused(content_);
    clear_content();
    // With no chosen month the list is empty and the count 0, which leads to the same empty view
    // as a month without items.
    const std::vector<DayGroup> days = selected_ ? state_.days_of(*selected_) : std::vector<DayGroup>{};
    const int count = day_group_items(days);
    if (count == 0) {
        add_empty_month(content_layout_, content_, DIM);
        status_->setText("0 items");
        return;
    }
    // width() is the whole overlay's width, sidebar included, which is what columns_for_width
    // expects.
    columns_ = columns_for_width(width());
    add_day_groups(
        content_layout_, content_, state_, days, columns_,
        {QStringLiteral("color: %1; font-size: 11px; font-weight: bold; padding-top: 6px; padding-bottom: 2px;")
             .arg(TEXT),
         "color: rgba(255, 255, 255, 40); background: rgba(255, 255, 255, 40); max-height: 1px;", 6, 6});
    // A count above 0 implies that selected_ has a value, as the days were read from it.
    status_->setText(QString::fromStdString(month_status_text(count, *selected_)));
    state_.start_retries();
    scroll_->verticalScrollBar()->setValue(0);
}

void GalleryOverlay::open_capture(const QString& path, const QString& type) {
    const std::string p = path.toStdString();
    const QString name = QString::fromStdString(std::filesystem::path(p).filename().string());
    if (type == "screenshot") {
        // Ends a clip that is still playing, since the image is about to take its place.
        if (player_) player_->stop();
        detail_title_->setText(name);
        QPixmap picture;
        // The picture is fitted into the overlay less 20 by 80 pixels: at 350 × 300 the box is 330
        // × 220, and a 1920 × 1080 shot becomes 330 × 185. The lower bound of 1 keeps the box
        // valid on a tiny overlay.
        if (picture.load(path)) {
            detail_image_->setPixmap(picture.scaled(std::max(1, width() - 20), std::max(1, height() - 80),
                                                    Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else {
            detail_image_->setPixmap(QPixmap());
            detail_image_->setText("Failed to load image");
        }
        media_->setCurrentIndex(0);
        pages_->setCurrentIndex(PAGE_DETAIL);
        return;
    }
    if (type != "clip") return;
    detail_title_->setText(name);
    // The page turns only after load succeeds. On failure the grid stays up and the clip goes to
    // the system player instead.
    if (ensure_player()->load(path)) {
        media_->setCurrentIndex(1);
        pages_->setCurrentIndex(PAGE_DETAIL);
        player_->play();
        return;
    }
    overlay_log().info("Qt Multimedia is missing; playing {} in the system player", p);
    open_with_default_program(p);
}

void GalleryOverlay::back_to_grid() {
    if (player_) player_->stop();
    detail_image_->setPixmap(QPixmap());
    detail_image_->setText(QString());
    // Unchecking fires toggled, through which set_opaque restores the configured opacity, so full
    // opacity ends with the detail page.
    if (opaque_->isChecked()) opaque_->setChecked(false);
    pages_->setCurrentIndex(PAGE_GRID);
}

void GalleryOverlay::set_opaque(bool opaque) {
    setWindowOpacity(opaque ? 1.0 : config_.get(&AppConfig::overlay_opacity));
}

void GalleryOverlay::resizeEvent(QResizeEvent* event) {
    OverlayWidget::resizeEvent(event);
    relayout_.start();
}

void GalleryOverlay::save_size(QSize size) {
    // Only the size field is changed, inside update; the constructor clamps the pair again when it
    // reads it back.
    config_.update([&](AppConfig& c) { c.gallery_overlay_size = IntPair{size.width(), size.height()}; });
}

void GalleryOverlay::closeEvent(QCloseEvent* event) {
    // Unlike the close button, a real close stops whatever could still run: playback, the two
    // timers and the scan. All of it happens before the base class handles the event.
    if (player_) player_->stop();
    state_.pending().timer().stop();
    relayout_.stop();
    state_.close_scan(500);
    OverlayWidget::closeEvent(event);
}

}  // namespace quillane
