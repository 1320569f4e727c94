#pragma once
// A society of the service as its reply carries it (SocietyDetails with its members and join
// requests), and the rules both society views apply: the tabs, the members' display names, the
// leader, the member order, the Discord invite and the titles. A missing key reads as its
// default. Plain values, any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

inline constexpr const char* SOCIETY_TAB_GENERAL = "general";
inline constexpr const char* SOCIETY_TAB_MEMBERS = "members";
inline constexpr const char* SOCIETY_TAB_REQUESTS = "requests";
inline constexpr const char* SOCIETY_TAB_SETTINGS = "settings";

// Where invites lead; the views show the address without its scheme.
inline constexpr const char* DISCORD_INVITE_HOST = "discord.gg";

struct SocietyTab {
    std::string id;
    std::string tooltip;
    bool operator==(const SocietyTab&) const = default;
};

class SocietyDetails {
public:
    SocietyDetails() = default;
    explicit SocietyDetails(Json reply);

    const Json& json() const { return reply_; }
    std::string name() const;
    std::string abbreviation() const;
    std::optional<std::int64_t> leader_id() const;
    std::string description() const;   // "" for null
    std::string discord_code() const;  // "" for null
    bool discord_public() const;
    const Json& members() const;
    const Json& pending() const;
    std::int64_t pending_count() const;
    bool is_leader() const;
    bool is_member() const;

private:
    const Json& society() const;
    Json reply_ = Json::object();
};

// General and Members, then Requests for a leader with open requests, then Settings for a leader.
std::vector<SocietyTab> society_tabs(const SocietyDetails& details);
// The overlay's name of a member or requester: eu_name, else global_name, else username, else "".
std::string member_overlay_name(const Json& member);
// The page's: eu_name, else global_name, else username ("Unknown" when absent) with "#" and the
// discriminator when that is set.
std::string member_page_name(const Json& member);
// The first member whose id is the society's leader_id; null when none.
const Json* society_leader(const SocietyDetails& details);
// The leader first, then the rest by their names lower-cased, compared by code point; equal
// names keep the reply's order.
std::vector<Json> ordered_members(const SocietyDetails& details,
                                  const std::function<std::string(const Json&)>& display_name);
// An invite code the views may put into an address: 1 to 64 letters, digits or "-".
bool valid_invite_code(std::string_view code);
// A valid code exists and the invite is public or the user a member.
bool invite_visible(const SocietyDetails& details);
// A valid code exists but is hidden from this user (not public, not a member).
bool invite_members_only(const SocietyDetails& details);
std::string invite_address(std::string_view code);  // "https://discord.gg/abc"
std::string invite_text(std::string_view code);     // "discord.gg/abc"
// The overlay's title "Name [ABBR]" and the page's "Name  [ABBR]" ("Unknown" without a name).
std::string society_overlay_title(const SocietyDetails& details);
std::string society_page_title(const SocietyDetails& details);
// "1 member", "N members".
std::string member_count_text(std::size_t count);
// The first 10 characters of created_at.
std::string request_date(const Json& request);

}  // namespace quillane
