#pragma once
// The Acquisition, Usage and Description tabs of the detail card: where an item comes from and
// what it is used for (sections with pills when there are two or more, recipe cards, the empty
// state with the exchange link), and the description as plain text or as HTML whose waypoints
// copy "/wp ..." on a click. GUI thread only.
#include <optional>
#include <string>

#include "core/json.h"
#include "ui/detail/card_builders.h"

class QWidget;

namespace quillane::card {

// The exchange listing address of the entity shown: the base address, "/market/exchange/listings/"
// and the record's Id plus its kind's offset; none before the record or without an offset.
std::optional<std::string> exchange_url(const CardContext& context);

QWidget* build_acquisition_content(const CardContext& context, const Json& record);
QWidget* build_usage_content(const CardContext& context, const Json& record);
QWidget* build_description_content(const CardContext& context, const std::string& text);

// How long "Copied!" shows after a waypoint of the description was copied.
inline constexpr int DESCRIPTION_COPIED_MS = 1500;

}  // namespace quillane::card
