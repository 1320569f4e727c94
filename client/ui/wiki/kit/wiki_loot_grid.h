#pragma once
// The grid of a strongbox's possible loots, from common to mythical: each item's name (a link
// when a callback is given), its type and a badge of its rarity. The wiki's strongbox view and
// the detail overlay's "Possible Loots" tab draw it alike. GUI thread only; names, types and
// rarities are shown as plain text.
#include <functional>

#include <QWidget>

#include "core/json.h"

namespace quillane {

// Called with {"Name", "Type"} when the user clicks an item; empty: the names are plain labels.
QWidget* build_loots_widget(const Json& loots, std::function<void(const Json& ref)> on_navigate = {},
                            QWidget* parent = nullptr);

}  // namespace quillane
