/*
 * Attaches a capture to a global on the service. run_media_upload goes through the budget, the
 * server global's id, the transfer and the local row in that order, and each step that fails ends
 * the run with an error text. The budget readers accept replies with missing or mistyped fields,
 * and choose_server_global supplies the id when the record has none.
 */
#include "gallery/media_upload.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

#include "api/quillane_client.h"
#include "capture/capture_register.h"
#include "core/iso_time.h"
#include "core/json_field.h"
#include "core/logging.h"

namespace quillane {

namespace {

const Logger& upload_log() { return get_logger("Gallery"); }

// The result refers into the given budget or to a shared empty object, so callers need no null
// check but must keep the budget alive while they use it.
const Json& part_of(const Json& budget, std::string_view key) {
    static const Json empty = Json::object();
    if (!budget.is_object()) return empty;
    auto it = budget.find(std::string(key));
    return it != budget.end() && it->is_object() ? *it : empty;
}

// The older key counts only when "videos" is absent altogether. A reply with an empty "videos"
// object yields that empty part, even if "youtube" has numbers.
const Json& video_part(const Json& budget) {
    const Json& videos = part_of(budget, "videos");
    return videos.empty() && budget.is_object() && !budget.contains("videos") ? part_of(budget, "youtube") : videos;
}

std::optional<std::int64_t> whole(const Json& part, const char* key) {
    auto it = part.find(key);
    if (it == part.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // The bound keeps the cast defined and lies below 2^53, up to which a double holds whole
        // numbers exactly. Fractions are cut off: 12.7 reads as 12.
        if (std::isfinite(v) && std::abs(v) < 9e15) return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

BudgetPart read_part(const Json& part, std::int64_t default_limit) {
    BudgetPart out;
    out.used = whole(part, "used").value_or(0);
    out.limit = whole(part, "limit").value_or(default_limit);
    // The service's own count wins over the difference. With only "used": 40 and the default limit
    // 100, remaining becomes 60; a use above the limit gives a negative number.
    out.remaining = whole(part, "remaining").value_or(out.limit - out.used);
    return out;
}

// A value that is not finite has to be refused here: comparisons with NaN are false, so it would
// slip through the tolerance test in choose_server_global as a match.
std::optional<double> number(const Json& item, const char* key) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

BudgetPart image_budget(const Json& budget) { return read_part(part_of(budget, "images"), 100); }
BudgetPart video_budget(const Json& budget) { return read_part(video_part(budget), 30); }
// Unlike image_budget this fills in no default limit, so a reply without a remaining count reads
// as exhausted.
std::int64_t images_remaining(const Json& budget) { return whole(part_of(budget, "images"), "remaining").value_or(0); }
std::int64_t videos_remaining(const Json& budget) { return whole(video_part(budget), "remaining").value_or(0); }

// Works in two ways. With a local time, the nearest value match inside the window wins: for a
// capture at second 1000, globals at 1090 and 970 lie 90 and 30 away, so the second is taken, and
// one at 1121 is out. Without a local time, the value matches are counted and one is accepted only
// if it stands alone.
std::optional<std::int64_t> choose_server_global(const ScreenshotRecord& record, const Json& reply) {
    // A missing or zero value cannot tell globals apart, so no match is attempted.
    if (!reply.is_object() || !record.value || *record.value == 0) return std::nullopt;
    auto list = reply.find("globals");
    if (list == reply.end() || !list->is_array()) return std::nullopt;
    std::optional<std::int64_t> local;
    if (record.global_timestamp) local = parse_iso_unix_seconds(*record.global_timestamp);
    std::optional<std::int64_t> best;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    int matches = 0;
    for (const Json& item : *list) {
        if (!item.is_object()) continue;
        auto id = item.find("id");
        const auto value = number(item, "value");
        if (id == item.end() || !id->is_number_integer() || !value) continue;
        if (std::abs(*value - *record.value) >= GLOBAL_VALUE_TOLERANCE) continue;
        if (!local) {
            ++matches;
            best = id->get<std::int64_t>();
            continue;
        }
        auto stamp = item.find("timestamp");
        if (stamp == item.end() || !stamp->is_string()) continue;
        const auto remote = parse_iso_utc_seconds(stamp->get<std::string>());
        if (!remote) continue;
        const std::int64_t distance = std::abs(*remote - *local);
        // The window includes its edge, 120 seconds. The strict comparison with the best distance
        // keeps the earlier listed of two equally near globals.
        if (distance <= GLOBAL_TIME_WINDOW_S && distance < best_distance) {
            best_distance = distance;
            best = id->get<std::int64_t>();
        }
    }
    // Two globals of the same value cannot be told apart without a time, and attaching media to
    // the wrong one is worse than giving none.
    if (!local && matches != 1) return std::nullopt;
    return best;
}

// Each separator becomes one space and makes the next letter a capital; the other letters are
// lowered, so "RARE_item" reads "Rare Item".
std::string global_type_text(std::string_view type) {
    std::string out;
    bool start = true;
    for (char c : type) {
        if (c == '_' || c == ' ') {
            out += ' ';
            start = true;
            continue;
        }
        const auto u = static_cast<unsigned char>(c);
        out += static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = false;
    }
    return out;
}

bool is_linkable_address(std::string_view text) {
    std::string scheme;
    for (char c : text.substr(0, std::min<std::size_t>(text.size(), 8)))
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view rest;
    if (scheme.starts_with("https://")) rest = text.substr(8);
    else if (scheme.starts_with("http://")) rest = text.substr(7);
    else return false;
    const auto end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    const auto at = authority.rfind('@');
    const std::string_view host = authority.substr(at == std::string_view::npos ? 0 : at + 1);
    // A bracketed IPv6 host contains colons itself, so it ends at its "]" and not at the first
    // ":". If the "]" is missing, find gives npos, adding 1 wraps to 0, and the empty name is
    // refused.
    const std::string_view name = host.substr(0, host.starts_with('[') ? host.find(']') + 1 : host.find(':'));
    if (name.empty()) return false;
    for (char c : text)
        if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c))) return false;
    return true;
}

UploadResult run_media_upload(QuillaneClient& client, Database* db, const ScreenshotRecord& record,
                              const UploadRequest& request) {
    UploadResult result;
    const auto fail = [&result](std::string error, bool from_service = false) {
        result.success = false;
        result.error = std::move(error);
        result.service_error = from_service;
        return result;
    };
    try {
        const std::optional<Json> budget = client.get_upload_budget();
        if (!budget) return fail("Failed to check upload budget. Are you logged in?");
        if (request.video_url) {
            if (videos_remaining(*budget) <= 0) return fail("Monthly video link budget exhausted.");
        } else if (images_remaining(*budget) <= 0) {
            return fail("Monthly image upload budget exhausted.");
        }
        std::optional<std::int64_t> server_id = record.server_global_id;
        // The look-up needs both names; without them server_id stays empty and the run ends at the
        // check below.
        if (!server_id && record.player_name && record.target_name && !record.player_name->empty() &&
            !record.target_name->empty()) {
            if (auto reply = client.get_globals(std::nullopt, 10, *record.player_name, *record.target_name))
                server_id = choose_server_global(record, *reply);
        }
        if (!server_id)
            return fail("Could not find matching global on server. The global may not have been ingested yet.");

        std::optional<Json> reply;
        if (request.video_url) {
            reply = client.submit_global_video(*server_id, *request.video_url);
            // A link counts as accepted only when the body says success is true, whereas a picture
            // upload counts as accepted with any reply at all.
            const bool accepted = reply && reply->is_object() && json_field<bool>(*reply, "success").value_or(false);
            if (!accepted) {
                if (reply && reply->is_object()) {
                    if (auto error = json_field<std::string>(*reply, "error")) return fail(*error, true);
                }
                return fail("Failed to link video. Please try again.", true);
            }
        } else {
            reply = client.upload_global_media(*server_id, request.file_path);
            if (!reply) return fail("Upload failed. Check logs for details.");
        }
        // Marking the row is skipped for a run without a store and for a record whose id is 0.
        if (db && record.id != 0) {
            CaptureRegister captures(*db);
            if (request.video_url) captures.update_screenshot_video_url(record.id, *request.video_url);
            captures.update_screenshot_upload(record.id, "uploaded", *server_id);
            if (request.file_hash && !request.file_hash->empty())
                captures.update_screenshot_hash(record.id, *request.file_hash);
        }
        result.success = true;
        result.server_global_id = *server_id;
        // The reply holds a value here, since both branches above return early without one.
        if (reply->is_object()) {
            auto it = reply->find("budget_remaining");
            if (it != reply->end() && it->is_number_integer()) result.budget_remaining = it->get<std::int64_t>();
        }
        return result;
    } catch (const std::exception& error) {
        upload_log().warning("Upload worker error: {}", error.what());
        return fail(error.what());
    }
}

}  // namespace quillane
