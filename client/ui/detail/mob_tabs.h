#pragma once
// The tabs of what a mob is made of and where it lives, what mobs and strongboxes drop and where
// fish are caught: Maturities, Loots (the strongbox grid when the list has rarities), Where to
// fish, Catchable Fish and Locations. Each builds from the loaded record. GUI thread only.
#include "ui/detail/card_builders.h"

class QWidget;

namespace quillane::card {

QWidget* build_maturities_content(const CardContext& context);
QWidget* build_loots_content(const CardContext& context);
QWidget* build_where_to_fish_content(const CardContext& context);
QWidget* build_catchable_fish_content(const CardContext& context);
QWidget* build_locations_content(const CardContext& context);

}  // namespace quillane::card
