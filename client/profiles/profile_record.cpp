/*
 * Wraps the reply of a profile call and derives from it what the overlay and the page show: names,
 * tabs, scores, links and order lines. The constructor makes sure the reply is an object, and the
 * accessors replace missing or mistyped members with empty values, so the functions taking a
 * ProfileRecord need no checks on the JSON. Accessors that return a reference point into the
 * record or to a shared constant, so the record must outlive their result. profile_save_payload
 * goes the other way, from the user's edits to the JSON to send.
 */
#include "profiles/profile_record.h"

#include <algorithm>
#include <cmath>

#include "api/url_encoding.h"
#include "core/exchange_records.h"
#include "core/inventory_utils.h"
#include "core/text_format.h"
#include "core/text_trim.h"
#include "core/utf8_text.h"
#include "profiles/html_sanitizer.h"
#include "profiles/site_links.h"

namespace quillane {

namespace {

// This and the two functions below hold constants that live until the program ends, so accessors
// can return a reference even when the reply has nothing to refer to.
const Json& null_json() {
    static const Json value;
    return value;
}

const Json& empty_object() {
    static const Json value = Json::object();
    return value;
}

const Json& empty_list() {
    static const Json value = Json::array();
    return value;
}

// A missing key and a stored null look the same to the caller. The result may refer into record,
// so a temporary must not be passed when the reference is kept.
const Json& member_of(const Json& record, std::string_view key) {
    if (!record.is_object()) return null_json();
    const auto it = record.find(key);
    return it == record.end() ? null_json() : *it;
}

bool record_flag(const Json& record, std::string_view key) {
    const Json& value = member_of(record, key);
    return value.is_boolean() && value.get<bool>();
}

// A rank of 0 means no rank, which keeps a "(#0)" out of overlay_score_text.
std::optional<std::int64_t> counted_rank(const Json& scores, std::string_view key) {
    const auto rank = record_whole(scores, key);
    if (!rank || *rank == 0) return std::nullopt;
    return rank;
}

std::string capitalised(std::string_view text) {
    if (text.empty()) return {};
    const std::string lower = utf8_lower(text);
    // The first character can take several bytes, so its size in bytes, not 1, marks where the
    // rest begins. The size is taken before upper-casing, which may change it. "STALE" becomes
    // "Stale".
    const std::string_view first = utf8_prefix(lower, 1);
    return utf8_upper(first) + lower.substr(first.size());
}

}  // namespace

// The fallback stands in for a member that is missing or not text. An empty text in the reply is
// returned as it is, so callers that need a visible name test for that themselves, as order_line
// does.
std::string record_text(const Json& record, std::string_view key, std::string_view fallback) {
    const Json& value = member_of(record, key);
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

std::optional<std::int64_t> record_whole(const Json& record, std::string_view key) {
    const Json& value = member_of(record, key);
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // Accepts 5.0 as 5 and refuses 5.5. The bound lies just below 2^53 (about 9.007e15), past
        // which a double cannot tell neighbouring whole numbers apart, and it also keeps the cast
        // within the range of int64.
        if (std::isfinite(real) && real == std::floor(real) && std::fabs(real) < 9.0e15)
            return static_cast<std::int64_t>(real);
    }
    return std::nullopt;
}

// From here on reply_ is an object whatever came in; set_has_custom_image relies on it when it
// indexes by key.
ProfileRecord::ProfileRecord(Json reply) : reply_(reply.is_object() ? std::move(reply) : Json::object()) {}

const Json& ProfileRecord::object(std::string_view key) const {
    const Json& value = member_of(reply_, key);
    return value.is_object() ? value : empty_object();
}

// The type check matters to the tab functions: a text or number in place of the list would not be
// empty() and would bring up a tab with nothing to list.
const Json& ProfileRecord::list(std::string_view key) const {
    const Json& value = member_of(reply_, key);
    return value.is_array() ? value : empty_list();
}

std::string ProfileRecord::profile_text(std::string_view key, std::string_view fallback) const {
    return record_text(object("profile"), key, fallback);
}

std::optional<std::int64_t> ProfileRecord::id() const { return record_whole(object("profile"), "id"); }

// Keeps a missing name (none) apart from an empty one (""); the display names and the tabs treat
// both as no name.
std::optional<std::string> ProfileRecord::eu_name() const {
    const Json& value = member_of(object("profile"), "euName");
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::string ProfileRecord::discord_name() const { return profile_text("discordName"); }
bool ProfileRecord::has_custom_image() const { return record_flag(object("profile"), "hasCustomImage"); }

void ProfileRecord::set_has_custom_image(bool value) {
    // Indexing adds a null "profile" when there is none, and the next line turns that, or any
    // other non-object, into an object so the flag can be set. has_custom_image and avatar_source
    // see the change at once.
    Json& profile = reply_["profile"];
    if (!profile.is_object()) profile = Json::object();
    profile["hasCustomImage"] = value;
}

std::string ProfileRecord::discord_avatar_url() const { return profile_text("discordAvatarUrl"); }
std::string ProfileRecord::biography_html() const { return profile_text("biographyHtml"); }
std::string ProfileRecord::default_tab() const { return profile_text("defaultTab", "General"); }
std::string ProfileRecord::showcase_code() const { return profile_text("showcaseLoadoutCode"); }
std::string ProfileRecord::social_discord() const { return profile_text("socialDiscord"); }
std::string ProfileRecord::social_youtube() const { return profile_text("socialYoutube"); }
std::string ProfileRecord::social_twitch() const { return profile_text("socialTwitch"); }

std::optional<ProfileSociety> ProfileRecord::society() const {
    const Json& value = member_of(object("profile"), "society");
    if (!value.is_object()) return std::nullopt;
    return ProfileSociety{record_text(value, "name"), record_text(value, "abbreviation")};
}

std::optional<std::int64_t> ProfileRecord::society_id() const { return record_whole(object("profile"), "societyId"); }

double ProfileRecord::reward_score() const {
    return json_number(member_of(object("profile"), "rewardScore")).value_or(0.0);
}

// Member takes both the society object and a positive id; an id of 7 without the object gives
// None. An id of -1 gives Pending whether or not the object is there.
Membership ProfileRecord::membership() const {
    const auto society_id_value = society_id();
    if (society() && society_id_value && *society_id_value > 0) return Membership::Member;
    if (society_id_value && *society_id_value == -1) return Membership::Pending;
    return Membership::None;
}

// The scores are returned as raw JSON because their texts depend on the JSON type:
// grouped_score_text treats a real number differently from an integer.
const Json& ProfileRecord::total_score() const { return member_of(object("scores"), "total"); }
const Json& ProfileRecord::monthly_score() const { return member_of(object("scores"), "monthly"); }
std::optional<std::int64_t> ProfileRecord::total_rank() const { return counted_rank(object("scores"), "totalRank"); }
std::optional<std::int64_t> ProfileRecord::monthly_rank() const {
    return counted_rank(object("scores"), "monthlyRank");
}
bool ProfileRecord::is_owner() const { return record_flag(object("permissions"), "isOwner"); }

const Json& ProfileRecord::services() const { return list("services"); }
const Json& ProfileRecord::shops() const { return list("shops"); }
const Json& ProfileRecord::rentals() const { return list("rentals"); }
const Json& ProfileRecord::orders() const { return list("orders"); }

// Falls back to the name the caller passes in, without trying the Discord name as
// page_display_name does.
std::string overlay_display_name(const ProfileRecord& record, std::string_view opening_name) {
    const auto name = record.eu_name();
    if (name && !name->empty()) return *name;
    return std::string(opening_name);
}

std::string page_display_name(const ProfileRecord& record) {
    const auto name = record.eu_name();
    if (name && !name->empty()) return *name;
    const std::string discord = record.discord_name();
    if (!discord.empty()) return discord;
    return "Unknown";
}

// General is added unconditionally and first, so the list is never empty and overlay_default_tab
// has a tab to fall back to.
std::vector<ProfileTab> overlay_tabs(const ProfileRecord& record) {
    std::vector<ProfileTab> tabs{{TAB_GENERAL, "General"}};
    if (!record.services().empty()) tabs.push_back({TAB_SERVICES, "Services"});
    if (!record.shops().empty()) tabs.push_back({TAB_SHOPS, "Shops"});
    if (!record.orders().empty()) tabs.push_back({TAB_ORDERS, "Exchange Orders"});
    if (!record.rentals().empty()) tabs.push_back({TAB_RENTALS, "Rentals"});
    if (const auto name = record.eu_name(); name && !name->empty()) tabs.push_back({TAB_GLOBALS, "Globals"});
    if (record.is_owner()) tabs.push_back({TAB_SETTINGS, "Settings"});
    return tabs;
}

// Differs from overlay_tabs in order, has no Settings tab, and titles the orders "Orders" instead
// of "Exchange Orders". page_default_tab compares titles with the saved default, so renaming a
// title here changes which defaults are found.
std::vector<ProfileTab> page_tabs(const ProfileRecord& record) {
    std::vector<ProfileTab> tabs{{TAB_GENERAL, "General"}};
    if (const auto name = record.eu_name(); name && !name->empty()) tabs.push_back({TAB_GLOBALS, "Globals"});
    if (!record.services().empty()) tabs.push_back({TAB_SERVICES, "Services"});
    if (!record.rentals().empty()) tabs.push_back({TAB_RENTALS, "Rentals"});
    if (!record.shops().empty()) tabs.push_back({TAB_SHOPS, "Shops"});
    if (!record.orders().empty()) tabs.push_back({TAB_ORDERS, "Orders"});
    return tabs;
}

std::string overlay_default_tab(const ProfileRecord& record, const std::vector<ProfileTab>& tabs) {
    // Maps the saved name to a tab id, since titles would not do: a saved "Orders" has to find the
    // tab titled "Exchange Orders". A name not in this table leads to General.
    static constexpr std::pair<std::string_view, const char*> MAPPED[] = {{"General", TAB_GENERAL},
                                                                          {"Services", TAB_SERVICES},
                                                                          {"Shops", TAB_SHOPS},
                                                                          {"Orders", TAB_ORDERS},
                                                                          {"Rentals", TAB_RENTALS}};
    const std::string wanted = record.default_tab();
    std::string id = TAB_GENERAL;
    for (const auto& [name, tab] : MAPPED) {
        if (name == wanted) id = tab;
    }
    // The saved tab may be absent today: with "Shops" saved and no shops in the reply,
    // overlay_tabs leaves that tab out and General opens.
    const bool exists = std::any_of(tabs.begin(), tabs.end(), [&](const ProfileTab& t) { return t.id == id; });
    return exists ? id : std::string(TAB_GENERAL);
}

std::size_t page_default_tab(const ProfileRecord& record, const std::vector<ProfileTab>& tabs) {
    const std::string wanted = record.default_tab();
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        if (tabs[index].title == wanted) return index;
    }
    // Index 0 is General in a list from page_tabs, so an absent or unknown default opens that.
    return 0;
}

// The index into DEFAULT_TAB_OPTIONS of the saved tab; a name not among the options selects the
// first.
std::size_t default_tab_option(const ProfileRecord& record) {
    const std::string wanted = record.default_tab();
    for (std::size_t index = 0; index < std::size(DEFAULT_TAB_OPTIONS); ++index) {
        if (DEFAULT_TAB_OPTIONS[index] == wanted) return index;
    }
    return 0;
}

std::string society_text_brackets(const ProfileSociety& society) {
    if (society.abbreviation.empty()) return society.name;
    return society.name + " [" + society.abbreviation + "]";
}

std::string society_text_parentheses(const ProfileSociety& society) {
    if (society.abbreviation.empty()) return society.name;
    return society.name + " (" + society.abbreviation + ")";
}

std::string overlay_score_text(const Json& score, std::optional<std::int64_t> rank) {
    std::string text = reply_number_text(score, "0");
    // A score sent as the text "120" with rank 4 reads "120  (#4)".
    if (rank) text += "  (#" + std::to_string(*rank) + ")";
    return text;
}

std::string grouped_score_text(const Json& score) {
    const double value = json_number(score).value_or(0.0);
    // Two decimals only when there is a fraction to show: 1234.5 reads "1,234.50", while 1234.0
    // and 1234 both read "1,234".
    if (score.is_number_float() && value != std::floor(value)) return format_grouped(value, 2);
    return format_grouped(value, 0);
}

// Links come in the fixed order Discord, YouTube, Twitch, and an empty name gives no link.
// Discord's entry has an empty address, as its label offers copying the name rather than opening a
// page.
std::vector<SocialLink> social_links(const ProfileRecord& record) {
    std::vector<SocialLink> links;
    if (const std::string discord = record.social_discord(); !discord.empty())
        links.push_back({SocialKind::Discord, discord, "Copy Discord: " + discord, {}});
    if (const std::string youtube = record.social_youtube(); !youtube.empty()) {
        // A YouTube channel id starts with "UC" and is long, while a handle may also start that
        // way. The length test parts them: "UCLA" has 4 characters and goes to "/@UCLA", a "UC"
        // text of 20 or more goes to "/channel/".
        const bool channel = youtube.rfind("UC", 0) == 0 && utf8_length(youtube) >= 20;
        const std::string address =
            std::string(YOUTUBE_SITE) + (channel ? "/channel/" : "/@") + percent_encode(youtube);
        links.push_back({SocialKind::YouTube, youtube, "YouTube: " + youtube, address});
    }
    if (const std::string twitch = record.social_twitch(); !twitch.empty())
        links.push_back(
            {SocialKind::Twitch, twitch, "Twitch: " + twitch, std::string(TWITCH_SITE) + "/" + percent_encode(twitch)});
    return links;
}

// Groups appear in the order their type is first met, and services keep their order within a
// group: types A, B, A give A with two services, then B with one. The services are copied, so the
// result does not depend on the reply staying alive. An empty type text forms its own group; the
// fallback is only for a type that is missing or not text.
std::vector<std::pair<std::string, std::vector<Json>>> services_by_type(const Json& services,
                                                                        std::string_view fallback) {
    std::vector<std::pair<std::string, std::vector<Json>>> groups;
    if (!services.is_array()) return groups;
    for (const Json& service : services) {
        const std::string type = record_text(service, "type", fallback);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == type; });
        if (group == groups.end()) {
            groups.emplace_back(type, std::vector<Json>{});
            // emplace_back may move the vector's storage, so the iterator is taken afresh.
            group = std::prev(groups.end());
        }
        group->second.push_back(service);
    }
    return groups;
}

// A price of 12.5 reads "12.50 PED/day"; a missing one counts as 0 and reads "0.00 PED/day".
std::string rental_price_text(const Json& rental) {
    return format_fixed(json_number(member_of(rental, "price_per_day")).value_or(0.0), 2) + " PED/day";
}

// Text passes through as sent, so a number the service sends as text keeps its own digits. A
// boolean, list or object gives the fallback, just as null does.
std::string reply_number_text(const Json& value, std::string_view fallback) {
    if (value.is_null()) return std::string(fallback);
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value_text(value);
    return std::string(fallback);
}

// Decides whether a markup is an amount added ("+5.00") or a percentage. For stackable types the
// sub-type alone decides; any other type is absolute unless is_limited holds for the item's name.
// Without a type the markup counts as a percentage.
bool is_absolute_markup_order(std::string_view item_type, std::string_view item_name, std::string_view item_sub_type) {
    if (item_type.empty()) return false;
    if (std::find(STACKABLE_TYPES.begin(), STACKABLE_TYPES.end(), item_type) != STACKABLE_TYPES.end()) {
        return std::find(ABSOLUTE_MARKUP_MATERIAL_TYPES.begin(), ABSOLUTE_MARKUP_MATERIAL_TYPES.end(), item_sub_type) !=
               ABSOLUTE_MARKUP_MATERIAL_TYPES.end();
    }
    return !is_limited(item_name);
}

OrderLine order_line(const Json& order) {
    OrderLine line;
    line.side = record_text(order, "type");
    line.item_id = record_whole(order, "item_id");
    line.item_name = record_text(member_of(order, "details"), "item_name");
    if (line.item_name.empty()) line.item_name = record_text(order, "item_name", "Unknown");
    // Needed besides the fallback above, because record_text returns an empty item_name as it is.
    if (line.item_name.empty()) line.item_name = "Unknown";
    line.quantity = record_whole(order, "quantity").value_or(0);
    line.item_type = record_text(order, "item_type");
    line.planet = record_text(order, "planet");
    const Json& markup = member_of(order, "markup");
    line.overlay_markup = reply_number_text(markup) + "%";
    // Reads item_type and item_name from line, so both must be filled in before this.
    line.absolute_markup =
        is_absolute_markup_order(line.item_type, line.item_name, record_text(order, "item_sub_type"));
    if (line.absolute_markup) {
        // Only a JSON number is brought to two decimals: 5 reads "+5.00", while the text "5" reads
        // "+5".
        const auto number = markup.is_number() ? json_number(markup) : std::nullopt;
        line.page_markup = "+" + (number ? format_fixed(*number, 2) : reply_number_text(markup));
    } else {
        line.page_markup = line.overlay_markup;
    }
    // A missing state counts as active. The page names the state in any case, while the overlay
    // leaves out the usual one: "active" gives "Active" and "", "stale" gives "Stale" for both.
    line.state = record_text(order, "computed_state", "active");
    line.page_state = line.state.empty() ? std::string("Active") : capitalised(line.state);
    line.overlay_state = line.state == "active" ? std::string() : capitalised(line.state);
    const std::string lower_state = utf8_lower(line.state);
    if (lower_state == "stale") {
        line.tone = StateTone::Warning;
    } else if (!line.state.empty() && lower_state != "active") {
        line.tone = StateTone::Error;
    }
    // Joins what is present with a middle dot (C2 B7 in UTF-8), type before planet. The dot goes
    // in only when detail already has text, so a lone planet gets no leading separator.
    for (const std::string* part : {&line.item_type, &line.planet}) {
        if (part->empty()) continue;
        if (!line.detail.empty()) line.detail += " \xC2\xB7 ";
        line.detail += *part;
    }
    return line;
}

std::string overlay_order_title(const OrderLine& line) {
    // A missing quantity was read as 0, so it shows the bare name, as a single item does; 5 of
    // "Oil" read "Oil  x5".
    if (line.quantity > 1) return line.item_name + "  x" + std::to_string(line.quantity);
    return line.item_name;
}

std::vector<OrderLine> orders_of_side(const Json& orders, std::string_view side) {
    std::vector<OrderLine> lines;
    if (!orders.is_array()) return lines;
    for (const Json& order : orders) {
        // Compares the type exactly, letter case included, and builds a line only for orders that
        // match.
        if (record_text(order, "type") == side) lines.push_back(order_line(order));
    }
    return lines;
}

std::string avatar_source(const ProfileRecord& record, std::string_view base_url) {
    // The custom address is built from the profile's id, so a record flagged with a custom image
    // but without an id uses the Discord avatar, which may be "".
    if (const auto id = record.id(); record.has_custom_image() && id) return custom_avatar_address(base_url, *id);
    return record.discord_avatar_url();
}

Json profile_save_payload(const ProfileEdits& edits) {
    // The return type is spelled out because the two returns differ, a null and a string, and both
    // must become Json.
    auto optional_text = [](const std::string& text) -> Json {
        const std::string_view trimmed = trim_blanks(text);
        if (trimmed.empty()) return nullptr;
        return std::string(trimmed);
    };
    // Every key is written on each save, so a field the user emptied goes out as null instead of
    // being left out. The biography differs: when blank it is sent as "".
    Json payload = Json::object();
    payload["biographyHtml"] = biography_saved_form(edits.biography);
    payload["defaultTab"] = edits.default_tab;
    payload["showcaseLoadoutCode"] = optional_text(edits.showcase_code);
    payload["socialDiscord"] = optional_text(edits.social_discord);
    payload["socialYoutube"] = optional_text(edits.social_youtube);
    payload["socialTwitch"] = optional_text(edits.social_twitch);
    return payload;
}

}  // namespace quillane
