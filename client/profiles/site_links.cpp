/*
 * Joins web addresses from the base without trailing slashes, a fixed folder that brings its own
 * slashes, and a last part that is an encoded name or a decimal id. Names and item types pass
 * through name_segment, which can refuse them. A refusal makes the whole address empty, so an
 * empty result means there is no page to open.
 */
#include "profiles/site_links.h"

#include "api/url_encoding.h"

namespace quillane {

namespace {

std::string named(std::string_view base_url, std::string_view folder, std::string_view name) {
    const std::string segment = name_segment(name);
    if (segment.empty()) return {};
    return site_base(base_url) + std::string(folder) + segment;
}

std::string numbered(std::string_view base_url, std::string_view folder, std::int64_t id) {
    return site_base(base_url) + std::string(folder) + std::to_string(id);
}

}  // namespace

std::string site_base(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url);
}

std::string name_segment(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return {};
    return encode_path_name(name);
}

std::string user_page_address(std::string_view base_url, std::string_view name) {
    return named(base_url, "/users/", name);
}

std::string society_page_address(std::string_view base_url, std::string_view name) {
    return named(base_url, "/societies/", name);
}

std::string player_globals_address(std::string_view base_url, std::string_view eu_name) {
    return named(base_url, "/globals/player/", eu_name);
}

std::string service_address(std::string_view base_url, std::int64_t id) { return numbered(base_url, "/services/", id); }

std::string shop_address(std::string_view base_url, std::int64_t id) {
    return numbered(base_url, "/market/shops/", id);
}

std::string rental_address(std::string_view base_url, std::int64_t id) {
    return numbered(base_url, "/services/rentals/", id);
}

std::string custom_avatar_address(std::string_view base_url, std::int64_t user_id) {
    return numbered(base_url, "/api/image/user/", user_id);
}

std::string exchange_item_address(std::string_view base_url, std::string_view item_type, std::int64_t item_id) {
    std::string slug;
    // Blanks turn into "-" here because name_segment would write them as "~". Only ASCII capitals
    // are lowered and other bytes are copied, so "Weapon Part" gives "weapon-part".
    for (char c : item_type) {
        if (c == ' ') {
            slug += '-';
        } else if (c >= 'A' && c <= 'Z') {
            slug += static_cast<char>(c - 'A' + 'a');
        } else {
            slug += c;
        }
    }
    const std::string segment = name_segment(slug);
    if (segment.empty()) return {};
    return site_base(base_url) + "/market/exchange/" + segment + "/" + std::to_string(item_id);
}

}  // namespace quillane
