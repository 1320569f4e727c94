/*
 * Exercises QuillaneClient over real HTTP requests to a local fake service, checking what each
 * call sends, what it gives back and which errors it raises. One table of operations feeds three
 * tests: a good reply, a refusal with status 400, and a signed-out user. A second table pins how
 * groups of operations turn a given reply into a result, an empty result or a named error. The
 * remaining tests cover single rules such as compression, log texts, scope events and image types.
 * Each test builds its own Harness and must register a route's reply before making the call that
 * uses it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "api/api_events.h"
#include "api/gzip.h"
#include "api/quillane_client.h"
#include "api/token_provider.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeService;
using Token = QuillaneClient::TokenMode;

// Token source whose answers the tests set by hand. The signed-in flag and the token are
// independent, so a test can also stage a user who is signed in but whose token refresh came back
// with nothing.
class FakeAuth : public TokenProvider {
public:
    bool is_authenticated() const override { return authenticated; }
    // Hands out the token without looking at the authenticated flag, so a signed-out test has to
    // clear both. The call is counted even when there is no token to return.
    std::optional<std::string> get_access_token() override {
        ++token_calls;
        return token;
    }
    bool authenticated = true;
    std::optional<std::string> token = "tok-123";
    // Lets a test prove that the client gave up before it even asked for a token.
    std::atomic<int> token_calls{0};
};

// One client wired to its own service, settings, token source and event bus. The client is
// declared last and so destroyed first, while the objects it was given and the vectors its hooks
// write to still exist. Keep it last when adding members. The hooks capture this, so a Harness
// must stay where it was built.
struct Harness {
    FakeService service;
    SharedConfig config;
    FakeAuth auth;
    EventBus bus;
    // Delays the client asked for between attempts. The hook only records them and returns at
    // once, so a call that is retried does not slow the tests down.
    std::vector<std::chrono::milliseconds> waits;
    // Requests as the transport's hook reported them. Unlike the service's own record they carry
    // the timeout, and they also cover requests addressed to some other host.
    std::vector<HttpRequest> sent;
    std::mutex sent_mutex;  // guards sent
    std::unique_ptr<QuillaneClient> client;

    Harness() {
        config.set(&AppConfig::quillane_base_url, service.base_url());
        QuillaneClient::Options options;
        options.transport.wait = [this](std::chrono::milliseconds d) { waits.push_back(d); };
        options.transport.on_send = [this](const HttpRequest& r) {
            std::lock_guard lock(sent_mutex);
            sent.push_back(r);
        };
        // A fixed clock, noon on 31 March 2026, makes date arithmetic predictable. The price
        // history row asks for 30 days, and 30 days before this moment is 2026-03-01T12:00, the
        // "from" value that row expects.
        options.clock = [] { return std::chrono::sys_days(std::chrono::year(2026) / 3 / 31) + std::chrono::hours(12); };
        client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
    }
};

// What an operation gave back, reduced to "a result" or "the empty result".
struct Outcome {
    // Stays false for a default Outcome, so a call that throws before assigning one counts as
    // having given nothing.
    bool has_result = false;
    Json value;
};
// An optional converts to bool only explicitly, so an optional result lands here and not in the
// bool overload below. A present value counts as a result even when it is an empty list.
Outcome of(const std::optional<Json>& v) { return v ? Outcome{true, *v} : Outcome{}; }
// For operations that report plain success: false is their empty result.
Outcome of(bool flag) { return Outcome{flag, flag}; }
// For operations that return a bare list and so cannot say "absent". An empty list counts as no
// result, which is why the catalogue rows using this need a reply with at least one element, such
// as "[1]".
Outcome of_list(const Json& list) { return Outcome{!list.empty(), list}; }

// The path as the fake service's router sees it (decoded).
std::string percent_decode_for_route(const std::string& text) {
    // Turns each "%XX" into its byte, so "ab%201" becomes "ab 1" and "Iron~Guard%2FEU" becomes
    // "Iron~Guard/EU". The "~" that stands for a space in names is left alone. A "%" with fewer
    // than two characters after it is copied as it is, while one followed by text that is not
    // hexadecimal makes stoi throw.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An image file for the media upload.
const std::string& capture_file() {
    // Both statics are set up on the first call and shared by later ones. The directory comes
    // first because the lambda writes into it, and it lasts until the program ends, so the
    // returned path stays usable in every test. The space in the file name is deliberate input for
    // the multipart check in BodyForms.
    static testing::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("global 1.png");
        testing::write_file(p, std::string("\x89PNG\r\n\x1a\n", 8) + "PNG-BYTES");
        return p;
    }();
    return path;
}

// One operation and the request it must produce. Rows are filled by position, so a row that needs
// its own reply has to spell out raises_on_4xx first, and a new field anywhere but at the end
// shifts the existing rows.
struct OpCase {
    std::string name;
    std::function<Outcome(QuillaneClient&)> call;
    std::string method;
    // Still percent-encoded. The tests decode it to register the route but compare it undecoded
    // with what arrived, so a wrong encoding shows up even where the decoded path would match.
    std::string raw_path;  // after /api, as sent
    // A list of pairs and not a map, because a key may repeat: the skill history row sends "skill"
    // twice. The order within a row does not matter.
    std::vector<std::pair<std::string, std::string>> query;
    // Writing {} in a row gives no value here, not an empty JSON object, and means the request
    // body must be empty. The two image uploads also use {}, but the test exempts them by name
    // since their bodies are not JSON.
    std::optional<Json> body;
    // Required means nothing is sent without a token, WhenAvailable means the call goes out with
    // or without one, and None means the header is left off even for a signed-in user.
    Token token;
    int timeout_s;
    bool raises_on_4xx = false;  // the strict families
    // An object by default; the rows whose result is a bare list replace it with something that
    // yields a non-empty list.
    std::string reply = R"({"ok": true, "creators": [1]})";
};

// The table behind the three catalogue tests; a new row is picked up by all of them. Some names
// are matched as text there (the two image uploads and three of the ingest calls), so renaming a
// row can change what is checked. Arguments are chosen to show how they travel: a trade request
// target of 42 is sent as the string "42", and a missing planet as an explicit null.
std::vector<OpCase> catalogue() {
    // The lambdas below copy these two values, since the returned rows outlive this function. The
    // same value serves as argument and expected body, which shows that it is sent without a
    // wrapper.
    const Json loadout = {{"name", "L"}, {"data", Json::object()}, {"public", false}};
    const Json plan = {{"name", "P"}};
    return {
        {"get_skills", [](auto& c) { return of(c.get_skills()); }, "GET", "/tools/skills", {}, {}, Token::Required, 10},
        {"upload_skills",
         [](auto& c) {
             // The skills are wrapped under "skills" and the false flag travels beside them as
             // "trackImport".
             return of(c.upload_skills(Json{{"Aim", 1.5}}, false));
         },
         "PUT",
         "/tools/skills",
         {},
         Json{{"skills", {{"Aim", 1.5}}}, {"trackImport", false}},
         Token::Required,
         10},
        {"get_skill_history",
         [](auto& c) {
             // Two skills become two "skill" parameters, not one joined value.
             return of(c.get_skill_history(std::vector<std::string>{"Aim", "Anatomy"}, "2026-01-01"));
         },
         "GET",
         "/tools/skills/history",
         {{"skill", "Aim"}, {"skill", "Anatomy"}, {"from", "2026-01-01"}},
         {},
         Token::Required,
         10},
        {"get_loadouts",
         [](auto& c) { return of(c.get_loadouts()); },
         "GET",
         "/tools/loadout",
         {},
         {},
         Token::Required,
         10},
        {"get_loadout",
         [](auto& c) { return of(c.get_loadout("ab 1")); },
         "GET",
         "/tools/loadout/ab%201",
         {},
         {},
         Token::Required,
         10},
        {"save_loadout",
         [loadout](auto& c) { return of(c.save_loadout("7", loadout)); },
         "PUT",
         "/tools/loadout/7",
         {},
         loadout,
         Token::Required,
         10},
        {"create_loadout",
         [loadout](auto& c) { return of(c.create_loadout(loadout)); },
         "POST",
         "/tools/loadout",
         {},
         loadout,
         Token::Required,
         10},
        {"delete_loadout",
         [](auto& c) { return of(c.delete_loadout("7")); },
         "DELETE",
         "/tools/loadout/7",
         {},
         {},
         Token::Required,
         10},
        {"get_shared_loadout",
         [](auto& c) { return of(c.get_shared_loadout("XyZ")); },
         "GET",
         "/tools/loadout/share/XyZ",
         {},
         {},
         Token::None,
         10},
        {"get_construction_plans",
         [](auto& c) { return of(c.get_construction_plans()); },
         "GET",
         "/tools/construction/plans",
         {},
         {},
         Token::Required,
         10},
        {"save_construction_plan",
         [plan](auto& c) { return of(c.save_construction_plan("p1", plan)); },
         "PUT",
         "/tools/construction/plans/p1",
         {},
         plan,
         Token::Required,
         10},
        {"create_construction_plan",
         [plan](auto& c) { return of(c.create_construction_plan(plan)); },
         "POST",
         "/tools/construction/plans",
         {},
         plan,
         Token::Required,
         10},
        {"delete_construction_plan",
         [](auto& c) { return of(c.delete_construction_plan("p1")); },
         "DELETE",
         "/tools/construction/plans/p1",
         {},
         {},
         Token::Required,
         10},
        {"get_construction_ownership",
         [](auto& c) { return of(c.get_construction_ownership()); },
         "GET",
         "/tools/construction/ownership",
         {},
         {},
         Token::Required,
         10},
        {"save_construction_ownership",
         [](auto& c) {
             // The ownership object is the whole body, with no envelope around it.
             return of(c.save_construction_ownership(Json{{"5", true}}));
         },
         "PUT",
         "/tools/construction/ownership",
         {},
         Json{{"5", true}},
         Token::Required,
         10},

        {"get_globals",
         [](auto& c) { return of(c.get_globals("2026-01-01", 10, "Jo Doe", "Atrox")); },
         "GET",
         "/globals",
         {{"limit", "10"}, {"since", "2026-01-01"}, {"player", "Jo Doe"}, {"target", "Atrox"}},
         {},
         Token::None,
         15},
        {"get_news",
         [](auto& c) { return of_list(c.get_news()); },
         "GET",
         "/news",
         {{"limit", "500"}},
         {},
         Token::None,
         10,
         false,
         "[1]"},
        {"get_news_article",
         [](auto& c) { return of(c.get_news_article(12)); },
         "GET",
         "/news/12",
         {},
         {},
         Token::None,
         10},
        {"get_events",
         [](auto& c) { return of_list(c.get_events(5)); },
         "GET",
         "/events",
         {{"limit", "5"}},
         {},
         Token::None,
         10,
         false,
         "[1]"},
        {"get_player_globals",
         [](auto& c) { return of(c.get_player_globals("Jo Doe")); },
         "GET",
         "/globals/player/Jo~Doe",
         {},
         {},
         Token::None,
         15},

        {"get_preferences",
         [](auto& c) { return of(c.get_preferences()); },
         "GET",
         "/users/preferences",
         {},
         {},
         Token::Required,
         10},
        {"save_preference",
         [](auto& c) {
             // The preference name goes into the body as "key" and its value as "data"; the path
             // is the same for all names.
             return of(c.save_preference("theme", Json{{"dark", true}}));
         },
         "PUT",
         "/users/preferences",
         {},
         Json{{"key", "theme"}, {"data", {{"dark", true}}}},
         Token::Required,
         10},
        {"get_inventory",
         [](auto& c) { return of(c.get_inventory()); },
         "GET",
         "/users/inventory",
         {},
         {},
         Token::Required,
         15},
        {"import_inventory",
         [](auto& c) {
             // Json::array turns the outer braces into a list, and the inner pair becomes the
             // object {"id": 1}. Without it the nested braces could be read as an object instead
             // of a list of one.
             return of(c.import_inventory(Json::array({{{"id", 1}}}), false));
         },
         "PUT",
         "/users/inventory",
         {},
         Json{{"items", Json::array({{{"id", 1}}})}, {"sync", false}},
         Token::Required,
         30},
        {"get_inventory_markups",
         [](auto& c) { return of(c.get_inventory_markups()); },
         "GET",
         "/users/inventory/markups",
         {},
         {},
         Token::Required,
         10},
        {"save_inventory_markups",
         [](auto& c) {
             return of(c.save_inventory_markups(Json::array({{{"item_id", 3}, {"markup", 110}}})));
         },
         "PUT",
         "/users/inventory/markups",
         {},
         Json{{"items", Json::array({{{"item_id", 3}, {"markup", 110}}})}},
         Token::Required,
         10},
        {"delete_inventory_markup",
         [](auto& c) { return of(c.delete_inventory_markup(3)); },
         "DELETE",
         "/users/inventory/markups/3",
         {},
         {},
         Token::Required,
         10},
        {"get_import_history",
         [](auto& c) { return of(c.get_import_history(20, 40, "2026-02-01")); },
         "GET",
         "/users/inventory/imports",
         {{"limit", "20"}, {"offset", "40"}, {"since", "2026-02-01"}},
         {},
         Token::Required,
         10},
        {"get_import_deltas",
         [](auto& c) { return of(c.get_import_deltas(9)); },
         "GET",
         "/users/inventory/imports/9/deltas",
         {},
         {},
         Token::Required,
         10},
        {"get_value_history",
         [](auto& c) { return of(c.get_value_history("2026-02-01")); },
         "GET",
         "/users/inventory/imports/value-history",
         {{"since", "2026-02-01"}},
         {},
         Token::Required,
         10},
        {"get_inventory_containers",
         [](auto& c) { return of(c.get_inventory_containers()); },
         "GET",
         "/users/inventory/containers",
         {},
         {},
         Token::Required,
         10},

        {"get_exchange_items",
         [](auto& c) { return of_list(c.get_exchange_items()); },
         "GET",
         "/market/exchange",
         {},
         {},
         Token::None,
         30,
         false,
         R"({"a": [1]})"},
        {"get_my_orders",
         [](auto& c) { return of(c.get_my_orders()); },
         "GET",
         "/market/exchange/orders",
         {},
         {},
         Token::Required,
         15},
        {"get_item_orders",
         [](auto& c) { return of(c.get_item_orders(44)); },
         "GET",
         "/market/exchange/orders/item/44",
         {},
         {},
         Token::None,
         15},
        {"get_user_orders",
         [](auto& c) { return of(c.get_user_orders(45)); },
         "GET",
         "/market/exchange/orders/user/45",
         {},
         {},
         Token::None,
         15},
        {"create_order",
         [](auto& c) {
             // The row ends in true: a 4xx on creating an order reaches the caller as HTTPError
             // and not as an empty result.
             return of(c.create_order(Json{{"item", 1}}));
         },
         "POST",
         "/market/exchange/orders",
         {},
         Json{{"item", 1}},
         Token::Required,
         15,
         true},
        {"edit_order",
         [](auto& c) {
             // The order number appears only in the path. Like creation, an edit raises on 4xx,
             // while closing an order does not.
             return of(c.edit_order(8, Json{{"price", 2}}));
         },
         "PUT",
         "/market/exchange/orders/8",
         {},
         Json{{"price", 2}},
         Token::Required,
         15,
         true},
        {"close_order",
         [](auto& c) { return of(c.close_order(8)); },
         "DELETE",
         "/market/exchange/orders/8",
         {},
         {},
         Token::Required,
         15},
        {"bump_all_orders",
         [](auto& c) { return of(c.bump_all_orders()); },
         "POST",
         "/market/exchange/orders/bump-all",
         {},
         {},
         Token::Required,
         15},
        {"get_trade_requests",
         [](auto& c) { return of(c.get_trade_requests()); },
         "GET",
         "/market/trade-requests",
         {},
         {},
         Token::Required,
         15},
        {"create_trade_request",
         [](auto& c) { return of(c.create_trade_request(42, std::nullopt, Json::array({1}))); },
         "POST",
         "/market/trade-requests",
         {},
         Json{{"target_id", "42"}, {"planet", nullptr}, {"items", Json::array({1})}},
         Token::Required,
         15,
         true},
        {"cancel_trade_request",
         [](auto& c) { return of(c.cancel_trade_request(5)); },
         "POST",
         "/market/trade-requests/5/cancel",
         {},
         {},
         Token::Required,
         10},
        {"get_exchange_prices",
         [](auto& c) {
             // The extra pairs are passed through as query parameters under their own names.
             return of(c.get_exchange_prices(6, {{"period", "7d"}}));
         },
         "GET",
         "/market/prices/exchange/6",
         {{"period", "7d"}},
         {},
         Token::None,
         15},
        {"get_ingame_prices",
         [](auto& c) { return of(c.get_ingame_prices()); },
         "GET",
         "/market/prices/snapshots/latest",
         {{"all", "true"}},
         {},
         Token::WhenAvailable,
         15},
        {"get_item_market_prices",
         [](auto& c) { return of(c.get_item_market_prices(6, 2)); },
         "GET",
         "/market/prices/snapshots/latest",
         {{"itemIds", "6"}, {"tier", "2"}},
         {},
         Token::WhenAvailable,
         10},
        {"get_item_market_prices_by_name",
         [](auto& c) { return of(c.get_item_market_prices_by_name("Oil")); },
         "GET",
         "/market/prices/snapshots/latest",
         {{"name", "Oil"}},
         {},
         Token::WhenAvailable,
         10},
        {"get_item_market_price_history",
         [](auto& c) { return of(c.get_item_market_price_history(6, 30)); },
         "GET",
         "/market/prices/snapshots/6",
         {{"from", "2026-03-01T12:00:00.000000+00:00"}, {"limit", "750"}},
         {},
         Token::WhenAvailable,
         15},

        {"get_notifications",
         [](auto& c) { return of(c.get_notifications(2, 50)); },
         "GET",
         "/notifications",
         {{"page", "2"}, {"pageSize", "50"}},
         {},
         Token::Required,
         10},
        {"mark_notification_read",
         [](auto& c) { return of(c.mark_notification_read(3)); },
         "PATCH",
         "/notifications/3",
         {},
         {},
         Token::Required,
         10},
        {"mark_all_notifications_read",
         [](auto& c) { return of(c.mark_all_notifications_read()); },
         "POST",
         "/notifications/read-all",
         {},
         {},
         Token::Required,
         10},

        {"ingest_globals",
         [](auto& c) { return of(c.ingest_globals(Json::array({1}))); },
         "POST",
         "/ingestion/globals",
         {},
         Json{{"globals", Json::array({1})}},
         Token::Required,
         15},
        {"ingest_trades",
         [](auto& c) { return of(c.ingest_trades(Json::array({2}))); },
         "POST",
         "/ingestion/trade",
         {},
         Json{{"trades", Json::array({2})}},
         Token::Required,
         15},
        {"ingest_market_prices",
         [](auto& c) { return of(c.ingest_market_prices(Json::array({3}))); },
         "POST",
         "/ingestion/market-prices",
         {},
         Json{{"prices", Json::array({3})}},
         Token::Required,
         15},
        {"ingest_skill_data",
         [](auto& c) {
             // Sent as given, while the three batches above are each wrapped under a key of their
             // own. It also differ from them in reporting an unsent upload as an empty result.
             return of(c.ingest_skill_data(Json{{"v", 1}}));
         },
         "POST",
         "/ingestion/skill-data",
         {},
         Json{{"v", 1}},
         Token::Required,
         30},
        {"get_ingested_globals",
         [](auto& c) { return of(c.get_ingested_globals("c1", 50)); },
         "GET",
         "/ingestion/globals",
         {{"since", "c1"}, {"limit", "50"}},
         {},
         Token::Required,
         15},
        {"get_ingested_trades",
         [](auto& c) { return of(c.get_ingested_trades("c2")); },
         "GET",
         "/ingestion/trade",
         {{"since", "c2"}, {"limit", "200"}},
         {},
         Token::Required,
         15},

        {"get_profile",
         [](auto& c) { return of(c.get_profile("Jo Doe")); },
         "GET",
         "/users/profiles/Jo~Doe",
         {},
         {},
         Token::WhenAvailable,
         10},
        {"update_profile",
         [](auto& c) {
             // The space in the name becomes "~" in the path, as it does for societies and player
             // globals. A loadout id gets "%20" instead.
             return of(c.update_profile("Jo Doe", Json{{"bio", "hi"}}));
         },
         "PATCH",
         "/users/profiles/Jo~Doe",
         {},
         Json{{"bio", "hi"}},
         Token::Required,
         10},
        {"upload_profile_image",
         [](auto& c) { return of(c.upload_profile_image(4, "PNGDATA")); },
         "POST",
         "/image/user/4",
         {},
         {},
         Token::Required,
         30},
        {"delete_profile_image",
         [](auto& c) { return of(c.delete_profile_image(4)); },
         "DELETE",
         "/image/user/4",
         {},
         {},
         Token::Required,
         10},
        {"get_society",
         [](auto& c) { return of(c.get_society("Iron Guard/EU")); },
         "GET",
         "/societies/Iron~Guard%2FEU",
         {},
         {},
         Token::WhenAvailable,
         10},
        {"update_society",
         [](auto& c) {
             return of(c.update_society("Iron Guard", Json{{"discord", "x"}}));
         },
         "PATCH",
         "/societies/Iron~Guard",
         {},
         Json{{"discord", "x"}},
         Token::Required,
         10},
        {"handle_join_request",
         [](auto& c) { return of(c.handle_join_request(11, "approve")); },
         "PATCH",
         "/societies/requests/11",
         {},
         Json{{"action", "approve"}},
         Token::Required,
         10},

        {"get_upload_budget",
         [](auto& c) { return of(c.get_upload_budget()); },
         "GET",
         "/globals/media/budget",
         {},
         {},
         Token::Required,
         10},
        {"submit_global_video",
         [](auto& c) { return of(c.submit_global_video(77, "https://v/1")); },
         "POST",
         "/globals/77/media",
         {},
         Json{{"video_url", "https://v/1"}},
         Token::Required,
         15},
        {"link_youtube",
         [](auto& c) { return of(c.link_youtube(77, "https://v/1")); },
         "POST",
         "/globals/77/media",
         {},
         Json{{"video_url", "https://v/1"}},
         Token::Required,
         15},
        {"upload_global_media",
         [](auto& c) { return of(c.upload_global_media(77, capture_file())); },
         "POST",
         "/globals/77/media",
         {},
         {},
         Token::Required,
         30},
        {"get_streams", [](auto& c) { return of(c.get_streams()); }, "GET", "/streams", {}, {}, Token::None, 10},
    };
}

// Gives the JSON of a recorded body whether or not it is still gzip-packed. JSON text cannot begin
// with the two gzip marker bytes, so looking at them is enough to tell. The casts matter because a
// plain char may be signed, and 0x8b would then compare as a negative number. An empty or
// malformed body makes the parse throw, which fails the test.
Json decoded_body(const FakeService::Recorded& r) {
    std::string body = r.body;
    // The fake service unpacks Content-Encoding itself; an application/gzip body stays packed.
    if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f &&
        static_cast<unsigned char>(body[1]) == 0x8b) {
        body = gzip_decompress(body);
    }
    return Json::parse(body);
}

// Runs each row against a signed-in user and a 200 reply, then compares the one recorded request
// with the row field by field.
TEST(QuillaneClientCatalogue, EveryOperationSendsItsRequest) {
    for (const auto& op : catalogue()) {
        SCOPED_TRACE(op.name);
        // A new Harness per row keeps the recorded requests apart, so index 0 is this row's
        // request.
        Harness h;
        h.service.reply(op.method, "/api" + percent_decode_for_route(op.raw_path), 200, op.reply);
        const Outcome outcome = op.call(*h.client);
        EXPECT_TRUE(outcome.has_result);
        const auto requests = h.service.requests();
        // An ASSERT leaves the whole test function, not just this row. It is used here because the
        // next line would index into an empty list; the later checks use EXPECT so one row can
        // report several differences.
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.method, op.method);
        EXPECT_EQ(r.raw_path(), "/api" + op.raw_path);
        std::vector<std::pair<std::string, std::string>> query(r.params.begin(), r.params.end());
        auto expected_query = op.query;
        // Both sides are sorted, so the order of parameters is not part of the check. Repeated
        // keys survive the sort: a missing second "skill" would still be noticed.
        std::sort(query.begin(), query.end());
        std::sort(expected_query.begin(), expected_query.end());
        EXPECT_EQ(query, expected_query);
        if (op.body) {
            EXPECT_EQ(decoded_body(r), *op.body);
        } else if (op.name != "upload_profile_image" && op.name != "upload_global_media") {
            EXPECT_TRUE(r.body.empty()) << r.body;
        }
        EXPECT_EQ(r.has_header("Authorization"), op.token != Token::None);
        if (op.token != Token::None) {
            EXPECT_EQ(r.header("Authorization"), "Bearer tok-123");
        }
        ASSERT_EQ(h.sent.size(), 1u);
        // The service cannot see how long a client is willing to wait, so the timeout comes from
        // the on_send hook.
        EXPECT_EQ(h.sent[0].timeout, std::chrono::seconds(op.timeout_s));
    }
}

// Answers each row with 400. Rows marked raises_on_4xx must throw HTTPError carrying that status,
// and the others must return their empty result.
TEST(QuillaneClientCatalogue, EveryOperationGivesItsEmptyResultOnFailure) {
    for (const auto& op : catalogue()) {
        SCOPED_TRACE(op.name);
        Harness h;
        h.service.reply(op.method, "/api" + percent_decode_for_route(op.raw_path), 400, R"({"error": "bad"})");
        if (op.raises_on_4xx) {
            try {
                op.call(*h.client);
                // Reached only if the call returned. It records a failure without throwing, so the
                // handler below cannot swallow it.
                ADD_FAILURE() << "expected HTTPError";
            } catch (const HTTPError& e) {
                EXPECT_EQ(e.status_code, 400);
            }
        } else {
            EXPECT_FALSE(op.call(*h.client).has_result);
        }
        // A 400 is final for each operation, including the GET calls that would be retried after a
        // 503.
        EXPECT_EQ(h.service.requests().size(), 1u);
    }
}

// Checks all three token modes without a user. Required rows must stay off the network, and the
// others must go out without the header and still succeed.
TEST(QuillaneClientCatalogue, SignedOutCallsCostNoTrafficUnlessTheyNeedNoToken) {
    for (const auto& op : catalogue()) {
        SCOPED_TRACE(op.name);
        Harness h;
        h.auth.authenticated = false;
        h.auth.token.reset();
        // Registered even for rows that should send nothing. If such a call did leave, it would
        // get a good answer and be caught by both the result check and the request check.
        h.service.reply(op.method, "/api" + percent_decode_for_route(op.raw_path), 200, op.reply);
        // The observation uploads tell a batch that never left from one the service refused.
        const bool raises_not_sent =
            op.name == "ingest_globals" || op.name == "ingest_trades" || op.name == "ingest_market_prices";
        // Declared outside the try block so that it keeps its empty default when the call throws;
        // the has_result check for the three ingest rows depends on that.
        Outcome outcome;
        bool not_sent = false;
        try {
            outcome = op.call(*h.client);
        } catch (const NotSentError&) {
            not_sent = true;
        }
        // Works in both directions: it also fails if an operation outside the three named ones
        // raises NotSentError.
        EXPECT_EQ(not_sent, raises_not_sent);
        const auto requests = h.service.requests();
        if (op.token == Token::Required) {
            EXPECT_FALSE(outcome.has_result);
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_FALSE(requests[0].has_header("Authorization"));
            EXPECT_TRUE(outcome.has_result);
        }
    }
}

}  // namespace
}  // namespace quillane

namespace quillane {
namespace {

// How a call ended: with a result, the empty result, or one of the named errors.
struct Ending {
    std::string kind;         // "result", "empty", "RateLimitError", "ServerError", "HTTPError"
    // Stays 0 for kinds that carry no number, so rows expecting "empty" or "ServerError" can leave
    // it out.
    std::int64_t detail = 0;  // retry_after or status
    bool operator==(const Ending&) const = default;
};
// Lets a failed comparison print something readable such as RateLimitError(12).
std::ostream& operator<<(std::ostream& out, const Ending& e) { return out << e.kind << "(" << e.detail << ")"; }

// Turns the way a call ended into a value that can be compared. RateLimitError and ServerError are
// caught before the broader HTTPError so that they keep their own names. An exception of an
// unrelated type passes through and fails the test.
Ending run(const std::function<Outcome()>& call) {
    try {
        return call().has_result ? Ending{"result"} : Ending{"empty"};
    } catch (const RateLimitError& e) {
        return {"RateLimitError", e.retry_after};
    } catch (const ServerError&) {
        return {"ServerError"};
    } catch (const HTTPError& e) {
        return {"HTTPError", e.status_code};
    }
}

// Groups operations by how they react to trouble and gives each group the replies that set it
// apart. The same 429 ends as an empty result, a RateLimitError or a plain HTTPError, depending on
// the group.
TEST(QuillaneClientErrors, ErrorFamilyTable) {
    struct Case {
        std::string family;
        std::string method;
        std::string path;
        std::function<Outcome(QuillaneClient&)> call;
        FakeService::Reply reply;
        Ending expected;
        // Total sends, including the first. The GET answered with 503 has 4: one send and three
        // retries. The GET answered with 500 in the "quiet" rows has 1, so not every server error
        // is retried.
        std::size_t attempts = 1;
    };
    auto standard = [](auto& c) { return of(c.get_skills()); };
    auto quiet = [](auto& c) { return of(c.get_shared_loadout("S")); };
    // Only a 429 is raised here; a 404 is still the empty result.
    auto limited = [](auto& c) { return of(c.get_my_orders()); };
    // Raises 429 as RateLimitError and other error statuses as HTTPError. A 200 whose body is not
    // JSON is not an error status, so it ends as the empty result.
    auto limited_strict = [](auto& c) { return of(c.create_order(Json{{"a", 1}})); };
    // Has no special case for 429, which arrives as an ordinary HTTPError with that status.
    auto strict = [](auto& c) { return of(c.create_trade_request(1, "Calypso", Json::array())); };
    // Separates a server-side failure (ServerError) and a 429 (RateLimitError) from a 400, which
    // is just empty. An empty batch is still sent, or these rows would count no attempts.
    auto ingest = [](auto& c) { return of(c.ingest_globals(Json::array())); };
    // Takes the wait from the Retry-After header, while the ingest and order rows take theirs from
    // "retryAfter" in the body.
    auto media = [](auto& c) { return of(c.upload_global_media(3, capture_file())); };
    const httplib::Headers after7 = {{"Retry-After", "7"}};
    // The 429 rows also pin how the wait is cleaned up. 7, 12, 30 and 120 are kept, and 2.5 is cut
    // to 2. A missing or unreadable value becomes 60, anything enormous such as 1e300 is capped at
    // 3600, and a negative one becomes 0. The huge values guard the conversion to an integer,
    // which would be undefined if done before limiting the range.
    const std::vector<Case> cases = {
        {"standard", "GET", "/api/tools/skills", standard, {429}, {"empty"}},
        {"standard", "GET", "/api/tools/skills", standard, {503}, {"empty"}, 4},
        {"standard", "GET", "/api/tools/skills", standard, {200, "not json"}, {"empty"}},
        {"quiet", "GET", "/api/tools/loadout/share/S", quiet, {500}, {"empty"}},
        {"rate-limited",
         "GET",
         "/api/market/exchange/orders",
         limited,
         {429, R"({"retryAfter": 12})"},
         {"RateLimitError", 12}},
        {"rate-limited", "GET", "/api/market/exchange/orders", limited, {404}, {"empty"}},
        {"rate-limited, strict", "POST", "/api/market/exchange/orders", limited_strict, {429}, {"RateLimitError", 60}},
        {"rate-limited, strict", "POST", "/api/market/exchange/orders", limited_strict, {500}, {"HTTPError", 500}},
        {"rate-limited, strict", "POST", "/api/market/exchange/orders", limited_strict, {200, "<html>"}, {"empty"}},
        {"strict", "POST", "/api/market/trade-requests", strict, {429}, {"HTTPError", 429}},
        {"strict", "POST", "/api/market/trade-requests", strict, {409}, {"HTTPError", 409}},
        {"ingest", "POST", "/api/ingestion/globals", ingest, {503}, {"ServerError"}},
        {"ingest", "POST", "/api/ingestion/globals", ingest, {500}, {"ServerError"}},
        {"ingest", "POST", "/api/ingestion/globals", ingest, {400}, {"empty"}},
        {"ingest", "POST", "/api/ingestion/globals", ingest, {429, R"({"retryAfter": 30})"}, {"RateLimitError", 30}},
        {"ingest", "POST", "/api/ingestion/globals", ingest, {429, "slow down"}, {"RateLimitError", 60}},
        {"ingest", "POST", "/api/ingestion/globals", ingest, {429, R"({"retryAfter": 120})"}, {"RateLimitError", 120}},
        {"ingest",
         "POST",
         "/api/ingestion/globals",
         ingest,
         {429, R"({"retryAfter": 1e300})"},
         {"RateLimitError", 3600}},
        {"ingest", "POST", "/api/ingestion/globals", ingest, {429, R"({"retryAfter": -1e300})"}, {"RateLimitError", 0}},
        {"ingest", "POST", "/api/ingestion/globals", ingest, {429, R"({"retryAfter": 2.5})"}, {"RateLimitError", 2}},
        {"media",
         "POST",
         "/api/globals/3/media",
         media,
         {429, "", "application/json", {{"Retry-After", "9999999999999999"}}},
         {"RateLimitError", 3600}},
        {"media", "POST", "/api/globals/3/media", media, {429, "", "application/json", after7}, {"RateLimitError", 7}},
        {"media", "POST", "/api/globals/3/media", media, {429}, {"RateLimitError", 60}},
        {"media", "POST", "/api/globals/3/media", media, {500}, {"empty"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family + " " + std::to_string(c.reply.status) + " " + c.reply.body);
        Harness h;
        h.service.script(c.method, c.path, {c.reply});
        EXPECT_EQ(run([&] { return c.call(*h.client); }), c.expected);
        // POSTs are never repeated once sent; the GET 503 runs out its three retries.
        EXPECT_EQ(h.service.count(c.method, c.path), c.attempts);
    }
}

// No connection at all counts as ServerError for an ingest call, the same as a 5xx reply, while a
// standard call still ends in its empty result.
TEST(QuillaneClientErrors, IngestRaisesServerErrorWhenTheServiceCannotBeReached) {
    Harness h;
    int closed_port = 0;
    {
        FakeService gone;
        // The port is noted while the second service is alive and used after the block has ended
        // it, so the address is well formed but no longer served by this test.
        closed_port = gone.port();
    }
    // Changed after the client was built, so this works only because the client looks the address
    // up when a call is made.
    h.config.set(&AppConfig::quillane_base_url, "http://127.0.0.1:" + std::to_string(closed_port));
    EXPECT_THROW(h.client->ingest_trades(Json::array()), ServerError);
    EXPECT_EQ(run([&] { return of(h.client->get_skills()); }), Ending{"empty"});
}

// Two operations are refused with 403. Both refusals are logged, but only the first is announced
// on the bus, under the words "get skills" that its log line also uses.
TEST(QuillaneClientErrors, ScopeErrorIsPublishedOnceWithTheFirstContext) {
    Harness h;
    std::vector<Json> events;
    // The handler writes to a local vector that is read straight after the calls, so the event has
    // to be delivered before the refused call returns.
    h.bus.subscribe(EVENT_API_SCOPE_ERROR, [&](const ApiScopeError& e) { events.push_back(Json(e)); });
    h.service.reply("GET", "/api/tools/skills", 403, R"({"error": "insufficient_scope"})");
    h.service.reply("GET", "/api/users/inventory", 403);
    testing::LogCapture logs;
    EXPECT_FALSE(h.client->get_skills());
    EXPECT_FALSE(h.client->get_inventory());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Json{{"endpoint", "get skills"}}));
    // The text after the dash is the "error" value from the reply. The inventory refusal had no
    // body, so its expected line stops at the status.
    EXPECT_TRUE(logs.contains("Failed to get skills: 403 Forbidden — insufficient_scope", LogLevel::Error));
    EXPECT_TRUE(logs.contains("Failed to get inventory: 403 Forbidden", LogLevel::Error));
}

// Being signed in is not enough: without an actual token a Required call must not be sent. The
// empty request list also means that index 0 below belongs to the profile call.
TEST(QuillaneClientErrors, TokenRequiredCallIsSkippedWhenTheRefreshFails) {
    Harness h;
    h.auth.token.reset();  // signed in, but the refresh failed
    EXPECT_FALSE(h.client->get_skills());
    EXPECT_TRUE(h.service.requests().empty());
    // A token-when-available call still goes, without the header.
    h.service.reply("GET", "/api/users/profiles/Jo", 200);
    EXPECT_TRUE(h.client->get_profile("Jo"));
    EXPECT_FALSE(h.service.requests().at(0).has_header("Authorization"));
}

// An empty result would look like a refused batch, so these uploads throw when nothing left the
// machine. Two separate harnesses keep the two causes apart.
TEST(QuillaneClientErrors, AnObservationUploadThatWasNotSentRaisesNotSent) {
    // Signed in but the refresh failed, and a plain http address: both skip the upload.
    Harness no_token;
    no_token.auth.token.reset();
    EXPECT_THROW(no_token.client->ingest_globals(Json::array({1})), NotSentError);
    Harness plain;
    // Names under .invalid are reserved and do not resolve, so even a request sent by mistake
    // would reach no real host.
    plain.config.set(&AppConfig::quillane_base_url, "http://quillane.invalid");
    EXPECT_THROW(plain.client->ingest_trades(Json::array({1})), NotSentError);
    // Checked through the transport's hook because the fake service could not see a request
    // addressed to another host.
    EXPECT_TRUE(no_token.sent.empty());
    EXPECT_TRUE(plain.sent.empty());
    // The skill-data upload keeps its absent result.
    EXPECT_FALSE(no_token.client->ingest_skill_data(Json{{"v", 1}}));
}

// Calls that need a token are dropped when the address is plain http on another host. The fake
// service's own address must stay exempt, or the signed-in tests above could not send a token to
// it.
TEST(QuillaneClientErrors, NoTokenIsSentToAPlainHttpAddress) {
    Harness h;
    h.config.set(&AppConfig::quillane_base_url, "http://quillane.invalid");
    EXPECT_FALSE(h.client->get_skills());
    EXPECT_FALSE(h.client->delete_loadout("1"));
    EXPECT_TRUE(h.sent.empty());
    // The address is checked before the token is requested, so a call that cannot go out does not
    // trigger a token refresh either.
    EXPECT_EQ(h.auth.token_calls.load(), 0);
}

// A player without globals is an ordinary answer, so 404 gives the empty result with no warning.
// The warning check has to come before the 500 is staged. The log line uses the name as the caller
// wrote it, not the "Jo~Doe" form from the path.
TEST(QuillaneClientCatalogue, PlayerGlobalsNotFoundIsSilentButAServerErrorIsLogged) {
    Harness h;
    testing::LogCapture logs;
    h.service.reply("GET", "/api/globals/player/Jo~Doe", 404);
    EXPECT_FALSE(h.client->get_player_globals("Jo Doe"));
    EXPECT_TRUE(logs.messages(LogLevel::Warning).empty());
    h.service.reply("GET", "/api/globals/player/Jo~Doe", 500);
    EXPECT_FALSE(h.client->get_player_globals("Jo Doe"));
    EXPECT_TRUE(logs.contains("Failed to fetch globals for Jo Doe: 500", LogLevel::Error));
}

// Follows replies whose shape differs from what the caller receives. Each new reply for the same
// route takes the place of the previous one, so the order of the steps matters.
TEST(QuillaneClientCatalogue, ReplyShapes) {
    Harness h;
    // Nested lists are flattened in the order of the reply, not by key: "b" contributes 1 and 2
    // through its inner object, then "a" contributes 3. The bare number under "n" is dropped.
    h.service.reply("GET", "/api/market/exchange", 200, R"({"b": {"x": [1, 2]}, "a": [3], "n": 5})");
    EXPECT_EQ(h.client->get_exchange_items(), Json::parse("[1, 2, 3]"));
    EXPECT_EQ(h.service.requests().back().header("Accept-Encoding"), "gzip, deflate");
    h.service.reply("GET", "/api/market/exchange", 200, "[7]");
    EXPECT_EQ(h.client->get_exchange_items(), Json::parse("[7]"));
    // A failure is told from an empty market.
    h.service.reply("GET", "/api/market/exchange", 200, "{}");
    EXPECT_EQ(h.client->fetch_exchange_items(), Json::array());
    h.service.reply("GET", "/api/market/exchange", 400, R"({"error": "no"})");
    // The fetch form keeps failure (no value) apart from an empty market (an empty list). The get
    // form on the next line turns both into an empty list.
    EXPECT_EQ(h.client->fetch_exchange_items(), std::nullopt);
    EXPECT_EQ(h.client->get_exchange_items(), Json::array());

    // An answered request with no usable list gives an empty list, while a failed request gives no
    // value, so a caller can tell "no streams" from "unknown".
    h.service.reply("GET", "/api/streams", 200, R"({"live": 1})");
    EXPECT_EQ(h.client->get_streams(), Json::array());
    h.service.reply("GET", "/api/streams", 502);
    EXPECT_EQ(h.client->get_streams(), std::nullopt);

    // A single object is wrapped into a list of one and a list is passed on unchanged, so callers
    // always handle a list.
    h.service.reply("GET", "/api/market/prices/snapshots/latest", 200, R"({"item": 1})");
    EXPECT_EQ(h.client->get_item_market_prices_by_name("Oil"), Json::parse(R"([{"item": 1}])"));
    h.service.reply("GET", "/api/market/prices/snapshots/latest", 200, R"([{"item": 1}, {"item": 2}])");
    EXPECT_EQ(h.client->get_item_market_prices_by_name("Oil")->size(), 2u);

    // A 204 has no body, so success must come from the status and not from parsing JSON.
    h.service.reply("DELETE", "/api/tools/loadout/1", 204, "");
    EXPECT_TRUE(h.client->delete_loadout("1"));
}

// Pins the exact threshold with one body of 256000 bytes, which is sent plain, and one of 256001,
// which is packed.
TEST(QuillaneClientCatalogue, InventoryImportIsCompressedOnlyAbove256000Bytes) {
    // {"items": ["xxx…"], "sync": true} has 29 bytes around the string.
    auto items_of_size = [](std::size_t text_size) { return Json::array({std::string(text_size - 29, 'x')}); };
    // Confirms the 29-byte count before it is relied on. If the serializer's spacing changes, the
    // test stops here and not at a confusing size check further down.
    ASSERT_EQ(QuillaneClient::spaced_ascii_json(Json{{"items", items_of_size(256000)}, {"sync", true}}).size(),
              256000u);
    Harness h;
    h.service.reply("PUT", "/api/users/inventory", 200, R"({"added": 1})");
    ASSERT_TRUE(h.client->import_inventory(items_of_size(256000)));
    ASSERT_TRUE(h.client->import_inventory(items_of_size(256001)));
    const auto requests = h.service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body.size(), 256000u);
    // Here gzip is the content type and not a transfer detail, so there is no Content-Encoding and
    // the service leaves the body packed. The test unpacks it to check the size.
    EXPECT_EQ(requests[1].header("Content-Type"), "application/gzip");
    EXPECT_FALSE(requests[1].has_header("Content-Encoding"));
    EXPECT_EQ(gzip_decompress(requests[1].body).size(), 256001u);
}

// The _status forms report the HTTP status beside the outcome, so a caller can tell a missing
// permission (403) from a server failure (500). The plain forms in the catalogue reduce both to
// the same empty result.
TEST(QuillaneClientCatalogue, MarkupCallsTellARefusalFromOtherFailures) {
    Harness h;
    h.service.reply("PUT", "/api/users/inventory/markups", 403, R"({"error": "missing scope"})");
    const auto refused = h.client->save_inventory_markups_status(Json::array({{{"item_id", 1}, {"markup", 120}}}));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 403);
    h.service.reply("DELETE", "/api/users/inventory/markups/1", 204, "");
    EXPECT_TRUE(h.client->delete_inventory_markup_status(1).ok);
    h.service.reply("DELETE", "/api/users/inventory/markups/2", 500);
    const auto failed = h.client->delete_inventory_markup_status(2);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.status, 500);
}

// Covers the JSON text format, the compressed trade upload and the multipart image upload. One
// Harness is shared, so the request indexes 0, 1 and 2 and the final count of 3 depend on the
// order of the calls.
TEST(QuillaneClientCatalogue, BodyForms) {
    EXPECT_EQ(QuillaneClient::spaced_ascii_json(Json::parse(R"({"a": [1, {"b": "\u00e9"}], "c": null})")),
              R"({"a": [1, {"b": "\u00e9"}], "c": null})");
    // Each member is a value that is easy to damage: escapes in a key and in text, the largest
    // unsigned 64-bit integer, which a double or a signed type cannot hold, and 1e+16, which must
    // keep its exponent. The keys are not in alphabetical order, so the round trip also shows that
    // member order is kept.
    const char* const scalars =
        R"({"q\"": "say \"hi\" \\ now\t", "n": -5, "u": 18446744073709551615, "f": 12.5, "e": 1e+16, "b": false})";
    EXPECT_EQ(QuillaneClient::spaced_ascii_json(Json::parse(scalars)), scalars);
    Harness h;
    h.service.reply("POST", "/api/ingestion/trade", 200, R"({"accepted": 1})");
    ASSERT_TRUE(h.client->ingest_trades(Json::array({{{"text", "WTS"}}})));
    const auto r = h.service.requests().at(0);
    // Trades are packed as a transfer encoding and the type stays JSON, unlike the large inventory
    // import, whose type itself is gzip.
    EXPECT_EQ(r.header("Content-Encoding"), "gzip");
    EXPECT_EQ(r.header("Content-Type"), "application/json");

    h.service.reply("POST", "/api/globals/9/media", 200, R"({"ok": 1})");
    ASSERT_TRUE(h.client->upload_global_media(9, capture_file()));
    const auto upload = h.service.requests().at(1);
    // Only the prefix is compared, because the boundary text after it is not fixed by this test.
    EXPECT_TRUE(upload.header("Content-Type").starts_with("multipart/form-data; boundary="));
    ASSERT_EQ(upload.files.count("image"), 1u);
    const auto& image = upload.files.find("image")->second;
    // Just the last part of the path is sent, with its space intact; the local directory is not
    // revealed.
    EXPECT_EQ(image.filename, "global 1.png");
    EXPECT_EQ(image.content_type, "image/png");
    EXPECT_EQ(image.content, std::string("\x89PNG\r\n\x1a\n", 8) + "PNG-BYTES");

    // The type follows the picture's signature, whatever its name says; a clip is never sent.
    testing::TempDir files;
    // A .png name over JPEG content, so a type guessed from the extension would give the wrong
    // answer below.
    testing::write_file(files.path() / "shot.png", "\xFF\xD8\xFF\xE0 jpeg");
    ASSERT_TRUE(h.client->upload_global_media(9, files.file("shot.png")));
    EXPECT_EQ(h.service.requests().at(2).files.find("image")->second.content_type, "image/jpeg");
    // The explicit length of 12 is needed because the data starts with zero bytes, which would
    // otherwise end the string at once. The literal is split because "f" is a hexadecimal digit
    // and would be taken into the \x18 escape.
    testing::write_file(files.path() / "clip.mp4", std::string("\0\0\0\x18"
                                                               "ftypmp42",
                                                               12));
    EXPECT_FALSE(h.client->upload_global_media(9, files.file("clip.mp4")));

    // A capture that cannot be read sends nothing.
    EXPECT_FALSE(h.client->upload_global_media(9, "/nonexistent/file.png"));
    // Trade, PNG and JPEG make three; the clip and the unreadable path added none.
    EXPECT_EQ(h.service.requests().size(), 3u);
}

}  // namespace
}  // namespace quillane
