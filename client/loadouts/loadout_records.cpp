/*
 * Turns loadout JSON from one form into another: what a user or the server hands over, the flat
 * record the client keeps, the body of a request and the text of the cache file. The functions
 * take their JSON by const reference and build new values, so they share no state and need no
 * order of calls. Importing takes two separate steps: shared_loadout_from_reply finds and names
 * the record without checking its fields, and fit_loadout_record forces a record into the editor's
 * shape. For the server, wrap_for_server nests the whole record under "data", and
 * unwrap_server_record lifts it out again.
 */
#include "loadouts/loadout_records.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/durable_file.h"
#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/text_trim.h"
#include "core/uuid.h"
#include "loadout/loadout_record.h"

namespace quillane {

namespace {

std::string trimmed_text(const Json& value) {
    return value.is_string() ? std::string(trim_blanks(value.get<std::string>())) : std::string();
}

// The outside value where it has the template's kind, else the template's. A null in the template
// stands for a name or a record that may be missing: a text, a number or a record fits it.
Json fit_to(const Json& shape, const Json& value) {
    switch (shape.type()) {
        case Json::value_t::object: {
            // The copy of the template decides the keys: those it lacks are dropped, and those the
            // value lacks keep their default. For a template {"A":0,"B":""}, the value
            // {"A":5,"B":7,"C":1} gives {"A":5,"B":""}.
            Json fitted = shape;
            if (!value.is_object()) return fitted;
            for (auto& [key, part] : fitted.items())
                if (value.contains(key)) part = fit_to(part, value[key]);
            return fitted;
        }
        // The template's own entries play no part here, and what is inside a kept entry is not
        // checked: [1,{"x":2},null,"a"] becomes [{"x":2},"a"].
        case Json::value_t::array: {
            Json kept = Json::array();
            if (value.is_array())
                for (const Json& entry : value)
                    if (entry.is_object() || entry.is_string()) kept.push_back(entry);
            return kept;
        }
        // Booleans and lists do not fit a null and fall back to it. A record that does fit is
        // taken whole, with no check of its fields.
        case Json::value_t::null:
            return value.is_null() || value.is_string() || value.is_number() || value.is_object() ? value : shape;
        case Json::value_t::string: return value.is_string() ? value : shape;
        case Json::value_t::boolean: return value.is_boolean() ? value : shape;
        // What is left in a template is a number. Integers and fractions stand in for each other,
        // so a default of 0 accepts 1.5.
        default: return value.is_number() ? value : shape;
    }
}

// The markups of a set: numbers, and records of numbers (per slot).
Json fit_set_markup(const Json& markup) {
    Json kept = Json::object();
    if (!markup.is_object()) return kept;
    // Only one level of nesting is kept: {"A":110,"B":{"x":105,"y":"z"},"C":"q"} becomes
    // {"A":110,"B":{"x":105}}. A per-slot record without numbers stays as an empty object.
    for (const auto& [key, value] : markup.items()) {
        if (value.is_number()) {
            kept[key] = value;
        } else if (value.is_object()) {
            Json per_slot = Json::object();
            for (const auto& [slot, number] : value.items())
                if (number.is_number()) per_slot[slot] = number;
            kept[key] = std::move(per_slot);
        }
    }
    return kept;
}

}  // namespace

Json fit_loadout_record(const Json& record) {
    // Serves as the template for the whole record. The gear shapes below are references into it,
    // so it must live until the sets are done.
    const Json empty = loadout::create_empty_loadout();
    Json fitted = fit_to(empty, record);
    // A set's gear has the shape of its section's gear.
    const Json& gear = empty["Gear"];
    // Indexing a const Json by a key it lacks is undefined, so the empty loadout must hold Gear
    // and each gear section named here and in the loop below.
    const Json accessories = {
        {"Clothing", gear["Clothing"]}, {"Consumables", gear["Consumables"]}, {"Pet", gear["Pet"]}};
    const Json& sets = json_member(record, "Sets");
    // fit_to does not look inside list entries, so the sets are rebuilt here and replace whatever
    // it left under "Sets". Each of the four sections ends up with an array, empty when the record
    // brings none.
    for (const char* section : {"Weapon", "Armor", "Healing", "Accessories"}) {
        Json kept = Json::array();
        const Json& list = json_member(sets, section);
        if (list.is_array()) {
            const Json& shape = std::string_view(section) == "Accessories" ? accessories : gear[section];
            for (const Json& entry : list) {
                if (!entry.is_object()) continue;
                Json set = Json::object();
                const Json& name = json_member(entry, "name");
                // Counts the sets kept so far, so skipped entries use up no number: in [5, {}] the
                // second entry becomes "Set 1". An empty string is still a name and stays.
                set["name"] = name.is_string() ? name : Json("Set " + std::to_string(kept.size() + 1));
                const Json& mark = json_member(entry, "isDefault");
                set["isDefault"] = mark.is_boolean() && mark.get<bool>();
                set["gear"] = fit_to(shape, json_member(entry, "gear"));
                set["markup"] = fit_set_markup(json_member(entry, "markup"));
                kept.push_back(std::move(set));
            }
        }
        fitted["Sets"][section] = std::move(kept);
    }
    return fitted;
}

std::string export_loadout_text(const Json& record) {
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw in the middle of an export.
    return record.dump(2, ' ', true, Json::error_handler_t::replace);
}

ShareCodeInput parse_share_code(std::string_view text) {
    ShareCodeInput input;
    std::string_view rest = trim_blanks(text);
    if (rest.empty()) return input;
    // A link names its code by its last segment; one that climbs with "." or ".." names none.
    bool dotted = false;
    // The bound is inclusive so that an empty last segment, as in "a/", is visited too. Without a
    // further "/", end is the text's size, and start moves past it and ends the loop.
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        const std::string_view segment = trim_blanks(rest.substr(start, end - start));
        dotted |= segment == "." || segment == "..";
        start = end + 1;
    }
    const auto slash = rest.rfind('/');
    if (slash != std::string_view::npos) rest = rest.substr(slash + 1);
    rest = trim_blanks(rest);
    // The code is filled in even when it is not valid, so callers must look at the flags.
    // "a/b/Xy_1" gives "Xy_1" and is valid, "a/../Xy_1" gives the same code but is not, and "a/b/"
    // counts as empty.
    input.code = std::string(rest);
    input.empty = rest.empty();
    input.valid = !rest.empty() && rest.size() <= 64 && !dotted;
    for (char c : rest) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) input.valid = false;
    }
    return input;
}

std::optional<Json> shared_loadout_from_reply(const Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    // Stays the reply itself when "data" is absent or is neither an object nor a string.
    Json loadout = reply;
    const Json& data = json_member(reply, "data");
    if (data.is_object()) {
        loadout = data;
    } else if (data.is_string()) {
        Json parsed = parse_json(data.get<std::string>());
        if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
        loadout = std::move(parsed);
    }
    std::string name = trimmed_text(json_member(loadout, "Name"));
    if (name.empty()) name = trimmed_text(json_member(reply, "name"));
    // On each path to here loadout is an object, which assigning by key requires. A reply
    // {"name":"Raid","data":{}} ends up with the Name "Copy of Raid".
    loadout["Name"] = name.empty() ? std::string("Imported Loadout") : "Copy of " + name;
    return loadout;
}

std::string loadout_share_link(std::string base_url, const std::string& share_code) {
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    return base_url + "/tools/loadouts/" + share_code;
}

std::string make_local_id() { return LOCAL_ID_PREFIX + new_random_uuid(); }

std::string record_id(const Json& record) {
    const Json& id = json_member(record, "Id");
    return id.is_string() ? id.get<std::string>() : std::string();
}

bool is_client_only(const Json& record) {
    const std::string id = record_id(record);
    // An Id that is not a string reads as "" and so counts as the client's own. This is why
    // unwrap_server_record stores numeric ids as text.
    return id.empty() || id.starts_with(LOCAL_ID_PREFIX);
}

std::string get_loadout_label(const Json& record) {
    const std::string name = trimmed_text(json_member(record, "Name"));
    // The default name counts as no name, so the gear can tell such loadouts apart: weapon "W"
    // with armor "A" reads "W (A)". Armor without a weapon is not used, and the label falls back
    // to the name.
    if (!name.empty() && name != "New Loadout") return name;
    const Json& gear = json_member(record, "Gear");
    const std::string weapon = trimmed_text(json_member(json_member(gear, "Weapon"), "Name"));
    const std::string armor = trimmed_text(json_member(json_member(gear, "Armor"), "SetName"));
    if (!weapon.empty() && !armor.empty()) return weapon + " (" + armor + ")";
    if (!weapon.empty()) return weapon;
    return name.empty() ? std::string("New Loadout") : name;
}

std::string server_record_id(const Json& server) {
    for (const char* key : {"id", "Id"}) {
        const Json& id = json_member(server, key);
        // An empty text does not end the search: the integer test fails as well, and the loop goes
        // on to "Id". Integers become decimal text, 42 giving "42".
        if (id.is_string() && !id.get<std::string>().empty()) return id.get<std::string>();
        if (id.is_number_integer()) return std::to_string(id.get<long long>());
    }
    return {};
}

// A string keeps its JSON quotes, so the result is fit for comparing with other results of this
// function, not for display. The number 5 and the text "5" stay different.
std::string last_update_text(const Json& value) { return value.is_null() ? std::string() : value.dump(); }

Json unwrap_server_record(const Json& server) {
    const Json& data = json_member(server, "data");
    if (!data.is_object()) return server;
    Json record = data;
    const std::string id = server_record_id(server);
    // The outer fields win over those inside data. wrap_for_server sends the record along with its
    // Id, so data can still carry a "local-" id, which must give way to the server's.
    record["Id"] = id.empty() ? Json(nullptr) : Json(id);
    const Json& shared = json_member(server, "public");
    record["public"] = shared.is_boolean() && shared.get<bool>();
    const Json& code = json_member(server, "share_code");
    record["share_code"] = code.is_string() ? code : Json("");
    return record;
}

Json unwrap_server_list(const Json& list) {
    Json out = Json::array();
    if (!list.is_array()) return out;
    for (const Json& server : list) out.push_back(unwrap_server_record(server));
    return out;
}

Json wrap_for_server(const Json& record) {
    const Json& name = json_member(record, "Name");
    const Json& shared = json_member(record, "public");
    Json body = Json::object();
    body["name"] = name.is_string() ? name : Json("New Loadout");
    // The full record travels as data, its Id included; name and public are repeated outside it,
    // where unwrap_server_record reads public back.
    body["data"] = record;
    body["public"] = shared.is_boolean() && shared.get<bool>();
    return body;
}

std::string loadout_cache_text(const Json& loadouts) {
    return loadouts.dump(2, ' ', true, Json::error_handler_t::replace);
}

void write_loadout_cache(const std::filesystem::path& file, const Json& loadouts) {
    // Not forced to the disk: the rename still never leaves a half-written file in place.
    replace_file(file, loadout_cache_text(loadouts), false);
}

Json read_loadout_cache(const std::filesystem::path& file, std::string* error) {
    std::error_code missing;
    // The overload with an error code does not throw. When the check itself fails it returns
    // false, so the file counts as missing and error is left alone.
    if (!std::filesystem::exists(file, missing)) return Json::array();
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Catches a file that exists but could not be opened, which leaves the stream failed without
    // reaching its end. error is written only on failure, so callers should pass in an empty
    // string.
    if (!in && !in.eof()) {
        if (error) *error = "cannot read " + file.string();
        return Json::array();
    }
    Json parsed = parse_json(text.str());
    if (parsed.is_discarded()) {
        if (error) *error = file.string() + " is not valid JSON";
        return Json::array();
    }
    if (!parsed.is_array()) {
        if (error) *error = file.string() + " does not hold a list";
        return Json::array();
    }
    return parsed;
}

}  // namespace quillane
