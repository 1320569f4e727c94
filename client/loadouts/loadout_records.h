#pragma once
// The loadout library's records away from the form: labels, the server's wrapping, the client's
// own ids and the cache file loadouts.json. No widgets, no state; any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

// Ids the client makes for loadouts the server has not created yet start with this mark.
inline constexpr const char* LOCAL_ID_PREFIX = "local-";

// "local-" and a random version-4 UUID.
std::string make_local_id();
// The record's Id text, "" when it has none.
std::string record_id(const Json& record);
// Whether the record's Id is one the client made (or it has none): the server does not list it.
bool is_client_only(const Json& record);

// What the selector shows for a record.
std::string get_loadout_label(const Json& record);

// A server record as the page keeps it, and the body of a request for a client record.
Json unwrap_server_record(const Json& server);
Json unwrap_server_list(const Json& list);
Json wrap_for_server(const Json& record);
// The id of a server record ("id", else "Id"), "" when it has none.
std::string server_record_id(const Json& server);
// An opaque last_update as comparable text; "" when absent.
std::string last_update_text(const Json& value);

// The file's text: the array, two-space indentation, characters outside ASCII as \u escapes.
std::string loadout_cache_text(const Json& loadouts);
// Writes the list through a temporary file moved into place; the folder is made when missing.
// Throws std::runtime_error (or a filesystem error) when it cannot be written.
void write_loadout_cache(const std::filesystem::path& file, const Json& loadouts);
// The cached list; an empty array when the file is missing, broken or not an array. error names
// what went wrong with a file that is there but unreadable.
Json read_loadout_cache(const std::filesystem::path& file, std::string* error = nullptr);

// --- Moving loadouts in and out ---

// A record from outside (a file, a shared loadout) in the shape the editor reads: every field of
// an empty loadout takes the outside value only where it has the right kind, lists keep their
// records, and sets keep their name, default mark (isDefault), gear and markups. Nothing it brings can then
// meet the form or the library in a shape they do not expect.
Json fit_loadout_record(const Json& record);

// The export file's text: one object, two-space indentation, \u escapes outside ASCII.
std::string export_loadout_text(const Json& record);

// What the user entered as a share code or link: the text after its last "/", trimmed. A code is
// 1 to 64 letters, digits, "-" or "_"; anything else names no shared loadout.
struct ShareCodeInput {
    std::string code;
    bool empty = true;   // nothing to fetch: nothing happens
    bool valid = false;  // worth asking the service for
};
ShareCodeInput parse_share_code(std::string_view text);

// The loadout of a shared-loadout reply: its data (an object, or JSON text of one), else the
// reply itself, named "Copy of " and its name (the loadout's Name, else the reply's name) or
// "Imported Loadout"; nothing when the data is text that does not parse to an object.
std::optional<Json> shared_loadout_from_reply(const Json& reply);

// The public link of a share code: the base address without a trailing "/", "/tools/loadouts/"
// and the code.
std::string loadout_share_link(std::string base_url, const std::string& share_code);

}  // namespace quillane
