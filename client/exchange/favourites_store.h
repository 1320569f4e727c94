#pragma once
// The user's favourite exchange items, unfiled or in named folders. The record is kept twice: in
// a local file, read on construction so that favourites show without network, and in the user's
// preferences at the service ("exchange.favourites"), so that they follow the user to other
// machines. Every change is written to the file and uploaded at once.
//
// The record lives on the GUI thread, where every operation is called and `changed` is emitted;
// the workers ("fav-load", "fav-sync") only make the network calls. Uploads go one at a time: a
// change made while one is on its way waits as the latest record, so the last change is the last
// to reach the service. A change that has not reached the service yet (made signed out, or whose
// upload failed) leaves the record dirty, a mark kept beside the file; a dirty record is uploaded
// by the next load instead of being replaced by the service's. Qt Core only.
#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/job_group.h"
#include "core/json.h"

namespace quillane {

class QuillaneClient;

struct FavouriteFolder {
    std::string id;    // a random UUID, made when the folder is created
    std::string name;  // as the user typed it
    std::vector<std::int64_t> items;
    std::int64_t order = 0;  // folders are listed by ascending order
};

struct FavouritesRecord {
    std::vector<FavouriteFolder> folders;
    std::vector<std::int64_t> items;  // the unfiled favourites, in the order added

    // {"folders": [{"id", "name", "items", "order"}...], "items": [...]}
    Json to_json() const;
    // The record of a file's or the service's value. Folder entries without a text id or an item
    // list, and ids that are not whole numbers, are left out and counted in dropped.
    static FavouritesRecord from_json(const Json& value, int& dropped);
};

// The file's text: compact JSON with ", " between items and ": " after keys, every character
// outside ASCII written as a \u escape.
std::string favourites_file_text(const Json& record);

class FavouritesStore : public QObject {
    Q_OBJECT

public:
    static constexpr const char* PREF_KEY = "exchange.favourites";

    // "~/.quillane/exchange_favourites.json".
    static std::filesystem::path default_path();
    // The dirty mark of a record file: the file's name with ".unsynced" added.
    static std::filesystem::path dirty_mark_path(const std::filesystem::path& file);

    // client may be null (nothing is loaded or uploaded); without a path the default file is
    // used. The file is read before the constructor returns.
    explicit FavouritesStore(QuillaneClient* client = nullptr, std::optional<std::filesystem::path> local_path = {},
                             QObject* parent = nullptr);
    // Waits for the workers (at the end of the process the store is never destroyed).
    ~FavouritesStore() override;

    // Fetches the service's record in the background and merges it; returns at once.
    void load_from_server();
    // True once a server load has finished, failed or been skipped.
    bool loaded() const { return loaded_; }

    void add_favourite(std::int64_t item_id, const std::optional<std::string>& folder_id = {});
    void remove_favourite(std::int64_t item_id);
    // True when the item is a favourite afterwards.
    bool toggle_favourite(std::int64_t item_id);
    bool is_favourite(std::int64_t item_id) const;
    std::string create_folder(const std::string& name);
    void rename_folder(const std::string& folder_id, const std::string& name);
    void delete_folder(const std::string& folder_id, bool keep_items = true);
    // None or an empty id moves the item to the unfiled list, as does an id that names no folder.
    void move_to_folder(std::int64_t item_id, const std::optional<std::string>& folder_id);
    void reorder_folders(const std::vector<std::string>& ordered_ids);

    std::set<std::int64_t> get_all_item_ids() const;
    std::vector<std::int64_t> get_folder_item_ids(const std::string& folder_id) const;
    std::vector<std::int64_t> get_root_item_ids() const { return record_.items; }
    // The folders by ascending order; equal orders keep the stored order.
    std::vector<FavouriteFolder> get_folders() const;
    Json get_data() const { return record_.to_json(); }

    const std::filesystem::path& local_path() const { return path_; }
    // Whether the record holds changes the service has not confirmed.
    bool dirty() const { return dirty_; }
    // Whether an upload is on its way or waiting.
    bool syncing() const { return uploading_ || pending_.has_value(); }

signals:
    void changed();

private:
    struct Mailbox;

    void read_local_file();
    void write_local_file();
    void persist();
    void set_dirty(bool dirty);
    void upload(Json record);
    void start_upload(Json record);
    void finish_upload(bool success);
    void finish_load(std::optional<Json> answer, std::uint64_t version_at_start);
    bool signed_in() const;
    FavouriteFolder* find_folder(const std::string& folder_id);
    void run(const char* thread_name, std::function<void()> body);

    QuillaneClient* client_;
    std::filesystem::path path_;
    FavouritesRecord record_;
    bool loaded_ = false;
    bool loading_ = false;
    bool dirty_ = false;
    // Counts the changes of the record: a load that began before one is not merged.
    std::uint64_t version_ = 0;
    bool uploading_ = false;
    std::uint64_t uploading_version_ = 0;
    std::optional<Json> pending_;  // the latest record, waiting for the upload on its way
    std::uint64_t pending_version_ = 0;
    std::shared_ptr<Mailbox> mailbox_;
    // The service calls; the last member, so they end before anything they reach goes.
    JobGroup jobs_{WorkKind::Service};
};

}  // namespace quillane
