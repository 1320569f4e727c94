#pragma once
// The planet chooser of a map: the whole catalogue, whatever the data API lists, with a disabled
// header "── <group> ──" before each group's planets and each planet's slug as its item data.
#include <string>
#include <string_view>

class QComboBox;

namespace quillane {

// Refills the combo without emitting, then makes the planet of that slug current (which emits,
// starting its load); a slug the catalogue lacks leaves the default planet current.
void fill_planet_combo(QComboBox& combo, std::string_view select_slug);
// The index of the item of that slug, or -1.
int planet_combo_index(const QComboBox& combo, std::string_view slug);
// The slug of an item, or "" for a header or an index out of range.
std::string planet_combo_slug(const QComboBox& combo, int index);

}  // namespace quillane
