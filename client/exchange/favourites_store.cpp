/*
 * Keeps a user's favourite items, loose or in folders, in memory, in a local JSON file and in the
 * service's preferences. Each edit changes the record in memory and ends in persist(), which
 * writes the file, raises the version, sets the unsynced mark if there is a client, announces the
 * change and offers the whole record for upload. Service calls run on workers that hold only
 * copies and the client pointer, and their results come back through the mailbox to the store's
 * thread. The version number ties these paths together: a load or an upload that finishes after a
 * newer edit can neither overwrite that edit nor mark it as synced.
 */
#include "exchange/favourites_store.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "api/quillane_client.h"
#include "core/durable_file.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/threads.h"
#include "core/uuid.h"

namespace quillane {

namespace {

const Logger& favourites_log() {
    static const Logger& log = get_logger("FavouritesStore");
    return log;
}

// A whole number of a JSON value (5 and 5.0; not 5.5, "5" or true).
std::optional<std::int64_t> whole_id(const Json& value) {
    if (value.is_boolean()) return std::nullopt;
    return json_whole<std::int64_t>(value);
}

// Keeps the order and any repeats of the list. An unusable element is skipped and counted, so one
// bad id does not cost the rest.
std::vector<std::int64_t> read_ids(const Json& list, int& dropped) {
    std::vector<std::int64_t> ids;
    for (const Json& value : list) {
        if (const auto id = whole_id(value)) {
            ids.push_back(*id);
        } else {
            ++dropped;
        }
    }
    return ids;
}

void erase_id(std::vector<std::int64_t>& ids, std::int64_t item_id) {
    ids.erase(std::remove(ids.begin(), ids.end(), item_id), ids.end());
}

bool holds(const std::vector<std::int64_t>& ids, std::int64_t item_id) {
    return std::find(ids.begin(), ids.end(), item_id) != ids.end();
}

void write_compact(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ", ";
                first = false;
                // The key is wrapped as a JSON string so that it gets its quotes and escapes.
                out += Json(key).dump(-1, ' ', true, Json::error_handler_t::replace);
                out += ": ";
                write_compact(member, out);
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) out += ", ";
                first = false;
                write_compact(element, out);
            }
            out += ']';
            break;
        }
        default: out += value.dump(-1, ' ', true, Json::error_handler_t::replace);
    }
}

}  // namespace

Json FavouritesRecord::to_json() const {
    Json folder_list = Json::array();
    for (const FavouriteFolder& folder : folders) {
        folder_list.push_back(
            Json{{"id", folder.id}, {"name", folder.name}, {"items", folder.items}, {"order", folder.order}});
    }
    return Json{{"folders", std::move(folder_list)}, {"items", items}};
}

// Takes what is usable and adds the number of entries left out to dropped, which the caller must
// set first. A folder needs a string id and an item list; a missing name or order is tolerated.
// For example, folders [{"id": "a", "items": [1, "x"]}, 7] gives one folder "a" holding item 1 and
// adds 2 to dropped, for "x" and 7. Absent or null lists count as empty, not as dropped.
FavouritesRecord FavouritesRecord::from_json(const Json& value, int& dropped) {
    FavouritesRecord record;
    if (!value.is_object()) return record;
    const auto folders = value.find("folders");
    if (folders != value.end() && folders->is_array()) {
        for (const Json& entry : *folders) {
            if (!entry.is_object()) {
                ++dropped;
                continue;
            }
            const auto id = entry.find("id");
            const auto items = entry.find("items");
            if (id == entry.end() || !id->is_string() || items == entry.end() || !items->is_array()) {
                ++dropped;
                continue;
            }
            FavouriteFolder folder;
            folder.id = id->get<std::string>();
            const auto name = entry.find("name");
            if (name != entry.end() && name->is_string()) folder.name = name->get<std::string>();
            folder.items = read_ids(*items, dropped);
            const auto order = entry.find("order");
            if (order != entry.end()) folder.order = whole_id(*order).value_or(0);
            record.folders.push_back(std::move(folder));
        }
    } else if (folders != value.end() && !folders->is_null()) {
        ++dropped;
    }
    const auto items = value.find("items");
    if (items != value.end() && items->is_array()) {
        record.items = read_ids(*items, dropped);
    } else if (items != value.end() && !items->is_null()) {
        ++dropped;
    }
    return record;
}

std::string favourites_file_text(const Json& record) {
    std::string out;
    write_compact(record, out);
    return out;
}

// The way back from a worker to the store's thread, closed first thing when the store goes.
struct FavouritesStore::Mailbox {
    std::mutex mutex;  // guards store
    FavouritesStore* store = nullptr;

    void post(std::function<void(FavouritesStore&)> fn) {
        // The lock is held through the queuing, so close() cannot return, and the store cannot go,
        // while a worker is still using the pointer. Qt discards calls still queued for a
        // destroyed object, so a late result never reaches a dead store.
        std::lock_guard lock(mutex);
        if (store == nullptr) return;
        FavouritesStore* target = store;
        QMetaObject::invokeMethod(
            target, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard lock(mutex);
        store = nullptr;
    }
};

std::filesystem::path FavouritesStore::default_path() { return user_data_dir() / "exchange_favourites.json"; }

// Appends to the whole file name, so exchange_favourites.json gets the mark
// exchange_favourites.json.unsynced beside it.
std::filesystem::path FavouritesStore::dirty_mark_path(const std::filesystem::path& file) {
    std::filesystem::path mark = file;
    mark += ".unsynced";
    return mark;
}

FavouritesStore::FavouritesStore(QuillaneClient* client, std::optional<std::filesystem::path> local_path,
                                 QObject* parent)
    : QObject(parent),
      client_(client),
      path_(local_path ? std::move(*local_path) : default_path()),
      mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->store = this;
    read_local_file();
}

FavouritesStore::~FavouritesStore() { mailbox_->close(); }

// The body takes no stop token, so a call that has begun runs to its end.
void FavouritesStore::run(const char* thread_name, std::function<void()> body) {
    jobs_.post(thread_name, [body = std::move(body)](std::stop_token) { body(); });
}

bool FavouritesStore::signed_in() const { return client_ != nullptr && client_->is_authenticated(); }

// The file

void FavouritesStore::read_local_file() {
    std::error_code error;
    // The mark is read before the check for the record file, so unsynced state is known even when
    // that file is absent. The error_code overloads do not throw; a failed check counts as absent.
    dirty_ = std::filesystem::exists(dirty_mark_path(path_), error);
    if (!std::filesystem::exists(path_, error)) return;
    try {
        std::ifstream in(path_, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + path_.string());
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const Json value = parse_json_or_throw(text);
        int dropped = 0;
        // A file holding anything but an object leaves the record empty.
        if (value.is_object()) record_ = FavouritesRecord::from_json(value, dropped);
        if (dropped > 0)
            favourites_log().warning("Local favourites: left out {} entries without an id or item list", dropped);
    } catch (const std::exception& e) {
        favourites_log().warning("Failed to load local favourites: {}", e.what());
        // Drops whatever was read, so a failure leaves an empty record. The file itself is not
        // touched here.
        record_ = FavouritesRecord{};
    }
}

void FavouritesStore::write_local_file() {
    try {
        replace_file(path_, favourites_file_text(record_.to_json()), false);
    } catch (const std::exception& e) {
        favourites_log().warning("Failed to save local favourites: {}", e.what());
    }
}

// The existence of the mark file is the flag that survives a restart; its content is empty and
// means nothing. The flag in memory changes first and holds for this run even if the file cannot
// be written or removed.
void FavouritesStore::set_dirty(bool dirty) {
    if (dirty == dirty_) return;
    dirty_ = dirty;
    const std::filesystem::path mark = dirty_mark_path(path_);
    std::error_code error;
    if (dirty) {
        std::filesystem::create_directories(path_.parent_path(), error);
        std::ofstream out(mark, std::ios::binary | std::ios::trunc);
        if (!out) favourites_log().warning("Failed to mark favourites unsynced: {}", mark.string());
    } else if (!std::filesystem::remove(mark, error) && error) {
        favourites_log().warning("Failed to clear the unsynced mark of favourites: {}", error.message());
    }
}

// The last step of every edit. The version must rise before upload(), which notes it as the
// version being sent. The record is turned into JSON after changed() is emitted, so an edit made
// by a directly connected slot is included.
void FavouritesStore::persist() {
    write_local_file();
    ++version_;
    if (client_ != nullptr) set_dirty(true);
    emit changed();
    upload(record_.to_json());
}

// The service

void FavouritesStore::upload(Json record) {
    if (!signed_in()) return;  // the record stays dirty until a load after the sign-in uploads it
    // One upload runs at a time, with a single waiting place. Each upload carries the whole
    // record, so a newer one may replace the one waiting: with edits A, B and C made while A is
    // being sent, B is skipped and C goes next.
    if (uploading_) {
        pending_ = std::move(record);
        pending_version_ = version_;
        return;
    }
    uploading_version_ = version_;
    start_upload(std::move(record));
}

void FavouritesStore::start_upload(Json record) {
    uploading_ = true;
    run("fav-sync", [client = client_, mailbox = mailbox_, record = std::move(record)] {
        // Stays false when the call throws, so an error is handled like a refused save and the
        // record stays dirty.
        bool saved = false;
        try {
            saved = client->save_preference(PREF_KEY, record);
        } catch (const std::exception& e) {
            favourites_log().debug("Failed to sync favourites to server: {}", e.what());
        }
        mailbox->post([saved](FavouritesStore& store) { store.finish_upload(saved); });
    });
}

void FavouritesStore::finish_upload(bool success) {
    uploading_ = false;
    // The mark goes only if what was saved is still the current record. The version check covers
    // an edit made after signing out during an upload: upload() returns early and leaves nothing
    // pending, yet version_ has moved on, say from 3 to 4, and the edit must stay marked.
    if (success && !pending_ && uploading_version_ == version_) set_dirty(false);
    // The waiting record is sent whether or not the last upload succeeded. Without one, a failed
    // upload is not repeated here; the next edit or load sends the record.
    if (pending_) {
        Json next = std::move(*pending_);
        pending_.reset();
        uploading_version_ = pending_version_;
        start_upload(std::move(next));
    }
}

// Signed out, there is nothing to fetch and the local record counts as loaded. Otherwise the
// current version travels with the request, so that finish_load() can tell whether the record was
// edited meanwhile. A second call during a load does nothing.
void FavouritesStore::load_from_server() {
    if (!signed_in()) {
        loaded_ = true;
        return;
    }
    if (loading_) return;
    loading_ = true;
    run("fav-load", [client = client_, mailbox = mailbox_, version = version_] {
        std::optional<Json> answer;
        try {
            answer = client->get_preferences();
        } catch (const std::exception& e) {
            favourites_log().warning("Failed to load favourites from server: {}", e.what());
        }
        mailbox->post(
            [answer = std::move(answer), version](FavouritesStore& store) { store.finish_load(answer, version); });
    });
}

void FavouritesStore::finish_load(std::optional<Json> answer, std::uint64_t version_at_start) {
    loading_ = false;
    // Set even when the load failed, since the local record is then what there is to show.
    loaded_ = true;
    if (!answer) return;
    // The record changed since the load began, or is on its way up: the service's copy is older.
    if (syncing() || version_ != version_at_start) {
        favourites_log().debug("Favourites changed during their load; the service's copy is not merged");
        return;
    }
    try {
        // Unsynced local edits win: the local record is uploaded whole and the service's copy is
        // not merged into it.
        if (dirty_) {
            upload(record_.to_json());
            return;
        }
        const Json value = answer->is_object() && answer->contains(PREF_KEY) ? answer->at(PREF_KEY) : Json(nullptr);
        // Only an empty object or a missing entry counts as no record. A record whose favourites
        // were all removed is still stored with its two empty lists, so it passes this test and
        // empties the local one too.
        if (value.is_object() && !value.empty()) {
            int dropped = 0;
            record_ = FavouritesRecord::from_json(value, dropped);
            if (dropped > 0)
                favourites_log().warning("Server favourites: left out {} entries without an id or item list", dropped);
            ++version_;
            // Writes the file directly instead of calling persist(), which would mark the record
            // unsynced and send it straight back to the service.
            write_local_file();
            emit changed();
        } else if (!record_.folders.empty() || !record_.items.empty()) {
            upload(record_.to_json());
        }
    } catch (const std::exception& e) {
        favourites_log().warning("Failed to load favourites from server: {}", e.what());
    }
}

// The operations

FavouriteFolder* FavouritesStore::find_folder(const std::string& folder_id) {
    for (FavouriteFolder& folder : record_.folders)
        if (folder.id == folder_id) return &folder;
    return nullptr;
}

bool FavouritesStore::is_favourite(std::int64_t item_id) const {
    if (holds(record_.items, item_id)) return true;
    return std::any_of(record_.folders.begin(), record_.folders.end(),
                       [item_id](const FavouriteFolder& folder) { return holds(folder.items, item_id); });
}

// An item that is already a favourite anywhere stays where it is, even if another folder is named;
// move_to_folder() is the way to move it. An unknown folder id puts the item in the loose list.
void FavouritesStore::add_favourite(std::int64_t item_id, const std::optional<std::string>& folder_id) {
    if (is_favourite(item_id)) return;
    FavouriteFolder* folder = folder_id ? find_folder(*folder_id) : nullptr;
    (folder != nullptr ? folder->items : record_.items).push_back(item_id);
    persist();
}

// Clears the id from the loose list and every folder, so no copy keeps it a favourite. It saves
// and announces even if the id was not held.
void FavouritesStore::remove_favourite(std::int64_t item_id) {
    erase_id(record_.items, item_id);
    for (FavouriteFolder& folder : record_.folders) erase_id(folder.items, item_id);
    persist();
}

// Returns the new state: true when the item is now a favourite. A newly added item goes to the
// loose list.
bool FavouritesStore::toggle_favourite(std::int64_t item_id) {
    if (is_favourite(item_id)) {
        remove_favourite(item_id);
        return false;
    }
    add_favourite(item_id);
    return true;
}

std::string FavouritesStore::create_folder(const std::string& name) {
    FavouriteFolder folder;
    folder.id = new_random_uuid();
    folder.name = name;
    folder.order = static_cast<std::int64_t>(record_.folders.size());
    record_.folders.push_back(folder);
    persist();
    return folder.id;
}

void FavouritesStore::rename_folder(const std::string& folder_id, const std::string& name) {
    FavouriteFolder* folder = find_folder(folder_id);
    if (folder == nullptr) return;
    folder->name = name;
    persist();
}

// With keep_items the folder's items join the loose list without repeats: loose [1, 2] and folder
// [2, 3] give [1, 2, 3]. Without it, items held only by this folder stop being favourites.
void FavouritesStore::delete_folder(const std::string& folder_id, bool keep_items) {
    const auto found = std::find_if(record_.folders.begin(), record_.folders.end(),
                                    [&](const FavouriteFolder& folder) { return folder.id == folder_id; });
    if (found == record_.folders.end()) return;
    if (keep_items) {
        // Must come before the erase, which invalidates the iterator the ids are read through.
        for (std::int64_t item_id : found->items)
            if (!holds(record_.items, item_id)) record_.items.push_back(item_id);
    }
    record_.folders.erase(found);
    persist();
}

// Removes the item everywhere first, so it ends up in exactly one place. No folder id, an empty
// one or an unknown one means the loose list. An item that was not yet a favourite becomes one.
void FavouritesStore::move_to_folder(std::int64_t item_id, const std::optional<std::string>& folder_id) {
    erase_id(record_.items, item_id);
    for (FavouriteFolder& folder : record_.folders) erase_id(folder.items, item_id);
    FavouriteFolder* folder = folder_id && !folder_id->empty() ? find_folder(*folder_id) : nullptr;
    (folder != nullptr ? folder->items : record_.items).push_back(item_id);
    persist();
}

// Named folders come first in the order given, and the rest follow in their stored order, so a
// partial list loses no folder. With folders A, B, C and the ids [C, A], the result is C with
// order 0, A with 1 and B with 2.
void FavouritesStore::reorder_folders(const std::vector<std::string>& ordered_ids) {
    std::vector<FavouriteFolder> taken;
    std::vector<bool> used(record_.folders.size(), false);
    for (std::size_t position = 0; position < ordered_ids.size(); ++position) {
        for (std::size_t at = 0; at < record_.folders.size(); ++at) {
            // The used flags let each folder be taken once, so an id given twice does not
            // duplicate its folder. An id that matches no folder adds nothing.
            if (used[at] || record_.folders[at].id != ordered_ids[position]) continue;
            used[at] = true;
            taken.push_back(record_.folders[at]);
            taken.back().order = static_cast<std::int64_t>(position);
            break;
        }
    }
    for (std::size_t at = 0; at < record_.folders.size(); ++at) {
        if (used[at]) continue;
        taken.push_back(record_.folders[at]);
        taken.back().order = static_cast<std::int64_t>(taken.size() - 1);
    }
    record_.folders = std::move(taken);
    persist();
}

// The set merges an id held in several places into one.
std::set<std::int64_t> FavouritesStore::get_all_item_ids() const {
    std::set<std::int64_t> ids(record_.items.begin(), record_.items.end());
    for (const FavouriteFolder& folder : record_.folders) ids.insert(folder.items.begin(), folder.items.end());
    return ids;
}

// An unknown folder gives an empty list, just as an empty folder does.
std::vector<std::int64_t> FavouritesStore::get_folder_item_ids(const std::string& folder_id) const {
    for (const FavouriteFolder& folder : record_.folders)
        if (folder.id == folder_id) return folder.items;
    return {};
}

// Sorts a copy by the order field, leaving the record as it is. The stable sort keeps folders with
// equal order, such as those read without a usable one, in their stored sequence.
std::vector<FavouriteFolder> FavouritesStore::get_folders() const {
    std::vector<FavouriteFolder> folders = record_.folders;
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FavouriteFolder& a, const FavouriteFolder& b) { return a.order < b.order; });
    return folders;
}

}  // namespace quillane
