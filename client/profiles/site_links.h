#pragma once
// Addresses on the service's web site that the profile and society views open in the browser, and
// the custom avatar address they fetch. Every name becomes exactly one path segment (blanks as "~",
// the rest percent-encoded, so "/", "?" and "#" never reach the path); a name that would still be a
// path step ("." or "..") gives no address at all, since browsers resolve those encoded or not.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillane {

// The configured base address without its trailing "/".
std::string site_base(std::string_view base_url);

// The name as one path segment, or "" for an empty name, "." and "..".
std::string name_segment(std::string_view name);

// "" whenever the name gives no segment.
std::string user_page_address(std::string_view base_url, std::string_view name);
std::string society_page_address(std::string_view base_url, std::string_view name);
std::string player_globals_address(std::string_view base_url, std::string_view eu_name);

std::string service_address(std::string_view base_url, std::int64_t id);
std::string shop_address(std::string_view base_url, std::int64_t id);
std::string rental_address(std::string_view base_url, std::int64_t id);
std::string custom_avatar_address(std::string_view base_url, std::int64_t user_id);
// "/market/exchange/{type slug}/{item_id}": the type lower-cased with blanks as "-", then encoded
// as a segment; "" without a type.
std::string exchange_item_address(std::string_view base_url, std::string_view item_type, std::int64_t item_id);

}  // namespace quillane
