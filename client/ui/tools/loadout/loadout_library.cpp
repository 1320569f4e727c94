/*
 * Converts loadout records between the shape the client edits and the shape the server sends,
 * names them for display, and reads and writes the local cache list. Fields are checked for their
 * type before use, so a missing or mistyped value falls back to a default. Nothing is shared
 * between calls.
 */
#include "ui/tools/loadout/loadout_library.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QUuid>

#include "core/durable_file.h"
#include "core/json_field.h"
#include "core/text_trim.h"

namespace quillane {

namespace {

// The result is copied into a new string before the temporary given to trim_blanks ends, so
// nothing refers to freed text.
std::string trimmed_text(const Json& value) {
    return value.is_string() ? std::string(trim_blanks(value.get<std::string>())) : std::string();
}

}  // namespace

std::string make_local_id() {
    return LOCAL_ID_PREFIX + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string record_id(const Json& record) {
    const Json& id = json_member(record, "Id");
    return id.is_string() ? id.get<std::string>() : std::string();
}

bool is_client_only(const Json& record) {
    const std::string id = record_id(record);
    return id.empty() || id.starts_with(LOCAL_ID_PREFIX);
}

// The placeholder "New Loadout" counts as no name, so the gear names the record: weapon W with
// armor set A gives "W (A)", W alone gives "W". An armor set without a weapon is not enough and
// falls through to the last line.
std::string get_loadout_label(const Json& record) {
    const std::string name = trimmed_text(json_member(record, "Name"));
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
        if (id.is_string() && !id.get<std::string>().empty()) return id.get<std::string>();
        // A numeric id becomes text, so 7 is returned as "7".
        if (id.is_number_integer()) return std::to_string(id.get<long long>());
    }
    return {};
}

// dump() keeps the quotes of a string, so the text "5" and the number 5 compare as different.
std::string last_update_text(const Json& value) { return value.is_null() ? std::string() : value.dump(); }

// A record without a "data" object is returned as it came. Otherwise the outer fields win: {"id":
// 7, "data": {"Name": "A"}} becomes Name "A", Id "7", public false and an empty share_code.
Json unwrap_server_record(const Json& server) {
    const Json& data = json_member(server, "data");
    if (!data.is_object()) return server;
    Json record = data;
    const std::string id = server_record_id(server);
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
    body["data"] = record;
    body["public"] = shared.is_boolean() && shared.get<bool>();
    return body;
}

std::string loadout_cache_text(const Json& loadouts) {
    // The replace handler swaps invalid UTF-8 for a replacement character; the default handler
    // would throw and the list would not be saved.
    return loadouts.dump(2, ' ', true, Json::error_handler_t::replace);
}

void write_loadout_cache(const std::filesystem::path& file, const Json& loadouts) {
    // Not forced to the disk: the rename still never leaves a half-written file in place, and the
    // autosave runs on the GUI thread, where a flush to the disk could take long.
    replace_file(file, loadout_cache_text(loadouts), false);
}

Json read_loadout_cache(const std::filesystem::path& file, std::string* error) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return Json::array();
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        if (error) *error = "cannot read " + file.string();
        return Json::array();
    }
    // With exceptions off, bad text gives a discarded value. An empty file ends here too, as no
    // text is not valid JSON.
    Json parsed = Json::parse(text.str(), nullptr, false);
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
