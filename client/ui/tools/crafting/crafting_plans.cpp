/*
 * Supplies the helpers that treat crafting plans as JSON: reading ids and whole numbers from
 * loosely typed records, creating and copying plans, formatting durations, and loading and saving
 * the plan list. Settings maps are keyed by blueprint id as text, so a lookup first needs the id
 * as a 64-bit integer and then its decimal key. Readers answer unusable values with an empty
 * optional, a fallback or an empty container, so callers can pass on partly filled records.
 */
#include "ui/tools/crafting/crafting_plans.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QUuid>

#include "core/checked_number.h"
#include "core/durable_file.h"
#include "core/iso_time.h"
#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/paths.h"
#include "core/text_trim.h"
#include "core/utf8_text.h"
#include "tools/construction_calc.h"

namespace quillane {

namespace {

std::string random_uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// Nearest whole number, halves to the even neighbour.
long long round_even(double value) { return static_cast<long long>(std::nearbyint(value)); }

}  // namespace

std::filesystem::path local_plans_file() { return cache_dir() / "construction_plans_local.json"; }

std::filesystem::path online_plans_file() { return cache_dir() / "construction_plans_online.json"; }

std::optional<std::int64_t> blueprint_id(const Json& record) {
    // A whole number, also when sent as 6000123.0; none when no 64-bit id holds it.
    const std::optional<std::int64_t> value = json_whole<std::int64_t>(json_member(record, "Id"));
    if (!value) return std::nullopt;
    // The comparison is strict: 6000123 becomes 123, while exactly 6000000 stays as it is.
    return *value > tools::BLUEPRINT_ID_OFFSET ? *value - tools::BLUEPRINT_ID_OFFSET : *value;
}

Json normalised_blueprint(const Json& record) {
    Json copy = record;
    // Without a usable id the copy keeps its Id unchanged. The object test matters because
    // indexing any other non-null JSON value by name throws.
    if (const std::optional<std::int64_t> id = blueprint_id(record); id && copy.is_object()) copy["Id"] = *id;
    return copy;
}

std::string format_time(double seconds) {
    // NaN, infinities and negatives all read "0s"; the dash further down is reached only by finite
    // values too large for the hour count.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (seconds < 60) {
        const long long whole = round_even(seconds);
        // Rounding can reach the next unit: 59.7 rounds to 60 and must not show as "60s".
        if (whole >= 60) return "1m 0s";
        return std::to_string(whole) + "s";
    }
    if (seconds < 3600) {
        long long minutes = static_cast<long long>(std::floor(seconds / 60));
        // For 3599.6 this gives 59 minutes and a rest of 60; the carry makes that 60 minutes and 0
        // seconds, which then reads "1h".
        long long rest = round_even(seconds - static_cast<double>(minutes) * 60);
        if (rest >= 60) {
            ++minutes;
            rest -= 60;
        }
        if (minutes >= 60) return "1h";
        return std::to_string(minutes) + "m " + std::to_string(rest) + "s";
    }
    // Beyond any count of hours (attempts without end) there is no time to tell.
    const std::optional<long long> whole_hours = checked_whole<long long>(std::floor(seconds / 3600));
    if (!whole_hours) return "\u2014";
    long long hours = *whole_hours;
    // Seconds are folded into the nearest minute: 7170 leaves 59.5 minutes after one hour, which
    // rounds to 60 and carries to "2h".
    long long minutes = round_even((seconds - static_cast<double>(hours) * 3600) / 60);
    if (minutes >= 60) {
        ++hours;
        minutes -= 60;
    }
    if (minutes == 0) return std::to_string(hours) + "h";
    return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
}

Json make_new_plan(std::chrono::system_clock::time_point now, std::string_view id_prefix) {
    const std::string stamp = format_utc_stamp(now);
    Json plan = Json::object();
    plan["id"] = std::string(id_prefix) + random_uuid();
    plan["name"] = "New Plan";
    plan["created_at"] = stamp;
    plan["last_update"] = stamp;
    plan["data"] = {{"targets", Json::array()},
                    {"config",
                     {{"nonFailChances", Json::object()},
                      {"conditionPercents", Json::object()},
                      {"materialCraftConfig", Json::object()}}}};
    return plan;
}

std::optional<std::int64_t> whole_value(const Json& value) {
    if (value.is_number_integer()) return json_whole<std::int64_t>(value);
    // The bound keeps the conversion well inside 64 bits. Halves go away from zero here, so 2.5
    // gives 3, whereas config_whole gives 2.
    if (value.is_number_float() && std::isfinite(value.get<double>()) && std::abs(value.get<double>()) < 1e15)
        return static_cast<std::int64_t>(std::llround(value.get<double>()));
    return std::nullopt;
}

// Takes the Id as it stands, without the offset subtraction that blueprint_id does, so settings
// match only if the node's blueprint already has the reduced id.
std::optional<std::int64_t> node_blueprint_id(const Json& node) {
    return whole_value(json_member(json_member(node, "blueprint"), "Id"));
}

std::string blueprint_key(std::int64_t id) { return std::to_string(id); }

std::optional<std::int64_t> keyed_whole(const Json& map, std::int64_t id) {
    return whole_value(json_member(map, blueprint_key(id)));
}

const Json& plan_config(const Json& plan) {
    // Static, because the function returns a reference that must outlive the call. Otherwise the
    // reference points into the plan and lasts no longer than the plan's own config.
    static const Json EMPTY = Json::object();
    const Json& config = json_member(json_member(plan, "data"), "config");
    return config.is_object() ? config : EMPTY;
}

Json& ensure_plan_config(Json& plan) {
    // Indexing inserts a null for a missing member, which then fails the type test and is
    // replaced, as is a value of the wrong type. Existing objects keep their contents. The plan
    // itself must be an object or null, or the indexing throws. The returned reference points into
    // the plan, so replacing data or config afterwards invalidates it.
    if (!plan["data"].is_object()) plan["data"] = Json::object();
    Json& config = plan["data"]["config"];
    if (!config.is_object()) config = Json::object();
    for (const char* map : {"nonFailChances", "conditionPercents", "materialCraftConfig"})
        if (!config[map].is_object()) config[map] = Json::object();
    return config;
}

// An integer too large for 64 bits, a non-finite or huge float, and a non-number all give the
// fallback. Halves go to the even neighbour under the default rounding mode.
std::int64_t config_whole(const Json& config, std::string_view key, std::int64_t fallback) {
    const Json& value = json_member(config, key);
    if (value.is_number_integer()) return json_whole<std::int64_t>(value).value_or(fallback);
    if (value.is_number_float() && std::isfinite(value.get<double>()) && std::abs(value.get<double>()) < 1e15)
        return static_cast<std::int64_t>(std::nearbyint(value.get<double>()));
    return fallback;
}

Json clone_plan(const Json& plan, std::string_view id_prefix, std::chrono::system_clock::time_point now) {
    // Starting from a new plan supplies the fresh id, the stamps and empty settings in case the
    // source has no data object. Other top-level members of the source are not carried over.
    Json copy = make_new_plan(now, id_prefix);
    copy["name"] = plan_name(plan, NEW_PLAN_NAME) + " (copy)";
    const Json& data = json_member(plan, "data");
    if (data.is_object()) copy["data"] = data;
    return copy;
}

std::string plan_name_from_input(std::string_view typed) {
    // Trimming comes before the cut, so leading blanks do not use up the length limit.
    const std::string_view trimmed = trim_blanks(typed);
    if (trimmed.empty()) return NEW_PLAN_NAME;
    return std::string(utf8_prefix(trimmed, PLAN_NAME_MAX_LENGTH));
}

std::string plan_name(const Json& plan, std::string_view fallback) {
    const Json& name = json_member(plan, "name");
    // An empty string is still a name and is returned as such; the fallback serves only a missing
    // or non-string value.
    return name.is_string() ? name.get<std::string>() : std::string(fallback);
}

std::string plan_id(const Json& plan) {
    const Json& id = json_member(plan, "id");
    if (id.is_string()) return id.get<std::string>();
    // Integer ids become decimal text, so 42 and "42" give the same id.
    if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
    return {};
}

// The replace handler substitutes invalid UTF-8 instead of throwing, so one bad string does not
// stop the whole list from being written.
std::string plan_file_text(const Json& plans) { return plans.dump(2, ' ', false, Json::error_handler_t::replace); }

void write_plan_file(const std::filesystem::path& file, const Json& plans) {
    replace_file(file, plan_file_text(plans), false);
}

Json read_plan_file(const std::filesystem::path& file, std::string* error) {
    std::error_code missing;
    // The error_code overload does not throw; a path that cannot be checked is treated like a
    // missing file, and error is not set.
    if (!std::filesystem::exists(file, missing)) return Json::array();
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Json parsed = parse_json(text.str());
    if (parsed.is_discarded() || !parsed.is_array()) {
        // This is the only place error is written. Success leaves it untouched, so a caller must
        // pass an empty string to tell the outcomes apart.
        if (error) *error = file.string() + (parsed.is_discarded() ? " is not valid JSON" : " does not hold a list");
        return Json::array();
    }
    return parsed;
}

}  // namespace quillane
