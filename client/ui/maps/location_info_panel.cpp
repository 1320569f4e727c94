/*
 * Builds the panel for one chosen location from its JSON record and turns presses and hovers on it
 * into signals. set_location() throws the former content away, makes a new content widget with its
 * layout and lets the add_ methods append to that layout one after another, so their call order is
 * the order on screen. They share content_ and layout_, which are null until the first
 * set_location(). Once the event loop runs again, fit_height() measures the result and fixes the
 * panel's height; longer content scrolls. The free functions at the top turn record values into
 * bar lengths, colours and texts.
 */
#include "ui/maps/location_info_panel.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "core/waypoint.h"
#include "gui_base/theme.h"
#include "maps/location_distance.h"
#include "maps/mob_area.h"
#include "maps/planet_map.h"
#include "ui/maps/elided_label.h"
#include "ui/maps/search_results_list.h"

namespace quillane {

namespace {

constexpr const char* COPY_WAYPOINT = "Copy Waypoint";
constexpr const char* COPIED = "Copied!";

QString rgb_text(const Rgb& c) { return QStringLiteral("rgb(%1, %2, %3)").arg(c.r).arg(c.g).arg(c.b); }

// A value that is not text gives an empty string, so callers need just one test, isEmpty(), for
// "nothing to show".
QString text_of(const Json& record, std::string_view key) {
    const Json& value = json_member(record, key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QLabel* plain_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel guesses by default whether a text is rich text. Names, notes and descriptions come
    // from records, so a "<" in them has to show as written and not be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// A flag the record holds as a boolean, or as any other value that is set (a number, a text).
bool truthy(const Json& value) {
    // Text counts by being non-empty and not by what it says, so "0" is set while the number 0 is
    // not. Null falls through to false, though add_mob_area() leaves the row out for null before
    // it asks.
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return !value.get<std::string>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return false;
}

// A tax rate as the record holds it: "5", "2.5", or a text as written.
QString rate_text(const Json& value) {
    // Text is returned directly because dump() would put it in quotation marks: the text "5" stays
    // 5, and the number 2.5 is dumped as 2.5.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// One of the closest teleporters: its name and distance; hovering lights it and reports it.
class TeleporterRow : public QFrame {
public:
    TeleporterRow(const QString& name, const QString& distance, QWidget* parent) : QFrame(parent) {
        setObjectName("teleporterRow");
        // Lets the frame paint the background that its style sheet names. The object name above
        // must match the selector in set_lit(), which runs a few lines further down.
        setAttribute(Qt::WA_StyledBackground);
        setFixedHeight(30);
        setCursor(Qt::PointingHandCursor);
        set_lit(false);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(4);
        auto* name_label = new ElidedLabel(name, this);
        name_label->setObjectName("teleporterName");
        name_label->setStyleSheet(
            QStringLiteral("font-size: 12px; color: %1; background: transparent; border: none;").arg(theme::TEXT));
        auto* distance_label = plain_label(
            distance,
            QStringLiteral("font-size: 11px; color: %1; background: transparent; border: none;").arg(theme::TEXT_MUTED),
            this);
        distance_label->setObjectName("teleporterDistance");
        distance_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(name_label, 1);
        layout->addWidget(distance_label);
    }

    // Plain callbacks take the place of signals, as the class has no Q_OBJECT. add_teleporters()
    // sets them after construction, and each is tested before it is called, so either may stay
    // empty.
    std::function<void(bool)> on_hover;
    std::function<void()> on_press;

protected:
    void enterEvent(QEnterEvent* event) override {
        QFrame::enterEvent(event);
        set_lit(true);
        if (on_hover) on_hover(true);
    }
    void leaveEvent(QEvent* event) override {
        QFrame::leaveEvent(event);
        set_lit(false);
        if (on_hover) on_hover(false);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // The press may lead a receiver to rebuild the panel this row belongs to. The row still
        // exists for the base class call below because set_location() defers the deletion of its
        // old content.
        if (event->button() == Qt::LeftButton && on_press) on_press();
        QFrame::mousePressEvent(event);
    }

private:
    void set_lit(bool lit) {
        // The selector names the row by its object name, so the border and background apply to the
        // frame and not to the two labels inside it.
        setStyleSheet(QStringLiteral("#teleporterRow { background: %1; border: 1px solid %2; border-radius: 4px; }")
                          .arg(lit ? theme::HOVER : theme::MAIN_DARK, lit ? theme::ACCENT : theme::BORDER));
    }
};

}  // namespace

std::optional<int> density_fill(const Json& density) {
    const auto value = map_number(density);
    if (!value) return std::nullopt;
    // The upper limit is applied while the value is still a double, so a huge density never
    // reaches the cast to int. 3.7 becomes 3, index 2 and a fill of 55; 0.4 becomes 0, which the
    // next line holds at index 0 and a fill of 5; 9 is cut to 5, index 4 and a fill of 100.
    const double whole = std::min(std::trunc(*value), 5.0);
    const int index = whole - 1 < 0 ? 0 : static_cast<int>(whole) - 1;
    return BAR_FILLS[static_cast<std::size_t>(index)];
}

int difficulty_fill(int band) {
    if (band >= BOSS_BAND) return 100;
    // Band 4 also fills to 100, so the length alone does not tell it from the boss band;
    // add_mob_area() adds a badge for that. A negative band is held to 0 and fills to 5.
    return BAR_FILLS[static_cast<std::size_t>(std::clamp(band, 0, 4))];
}

QString difficulty_bar_fill(int band) {
    band = std::clamp(band, 0, 4);
    // A gradient needs at least two stops, and the position i / band below would divide by zero
    // for band 0, so that band gets one solid colour.
    if (band == 0) return rgb_text(difficulty_color(0));
    QString stops;
    // For band 2 the stops are 0.000, 0.500 and 1.000 with the colours of bands 0, 1 and 2, so the
    // bar runs through the easier colours up to its own. Each stop starts with a comma because it
    // is appended straight after "y2:0" in the gradient text.
    for (int i = 0; i <= band; ++i)
        stops += QStringLiteral(", stop:%1 %2")
                     .arg(static_cast<double>(i) / band, 0, 'f', 3)
                     .arg(rgb_text(difficulty_color(i)));
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0%1)").arg(stops);
}

LocationInfoPanel::LocationInfoPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("locationInfoPanel");
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(INFO_PANEL_WIDTH);
    // Its pieces are see-through over the panel's own background, whatever the window's sheet says;
    // the rows, bars and buttons that have a look of their own keep it.
    setStyleSheet(QStringLiteral("#locationInfoPanel { background: rgba(17, 17, 23, 0.88); border: 1px solid %1;"
                                 " border-radius: 6px; }"
                                 "#locationInfoPanel QWidget { background: transparent; }")
                      .arg(theme::BORDER));
    // The 1 px border is the frame's own, inside which the scroll area sits.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The scroll area keeps the content as wide as its viewport, which gives the wrapped labels
    // the width they break at. As there is no horizontal scroll bar, long texts have to wrap or be
    // elided to stay readable.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") + thin_scroll_bar_style());
    // Without this the viewport would fill itself with the palette colour and hide the panel's
    // half-transparent background.
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    hide();
}

void LocationInfoPanel::set_location(const MapLocation& location, const Json& planet,
                                     std::shared_ptr<const MapLocations> all) {
    // A null planet is stored as an empty object, so planet() and the waypoint text have an object
    // to work with.
    planet_ = planet.is_null() ? Json::object() : planet;
    // The panel lets go of the former list here. The location passed in must therefore be kept
    // alive by the new list or by the caller, since it is read until the end of this method.
    all_ = std::move(all);
    // fit_height() fixed the height for the former content; both bounds are lifted so that the new
    // content is not held to it.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);

    // A new content widget. The old one goes, with its widgets and pending restores, once the event
    // that led here is done (a press on one of its rows may be what rebuilds the panel).
    if (QWidget* old = scroll_->takeWidget()) {
        // takeWidget() hands ownership to the caller, so deleting the old content is up to this
        // code. On the first call there is none and the block is skipped.
        old->hide();
        old->deleteLater();
    }
    content_ = new QWidget;
    content_->setObjectName("locationInfoContent");
    content_->setAutoFillBackground(false);
    content_->setStyleSheet(QStringLiteral("#locationInfoContent { background: transparent; }"));
    // The layout has to be in place before setWidget(), as Qt requires for a scroll area's widget.
    // Later rows may still be appended to it, which is what the add_ methods do.
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(14, 12, 14, 14);
    layout_->setSpacing(0);
    scroll_->setWidget(content_);

    const Json& props = json_member(location.record, "Properties");
    // The mob's display name wins over the location's own name. The result, with "Unknown" for an
    // empty one, is used for the title and also for the waypoint of a place that is not a mob
    // area.
    QString name = location.mob && !location.mob->display_name.empty()
                       ? QString::fromStdString(location.mob->display_name)
                       : QString::fromStdString(location.name);
    if (name.isEmpty()) name = QStringLiteral("Unknown");
    QString kind = text_of(props, "AreaType");
    if (kind.isEmpty()) kind = text_of(props, "Type");
    // The mob's colour is used for the title just when a difficulty is known too; a colour without
    // a difficulty leaves the title in the normal text colour.
    const bool coloured = location.mob && location.mob->color && location.mob->difficulty;
    add_header(name, coloured ? rgb_text(*location.mob->color) : QString(theme::TEXT),
               QString::fromStdString(format_area_type(location.record)));
    add_separator();
    add_coordinates(location, name, kind);
    add_teleporters(location);
    if (kind == QLatin1String("MobArea")) add_mob_area(location);
    // Both fields are compared here, which is stricter than the kind above. A record with Type
    // "LandArea" and no AreaType has the kind "LandArea" but gets no tax section.
    if (text_of(props, "Type") == QLatin1String("Area") && text_of(props, "AreaType") == QLatin1String("LandArea"))
        add_land_area(location);
    const QString description = text_of(props, "Description");
    if (!description.isEmpty()) {
        auto* label =
            plain_label(description, QStringLiteral("font-size: 12px; color: %1;").arg(theme::TEXT_MUTED), content_);
        label->setObjectName("locationDescription");
        label->setWordWrap(true);
        layout_->addWidget(label);
    }
    // The stretch takes up spare height, so the rows stay together at the top when the panel is
    // taller than its content.
    layout_->addStretch(1);

    show();
    raise();
    // The new widgets have their final sizes only after the event loop has styled and laid them
    // out, hence the delay. With the panel as context, the call is dropped if the panel is
    // destroyed first.
    QTimer::singleShot(0, this, &LocationInfoPanel::fit_height);
}

void LocationInfoPanel::add_header(const QString& name, const QString& color, const QString& kind_label) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title =
        plain_label(name, QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(color), content_);
    title->setObjectName("locationName");
    title->setWordWrap(true);
    row->addWidget(title, 1);
    auto* close = new QPushButton(QStringLiteral("X"), content_);
    close->setObjectName("locationClose");
    close->setFixedSize(24, 24);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(tr("Close"));
    close->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; font-weight: bold; color: %1; background: "
                                        "transparent; border: 1px solid %2; border-radius: 4px; padding: 0; }"
                                        "QPushButton:hover { background: %3; color: %4; }")
                             .arg(theme::TEXT_MUTED, theme::BORDER, theme::HOVER, theme::TEXT));
    // The panel does not hide itself; it emits the signal and leaves closing to whoever is
    // connected.
    connect(close, &QPushButton::clicked, this, &LocationInfoPanel::close_clicked);
    // Aligned to the top so that the button stays beside the first line when a long name wraps.
    row->addWidget(close, 0, Qt::AlignTop);
    layout_->addLayout(row);
    layout_->addSpacing(2);
    auto* kind =
        plain_label(kind_label, QStringLiteral("font-size: 11px; color: %1;").arg(theme::TEXT_MUTED), content_);
    kind->setObjectName("locationKind");
    layout_->addWidget(kind);
}

void LocationInfoPanel::add_coordinates(const MapLocation& location, const QString& name, const QString& kind) {
    const Json& coordinates = location_coordinates(location.record);
    const auto longitude = map_number(json_member(coordinates, "Longitude"));
    const auto latitude = map_number(json_member(coordinates, "Latitude"));
    // Without both numbers there is neither a line nor a waypoint to offer. The separator at the
    // end is skipped as well, so two separators do not follow each other.
    if (!longitude || !latitude) return;
    auto* line = plain_label(QStringLiteral("Long: %1   Lat: %2")
                                 .arg(QString::fromStdString(format_coordinate(*longitude)),
                                      QString::fromStdString(format_coordinate(*latitude))),
                             QStringLiteral("font-size: 12px; color: %1;").arg(theme::TEXT), content_);
    line->setObjectName("locationCoordinates");
    layout_->addWidget(line);
    layout_->addSpacing(6);

    const std::string waypoint_name =
        kind == QLatin1String("MobArea") ? mob_area_waypoint_name(location.record) : name.toStdString();
    // The waypoint gets the record's own coordinate values and not the formatted ones shown above.
    // at() throws for an absent key, so these two calls depend on the check that both numbers were
    // found; the altitude may be absent and is therefore read with json_member().
    const QString waypoint =
        QString::fromStdString(format_waypoint(planet_, coordinates.at("Longitude"), coordinates.at("Latitude"),
                                               json_member(coordinates, "Altitude"), Json(waypoint_name)));
    auto* copy = new QPushButton(QString::fromLatin1(COPY_WAYPOINT), content_);
    copy->setObjectName("copyWaypoint");
    copy->setCursor(Qt::PointingHandCursor);
    copy->setToolTip(waypoint);
    copy->setProperty("waypoint", waypoint);
    copy->setStyleSheet(QStringLiteral("QPushButton { font-size: 11px; color: %1; background: transparent; border: 1px "
                                       "solid %2; border-radius: 4px; padding: 4px 10px; }"
                                       "QPushButton:hover { background: %3; }")
                            .arg(theme::ACCENT, theme::BORDER, theme::HOVER));
    // The text is captured by value because it has to outlive this method. The raw button pointer
    // is sound here, as the button is the sender and so exists whenever the lambda runs.
    connect(copy, &QPushButton::clicked, this, [this, copy, waypoint] { copy_to_clipboard(waypoint, copy); });
    layout_->addWidget(copy, 0, Qt::AlignLeft);
    add_separator();
}

void LocationInfoPanel::add_teleporters(const MapLocation& location) {
    if (!all_) return;
    const auto nearby = closest_teleporters(location, *all_, 3);
    // Returning before the title keeps a heading with no rows, and its separator, off the panel.
    if (nearby.empty()) return;
    add_section_title(QStringLiteral("CLOSEST TELEPORTERS"));
    for (const NearbyTeleporter& near : nearby) {
        QString name = QString::fromStdString(near.teleporter->name);
        if (name.isEmpty()) name = QStringLiteral("TP");
        auto* row = new TeleporterRow(name, QString::fromStdString(format_distance(near.meters)), content_);
        // The pointer is copied out because near refers to an element of the local vector, which
        // is gone when a row is hovered or pressed later. What it points to has to stay alive as
        // long as the row, which is why the panel holds on to all_.
        const MapLocation* teleporter = near.teleporter;
        row->on_hover = [this, teleporter](bool in) { emit teleporter_hovered(in ? teleporter : nullptr); };
        row->on_press = [this, teleporter] { emit teleporter_clicked(teleporter); };
        layout_->addWidget(row);
        layout_->addSpacing(3);
    }
    add_separator();
}

void LocationInfoPanel::add_mob_area(const MapLocation& location) {
    const Json& props = json_member(location.record, "Properties");
    add_section_title(QStringLiteral("MOB AREA"));
    if (location.mob && location.mob->difficulty) {
        const int band = location.mob->difficulty->band;
        const Rgb color = difficulty_color(band);
        // A boss gets a solid bar with a badge and passes no band, since difficulty_bar_fill()
        // would hold the band to 4 and paint the bar like an ordinary band 4. For the other bands
        // the gradient replaces the colour passed along.
        if (band >= BOSS_BAND)
            add_stat_bar_row(QStringLiteral("Difficulty"), 100, color.r, color.g, color.b, QStringLiteral("Boss"));
        else
            add_stat_bar_row(QStringLiteral("Difficulty"), difficulty_fill(band), color.r, color.g, color.b,
                             std::nullopt, band);
    }
    // A density that is not a number gives no fill and so no row, while a density of 0 still shows
    // the shortest bar, 5 percent.
    if (const auto fill = density_fill(json_member(props, "Density")))
        add_stat_bar_row(QStringLiteral("Density"), *fill, 100, 160, 220);
    // Null means that the record says nothing, and the row is left out; a stored false is a
    // statement and shows as "No". The event flag follows the same rule.
    const Json& shared = json_member(props, "IsShared");
    if (!shared.is_null()) add_stat_row(QStringLiteral("Shared"), truthy(shared) ? "Yes" : "No");
    const Json& event = json_member(props, "IsEvent");
    if (!event.is_null()) add_stat_row(QStringLiteral("Event"), truthy(event) ? "Yes" : "No");

    for (const MobGroup& group : format_mob_area_maturities(location.record)) {
        layout_->addSpacing(2);
        const QString mob = QString::fromStdString(group.mob);
        auto* link = new ClickableElidedLabel(mob, content_);
        link->setObjectName("mobLink");
        link->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(theme::ACCENT));
        // The name is captured by value, since the group it came from lives only for the loop.
        connect(link, &ClickableElidedLabel::clicked, this, [this, mob] { navigate_to_mob(mob); });
        layout_->addWidget(link);
        if (!group.display.empty()) {
            layout_->addSpacing(1);
            auto* maturities = new ElidedLabel(QString::fromStdString(group.display), content_);
            maturities->setObjectName("mobMaturities");
            maturities->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(theme::TEXT_MUTED));
            layout_->addWidget(maturities);
        }
        layout_->addSpacing(2);
    }
    const QString notes = text_of(props, "Notes");
    if (!notes.isEmpty()) {
        layout_->addSpacing(4);
        auto* label =
            plain_label(notes, QStringLiteral("font-size: 12px; color: %1;").arg(theme::TEXT_MUTED), content_);
        label->setObjectName("mobNotes");
        label->setWordWrap(true);
        layout_->addWidget(label);
    }
    add_separator();
}

void LocationInfoPanel::add_land_area(const MapLocation& location) {
    const Json& props = json_member(location.record, "Properties");
    add_section_title(QStringLiteral("LAND AREA"));
    const std::pair<const char*, const char*> rates[] = {
        {"Hunting Tax", "TaxRateHunting"}, {"Mining Tax", "TaxRateMining"}, {"Shops Tax", "TaxRateShops"}};
    for (const auto& [label, key] : rates) {
        // A rate of 0 is not null and shows as "0%"; only a null rate drops its row. The percent
        // sign is added to texts as well, so the text "5" shows as "5%".
        const Json& rate = json_member(props, key);
        if (!rate.is_null()) add_stat_row(QString::fromLatin1(label), rate_text(rate) + QLatin1Char('%'));
    }
    add_separator();
}

void LocationInfoPanel::add_section_title(const QString& title) {
    auto* label = plain_label(
        title, QStringLiteral("font-size: 10px; font-weight: 600; color: %1;").arg(theme::TEXT_MUTED), content_);
    label->setObjectName("sectionTitle");
    layout_->addWidget(label);
    layout_->addSpacing(4);
}

void LocationInfoPanel::add_separator() {
    auto* strip = new QWidget(content_);
    strip->setObjectName("separator");
    // The 13 px are the 1 px line with the 6 px margins above and below it; the three values have
    // to change together.
    strip->setFixedHeight(13);
    auto* strip_layout = new QVBoxLayout(strip);
    strip_layout->setContentsMargins(0, 6, 0, 6);
    auto* line = new QFrame(strip);
    line->setFixedHeight(1);
    // A widget's own style sheet wins over its ancestors' in Qt, so the line keeps its colour
    // despite the panel's rule that makes the widgets inside it transparent.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::BORDER));
    strip_layout->addWidget(line);
    layout_->addWidget(strip);
}

void LocationInfoPanel::add_stat_row(const QString& label, const QString& value) {
    add_stat_row_colored(label, value, theme::TEXT);
}

void LocationInfoPanel::add_stat_row_colored(const QString& label, const QString& value, const QString& color) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = plain_label(label, QStringLiteral("font-size: 12px; color: %1;").arg(theme::TEXT_MUTED), content_);
    name->setObjectName("statLabel");
    auto* shown =
        plain_label(value, QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(color), content_);
    shown->setObjectName("statValue");
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label takes the spare width, which pushes the value to the right edge.
    row->addWidget(name, 1);
    row->addWidget(shown);
    layout_->addLayout(row);
    layout_->addSpacing(2);
}

void LocationInfoPanel::add_stat_bar_row(const QString& label, int fill, int red, int green, int blue,
                                         const std::optional<QString>& badge, std::optional<int> difficulty_band) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = plain_label(label, QStringLiteral("font-size: 12px; color: %1;").arg(theme::TEXT_MUTED), content_);
    name->setObjectName("statLabel");
    row->addWidget(name, 1);

    auto* right = new QWidget(content_);
    // The fixed width makes the bars of different rows start and end at the same place whatever
    // the length of their labels. A badge goes above the bar in this same column.
    right->setFixedWidth(140);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(2);
    if (badge) {
        auto* badge_label = plain_label(*badge,
                                        QStringLiteral("color: rgb(180, 80, 220); font-size: 10px; font-weight: 700;"
                                                       " letter-spacing: 1px;"),
                                        right);
        badge_label->setObjectName("statBadge");
        badge_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        right_layout->addWidget(badge_label);
    }
    auto* bar = new QProgressBar(right);
    bar->setObjectName("statBar");
    bar->setRange(0, 100);
    // QProgressBar ignores a value outside its range and would keep the old one, so the fill is
    // clamped first.
    bar->setValue(std::clamp(fill, 0, 100));
    bar->setTextVisible(false);
    bar->setFixedHeight(7);
    // A given band takes precedence over red, green and blue, which then have no effect.
    const QString fill_style = difficulty_band ? difficulty_bar_fill(*difficulty_band)
                                               : QStringLiteral("rgb(%1, %2, %3)").arg(red).arg(green).arg(blue);
    bar->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 25); border: none; border-radius: "
                       "3px; }"
                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
            .arg(fill_style));
    right_layout->addWidget(bar);
    row->addWidget(right, 0, Qt::AlignVCenter);
    layout_->addLayout(row);
    layout_->addSpacing(2);
}

void LocationInfoPanel::copy_to_clipboard(const QString& text, QPushButton* button) {
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(text);
    button->setText(QString::fromLatin1(COPIED));
    // The button may go with its content before the restore is due; then there is nothing to restore.
    QPointer<QPushButton> guarded(button);
    // The button is the timer's context, so Qt drops the pending restore when the button is
    // deleted. A rebuild of the panel within the 1500 ms therefore needs no clean-up.
    QTimer::singleShot(COPIED_RESTORE_MS, button, [guarded] {
        if (guarded) guarded->setText(QString::fromLatin1(COPY_WAYPOINT));
    });
}

void LocationInfoPanel::navigate_to_mob(const QString& name) { emit mob_clicked(name); }

int LocationInfoPanel::preferred_height(int width) const {
    // Before the first set_location() there is nothing but the frame: 1 px of border at the top
    // and 1 px at the bottom.
    if (!content_) return 2;
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    // The scroll bar's width is taken off whether or not the bar will show, so the text is
    // measured at its narrowest and the height is not underestimated. With a bar of 8 px, a panel
    // width of 420 leaves 420 - 2 - 8 = 410.
    const int content_width = std::max(1, width - 2 - bar);
    QLayout* layout = content_->layout();
    // Brings the layout up to date, as rows may have been added since it was last calculated.
    layout->activate();
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(content_width) : layout->totalSizeHint().height();
    return height + 2;
}

void LocationInfoPanel::fit_height() {
    // isHidden() is true just for a panel that was itself hidden. One that has been shown inside a
    // parent not yet on screen still gets its height.
    if (isHidden() || !content_) return;
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    const int preferred = preferred_height(width());
    const int limit = parentWidget() ? parentWidget()->height() - 20 : 800;
    // In a parent 600 px high the limit is 580: content asking for 300 gets 300, content asking
    // for 900 gets 580 and scrolls. A parent lower than 20 px makes the limit negative, and the
    // outer max() then holds the height at 1.
    setFixedHeight(std::max(1, std::min(preferred, limit)));
}

}  // namespace quillane
