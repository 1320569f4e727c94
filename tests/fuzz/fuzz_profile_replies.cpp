// Replies of the profile and society calls and the player's globals: every rule both profile
// views and the society views apply to a reply.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "profiles/player_globals.h"
#include "profiles/profile_record.h"
#include "profiles/society_record.h"

// Reads one JSON input three ways in turn: as a profile, as a society and as globals. Text that
// does not parse ends the run early. Nearly all results are dropped, so apart from one check on
// the default page tab, a run fails only by crashing or letting an exception out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const std::string text = fuzz::input_text(data, size);
    const Json reply = fuzz::input_json(text);
    if (reply.is_discarded()) return 0;

    // The records take their reply as the views hand it over: moved, never copied.
    const ProfileRecord profile(fuzz::input_json(text));
    overlay_display_name(profile, "Opening Name");
    page_display_name(profile);
    const auto overlay = overlay_tabs(profile);
    overlay_default_tab(profile, overlay);
    const auto page = page_tabs(profile);
    // The default must index the page's tabs: with three tabs, 3 traps. With none the bound is
    // raised to 1, so 0 still passes.
    if (page_default_tab(profile, page) >= std::max<std::size_t>(page.size(), 1)) __builtin_trap();
    default_tab_option(profile);
    social_links(profile);
    overlay_score_text(profile.total_score(), record_whole(reply, "rank"));
    grouped_score_text(profile.monthly_score());
    services_by_type(profile.services());
    for (const Json& rental : profile.rentals()) rental_price_text(rental);
    orders_of_side(profile.orders(), "BUY");
    for (const OrderLine& line : orders_of_side(profile.orders(), "SELL")) overlay_order_title(line);
    avatar_source(profile, "https://quillane.example");

    // The text is parsed again to give this record its own temporary, leaving reply whole for the
    // globals below.
    const SocietyDetails society(fuzz::input_json(text));
    society_tabs(society);
    society_leader(society);
    ordered_members(society, member_page_name);
    for (const Json& member : society.members()) member_overlay_name(member);
    for (const Json& request : society.pending()) request_date(request);
    invite_visible(society);
    invite_members_only(society);
    if (valid_invite_code(society.discord_code())) invite_address(society.discord_code());
    society_overlay_title(society);
    society_page_title(society);

    // An array or a bare number gets this far too, since only unparsable text returned early.
    globals_summary(reply);
    recent_globals(reply, 20);
    for (TopSection section : {TopSection::Hunting, TopSection::Mining, TopSection::Crafting, TopSection::Fishing}) {
        top_lines(reply, section, TopMode::Total, 10, " · ");
        top_lines(reply, section, TopMode::Best, 10, " · ");
    }
    return 0;
}
