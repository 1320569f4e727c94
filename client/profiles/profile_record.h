#pragma once
// A user profile of the service as its reply carries it, and the rules both profile views (the
// overlay and the page) apply to it: which tabs exist and which opens first, the names, the social
// links, the order lines and their markups, the avatar's source and the society membership.
//
// A missing or null object (profile, scores, permissions) reads as an empty object, a missing or
// null list as an empty list, and a missing, null or mistyped field as its default. Plain values,
// any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace quillane {

inline constexpr const char* TAB_GENERAL = "general";
inline constexpr const char* TAB_SERVICES = "services";
inline constexpr const char* TAB_SHOPS = "shops";
inline constexpr const char* TAB_ORDERS = "orders";
inline constexpr const char* TAB_RENTALS = "rentals";
inline constexpr const char* TAB_GLOBALS = "globals";
inline constexpr const char* TAB_SETTINGS = "settings";

// The default-tab names the owner's editors offer, in this order.
inline constexpr std::string_view DEFAULT_TAB_OPTIONS[] = {"General", "Services", "Shops", "Orders", "Rentals"};

// The largest picture a profile may upload, in bytes (3 MiB).
inline constexpr std::uint64_t MAX_IMAGE_SIZE = 3'145'728;

struct ProfileTab {
    std::string id;     // TAB_*
    std::string title;  // the overlay's tooltip or the page's tab title
    bool operator==(const ProfileTab&) const = default;
};

struct ProfileSociety {
    std::string name;
    std::string abbreviation;
};

enum class Membership { None, Member, Pending };

class ProfileRecord {
public:
    ProfileRecord() = default;
    explicit ProfileRecord(Json reply);

    const Json& json() const { return reply_; }

    std::optional<std::int64_t> id() const;
    // euName when it is a text (empty included); none when absent, null or not a text.
    std::optional<std::string> eu_name() const;
    std::string discord_name() const;
    bool has_custom_image() const;
    // After a successful upload the views mark their own copy.
    void set_has_custom_image(bool value);
    std::string discord_avatar_url() const;
    std::string biography_html() const;
    std::string default_tab() const;  // "General" when absent
    std::string showcase_code() const;
    std::string social_discord() const;
    std::string social_youtube() const;
    std::string social_twitch() const;
    std::optional<ProfileSociety> society() const;
    std::optional<std::int64_t> society_id() const;
    double reward_score() const;
    Membership membership() const;

    const Json& total_score() const;    // the value as the reply gives it (null: 0)
    const Json& monthly_score() const;  // likewise
    // A rank counts only when it is set and not 0.
    std::optional<std::int64_t> total_rank() const;
    std::optional<std::int64_t> monthly_rank() const;
    bool is_owner() const;

    const Json& services() const;
    const Json& shops() const;
    const Json& rentals() const;
    const Json& orders() const;

private:
    const Json& object(std::string_view key) const;
    const Json& list(std::string_view key) const;
    std::string profile_text(std::string_view key, std::string_view fallback = {}) const;

    Json reply_ = Json::object();
};

// A text field of any record: the value when it is a text, else the fallback.
std::string record_text(const Json& record, std::string_view key, std::string_view fallback = {});
// A whole-number field (a whole real counts); none for anything else.
std::optional<std::int64_t> record_whole(const Json& record, std::string_view key);

// The overlay's title: euName, or the opening name when euName is absent, null or empty.
std::string overlay_display_name(const ProfileRecord& record, std::string_view opening_name);
// The page's title: euName, else discordName, else "Unknown" (empty counts as absent).
std::string page_display_name(const ProfileRecord& record);

// The tabs of each view in that view's order.
std::vector<ProfileTab> overlay_tabs(const ProfileRecord& record);
std::vector<ProfileTab> page_tabs(const ProfileRecord& record);
// The overlay's first tab: defaultTab mapped to its tab when that tab exists, else general.
std::string overlay_default_tab(const ProfileRecord& record, const std::vector<ProfileTab>& tabs);
// The page's first tab: the first whose title equals defaultTab exactly, else 0.
std::size_t page_default_tab(const ProfileRecord& record, const std::vector<ProfileTab>& tabs);
// The default-tab editors' choice: defaultTab when it is one of DEFAULT_TAB_OPTIONS, else 0.
std::size_t default_tab_option(const ProfileRecord& record);

// "Name [ABBR]" (the overlay) or "Name (ABBR)" (the page); the name alone without abbreviation.
std::string society_text_brackets(const ProfileSociety& society);
std::string society_text_parentheses(const ProfileSociety& society);

// The score as the reply gives it, with "  (#rank)" after it when the rank counts (the overlay).
std::string overlay_score_text(const Json& score, std::optional<std::int64_t> rank);
// A score with "," between groups of three digits (the page's cards).
std::string grouped_score_text(const Json& score);

enum class SocialKind { Discord, YouTube, Twitch };
struct SocialLink {
    SocialKind kind;
    std::string value;
    std::string tooltip;
    std::string address;  // the page to open; "" for Discord, whose value is copied
    bool operator==(const SocialLink&) const = default;
};
inline constexpr const char* YOUTUBE_SITE = "https://www.youtube.com";
inline constexpr const char* TWITCH_SITE = "https://www.twitch.tv";
// Discord, YouTube and Twitch, each only when set. The value goes into its address as one path
// segment: a YouTube value starting with "UC" and at least 20 characters long is a channel id
// ("/channel/…"), any other is a handle ("/@…").
std::vector<SocialLink> social_links(const ProfileRecord& record);

// Services grouped by type (absent: fallback), the groups in the order their type first occurs.
std::vector<std::pair<std::string, std::vector<Json>>> services_by_type(const Json& services,
                                                                        std::string_view fallback = "Other");

// "12.50 PED/day": price_per_day (a number or a text holding one; anything else 0), two decimals.
std::string rental_price_text(const Json& rental);

enum class StateTone { Normal, Warning, Error };

// One order as both views show it.
struct OrderLine {
    std::string side;  // "BUY", "SELL" or what the reply has
    std::optional<std::int64_t> item_id;
    std::string item_name;       // details.item_name, else item_name, else "Unknown"
    std::int64_t quantity = 0;   // 0 when absent
    std::string overlay_markup;  // the markup as the reply writes it, then "%" (a text unchanged)
    std::string page_markup;     // "+12.50" for an absolute markup, else as the overlay's
    bool absolute_markup = false;
    std::string item_type;
    std::string planet;
    std::string state;          // computed_state, "active" when absent
    std::string overlay_state;  // "" for an active order, else the state capitalised
    std::string page_state;     // the state capitalised, "Active" when empty
    StateTone tone = StateTone::Normal;
    std::string detail;  // item type and planet, the set ones, joined by " · "
};
OrderLine order_line(const Json& order);
// The name with "  x" and the quantity when the quantity is above 1.
std::string overlay_order_title(const OrderLine& line);
// The page's rule: an empty type is a percentage; a stackable type is absolute only for the
// sub-types Deed and Share; any other type is a percentage for a limited name, else absolute.
bool is_absolute_markup_order(std::string_view item_type, std::string_view item_name, std::string_view item_sub_type);
// The markup value as the reply writes it: whole numbers without a decimal point, reals in their
// shortest form with one decimal at least, texts unchanged; 100 when absent or null.
std::string reply_number_text(const Json& value, std::string_view fallback = "100");
// The orders of one side, in reply order.
std::vector<OrderLine> orders_of_side(const Json& orders, std::string_view side);

// The avatar's address: the custom image when there is one and an id, else the Discord avatar,
// else "".
std::string avatar_source(const ProfileRecord& record, std::string_view base_url);

// The profile's save payload, keys in this order: biographyHtml (the saved form of the editor's
// text), defaultTab, then showcaseLoadoutCode, socialDiscord, socialYoutube and socialTwitch,
// each trimmed and null when empty.
struct ProfileEdits {
    std::string biography;
    std::string default_tab;
    std::string showcase_code;
    std::string social_discord;
    std::string social_youtube;
    std::string social_twitch;
};
Json profile_save_payload(const ProfileEdits& edits);

}  // namespace quillane
