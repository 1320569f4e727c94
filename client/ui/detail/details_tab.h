#pragma once
// The Details tab of the detail card: a sheet of the loaded entity (data/detail_sheet.h) drawn
// with the card's blocks, and the damage bars several kinds share. GUI thread only.
#include <QString>

#include "core/json.h"
#include "data/detail_sheet.h"
#include "ui/detail/card_builders.h"

class QWidget;

namespace quillane::card {

inline constexpr int TYPE_LABEL_W = 55;
inline constexpr int BAR_HEIGHT = 6;
inline constexpr int BAR_VALUE_W = 38;

// Horizontal bars of a nine-type damage or defence map: one row per type above 0 (name, a track
// whose fill stretches to the type's share of the largest, value), under an optional title and
// an optional "Total" row.
QWidget* overlay_damage_bars(const Json& damage, const QString& title = {}, bool is_pct = true,
                             bool show_total = false);

// The sheet as the tab's content: a details container of section titles, stat rows (links open
// through on_entity), sub-titles, bars, badges and waypoint and map buttons, then a stretch.
QWidget* build_sheet_widget(const DetailSheet& sheet, const EntityClick& on_entity, const MapOpener& open_map);

}  // namespace quillane::card
