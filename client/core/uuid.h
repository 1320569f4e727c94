#pragma once
// Identifiers in the canonical lower-case hyphenated UUID form (36 characters).
#include <cstdint>
#include <string>
#include <string_view>

namespace quillane {

// A random (version 4) UUID: 122 random bits from the secure source (core/secure_random.h).
// Folder ids and other names that must not collide across machines.
std::string new_random_uuid();

// A time-ordered (version 7) UUID: the first 48 bits are the Unix time in milliseconds, then a
// counter that keeps the ids of one process strictly increasing, then 62 random bits. Keys of
// tables that grow in time: made in order, each insert lands at the end of its index, so a long
// run's writes cost the same at the end as at the start (random keys touch a random page of an
// ever larger index).
std::string new_time_ordered_uuid();

// The text of the 128 bits (high, low), and the bits of a text; false when the text is not in the
// canonical form (36 characters, lower-case hex digits, hyphens at 8, 13, 18 and 23).
std::string uuid_text(std::uint64_t high, std::uint64_t low);
bool read_uuid(std::string_view text, std::uint64_t& high, std::uint64_t& low);

}  // namespace quillane
