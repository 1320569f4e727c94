#pragma once
// The client of the Quillane web service's REST API. One instance serves every thread; each
// operation blocks its caller for up to its time-out times four attempts, so callers run them on
// worker threads.
//
// Failures follow each operation's error family: most return an empty result (nullopt, false or
// an empty list) after logging "Failed to <context>: <error>"; the upload operations raise
// RateLimitError and ServerError so their callers keep the batch (the uploads of globals, trades and
// market prices also raise NotSentError when they were skipped, signed out or without a token); the exchange order operations
// raise RateLimitError; creating or editing an order and creating a trade request raise HTTPError.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/api_errors.h"
#include "api/http_transport.h"
#include "api/url_encoding.h"
#include "core/json.h"

namespace quillane {

class EventBus;
class SharedConfig;
class TokenProvider;

// RateLimitError's retry_after for a 429 reply body: its "retryAfter" (seconds, or a Retry-After
// text) within 0 to MAX_RETRY_WAIT (a longer one is cut to it with a warning), else 60.
std::int64_t retry_after_from_body(const std::string& body);

class QuillaneClient {
public:
    struct Options {
        TransportOptions transport;                                    // user_agent is filled in when empty
        std::function<std::chrono::system_clock::time_point()> clock;  // defaults to the system clock
    };

    QuillaneClient(const SharedConfig& config, TokenProvider* auth, EventBus* bus);
    QuillaneClient(const SharedConfig& config, TokenProvider* auth, EventBus* bus, Options options);
    ~QuillaneClient();
    QuillaneClient(const QuillaneClient&) = delete;
    QuillaneClient& operator=(const QuillaneClient&) = delete;

    void close();
    bool is_authenticated() const;

    // Skills, loadouts and crafting plans.
    std::optional<Json> get_skills();
    std::optional<Json> upload_skills(const Json& skills, bool track_import = true);
    std::optional<Json> get_skill_history(const std::optional<std::vector<std::string>>& skill_names = {},
                                          const std::optional<std::string>& from_date = {},
                                          const std::optional<std::string>& to_date = {});
    std::optional<Json> get_loadouts();
    std::optional<Json> get_loadout(const std::string& loadout_id);
    std::optional<Json> save_loadout(const std::string& loadout_id, const Json& data);
    std::optional<Json> create_loadout(const Json& data);
    bool delete_loadout(const std::string& loadout_id);
    std::optional<Json> get_shared_loadout(const std::string& share_code);
    std::optional<Json> get_construction_plans();
    std::optional<Json> save_construction_plan(const std::string& plan_id, const Json& data);
    std::optional<Json> create_construction_plan(const Json& data);
    bool delete_construction_plan(const std::string& plan_id);
    std::optional<Json> get_construction_ownership();
    bool save_construction_ownership(const Json& data);

    // Public feeds.
    std::optional<Json> get_globals(const std::optional<std::string>& since = {}, std::int64_t limit = 200,
                                    const std::optional<std::string>& player = {},
                                    const std::optional<std::string>& target = {});
    Json get_news(std::int64_t limit = 500);
    std::optional<Json> get_news_article(std::int64_t article_id);
    Json get_events(std::int64_t limit = 20);
    // The same lists, absent when the call fails (no reply, an error status, or not a list), so
    // that a caller can tell a failure from an empty list.
    std::optional<Json> fetch_news(std::int64_t limit = 500);
    std::optional<Json> fetch_events(std::int64_t limit = 20);
    std::optional<Json> get_player_globals(const std::string& eu_name);

    // User preferences and inventory.
    std::optional<Json> get_preferences();
    bool save_preference(const std::string& key, const Json& data);
    std::optional<Json> get_inventory();
    std::optional<Json> import_inventory(const Json& items, bool sync = true);
    std::optional<Json> get_inventory_markups();
    bool save_inventory_markups(const Json& items);
    bool delete_inventory_markup(std::int64_t item_id);
    // The same two calls telling why one failed: the HTTP status of a refusal (403 for a missing
    // permission), or 0 when nothing was sent or no answer came.
    struct CallOutcome {
        bool ok = false;
        int status = 0;
    };
    CallOutcome save_inventory_markups_status(const Json& items);
    CallOutcome delete_inventory_markup_status(std::int64_t item_id);
    std::optional<Json> get_import_history(std::int64_t limit = 20, std::int64_t offset = 0,
                                           const std::optional<std::string>& since = {});
    std::optional<Json> get_import_deltas(std::int64_t import_id);
    std::optional<Json> get_value_history(const std::optional<std::string>& since = {});
    std::optional<Json> get_inventory_containers();

    // Player market.
    Json get_exchange_items();
    // The same flat list, absent when the call fails, so that a failure is told from an empty market.
    std::optional<Json> fetch_exchange_items();
    std::optional<Json> get_my_orders();
    std::optional<Json> get_item_orders(std::int64_t item_id);
    std::optional<Json> get_user_orders(std::int64_t user_id);
    std::optional<Json> create_order(const Json& data);
    std::optional<Json> edit_order(std::int64_t order_id, const Json& data);
    bool close_order(std::int64_t order_id);
    std::optional<Json> bump_all_orders();
    std::optional<Json> get_trade_requests();
    std::optional<Json> create_trade_request(std::int64_t target_id, const std::optional<std::string>& planet,
                                             const Json& items);
    bool cancel_trade_request(std::int64_t request_id);
    std::optional<Json> get_exchange_prices(std::int64_t item_id, const QueryParams& values = {});
    std::optional<Json> get_ingame_prices();
    std::optional<Json> get_item_market_prices(std::int64_t item_id, std::optional<std::int64_t> tier = {});
    std::optional<Json> get_item_market_prices_by_name(const std::string& name, std::optional<std::int64_t> tier = {});
    std::optional<Json> get_item_market_price_history(std::int64_t item_id, std::int64_t days = 30);

    // Notifications.
    std::optional<Json> get_notifications(std::int64_t page = 1, std::int64_t page_size = 20);
    bool mark_notification_read(std::int64_t notification_id);
    bool mark_all_notifications_read();

    // Upload of observed game data; raise RateLimitError and ServerError. The first three raise
    // NotSentError where other calls skip silently, so a batch that never left is not taken for
    // one the service refused (an absent result).
    std::optional<Json> ingest_globals(const Json& batch);
    std::optional<Json> ingest_trades(const Json& batch);
    std::optional<Json> ingest_market_prices(const Json& batch);
    std::optional<Json> ingest_skill_data(const Json& payload);
    std::optional<Json> get_ingested_globals(const std::optional<std::string>& since = {}, std::int64_t limit = 200);
    std::optional<Json> get_ingested_trades(const std::optional<std::string>& since = {}, std::int64_t limit = 200);

    // Profiles and societies.
    std::optional<Json> get_profile(const std::string& identifier);
    std::optional<Json> update_profile(const std::string& identifier, const Json& data);
    std::optional<Json> upload_profile_image(std::int64_t user_id, const std::string& image_data,
                                             const std::string& content_type = "image/png");
    bool delete_profile_image(std::int64_t user_id);
    std::optional<Json> get_society(const std::string& identifier);
    std::optional<Json> update_society(const std::string& identifier, const Json& data);
    std::optional<Json> handle_join_request(std::int64_t request_id, const std::string& action);

    // Media and streams.
    std::optional<Json> get_upload_budget();
    std::optional<Json> upload_global_media(std::int64_t server_global_id, const std::string& file_path);
    std::optional<Json> submit_global_video(std::int64_t global_id, const std::string& video_url);
    std::optional<Json> link_youtube(std::int64_t server_global_id, const std::string& youtube_url);
    std::optional<Json> get_streams();

    // The flat SlimItem list of the exchange's category tree: every list met depth-first, in key
    // order, appended as it is.
    static Json flatten_exchange_tree(const Json& tree);

    // The inventory import body as sent: JSON text with a blank after every comma and colon and
    // non-ASCII characters as \u escapes.
    static std::string spaced_ascii_json(const Json& value);

    // Bodies larger than this go compressed in an inventory import.
    static constexpr std::size_t IMPORT_COMPRESS_ABOVE = 256000;

    enum class TokenMode { Required, WhenAvailable, None };
    enum class ErrorFamily { Standard, Quiet, RateLimited, RateLimitedStrict, Strict, Ingest, Media };

    // One call of the catalogue: what is sent and how its failures are treated.
    struct Call {
        std::string method = "GET";
        std::string path;  // after "/api", already encoded
        QueryParams query;
        std::optional<Json> json;         // JSON body
        std::optional<std::string> body;  // any other body, with content_type
        std::string content_type;
        std::string content_encoding;
        HttpHeaders headers;
        TokenMode token = TokenMode::Required;
        int timeout_s = 10;
        ErrorFamily family = ErrorFamily::Standard;
        std::string context;       // "get skills"
        std::string skip_context;  // the context of the signed-out line, when it differs
        std::string quiet_text;    // the quiet family's line, with one {} for the error
        bool debug_quiet = false;  // the quiet line at debug level
        bool absent_on_404 = false;
        bool raise_not_sent = false;  // a skipped call raises NotSentError instead of giving nullopt
    };

private:
    // The 2xx reply, or nullopt after the failure was handled; raises as the family says.
    std::optional<HttpResponse> execute(const Call& call);
    std::optional<Json> call_json(const Call& call);
    bool call_flag(const Call& call);
    void handle_error(const std::string& context, const std::string& error, const HttpResponse* reply);
    void log_quiet(const Call& call, const std::string& error);

    const SharedConfig& config_;
    TokenProvider* auth_;
    EventBus* bus_;
    Options options_;
    HttpTransport transport_;
    std::atomic<bool> scope_error_sent_{false};
};

}  // namespace quillane
