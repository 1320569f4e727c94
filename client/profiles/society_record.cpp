/*
 * Reads a society reply field by field and derives from it what the views show. The reply is kept
 * whole; lookups that find nothing yield a shared null, which the typed readers turn into
 * defaults, so the rules further down need no checks for missing data. Lists and the leader are
 * handed out as references into the stored reply and last only as long as the SocietyDetails they
 * came from.
 */
#include "profiles/society_record.h"

#include <algorithm>
#include <numeric>

#include "core/utf8_text.h"
#include "profiles/profile_record.h"

namespace quillane {

namespace {

// The null is static because the result is a reference: a local one would be gone when the caller
// reads it.
const Json& society_member(const Json& record, std::string_view key) {
    static const Json none;
    if (!record.is_object()) return none;
    const auto it = record.find(key);
    return it == record.end() ? none : *it;
}

const Json& list_or_empty(const Json& value) {
    static const Json empty = Json::array();
    return value.is_array() ? value : empty;
}

// Only a JSON true counts; 1 or the text "true" reads as false.
bool society_flag(const Json& record, std::string_view key) {
    const Json& value = society_member(record, key);
    return value.is_boolean() && value.get<bool>();
}

}  // namespace

SocietyDetails::SocietyDetails(Json reply) : reply_(reply.is_object() ? std::move(reply) : Json::object()) {}

// The name, leader and invite fields sit in this nested object, while the lists, pendingCount and
// the user's own flags are at the top level of the reply.
const Json& SocietyDetails::society() const {
    static const Json empty = Json::object();
    const Json& value = society_member(reply_, "society");
    return value.is_object() ? value : empty;
}

std::string SocietyDetails::name() const { return record_text(society(), "name"); }
std::string SocietyDetails::abbreviation() const { return record_text(society(), "abbreviation"); }
std::optional<std::int64_t> SocietyDetails::leader_id() const { return record_whole(society(), "leader_id"); }
std::string SocietyDetails::description() const { return record_text(society(), "description"); }
std::string SocietyDetails::discord_code() const { return record_text(society(), "discord_code"); }
bool SocietyDetails::discord_public() const { return society_flag(society(), "discord_public"); }
const Json& SocietyDetails::members() const { return list_or_empty(society_member(reply_, "members")); }
const Json& SocietyDetails::pending() const { return list_or_empty(society_member(reply_, "pending")); }
// This is the reply's own count, not the length of pending(), so the two can differ.
std::int64_t SocietyDetails::pending_count() const { return record_whole(reply_, "pendingCount").value_or(0); }
bool SocietyDetails::is_leader() const { return society_flag(reply_, "isLeader"); }
bool SocietyDetails::is_member() const { return society_flag(reply_, "isMember"); }

std::vector<SocietyTab> society_tabs(const SocietyDetails& details) {
    std::vector<SocietyTab> tabs{{SOCIETY_TAB_GENERAL, "General"}, {SOCIETY_TAB_MEMBERS, "Members"}};
    if (details.is_leader() && details.pending_count() > 0) tabs.push_back({SOCIETY_TAB_REQUESTS, "Requests"});
    if (details.is_leader()) tabs.push_back({SOCIETY_TAB_SETTINGS, "Settings"});
    return tabs;
}

std::string member_overlay_name(const Json& member) {
    // An empty text falls through to the next key just as a missing one does.
    for (const char* key : {"eu_name", "global_name", "username"}) {
        std::string name = record_text(member, key);
        if (!name.empty()) return name;
    }
    return {};
}

std::string member_page_name(const Json& member) {
    for (const char* key : {"eu_name", "global_name"}) {
        std::string name = record_text(member, key);
        if (!name.empty()) return name;
    }
    std::string name = record_text(member, "username", "Unknown");
    const std::string discriminator = record_text(member, "discriminator");
    // The discriminator joins only a username: "ann" with "1234" gives "ann#1234", while the names
    // tried above return without it.
    if (!discriminator.empty()) name += "#" + discriminator;
    return name;
}

const Json* society_leader(const SocietyDetails& details) {
    const auto leader = details.leader_id();
    // Without this return, a missing leader_id would equal the missing id of a member, since two
    // empty optionals compare equal.
    if (!leader) return nullptr;
    for (const Json& member : details.members()) {
        if (record_whole(member, "id") == leader) return &member;
    }
    return nullptr;
}

std::vector<Json> ordered_members(const SocietyDetails& details,
                                  const std::function<std::string(const Json&)>& display_name) {
    const Json& members = details.members();
    const Json* leader = society_leader(details);
    // Positions are sorted instead of the members, so each name is computed once and records are
    // copied only at the end. With "bob", "Ann" and the leader "Cy", the order becomes 2, 1, 0.
    std::vector<std::size_t> order(members.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::string> keys;
    keys.reserve(members.size());
    for (const Json& member : members) keys.push_back(utf8_lower(display_name(member)));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Compares addresses, which works because society_leader points into this same array. A
        // second member with the leader's id is therefore sorted by name, and without a leader the
        // names alone decide.
        const bool a_leads = &members[a] == leader;
        const bool b_leads = &members[b] == leader;
        if (a_leads != b_leads) return a_leads;
        // UTF-8 compares byte by byte in code point order.
        return keys[a] < keys[b];
    });
    std::vector<Json> out;
    out.reserve(order.size());
    for (std::size_t index : order) out.push_back(members[index]);
    return out;
}

bool valid_invite_code(std::string_view code) {
    if (code.empty() || code.size() > 64) return false;
    // Letters are tested by ASCII range, so "/", "?", "#" and accented letters are refused and the
    // code stays a single path segment.
    return std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool invite_visible(const SocietyDetails& details) {
    return valid_invite_code(details.discord_code()) && (details.discord_public() || details.is_member());
}

// Never true together with invite_visible; both are false when the code is missing or malformed.
bool invite_members_only(const SocietyDetails& details) {
    return valid_invite_code(details.discord_code()) && !details.discord_public() && !details.is_member();
}

std::string invite_address(std::string_view code) { return "https://" + invite_text(code); }

// The code is appended without encoding or checking, so callers test it with valid_invite_code
// first, directly or through invite_visible.
std::string invite_text(std::string_view code) { return std::string(DISCORD_INVITE_HOST) + "/" + std::string(code); }

std::string society_overlay_title(const SocietyDetails& details) {
    const std::string abbreviation = details.abbreviation();
    if (abbreviation.empty()) return details.name();
    return details.name() + " [" + abbreviation + "]";
}

std::string society_page_title(const SocietyDetails& details) {
    std::string name = details.name();
    if (name.empty()) name = "Unknown";
    const std::string abbreviation = details.abbreviation();
    if (abbreviation.empty()) return name;
    return name + "  [" + abbreviation + "]";
}

std::string member_count_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " member" : " members");
}

// In an ISO 8601 timestamp these characters are the year, month and day. No date is parsed, and
// other text is cut the same way.
std::string request_date(const Json& request) {
    return std::string(utf8_prefix(record_text(request, "created_at"), 10));
}

}  // namespace quillane
