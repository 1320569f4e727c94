#pragma once
// The rules of the player market that every exchange view shares: which markup kind an item is
// priced by, and the markup text shown wherever a markup appears. Pure functions over the
// service's records: any thread.
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

// A name holds a limited tag: on one line an opening parenthesis, later a capital "L", later a
// closing parenthesis ("Opalo (L)", "Sword (C,L)").
bool is_limited(std::string_view name);

// The markup kind of a SlimItem (`t`, `st`, `n`): stackable items are percent unless their
// sub-type is Deed or Share; other items are percent only when they wear down and are limited.
// An unknown item (null or not an object) is absolute.
bool is_percent_markup(const Json& slim);
inline bool is_absolute_markup(const Json& slim) { return !is_percent_markup(slim); }

// A markup as the exchange writes it: "Negotiable" for null, "N/A" for what is not a finite
// number (a text holding a number counts as that number); an absolute markup as "+" and the
// amount in PED, a percent markup followed by "%" (scientific from 10,000,000 %). Decimals follow
// the exchange's number rule: two, more for small amounts and, near the usual range, as many as
// the value needs up to four.
std::string format_markup(const Json& value, bool absolute);

}  // namespace quillane
