// The operations of QuillaneClient: each one names its call and lets the shared machinery send it.
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <fmt/chrono.h>

#include "api/gzip.h"
#include "api/quillane_client.h"

namespace quillane {

namespace {

using Call = QuillaneClient::Call;
using Token = QuillaneClient::TokenMode;
using Family = QuillaneClient::ErrorFamily;

std::string num(std::int64_t value) { return std::to_string(value); }

// Keeps an absent value absent, so a query entry built from it carries no value instead of a
// made-up 0; a tier of 3 becomes "3".
std::optional<std::string> opt_num(std::optional<std::int64_t> value) {
    if (!value) return std::nullopt;
    return num(*value);
}

// Builds the reads. Left alone, the defaults ask for a login and a 10 second time-out; the public
// feeds pass Token::None, and reads that may run signed in or out pass Token::WhenAvailable.
Call get(std::string path, std::string context, Token token = Token::Required, int timeout_s = 10) {
    Call call;
    call.method = "GET";
    call.path = std::move(path);
    call.context = std::move(context);
    call.token = token;
    call.timeout_s = timeout_s;
    return call;
}

// Builds a call whose body is a Json value. It takes no token mode, so the call keeps the default
// that Call itself declares; a caller needing another must set the field on the result.
Call with_json(std::string method, std::string path, Json body, std::string context, int timeout_s = 10) {
    Call call;
    call.method = std::move(method);
    call.path = std::move(path);
    call.json = std::move(body);
    call.context = std::move(context);
    call.timeout_s = timeout_s;
    return call;
}

// Leaves both json and body unset. Besides the plain deletes and posts, this is the starting point
// for import_inventory() and the picture uploads, which fill in body and content_type themselves
// afterwards.
Call without_body(std::string method, std::string path, std::string context, int timeout_s = 10) {
    Call call;
    call.method = std::move(method);
    call.path = std::move(path);
    call.context = std::move(context);
    call.timeout_s = timeout_s;
    return call;
}

// Takes the call by value and returns it changed, so it can wrap a builder in one expression. The
// text holds one "{}" for the failure's detail. It sets the error family too, so wrapping the
// result in family() would undo the Quiet choice.
Call quiet(Call call, std::string text) {
    call.family = Family::Quiet;
    call.quiet_text = std::move(text);
    return call;
}

// Replaces whatever error family the call had. The order calls use it to pick between RateLimited
// and RateLimitedStrict without a builder for each combination.
Call family(Call call, Family f) {
    call.family = f;
    return call;
}

// Only labels the body as gzip: the Json is handed over as it is, and no compression happens here.
// Contrast import_inventory(), which compresses its own text and says so in the content type.
Call ingest(std::string path, Json body, std::string context, int timeout_s) {
    Call call = with_json("POST", std::move(path), std::move(body), std::move(context), timeout_s);
    call.family = Family::Ingest;
    call.content_encoding = "gzip";
    return call;
}

// The observation uploads: their batches are kept when nothing was sent.
Call observation_upload(std::string path, Json body, std::string context) {
    // The 15 seconds hold for all the observation uploads; ingest_skill_data() calls ingest()
    // directly to get 30, and so goes without raise_not_sent.
    Call call = ingest(std::move(path), std::move(body), std::move(context), 15);
    call.raise_not_sent = true;
    return call;
}

// A form with the one file field "image".
std::pair<std::string, std::string> multipart_image(std::string_view file_name, std::string_view content_type,
                                                    std::string_view bytes) {
    // One generator for each thread, seeded on its first use, so concurrent uploads share no
    // generator state and need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // Two 64-bit numbers give 32 hex digits, so a picture that happens to contain the boundary,
    // which would cut the part short, is practically ruled out. With the prefix it is 41
    // characters, under the 70 that multipart allows.
    const std::string boundary = fmt::format("quillane-{:016x}{:016x}", random(), random());
    // The name ends up inside a quoted header value. A bare quote would end that value early and a
    // line break would end the header line, so quotes are escaped and CR and LF are dropped:
    // a"b.png becomes a%22b.png.
    std::string safe_name;
    for (char c : file_name) {
        if (c == '"') {
            safe_name += "%22";
        } else if (c != '\r' && c != '\n') {
            safe_name += c;
        }
    }
    // The empty line at the end closes the part's headers; whatever follows it is content.
    std::string body = fmt::format(
        "--{}\r\nContent-Disposition: form-data; name=\"image\"; filename=\"{}\"\r\nContent-Type: {}\r\n\r\n", boundary,
        safe_name, content_type);
    // The bytes go in raw, zero bytes included, because the view carries its own length.
    body.append(bytes);
    // The leading CRLF belongs to the delimiter and not to the picture, and the two dashes after
    // the boundary mark the end of the whole form.
    body += fmt::format("\r\n--{}--\r\n", boundary);
    // Body and content type belong together: the header must name the very boundary used in the
    // body, so callers have to send both halves of the pair.
    return {std::move(body), "multipart/form-data; boundary=" + boundary};
}

// Formats a UTC time with exactly six fraction digits. A time 12.3456789 s after the epoch floors
// to 12345678 microseconds and 12 seconds, which gives 1970-01-01T00:00:12.345678+00:00.
std::string iso_utc_micro(std::chrono::system_clock::time_point when) {
    const auto micros = std::chrono::floor<std::chrono::microseconds>(when);
    // Floor, unlike truncation, rounds down before 1970 as well, so the difference below stays
    // within 0 to 999999. Whole seconds also make %S print two digits with no fraction of its own.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(micros);
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06d}+00:00", seconds,
                       static_cast<long long>((micros - seconds).count()));
}

}  // namespace

// Skills, loadouts and crafting plans.

std::optional<Json> QuillaneClient::get_skills() { return call_json(get("/tools/skills", "get skills")); }

// The skills are nested under a key of their own so that the import flag can travel beside them in
// one object.
std::optional<Json> QuillaneClient::upload_skills(const Json& skills, bool track_import) {
    return call_json(
        with_json("PUT", "/tools/skills", Json{{"skills", skills}, {"trackImport", track_import}}, "upload skills"));
}

// Absent names and an empty list give the same request, one without any skill filter.
std::optional<Json> QuillaneClient::get_skill_history(const std::optional<std::vector<std::string>>& skill_names,
                                                      const std::optional<std::string>& from_date,
                                                      const std::optional<std::string>& to_date) {
    Call call = get("/tools/skills/history", "get skill history");
    if (skill_names) {
        // Each name becomes its own entry under the same key, so two names yield skill=A and
        // skill=B and not one joined value. The query therefore has to be a list; a map would keep
        // just one of them.
        for (const auto& name : *skill_names) call.query.emplace_back("skill", name);
    }
    // Both dates are appended even when absent; the entry then holds no value.
    call.query.emplace_back("from", from_date);
    call.query.emplace_back("to", to_date);
    return call_json(call);
}

std::optional<Json> QuillaneClient::get_loadouts() { return call_json(get("/tools/loadout", "get loadouts")); }

// The encoded id goes into the path only; the context keeps the id as the caller gave it, so
// messages stay readable. The other calls that take a text id follow the same split.
std::optional<Json> QuillaneClient::get_loadout(const std::string& loadout_id) {
    return call_json(get("/tools/loadout/" + percent_encode(loadout_id), "get loadout " + loadout_id));
}

// Replaces by id with PUT, whereas create_loadout() posts to the collection without an id and
// leaves naming the new record to the service.
std::optional<Json> QuillaneClient::save_loadout(const std::string& loadout_id, const Json& data) {
    return call_json(
        with_json("PUT", "/tools/loadout/" + percent_encode(loadout_id), data, "save loadout " + loadout_id));
}

std::optional<Json> QuillaneClient::create_loadout(const Json& data) {
    return call_json(with_json("POST", "/tools/loadout", data, "create loadout"));
}

// Uses call_flag() because only success or failure matters here; a body in the answer is not
// passed on.
bool QuillaneClient::delete_loadout(const std::string& loadout_id) {
    return call_flag(
        without_body("DELETE", "/tools/loadout/" + percent_encode(loadout_id), "delete loadout " + loadout_id));
}

// Needs no login, since the share code alone picks the loadout. The code is repeated in the quiet
// text so that the message tells which share failed.
std::optional<Json> QuillaneClient::get_shared_loadout(const std::string& share_code) {
    return call_json(quiet(get("/tools/loadout/share/" + percent_encode(share_code), "get shared loadout", Token::None),
                           "Failed to get shared loadout " + share_code + ": {}"));
}

std::optional<Json> QuillaneClient::get_construction_plans() {
    return call_json(get("/tools/construction/plans", "get construction plans"));
}

// Same scheme as the loadouts: PUT with an id changes a known plan, create_construction_plan()
// posts a new one.
std::optional<Json> QuillaneClient::save_construction_plan(const std::string& plan_id, const Json& data) {
    return call_json(with_json("PUT", "/tools/construction/plans/" + percent_encode(plan_id), data,
                               "save construction plan " + plan_id));
}

std::optional<Json> QuillaneClient::create_construction_plan(const Json& data) {
    return call_json(with_json("POST", "/tools/construction/plans", data, "create construction plan"));
}

bool QuillaneClient::delete_construction_plan(const std::string& plan_id) {
    return call_flag(without_body("DELETE", "/tools/construction/plans/" + percent_encode(plan_id),
                                  "delete construction plan " + plan_id));
}

std::optional<Json> QuillaneClient::get_construction_ownership() {
    return call_json(get("/tools/construction/ownership", "get construction ownership"));
}

// Sends the whole ownership value in one PUT to the path that get_construction_ownership() reads,
// and reports success only.
bool QuillaneClient::save_construction_ownership(const Json& data) {
    return call_flag(with_json("PUT", "/tools/construction/ownership", data, "save construction ownership"));
}

// Public feeds.

std::optional<Json> QuillaneClient::get_globals(const std::optional<std::string>& since, std::int64_t limit,
                                                const std::optional<std::string>& player,
                                                const std::optional<std::string>& target) {
    Call call = get("/globals", "get globals", Token::None, 15);
    // Assigning the list replaces the query as a whole. The limit is always given, while the three
    // filters go in as they came and may hold no value.
    call.query = {{"limit", num(limit)}, {"since", since}, {"player", player}, {"target", target}};
    return call_json(call);
}

// For callers that just want something to show: a failed fetch and an empty feed both come out as
// an empty array. Use fetch_news() where the two must be told apart.
Json QuillaneClient::get_news(std::int64_t limit) { return fetch_news(limit).value_or(Json::array()); }

std::optional<Json> QuillaneClient::fetch_news(std::int64_t limit) {
    Call call = quiet(get("/news", "get news", Token::None), "Failed to get news: {}");
    call.query = {{"limit", num(limit)}};
    std::optional<Json> list = call_json(call);
    // An answer that parsed but is no list counts as a failure. get_news() relies on this: without
    // the check its fallback would let an object through to callers that expect an array.
    if (list && !list->is_array()) return std::nullopt;
    return list;
}

// The article id appears both in the path and in the failure text, as many articles may be asked
// for in turn.
std::optional<Json> QuillaneClient::get_news_article(std::int64_t article_id) {
    return call_json(quiet(get("/news/" + num(article_id), "get news article", Token::None),
                           "Failed to get news article " + num(article_id) + ": {}"));
}

// Has the same contract as get_news(): always an array, with failure hidden behind an empty one.
Json QuillaneClient::get_events(std::int64_t limit) { return fetch_events(limit).value_or(Json::array()); }

std::optional<Json> QuillaneClient::fetch_events(std::int64_t limit) {
    Call call = quiet(get("/events", "get events", Token::None), "Failed to get events: {}");
    call.query = {{"limit", num(limit)}};
    std::optional<Json> list = call_json(call);
    // Keeps the promise to get_events() that a present value is an array.
    if (list && !list->is_array()) return std::nullopt;
    return list;
}

std::optional<Json> QuillaneClient::get_player_globals(const std::string& eu_name) {
    // Player names go through encode_path_name() where ids use percent_encode(); profile and
    // society names take the same route.
    Call call = get("/globals/player/" + encode_path_name(eu_name), "fetch globals for " + eu_name, Token::None, 15);
    call.absent_on_404 = true;
    return call_json(call);
}

// User preferences and inventory.

std::optional<Json> QuillaneClient::get_preferences() {
    return call_json(get("/users/preferences", "get preferences"));
}

// Stores one preference per call, the key travelling in the body and not in the path, so every key
// shares one address.
bool QuillaneClient::save_preference(const std::string& key, const Json& data) {
    return call_flag(
        with_json("PUT", "/users/preferences", Json{{"key", key}, {"data", data}}, "save preference '" + key + "'"));
}

std::optional<Json> QuillaneClient::get_inventory() {
    return call_json(get("/users/inventory", "get inventory", Token::Required, 15));
}

// Sends the items and the sync flag as one object. It writes the text itself instead of setting
// call.json because the size of that text decides how it is sent.
std::optional<Json> QuillaneClient::import_inventory(const Json& items, bool sync) {
    Call call = without_body("PUT", "/users/inventory", "import inventory", 30);
    std::string text = spaced_ascii_json(Json{{"items", items}, {"sync", sync}});
    // Strictly above the limit: a text of exactly IMPORT_COMPRESS_ABOVE bytes still goes out as
    // plain JSON. The size compared is that of the uncompressed text.
    if (text.size() > IMPORT_COMPRESS_ABOVE) {
        call.body = gzip_compress(text);
        // The gzip data is declared as the content type itself, with no content encoding set. Body
        // and type must change together, or the receiver would read the bytes as the wrong format.
        call.content_type = "application/gzip";
    } else {
        // The text is not used again, so it can be moved.
        call.body = std::move(text);
        call.content_type = "application/json";
    }
    return call_json(call);
}

std::optional<Json> QuillaneClient::get_inventory_markups() {
    return call_json(get("/users/inventory/markups", "get inventory markups"));
}

// Gives a plain yes or no. Use save_inventory_markups_status() when the caller must know which
// status refused the change.
bool QuillaneClient::save_inventory_markups(const Json& items) {
    return call_flag(with_json("PUT", "/users/inventory/markups", Json{{"items", items}}, "save inventory markups"));
}

bool QuillaneClient::delete_inventory_markup(std::int64_t item_id) {
    return call_flag(
        without_body("DELETE", "/users/inventory/markups/" + num(item_id), "delete inventory markup " + num(item_id)));
}

namespace {

// A call whose refusal is reported with its status instead of only logged.
QuillaneClient::CallOutcome markup_outcome(const std::function<bool()>& send) {
    // Only HTTPError is turned into an outcome; any other exception travels on to the caller.
    try {
        // Status 0 means that no refusal was thrown. So {false, 0} is a failure without a status
        // to show, while a thrown 429 comes out as {false, 429}.
        return {send(), 0};
    } catch (const HTTPError& refusal) {
        return {false, refusal.status_code};
    }
}

}  // namespace

QuillaneClient::CallOutcome QuillaneClient::save_inventory_markups_status(const Json& items) {
    Call call = with_json("PUT", "/users/inventory/markups", Json{{"items", items}}, "save inventory markups");
    // The same request as save_inventory_markups() apart from this family, which is what sets the
    // two apart in how a refusal is reported.
    call.family = Family::Strict;
    // The lambda borrows call by reference, which holds because markup_outcome() runs it before
    // returning and does not keep it.
    return markup_outcome([&] { return call_flag(call); });
}

QuillaneClient::CallOutcome QuillaneClient::delete_inventory_markup_status(std::int64_t item_id) {
    Call call =
        without_body("DELETE", "/users/inventory/markups/" + num(item_id), "delete inventory markup " + num(item_id));
    // Set for the same reason as in save_inventory_markups_status(); the plain delete leaves the
    // family alone.
    call.family = Family::Strict;
    return markup_outcome([&] { return call_flag(call); });
}

// Pages by offset: with a limit of 50, the third page starts at offset 100.
std::optional<Json> QuillaneClient::get_import_history(std::int64_t limit, std::int64_t offset,
                                                       const std::optional<std::string>& since) {
    Call call = get("/users/inventory/imports", "get import history");
    call.query = {{"limit", num(limit)}, {"offset", num(offset)}, {"since", since}};
    return call_json(call);
}

// Takes the id of one import, such as get_import_history() is about, and asks for that import's
// changes.
std::optional<Json> QuillaneClient::get_import_deltas(std::int64_t import_id) {
    return call_json(
        get("/users/inventory/imports/" + num(import_id) + "/deltas", "get import deltas " + num(import_id)));
}

std::optional<Json> QuillaneClient::get_value_history(const std::optional<std::string>& since) {
    Call call = get("/users/inventory/imports/value-history", "get value history");
    // A single optional filter; with no start given the entry is still there but empty.
    call.query = {{"since", since}};
    return call_json(call);
}

std::optional<Json> QuillaneClient::get_inventory_containers() {
    return call_json(get("/users/inventory/containers", "get inventory containers"));
}

// Player market.

Json QuillaneClient::get_exchange_items() { return fetch_exchange_items().value_or(Json::array()); }

std::optional<Json> QuillaneClient::fetch_exchange_items() {
    // Given 30 seconds, the longest time-out among the reads here, since it fetches the whole item
    // tree at once.
    Call call =
        quiet(get("/market/exchange", "get exchange items", Token::None, 30), "Failed to fetch exchange items: {}");
    // Asks for a compressed answer explicitly; no other call here sets a header of its own.
    call.headers.emplace_back("Accept-Encoding", "gzip, deflate");
    const std::optional<Json> tree = call_json(call);
    // A failed fetch leaves before the flattening, so callers can tell it from a catalogue that is
    // empty. get_exchange_items() folds the two together.
    if (!tree) return std::nullopt;
    return flatten_exchange_tree(*tree);
}

// Reads the same path that create_order() posts to. It shares the RateLimited family with closing
// and bumping, while creating and editing use the strict variant.
std::optional<Json> QuillaneClient::get_my_orders() {
    return call_json(family(get("/market/exchange/orders", "get my orders", Token::Required, 15), Family::RateLimited));
}

// Works signed out: the order books of an item, like those of a user below, are asked for without
// a token.
std::optional<Json> QuillaneClient::get_item_orders(std::int64_t item_id) {
    return call_json(
        get("/market/exchange/orders/item/" + num(item_id), "get item orders " + num(item_id), Token::None, 15));
}

std::optional<Json> QuillaneClient::get_user_orders(std::int64_t user_id) {
    return call_json(
        get("/market/exchange/orders/user/" + num(user_id), "get user orders " + num(user_id), Token::None, 15));
}

// RateLimitedStrict here and in edit_order(), where the caller supplies the content and so has
// most use for a refusal's reason.
std::optional<Json> QuillaneClient::create_order(const Json& data) {
    return call_json(
        family(with_json("POST", "/market/exchange/orders", data, "create order", 15), Family::RateLimitedStrict));
}

std::optional<Json> QuillaneClient::edit_order(std::int64_t order_id, const Json& data) {
    return call_json(
        family(with_json("PUT", "/market/exchange/orders/" + num(order_id), data, "edit order " + num(order_id), 15),
               Family::RateLimitedStrict));
}

// Closing is a DELETE on the order, and a refusal follows the milder RateLimited family, in
// keeping with the plain bool returned.
bool QuillaneClient::close_order(std::int64_t order_id) {
    return call_flag(
        family(without_body("DELETE", "/market/exchange/orders/" + num(order_id), "close order " + num(order_id), 15),
               Family::RateLimited));
}

std::optional<Json> QuillaneClient::bump_all_orders() {
    return call_json(
        family(without_body("POST", "/market/exchange/orders/bump-all", "bump all orders", 15), Family::RateLimited));
}

std::optional<Json> QuillaneClient::get_trade_requests() {
    return call_json(get("/market/trade-requests", "get trade requests", Token::Required, 15));
}

std::optional<Json> QuillaneClient::create_trade_request(std::int64_t target_id,
                                                         const std::optional<std::string>& planet, const Json& items) {
    // The target id is sent as text, so 42 goes out as "42". A missing planet is written as an
    // explicit null, which keeps the key present in every request.
    Json body{{"target_id", num(target_id)}, {"planet", planet ? Json(*planet) : Json(nullptr)}, {"items", items}};
    return call_json(family(with_json("POST", "/market/trade-requests", std::move(body), "create trade request", 15),
                            Family::Strict));
}

// Cancelling posts to an action path below the request; it does not delete it.
bool QuillaneClient::cancel_trade_request(std::int64_t request_id) {
    return call_flag(without_body("POST", "/market/trade-requests/" + num(request_id) + "/cancel",
                                  "cancel trade request " + num(request_id)));
}

std::optional<Json> QuillaneClient::get_exchange_prices(std::int64_t item_id, const QueryParams& values) {
    Call call = get("/market/prices/exchange/" + num(item_id), "get exchange prices " + num(item_id), Token::None, 15);
    // The caller's parameters become the whole query, with nothing added or checked here.
    call.query = values;
    return call_json(call);
}

std::optional<Json> QuillaneClient::get_ingame_prices() {
    // This path serves three operations that differ only in their query: everything at once here,
    // by item id and by name below.
    Call call = get("/market/prices/snapshots/latest", "get ingame prices", Token::WhenAvailable, 15);
    call.query = {{"all", "true"}};
    return call_json(call);
}

std::optional<Json> QuillaneClient::get_item_market_prices(std::int64_t item_id, std::optional<std::int64_t> tier) {
    Call call = get("/market/prices/snapshots/latest", "get item market prices", Token::WhenAvailable);
    // The key is plural but just one id is sent. Without a tier the entry stays empty, which is
    // not the same as asking for tier 0.
    call.query = {{"itemIds", num(item_id)}, {"tier", opt_num(tier)}};
    return call_json(call);
}

std::optional<Json> QuillaneClient::get_item_market_prices_by_name(const std::string& name,
                                                                   std::optional<std::int64_t> tier) {
    Call call = get("/market/prices/snapshots/latest", "get item market prices by name", Token::WhenAvailable);
    call.query = {{"name", name}, {"tier", opt_num(tier)}};
    std::optional<Json> reply = call_json(call);
    // A lone object is wrapped into a one-element array, so {..} becomes [{..}] and callers can
    // loop over the result either way. A list, or no reply at all, passes through unchanged.
    if (reply && reply->is_object()) return Json::array({*reply});
    return reply;
}

std::optional<Json> QuillaneClient::get_item_market_price_history(std::int64_t item_id, std::int64_t days) {
    Call call =
        get("/market/prices/snapshots/" + num(item_id), "get item market price history", Token::WhenAvailable, 15);
    // Counts back in steps of exactly 24 hours from the configured clock, not in calendar days: 7
    // days is 168 hours. Taking the time from options_ lets the start be fixed by whoever supplies
    // the clock.
    call.query = {{"from", iso_utc_micro(options_.clock() - std::chrono::hours(24) * days)}, {"limit", "750"}};
    return call_json(call);
}

// Notifications.

std::optional<Json> QuillaneClient::get_notifications(std::int64_t page, std::int64_t page_size) {
    Call call = get("/notifications", "get notifications");
    call.query = {{"page", num(page)}, {"pageSize", num(page_size)}};
    return call_json(call);
}

// The PATCH carries no body; the path alone says which notification is meant.
bool QuillaneClient::mark_notification_read(std::int64_t notification_id) {
    return call_flag(without_body("PATCH", "/notifications/" + num(notification_id),
                                  "mark notification " + num(notification_id) + " read"));
}

bool QuillaneClient::mark_all_notifications_read() {
    return call_flag(without_body("POST", "/notifications/read-all", "mark all notifications read"));
}

// Upload of observed game data.

std::optional<Json> QuillaneClient::ingest_globals(const Json& batch) {
    // The batch is wrapped under the key for its kind, and each of the three observation uploads
    // uses a different key, so a batch cannot simply be passed to another's path.
    return call_json(observation_upload("/ingestion/globals", Json{{"globals", batch}}, "ingest globals"));
}

std::optional<Json> QuillaneClient::ingest_trades(const Json& batch) {
    // Mind the difference: the path says trade, the key inside the body says trades.
    return call_json(observation_upload("/ingestion/trade", Json{{"trades", batch}}, "ingest trades"));
}

std::optional<Json> QuillaneClient::ingest_market_prices(const Json& batch) {
    return call_json(observation_upload("/ingestion/market-prices", Json{{"prices", batch}}, "ingest market prices"));
}

// The payload is sent as given, with no wrapping key, so the caller must build the complete
// object. It also lacks raise_not_sent, so code that keeps unsent batches cannot treat it like the
// uploads above.
std::optional<Json> QuillaneClient::ingest_skill_data(const Json& payload) {
    return call_json(ingest("/ingestion/skill-data", payload, "ingest skill data", 30));
}

// Reads from the same path that ingest_globals() writes to, this time with a login required.
std::optional<Json> QuillaneClient::get_ingested_globals(const std::optional<std::string>& since, std::int64_t limit) {
    Call call = get("/ingestion/globals", "get ingested globals", Token::Required, 15);
    call.query = {{"since", since}, {"limit", num(limit)}};
    return call_json(call);
}

std::optional<Json> QuillaneClient::get_ingested_trades(const std::optional<std::string>& since, std::int64_t limit) {
    Call call = get("/ingestion/trade", "get ingested trades", Token::Required, 15);
    call.query = {{"since", since}, {"limit", num(limit)}};
    return call_json(call);
}

// Profiles and societies.

std::optional<Json> QuillaneClient::get_profile(const std::string& identifier) {
    // The token is optional here, so a profile can be looked up while signed out.
    return call_json(get("/users/profiles/" + encode_path_name(identifier), "get profile '" + identifier + "'",
                         Token::WhenAvailable));
}

std::optional<Json> QuillaneClient::update_profile(const std::string& identifier, const Json& data) {
    return call_json(with_json("PATCH", "/users/profiles/" + encode_path_name(identifier), data,
                               "update profile '" + identifier + "'"));
}

// The bytes are not examined: the caller states the content type, whereas upload_global_media()
// works it out from the data.
std::optional<Json> QuillaneClient::upload_profile_image(std::int64_t user_id, const std::string& image_data,
                                                         const std::string& content_type) {
    Call call = without_body("POST", "/image/user/" + num(user_id), "upload profile image " + num(user_id), 30);
    // The form field needs some file name, so a fixed one is given. The returned type carries the
    // boundary and must replace any type on the call.
    auto [body, type] = multipart_image("profile", content_type, image_data);
    call.body = std::move(body);
    call.content_type = std::move(type);
    return call_json(call);
}

bool QuillaneClient::delete_profile_image(std::int64_t user_id) {
    return call_flag(without_body("DELETE", "/image/user/" + num(user_id), "delete profile image " + num(user_id)));
}

std::optional<Json> QuillaneClient::get_society(const std::string& identifier) {
    return call_json(
        get("/societies/" + encode_path_name(identifier), "get society '" + identifier + "'", Token::WhenAvailable));
}

std::optional<Json> QuillaneClient::update_society(const std::string& identifier, const Json& data) {
    return call_json(
        with_json("PATCH", "/societies/" + encode_path_name(identifier), data, "update society '" + identifier + "'"));
}

// The action is used twice, as the value in the body and as the first word of the context, so it
// should read well in a message such as "<action> join request 12".
std::optional<Json> QuillaneClient::handle_join_request(std::int64_t request_id, const std::string& action) {
    return call_json(with_json("PATCH", "/societies/requests/" + num(request_id), Json{{"action", action}},
                               action + " join request " + num(request_id)));
}

// Media and streams.

std::optional<Json> QuillaneClient::get_upload_budget() {
    return call_json(get("/globals/media/budget", "get upload budget"));
}

std::optional<Json> QuillaneClient::upload_global_media(std::int64_t server_global_id, const std::string& file_path) {
    Call call = without_body("POST", "/globals/" + num(server_global_id) + "/media",
                             "upload global media " + num(server_global_id), 30);
    // Family and skip text are set before the signed-out branch below, because that branch already
    // hands the call to call_json().
    call.family = Family::Media;
    call.skip_context = "upload global media";
    // Signed out, the call still goes through call_json() without a body, so that case is dealt
    // with in the shared code instead of by a second rule here.
    if (!is_authenticated()) {
        // Signed out: the file is not even read.
        return call_json(call);
    }
    std::string bytes;
    {
        // Binary mode matters on Windows, where text mode would alter line ends; the PNG signature
        // itself contains a CRLF.
        std::ifstream in(file_path, std::ios::binary);
        if (!in) {
            // Reported the same way as a failed call, though nothing has been sent.
            handle_error(call.context, "cannot read " + file_path, nullptr);
            return std::nullopt;
        }
        std::ostringstream buffer;
        buffer << in.rdbuf();
        bytes = buffer.str();
    }
    // The content type is the picture's own, read from its signature; anything else (a clip) is
    // never sent as a picture.
    std::string picture_type;
    // Compares the first 8 bytes for PNG and the first 3 for JPEG. Neither signature contains a
    // zero byte, so the literals are compared at full length. An empty or shorter file matches
    // neither and is turned away below.
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) picture_type = "image/png";
    else if (bytes.starts_with("\xFF\xD8\xFF")) picture_type = "image/jpeg";
    if (picture_type.empty()) {
        handle_error(call.context, file_path + " is not a PNG or JPEG picture", nullptr);
        return std::nullopt;
    }
    // Looks for either slash, so C:\shots\a.png and shots/a.png both give a.png; without any slash
    // the whole path is the name. This also keeps the user's folders out of the upload.
    const auto slash = file_path.find_last_of("/\\");
    const std::string file_name = slash == std::string::npos ? file_path : file_path.substr(slash + 1);
    auto [body, type] = multipart_image(file_name, picture_type, bytes);
    call.body = std::move(body);
    call.content_type = std::move(type);
    return call_json(call);
}

// Posts to the same path as upload_global_media(), but as JSON holding a link; the kind of body
// tells the two apart.
std::optional<Json> QuillaneClient::submit_global_video(std::int64_t global_id, const std::string& video_url) {
    return call_json(with_json("POST", "/globals/" + num(global_id) + "/media", Json{{"video_url", video_url}},
                               "submit video for global " + num(global_id), 15));
}

std::optional<Json> QuillaneClient::link_youtube(std::int64_t server_global_id, const std::string& youtube_url) {
    return submit_global_video(server_global_id, youtube_url);
}

std::optional<Json> QuillaneClient::get_streams() {
    Call call = quiet(get("/streams", "get streams", Token::None), "Failed to get streams: {}");
    // Must be set before the call is made, on top of the quiet family chosen above.
    call.debug_quiet = true;
    std::optional<Json> reply = call_json(call);
    // Only a failed call gives nullopt. An answer without creators, or one that is no object, ends
    // as an empty array further down.
    if (!reply) return std::nullopt;
    if (reply->is_object()) {
        // The member is returned as it stands, whatever its type; it is not checked to be a list.
        if (auto it = reply->find("creators"); it != reply->end()) return *it;
    }
    return Json::array();
}

}  // namespace quillane
