#pragma once
// The location search of a map: binds a search field, its clear button, the floating results list
// and a map canvas. Each edit restarts a 200 ms pause, after which the planet shown on the canvas
// is searched; the hits are listed and highlighted on the canvas. Up, Down, Return and Escape in
// the field move through, choose and close the list; moving over a row pans the map there.
// The host places the floating pieces (results_changed) and shows what was chosen
// (result_chosen). GUI thread only.
#include <cstdint>
#include <optional>

#include <QObject>
#include <QPointer>

#include "maps/map_location.h"
#include "ui/maps/location_search.h"

class QLineEdit;
class QTimer;
class QToolButton;

namespace quillane {

class MapCanvas;
class SearchResultsList;

constexpr int SEARCH_DEBOUNCE_MS = 200;

struct LocationSearchOptions {
    SearchKind kind = SearchKind::AreaTypeElseType;
    // Whether the location last reached with the arrow keys is where the map returns when the
    // pointer leaves the list (the maps page); the overlay returns to the selection only.
    bool remember_arrow_location = true;
    // Whether the map pans back when the pointer leaves the list (the page); the overlay only
    // clears the hover.
    bool pan_back_on_leave = true;
    // The map overlay's smaller field: 11 px text on a darker, see-through background.
    bool compact = false;
};

class LocationSearchController : public QObject {
    Q_OBJECT

public:
    LocationSearchController(QLineEdit* field, QToolButton* clear_button, SearchResultsList* list, MapCanvas* canvas,
                             LocationSearchOptions options = {}, QObject* parent = nullptr);

    // Searches the canvas's locations for the field's text now; the host calls it after each
    // planet load, so the hits always belong to the planet shown.
    void apply_search();
    // The clear button: forgets the arrow-key location, empties the field and focuses it.
    void clear_search();

    std::optional<std::int64_t> arrow_location_id() const { return arrow_location_; }
    bool search_pending() const;

signals:
    // A hit was chosen (a click or Return): already selected and centred on the canvas.
    void result_chosen(const quillane::MapLocation* location);
    // The list was filled or emptied; the host positions its floating pieces again.
    void results_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_text_changed(const QString& text);
    void on_result_clicked(const MapLocation* location);
    void on_result_hovered(const MapLocation* location);
    void on_canvas_hovered(const MapLocation* location);
    void move_highlight(int step);
    void style_field(bool joined);
    bool list_open() const;

    QPointer<QLineEdit> field_;
    QPointer<QToolButton> clear_button_;
    QPointer<SearchResultsList> list_;
    QPointer<MapCanvas> canvas_;
    LocationSearchOptions options_;
    QTimer* debounce_ = nullptr;
    std::optional<std::int64_t> arrow_location_;
};

}  // namespace quillane
