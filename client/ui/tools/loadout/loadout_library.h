#pragma once
// The loadout library's records away from the form: labels, the server's wrapping, the client's
// own ids and the cache file loadouts.json. No widgets; any thread.
#include <filesystem>
#include <string>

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

}  // namespace quillane
