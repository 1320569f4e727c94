/*
 * Builds the planet chooser, search row and message label as plain widgets, and turns gestures on
 * the map into calls on the canvas and two callbacks of the host. The builders connect no signals,
 * so the host wires the widgets itself. MapSelection keeps no selection of its own: ids are looked
 * up in the canvas at the time of the call, so they only resolve against the planet it holds then.
 */
#include "ui/maps/map_view_parts.h"

#include <utility>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/logging.h"
#include "maps/planet_map.h"
#include "ui/maps/kit/map_canvas.h"
#include "ui/maps/planet_combo.h"

namespace quillane {

PlanetSearchBox add_planet_search_box(QVBoxLayout* column, QWidget* parent, int combo_min_width,
                                      const QString& combo_style, int clear_width) {
    PlanetSearchBox box;
    box.planets = new QComboBox(parent);
    box.planets->setMinimumWidth(combo_min_width);
    box.planets->setStyleSheet(combo_style);
    column->addWidget(box.planets);
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    box.search = new QLineEdit(parent);
    box.search->setPlaceholderText(QObject::tr("Search locations..."));
    box.clear = new QToolButton(parent);
    box.clear->setFixedWidth(clear_width);
    // Expanding vertically lets the button fill the height of the row, and with the row's spacing
    // at 0 it sits flush against the field.
    box.clear->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    box.clear->hide();
    row->addWidget(box.search, 1);
    row->addWidget(box.clear);
    column->addLayout(row);
    return box;
}

QLabel* make_map_message(QWidget* parent, int font_px, const char* colour) {
    auto* message = new QLabel(QObject::tr("Loading map..."), parent);
    message->setAlignment(Qt::AlignCenter);
    message->setAttribute(Qt::WA_TransparentForMouseEvents);
    message->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px; background: transparent;").arg(colour).arg(font_px));
    message->hide();
    return message;
}

void show_map_message(QLabel* message, const QRect& area, const QString& text) {
    message->setText(text);
    message->setGeometry(area);
    message->show();
    message->raise();
}

// QComboBox emits currentIndexChanged only when the index really changes, so picking the current
// entry needs the direct call to reselect. A slug without an entry leaves the chooser as it was.
void choose_planet(QComboBox& planets, const std::string& slug, const std::function<void(int)>& reselect) {
    const int index = planet_combo_index(planets, slug);
    if (index < 0) return;
    if (planets.currentIndex() == index) {
        reselect(index);
    } else {
        planets.setCurrentIndex(index);
    }
}

const MapLocation* take_pending_location(const MapCanvas& canvas, std::optional<std::int64_t>& pending) {
    if (!pending) return nullptr;
    const std::int64_t id = *pending;
    pending.reset();
    return canvas.find_by_id(id);
}

MapSelection::MapSelection(MapCanvas& canvas, std::function<void(const MapLocation&)> show, std::function<void()> hide)
    : canvas_(canvas), show_(std::move(show)), hide_(std::move(hide)) {}

// Unlike select(), this does not set the canvas's selected mark; a caller that needs the mark sets
// it beforehand.
void MapSelection::click(const MapLocation* location) {
    if (!location) {
        hide_();
        return;
    }
    canvas_.center_on_smart(*location);
    show_(*location);
}

void MapSelection::select(const MapLocation& location) {
    canvas_.set_selected(location.id);
    canvas_.center_on_smart(location);
    show_(location);
}

void MapSelection::select_id(std::int64_t id) {
    if (const MapLocation* location = canvas_.find_by_id(id)) select(*location);
}

void MapSelection::select_pending(std::optional<std::int64_t>& pending) {
    if (!pending) return;
    // The id is copied and pending emptied before the lookup, so an id the planet lacks is dropped
    // here and not tried again on a later planet.
    const std::int64_t id = *pending;
    pending.reset();
    select_id(id);
}

void MapSelection::hover_teleporter(const MapLocation* teleporter, const MapLocation* selected) {
    if (teleporter) {
        canvas_.set_hovered(teleporter->id);
        canvas_.pan_to(*teleporter);
        return;
    }
    // The mark is cleared in either case, but without a selected location the view stays where the
    // last pan left it.
    canvas_.set_hovered(std::nullopt);
    if (selected) canvas_.pan_to(*selected);
}

std::optional<QString> mob_page_address(const std::string& base_url, const std::string& mob_name,
                                        const char* logger_name) {
    const std::string slug = planet_slug(mob_name);
    const QUrl base(QString::fromStdString(base_url));
    // A mob name that gives an empty slug also ends here, as there would be no page to name in the
    // path.
    if (slug.empty() || !base.isValid() || (base.scheme() != "http" && base.scheme() != "https")) {
        get_logger(logger_name).warning("Mob page not opened: the service address is not an http or https address");
        return std::nullopt;
    }
    // Percent encoding keeps the slug a single path segment: a slash or question mark in it cannot
    // start another segment or a query.
    return base.toString(QUrl::StripTrailingSlash) + "/information/mobs/" +
           QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(slug)));
}

}  // namespace quillane
