/*
 * Draws the day chart of catchable fish and keeps its filters, header strip and rows in step.
 * set_fish turns the fetched list into pool_, fills the combos from it and calls refresh, which
 * filters the pool into listed_, sizes the scrolled box and lets place_rows hand row widgets to
 * the part in view. A change of search text, combo or highlighted segment leads back to refresh,
 * while scrolling and resizing need just place_rows. Rows and listed_ refer to fish by index into
 * pool_, so both must be renewed whenever the pool is. A click sends that index back to
 * on_row_activated, which turns it into a navigation reference.
 */
#include "ui/wiki/catchable_fish_chart.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "core/rounding.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

const QColor HIGHLIGHT_COLOR(0xfb, 0xbf, 0x24);
// The fourth number is the alpha out of 255: 28 is about 11 %, so the box's own background shows
// through the two row tints, while MATCH_FILL is solid for the lit segments.
const QColor REQUIRED_BG(74, 158, 255, 28);
const QColor MATCH_BG(34, 197, 94, 36);
const QColor MATCH_FILL(34, 197, 94);

// The gradient runs in the widget's own coordinates from the strip's left edge to its right one,
// so a stop at 0.5 falls on the middle of the strip whatever its width. It has to be rebuilt when
// the strip changes, which is why paintEvent asks for it anew.
QLinearGradient chart_gradient(const QRectF& strip) {
    QLinearGradient gradient(strip.left(), 0, strip.right(), 0);
    for (const wiki::GradientStop& stop : wiki::GRADIENT_STOPS)
        gradient.setColorAt(stop.position,
                            QColor(QString::fromUtf8(stop.color.data(), static_cast<int>(stop.color.size()))));
    return gradient;
}

// Gives bare declarations without a selector, so that the line edit and the combos can wrap the
// same look in their own type's rule and add a focus colour.
QString field_style() {
    return QStringLiteral(
               "padding: 6px 10px; background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
               " font-size: 13px;")
        .arg(theme::MAIN_DARK, theme::TEXT, theme::BORDER);
}

// The first item carries an empty string as its data, which refill reads as "nothing chosen". The
// combo has no parent yet; the layout it is put in supplies one.
QComboBox* filter_combo(const QString& all) {
    auto* combo = new QComboBox;
    combo->addItem(all, QString());
    combo->setStyleSheet(QStringLiteral("QComboBox { %1 } QComboBox:focus { border-color: %2; }"
                                        " QComboBox::drop-down { border: none; }"
                                        " QComboBox QAbstractItemView { background: %3; color: %4;"
                                        " selection-background-color: %5; }")
                             .arg(field_style(), theme::ACCENT, theme::MAIN_DARK, theme::TEXT, theme::HOVER));
    return combo;
}

// Refills a combo after its first item, selecting the previous value again when it is still there;
// no change is reported.
void refill(QComboBox* combo, const std::vector<std::string>& options) {
    // Read before the items go, because removing the selected item moves the selection elsewhere.
    const QString previous = combo->currentData().toString();
    // Without the block, removing items and setting the index would each run refresh through
    // currentIndexChanged, while the combos are still half filled. The caller refreshes once
    // afterwards.
    const QSignalBlocker hold(combo);
    while (combo->count() > 1) combo->removeItem(1);
    for (const std::string& option : options)
        combo->addItem(QString::fromStdString(option), QString::fromStdString(option));
    // findData gives -1 for a value that is gone, and the next line turns that into 0, the "all"
    // item. A planet picked before a reload thus stays picked if the new pool still has it, and
    // otherwise the filter opens up.
    const int index = previous.isEmpty() ? 0 : combo->findData(previous);
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

}  // namespace

QFont adjusted_font(const QFont& base, double point_delta) {
    QFont font(base);
    // A QFont is sized in points or in pixels, and the unit not in use reads as -1. The size is
    // changed in the unit the font has, and kept at 1 or more because Qt refuses sizes of zero and
    // below.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() + point_delta));
    } else if (font.pixelSize() > 0) {
        // A point is taken as 4/3 pixel (96 dpi). A 12 px font with a delta of -1 becomes 12 -
        // 1.33 = 10.67, rounded to 11 px.
        font.setPixelSize(static_cast<int>(std::max(1LL, round_half_even(font.pixelSize() + point_delta * 4.0 / 3.0))));
    } else {
        // Neither size is set, so 9 points stand in as the base; a delta of -1 gives 8.
        font.setPointSizeF(std::max(1.0, 9 + point_delta));
    }
    return font;
}

// ---- header strip ----

ChartHeader::ChartHeader(QWidget* parent) : QWidget(parent) {
    // 22 + 2 * 4 = 30 pixels: the strip keeps an overhang above and below it, where the highlight
    // frame sticks out.
    setFixedHeight(BAR_HEIGHT + 2 * OVERHANG);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // The arrow, Home, End and Escape keys reach keyPressEvent only while the strip has the focus;
    // this policy lets both a click and the Tab key give it.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral(
        "Click a segment to highlight that hour range \u2014 right-click or press Esc to clear the selection."));
}

// The strip starts after the name column and ends before the inset. In an 800 pixel wide header
// with an inset of 12 it is 800 - 200 - 12 = 588 wide. A header too narrow for that yields a width
// of 0, which callers must test before dividing by it.
QRectF ChartHeader::strip_rect() const {
    return {static_cast<double>(NAME_COL_W), static_cast<double>(OVERHANG),
            static_cast<double>(std::max(0, width() - NAME_COL_W - right_inset_)), static_cast<double>(BAR_HEIGHT)};
}

void ChartHeader::set_right_inset(int inset) {
    // place_rows passes the inset on every scroll step, so an unchanged value must not cost a
    // repaint.
    if (inset == right_inset_) return;
    right_inset_ = inset;
    update();
}

std::optional<int> ChartHeader::segment_at(double x) const {
    const QRectF strip = strip_rect();
    if (strip.width() <= 0) return std::nullopt;
    // With a strip 600 wide, x = 350 gives (350 - 200) / 600 = 0.25, and 0.25 * 20 is segment 5.
    const double share = (x - NAME_COL_W) / strip.width();
    if (share < 0 || share > 1) return std::nullopt;
    // The right edge itself has a share of exactly 1, which would give segment 20; the clamp puts
    // it in the last one, 19.
    return std::clamp(static_cast<int>(share * wiki::DAY_STEPS), 0, wiki::DAY_STEPS - 1);
}

void ChartHeader::set_highlight(std::optional<int> segment) {
    if (segment) segment = std::clamp(*segment, 0, wiki::DAY_STEPS - 1);
    // A drag within one segment calls this for each mouse move; stopping here spares the listeners
    // a refilter for each of them.
    if (segment == highlight_) return;
    // Stored before the signal goes out, because the chart's refresh reads the value back through
    // highlight() rather than from the signal.
    highlight_ = segment;
    update();
    emit segment_changed(highlight_);
}

void ChartHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont caption = adjusted_font(font(), -1);
    caption.setBold(true);
    painter.setFont(caption);
    painter.setPen(QColor(theme::TEXT_MUTED));
    painter.drawText(QRectF(8, 0, NAME_COL_W - 16, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("FISH"));

    const QRectF strip = strip_rect();
    if (strip.width() <= 0) return;
    QPainterPath outline;
    outline.addRoundedRect(strip, 3, 3);
    // The clip to the rounded outline is for the gradient alone. Without the restore it would also
    // cut the border and the highlight frame, which reaches beyond the strip.
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(strip, chart_gradient(strip));
    painter.restore();
    painter.setPen(QPen(QColor(theme::BORDER), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(strip, 3, 3);

    const double segment = strip.width() / wiki::DAY_STEPS;
    QFont hours = font();
    hours.setPointSizeF(7.5);
    hours.setBold(false);
    painter.setFont(hours);
    // Runs one step past the last segment, so that 20 segments get 21 lines, the last one on the
    // right edge.
    for (int i = 0; i <= wiki::DAY_STEPS; ++i) {
        const int x = static_cast<int>(strip.x() + i * segment);
        painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
        painter.drawLine(QPointF(x, strip.top()), QPointF(x, strip.bottom()));
        if (i % 5 == 0 && i < wiki::DAY_STEPS) {
            painter.setPen(QColor(255, 255, 255, 220));
            painter.drawText(QPointF(x + 2, strip.bottom() - 4),
                             QStringLiteral("%1:00").arg(i * 24 / wiki::DAY_STEPS, 2, 10, QLatin1Char('0')));
        }
    }
    if (highlight_) {
        painter.setPen(QPen(HIGHLIGHT_COLOR, 2));
        painter.setBrush(Qt::NoBrush);
        // The frame is a pixel wider than the segment on both sides. With a 600 pixel strip a
        // segment is 30 wide, so segment 5 is framed from 200 + 150 - 1 = 349 over 32 pixels.
        painter.drawRoundedRect(QRectF(strip.x() + *highlight_ * segment - 1, strip.top() - OVERHANG, segment + 2,
                                       BAR_HEIGHT + 2 * OVERHANG),
                                3, 3);
    }
}

void ChartHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        set_highlight(std::nullopt);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const std::optional<int> segment = segment_at(event->position().x());
    // A click on the name column or beside the strip keeps the present highlight and starts no
    // drag.
    if (!segment) return;
    dragging_ = true;
    set_highlight(segment);
}

void ChartHeader::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking is on, so moves arrive with no button held too; dragging_ lets through just
    // those that follow a left press on the strip.
    if (!dragging_) return;
    // Sideways beyond the strip there is no segment, and the last one picked stays. The height of
    // the pointer plays no part.
    if (const std::optional<int> segment = segment_at(event->position().x())) set_highlight(segment);
}

void ChartHeader::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void ChartHeader::keyPressEvent(QKeyEvent* event) {
    // With nothing highlighted the keys count from segment 0: Right picks 1, Left picks 0. At both
    // ends the selection stops instead of wrapping round.
    const int current = highlight_.value_or(0);
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up: set_highlight(std::min(current + 1, wiki::DAY_STEPS - 1)); break;
        case Qt::Key_Left:
        case Qt::Key_Down: set_highlight(std::max(current - 1, 0)); break;
        case Qt::Key_Home: set_highlight(0); break;
        case Qt::Key_End: set_highlight(wiki::DAY_STEPS - 1); break;
        case Qt::Key_Escape: set_highlight(std::nullopt); break;
        // Other keys go to the base class, which leaves them unaccepted so that a parent widget
        // can use them; accept below is for the handled ones.
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// ---- one fish ----

FishRow::FishRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(ROW_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// The widget is reused for different fish, so everything paintEvent reads is overwritten here; a
// field left out would show the previous fish's value. The index is kept for the click, and it
// holds good for the pool it was taken from.
void FishRow::set_row(const wiki::FishPoolEntry& entry, std::size_t entry_index, bool matches,
                      std::optional<int> highlight) {
    name_ = QString::fromStdString(entry.name);
    required_ = entry.required;
    matches_ = matches;
    segments_ = entry.segments;
    highlight_ = highlight;
    entry_ = entry_index;
    update();
}

void FishRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The match tint wins when a fish both matches and is required; the badge still tells that it
    // is required.
    if (matches_) painter.fillRect(rect(), MATCH_BG);
    else if (required_) painter.fillRect(rect(), REQUIRED_BG);

    const int name_col = ChartHeader::NAME_COL_W;
    double name_right = name_col - 8;
    if (required_) {
        QFont badge_font = adjusted_font(font(), -2);
        badge_font.setBold(true);
        const QFontMetricsF metrics(badge_font);
        const QString badge = QStringLiteral("Required");
        const double badge_width = metrics.horizontalAdvance(badge) + 12;
        // The badge ends 12 pixels before the bar. One 60 wide starts at 200 - 12 - 60 = 128, so
        // the name may run from 8 to 124 and is shortened with an ellipsis beyond that.
        const QRectF box(name_col - 12 - badge_width, (height() - 16) / 2.0, badge_width, 16);
        painter.setFont(badge_font);
        painter.setPen(QPen(QColor(theme::ACCENT), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 3, 3);
        painter.drawText(box, Qt::AlignCenter, badge);
        name_right = box.left() - 4;
    }
    painter.setFont(font());
    painter.setPen(QColor(theme::TEXT));
    const QRectF name_box(8, 0, std::max(0.0, name_right - 8), height());
    painter.save();
    painter.setClipRect(name_box);
    painter.drawText(name_box, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(name_, Qt::ElideRight, static_cast<int>(name_box.width())));
    painter.restore();

    // No inset is taken off as in the header: the row lies inside the scroll area, whose viewport
    // has already given up the scroll bar's width.
    const double bar_width = width() - name_col;
    if (bar_width <= 0) return;
    const double segment = bar_width / wiki::DAY_STEPS;
    const double top = (ROW_HEIGHT - ChartHeader::BAR_HEIGHT) / 2.0;
    const QRectF trough(name_col, top, bar_width, ChartHeader::BAR_HEIGHT);
    QPainterPath outline;
    outline.addRoundedRect(trough, 2, 2);
    painter.fillPath(outline, QColor(255, 255, 255, 14));
    const QColor fill = matches_ ? MATCH_FILL : QColor(theme::ACCENT);
    // Half a pixel is left free on both sides of a lit segment, so neighbours show a one pixel
    // gap: of a 30 pixel segment 29 are painted. The floor of 0 covers segments narrower than the
    // gap.
    for (int i = 0; i < wiki::DAY_STEPS; ++i)
        if (segments_[static_cast<std::size_t>(i)])
            painter.fillRect(
                QRectF(name_col + i * segment + 0.5, top, std::max(0.0, segment - 1), ChartHeader::BAR_HEIGHT), fill);
    if (highlight_) {
        painter.setPen(QPen(HIGHLIGHT_COLOR, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(name_col + *highlight_ * segment, top - 1, segment, ChartHeader::BAR_HEIGHT + 2));
    }
}

void FishRow::mousePressEvent(QMouseEvent* event) {
    // Hands over the pool index, not the row's position, since the position changes with every
    // filter and scroll.
    emit activated(entry_);
    event->accept();
}

// ---- the chart ----

CatchableFishChart::CatchableFishChart(const Json& lure, DataClient* data_client, Navigate on_navigate, QWidget* parent)
    : QWidget(parent), on_navigate_(std::move(on_navigate)) {
    // Anything but an object leaves lure_ empty. That one state shows the banner below and has
    // fish_pool called without a lure.
    if (lure.is_object()) lure_ = wiki::lure_traits(lure);
    setObjectName(QStringLiteral("catchableFishChart"));
    setStyleSheet(QStringLiteral("#catchableFishChart { background: transparent; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (!lure_) {
        banner_ = new QLabel(QString::fromUtf8(NO_LURE_TEXT), this);
        banner_->setObjectName(QStringLiteral("noLureBanner"));
        banner_->setWordWrap(true);
        banner_->setStyleSheet(QStringLiteral("#noLureBanner { color: %1; background: rgba(251, 191, 36, 30);"
                                              " border: 1px solid rgba(251, 191, 36, 100); border-radius: 6px;"
                                              " padding: 8px 12px; font-size: 12px; }")
                                   .arg(theme::TEXT));
        column->addWidget(banner_);
    }

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search fish..."));
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { %1 } QLineEdit:focus { border-color: %2; }").arg(field_style(), theme::ACCENT));
    biome_ = filter_combo(QStringLiteral("All water types"));
    planet_ = filter_combo(QStringLiteral("All planets"));
    family_ = filter_combo(QStringLiteral("All families"));
    clear_ = new QPushButton(QStringLiteral("Clear time"), this);
    clear_->setEnabled(false);
    clear_->setToolTip(
        QStringLiteral("Clear the highlighted time segment (right-click the gradient or press Esc also work)."));
    clear_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 5px; padding: 6px 12px; font-size: 13px; }"
                                         "QPushButton:hover { border-color: %4; }"
                                         "QPushButton:disabled { color: %5; }")
                              .arg(theme::MAIN_DARK, theme::TEXT, theme::BORDER, theme::ACCENT, theme::TEXT_MUTED));
    filters->addWidget(search_, 2);
    filters->addWidget(biome_, 1);
    filters->addWidget(planet_, 1);
    filters->addWidget(family_, 1);
    filters->addWidget(clear_);
    // The combos were made without a parent; adding the filter line to the widget's own layout
    // makes them its children, which also settles who deletes them.
    column->addLayout(filters);

    header_ = new ChartHeader(this);
    column->addWidget(header_);

    rows_box_ = new QWidget;
    rows_box_->setObjectName(QStringLiteral("fishRows"));
    rows_box_->setStyleSheet(QStringLiteral("#fishRows { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                 .arg(theme::SECONDARY, theme::BORDER));
    rows_box_->setAttribute(Qt::WA_StyledBackground);
    empty_label_ = new QLabel(QString::fromUtf8(NO_MATCH_TEXT), rows_box_);
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setStyleSheet(QStringLiteral("color: %1; font-style: italic; padding: 24px; background: transparent;")
                                    .arg(theme::TEXT_MUTED));
    empty_label_->hide();
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The box follows the viewport's width, while the minimum height set in refresh keeps it
    // taller than the viewport, and so scrollable, when there are many rows.
    scroll_->setWidgetResizable(true);
    scroll_->setFixedHeight(MIN_ROWS_HEIGHT);
    scroll_->setWidget(rows_box_);
    rows_box_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    // Rows are placed by hand, so a scroll step must move the widgets on to the fish that come
    // into view.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place_rows(); });
    column->addWidget(scroll_);

    // Connected after the combos have their first items, so that filling them does not start a
    // refresh on a half-built chart.
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    for (QComboBox* combo : {biome_, planet_, family_})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(header_, &ChartHeader::segment_changed, this, [this](std::optional<int> segment) {
        clear_->setEnabled(segment.has_value());
        refresh();
    });
    // Clearing goes through the header, whose signal then disables the button and refreshes, the
    // same path a right click or Escape takes.
    connect(clear_, &QPushButton::clicked, this, [this] { header_->set_highlight(std::nullopt); });

    // Without a client nothing is fetched, and the chart stays empty until set_fish is called. The
    // job holds the plain pointer, so the client must outlive it.
    if (data_client != nullptr) {
        run_gui_job<JsonPtr>(
            WorkKind::Service, "catchable-chart-fetch", this, [data_client] { return data_client->get_fish(); },
            [this](JsonPtr list) { set_fish(std::move(list)); });
    }
}

void CatchableFishChart::set_fish(std::shared_ptr<const Json> fish_list) {
    // Anything but a list (a failed fetch's null too) lists nothing.
    fish_ = fish_list && fish_list->is_array() ? std::move(fish_list) : std::make_shared<const Json>(Json::array());
    // From here until refresh, listed_ still holds indices into the previous pool, so no rows may
    // be placed in between. The signal block in refill helps to keep that so.
    pool_ = wiki::fish_pool(*fish_, lure_);
    // The options come from the whole pool, which changes only here.
    populate_filter_options();
    refresh();
}

void CatchableFishChart::populate_filter_options() {
    const wiki::FishFilterOptions options = wiki::fish_filter_options(pool_);
    refill(biome_, options.biomes);
    refill(planet_, options.planets);
    refill(family_, options.families);
}

std::vector<FishRow*> CatchableFishChart::shown_rows() const {
    std::vector<FishRow*> shown;
    // Asks for isHidden rather than isVisible, so that rows placed while the chart itself is off
    // screen count too. Spare widgets were hidden by place_rows and drop out.
    for (FishRow* row : rows_)
        if (!row->isHidden()) shown.push_back(row);
    std::sort(shown.begin(), shown.end(), [](FishRow* a, FishRow* b) { return a->y() < b->y(); });
    return shown;
}

void CatchableFishChart::refresh() {
    // The combos give their item data, not the text shown, so the "All ..." captions are not taken
    // for names to match.
    const wiki::FishChartFilter filter{search_->text().toStdString(), biome_->currentData().toString().toStdString(),
                                       planet_->currentData().toString().toStdString(),
                                       family_->currentData().toString().toStdString(), header_->highlight()};
    listed_ = wiki::fish_chart_rows(pool_, filter);
    // Kept together with listed_, so that rows placed by a later scroll are painted with the
    // highlight the list was built for.
    highlight_ = filter.highlight;
    empty_label_->setVisible(listed_.empty());
    // The box is as tall as all rows (or the empty text), so the scroll area scrolls over them;
    // the area itself fits them between its two bounds.
    const int content =
        listed_.empty() ? empty_label_->sizeHint().height() : static_cast<int>(listed_.size()) * FishRow::ROW_HEIGHT;
    rows_box_->setMinimumHeight(content);
    // 3 rows need 84 pixels and get the minimum of 220; 10 rows get their 280; 100 rows need 2800
    // and scroll within 420.
    scroll_->setFixedHeight(std::clamp(content, MIN_ROWS_HEIGHT, MAX_ROWS_HEIGHT));
    // Called outright, because a new filter can leave the sizes and the scroll position as they
    // were, and then no resize or scroll event would update the rows.
    place_rows();
}

// Picks the range of listed fish from the scroll position and gives each of them a widget. At
// scroll position 1400 with a height of 420, first is 50 - 5 = 45 and last is 65 + 1 + 5 = 71, so
// 26 widgets serve a list of any greater length.
void CatchableFishChart::place_rows() {
    QScrollBar* bar = scroll_->verticalScrollBar();
    header_->set_right_inset(bar->isVisible() ? bar->width() : 0);
    const int top = bar->value();
    // The viewport may not have its new height yet when refresh calls; counting with at least the
    // tallest height places enough rows for it.
    const int height = std::max(scroll_->viewport()->height(), MAX_ROWS_HEIGHT);
    const int first = std::max(0, top / FishRow::ROW_HEIGHT - BUFFER_ROWS);
    const int last = std::min(static_cast<int>(listed_.size()), (top + height) / FishRow::ROW_HEIGHT + 1 + BUFFER_ROWS);
    // After a filter shortens the list, the bar can still stand far down: at position 2800 with 3
    // fish, first is 95 and last is 3. The floor of 0 then places nothing, instead of wrapping to
    // a huge unsigned count.
    const auto needed = static_cast<std::size_t>(std::max(0, last - first));
    // Widgets are added when short and kept for reuse; rows_box_ owns them as their parent.
    while (rows_.size() < needed) {
        auto* row = new FishRow(rows_box_);
        connect(row, &FishRow::activated, this, &CatchableFishChart::on_row_activated);
        rows_.push_back(row);
    }
    const int width = rows_box_->width();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        FishRow* row = rows_[i];
        if (i >= needed) {
            row->hide();
            continue;
        }
        const std::size_t display = static_cast<std::size_t>(first) + i;
        const wiki::FishChartRow& listed = listed_[display];
        row->set_row(pool_[listed.entry], listed.entry, listed.matches_highlight, highlight_);
        // The box has no layout. The row's place in the whole list sets its y, so entry 50 stands
        // at 1400 and scrolls with the box.
        row->setGeometry(0, static_cast<int>(display) * FishRow::ROW_HEIGHT, width, FishRow::ROW_HEIGHT);
        row->show();
    }
    if (listed_.empty()) empty_label_->setGeometry(0, 0, width, empty_label_->sizeHint().height());
}

bool CatchableFishChart::eventFilter(QObject* watched, QEvent* event) {
    // The box's resize changes the row width, and the viewport's changes how many rows are in
    // view. The event is passed on, not consumed.
    if (event->type() == QEvent::Resize && (watched == rows_box_ || watched == scroll_->viewport())) place_rows();
    return QWidget::eventFilter(watched, event);
}

void CatchableFishChart::on_row_activated(std::size_t entry) {
    // The index came from a row widget, so it is checked against the present pool before use.
    if (!on_navigate_ || entry >= pool_.size()) return;
    const Json& fish = *pool_[entry].fish;
    const Json name = wiki::deep_get(fish, {"Name"});
    on_navigate_(
        Json{{"Name", name.is_string() ? name : Json("")}, {"Type", "Fish"}, {"Id", wiki::deep_get(fish, {"Id"})}});
}

}  // namespace quillane
