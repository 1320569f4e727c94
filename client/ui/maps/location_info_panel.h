#pragma once
// The floating panel of the selected location's facts: name and kind, coordinates with a button
// that copies the in-game waypoint, the three closest teleporters (hover pans there, a press goes
// there), a mob area's difficulty, density, flags, mobs and notes, a land area's taxes and the
// description. It only reports what the user does; it never fetches. The maps page and the map
// overlay place it and connect its signals. GUI thread only.
#include <array>
#include <memory>
#include <optional>

#include <QFrame>
#include <QString>

#include "core/json.h"
#include "maps/map_location.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillane {

inline constexpr int INFO_PANEL_WIDTH = 420;
inline constexpr int COPIED_RESTORE_MS = 1500;
// The fill of a bar in percent, for difficulty bands 0 to 4 and for densities 1 to 5.
inline constexpr std::array<int, 5> BAR_FILLS{5, 30, 55, 80, 100};

// The fill of a density bar: the whole number (fraction dropped), held to 1 to 5; empty for a
// value that is not a number.
std::optional<int> density_fill(const Json& density);
// The fill of a difficulty bar: 100 for the boss band, else its BAR_FILLS.
int difficulty_fill(int band);
// The style-sheet colour of a bar filled for a band: band 0 solid, bands 1 to 4 a gradient with a
// stop per band at i / band.
QString difficulty_bar_fill(int band);

class LocationInfoPanel : public QFrame {
    Q_OBJECT

public:
    explicit LocationInfoPanel(QWidget* parent = nullptr);

    // Rebuilds the content for a location of the planet, whose whole list gives the teleporters
    // (kept alive while shown); shows and raises the panel and fits its height once laid out.
    void set_location(const MapLocation& location, const Json& planet, std::shared_ptr<const MapLocations> all);
    // Fits the height to the content, at most the parent's height − 20 (800 without a parent);
    // the rest scrolls. A hidden panel is left alone.
    void fit_height();
    // The height the content asks for at a panel width, borders included.
    int preferred_height(int width) const;

    const Json& planet() const { return planet_; }
    QWidget* content() const { return content_; }

signals:
    void close_clicked();
    void teleporter_clicked(const quillane::MapLocation* teleporter);
    // The pointer entered a teleporter row (the teleporter) or left it (null).
    void teleporter_hovered(const quillane::MapLocation* teleporter);
    void mob_clicked(const QString& mob);

private:
    void add_header(const QString& name, const QString& color, const QString& kind_label);
    void add_coordinates(const MapLocation& location, const QString& name, const QString& kind);
    void add_teleporters(const MapLocation& location);
    void add_mob_area(const MapLocation& location);
    void add_land_area(const MapLocation& location);
    void add_section_title(const QString& title);
    void add_separator();
    void add_stat_row(const QString& label, const QString& value);
    void add_stat_row_colored(const QString& label, const QString& value, const QString& color);
    void add_stat_bar_row(const QString& label, int fill, int red, int green, int blue,
                          const std::optional<QString>& badge = std::nullopt,
                          std::optional<int> difficulty_band = std::nullopt);
    void copy_to_clipboard(const QString& text, QPushButton* button);
    void navigate_to_mob(const QString& name);

    Json planet_;
    std::shared_ptr<const MapLocations> all_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

}  // namespace quillane
