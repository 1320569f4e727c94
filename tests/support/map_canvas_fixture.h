/*
 * Sends synthetic mouse and wheel events to a widget and records the signals a MapCanvas emits in
 * answer. The pointer helpers end in QApplication::sendEvent, which returns only after the widget
 * has handled the event, so a press is fully dealt with before the release that follows it.
 * FixtureCanvas loads the locations when constructed, but its canvas gets the planet, image and
 * locations only through show_planet.
 */
#pragma once
// A map canvas over the maps fixture planet (origin (0, 0), 8 × 8 tiles) with a 4096 × 4096 image
// made in memory, and the pointer as a user moves it: presses, moves, releases, wheel steps.
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include "maps/map_location.h"
#include "support/map_fixtures.h"
#include "ui/maps/kit/map_canvas.h"

namespace quillane::testing {

// The image is built on the first call and kept for the whole process, so side counts only then:
// after a default call, fixture_map_image(512) still returns the 4096-pixel image.
inline const QImage& fixture_map_image(int side = 4096) {
    static const QImage image = [side] {
        QImage made(side, side, QImage::Format_RGB32);
        made.fill(QColor(30, 60, 90));
        return made;
    }();
    return image;
}

struct CanvasEvents {
    std::vector<const MapLocation*> clicked;
    std::vector<const MapLocation*> hovered;
    std::vector<ClusterClick> clusters;
};

// button is the one that caused the event and held is the state after it, so a press passes left
// for both, a release has nothing held, and a move has no causing button.
inline void send_mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline void press(QWidget& w, QPointF at) {
    send_mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
inline void move_held(QWidget& w, QPointF at) { send_mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
inline void hover(QWidget& w, QPointF at) { send_mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
inline void release(QWidget& w, QPointF at) {
    send_mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
inline void click(QWidget& w, QPointF at) {
    press(w, at);
    release(w, at);
}

inline void wheel(QWidget& w, QPointF at, int delta_y, int delta_x = 0) {
    // The deltas go in as angleDelta, in eighths of a degree, with a null pixelDelta; 120 is one
    // notch of a common wheel.
    QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(delta_x, delta_y), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &event);
}

class FixtureCanvas {
public:
    explicit FixtureCanvas(int width = 800, int height = 400) {
        canvas.resize(width, height);
        const Json fixture = load_map_fixture();
        planet = fixture["planet"];
        locations = std::make_shared<MapLocations>(make_map_locations(fixture["locations"]));
        precompute_mob_area_data(*locations);
        QObject::connect(&canvas, &MapCanvas::location_clicked,
                         [this](const MapLocation* l) { events.clicked.push_back(l); });
        QObject::connect(&canvas, &MapCanvas::location_hovered,
                         [this](const MapLocation* l) { events.hovered.push_back(l); });
        QObject::connect(&canvas, &MapCanvas::cluster_clicked,
                         [this](const ClusterClick& c) { events.clusters.push_back(c); });
    }

    void show_planet() { canvas.set_planet(planet, fixture_map_image(), locations); }

    // Valid only after show_planet and for an id the canvas holds, since the result of find_by_id
    // is dereferenced as is.
    const MapLocation& location(std::int64_t id) const { return *canvas.find_by_id(id); }

    MapCanvas canvas;
    Json planet;
    std::shared_ptr<MapLocations> locations;
    CanvasEvents events;
};

}  // namespace quillane::testing
