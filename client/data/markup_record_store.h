#pragma once
// One user record of material markups, kept in a local file and as an account preference: the
// tier calculators' "wiki.tierMarkups" (~/.quillane/tier_markups.json) and the blueprint
// calculators' "wiki.bpMarkups" (~/.quillane/bp_markups.json). Start-up makes one store per record
// and hands it to every calculator, so two calculators of one record share it.
//
// The local file is read at once; the account's value is read on a thread "<prefix>-load" when
// asked (at start and after each sign-in) and replaces the local one on arrival unless the user
// has edited since. An edit changes one top-level key (set or remove) at once in memory and
// waits for save(): a save rereads the file, applies the waiting edits only, writes the file
// through a temporary name and, while signed in, pushes the merge of the account's record, the
// file and the edits (the account's other keys are never dropped) on one thread "<prefix>-save",
// one upload at a time and only the newest record. A push waits until the account's record is
// known, so a store that has not read it yet cannot overwrite it.
//
// The store belongs to its owner's thread (the GUI thread); replies reach it through post.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/json.h"
#include "core/main_thread.h"

namespace quillane {

inline constexpr const char* TIER_MARKUPS_PREF_KEY = "wiki.tierMarkups";
inline constexpr const char* TIER_MARKUPS_FILE = "tier_markups.json";
inline constexpr const char* BP_MARKUPS_PREF_KEY = "wiki.bpMarkups";
inline constexpr const char* BP_MARKUPS_FILE = "bp_markups.json";

class MarkupRecordStore {
public:
    struct Services {
        std::function<bool()> signed_in;  // empty: never signed in
        // The account's preferences (key to value), or none when the read failed.
        std::function<std::optional<Json>()> read_preferences;
        std::function<bool(const std::string& key, const Json& data)> save_preference;
        MainThreadDispatcher post;  // runs a reply on the owner's thread; empty: invoke_on_main
    };

    MarkupRecordStore(std::string pref_key, std::filesystem::path file, std::string thread_prefix, Services services);
    ~MarkupRecordStore();
    MarkupRecordStore(const MarkupRecordStore&) = delete;
    MarkupRecordStore& operator=(const MarkupRecordStore&) = delete;

    const std::string& pref_key() const { return pref_key_; }
    const std::filesystem::path& file() const { return file_; }
    // The record now: the file's, the account's once it arrived, with the edits applied.
    const Json& record() const { return record_; }
    // One key of it; null when absent.
    Json value(const std::string& key) const;

    // Sets the key (or removes it, for none); kept until the next save.
    void set(const std::string& key, std::optional<Json> value);
    bool has_unsaved_edits() const { return !edits_.empty(); }
    // Writes the waiting edits and pushes while signed in; nothing when none wait.
    void save();

    // Reads the account's value in the background when signed in (again after each sign-in).
    void load_account();

    // Called on the owner's thread whenever the record changes from outside (the account's value).
    int subscribe(std::function<void()> listener);
    // Called on the owner's thread each time a read of the account's value ends, whatever it found.
    int subscribe_settled(std::function<void()> listener);
    void unsubscribe(int id);
    // A read of the account's value is under way: what record() holds may still be replaced.
    bool account_loading() const { return account_ == Account::Loading; }

    // Waits until no read or upload runs or waits; false at the timeout (for tests and shutdown).
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    enum class Account { Unknown, Loading, Known };
    struct Shared {
        std::mutex mutex;  // guards every field below
        std::condition_variable idle;
        bool loading = false;
        bool uploading = false;
        std::optional<Json> upload;  // the newest record waiting to go
    };

    Json read_file() const;
    void on_account(std::optional<Json> preferences);
    void apply_account(std::optional<Json> preferences);
    void push();
    void post(std::function<void()> fn);
    void upload_loop(std::stop_token stop);

    std::string pref_key_;
    std::filesystem::path file_;
    std::string thread_prefix_;
    Services services_;
    Json record_ = Json::object();
    Json account_record_ = Json::object();
    Account account_ = Account::Unknown;
    bool edited_ = false;
    bool push_waiting_ = false;
    std::map<std::string, std::optional<Json>> edits_;
    std::map<std::string, std::optional<Json>> saved_edits_;  // every key a save of this run changed
    std::map<int, std::function<void()>> listeners_;
    std::map<int, std::function<void()>> settled_listeners_;
    int next_listener_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // replies check it before they touch this
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::condition_variable_any wake_;  // wakes the uploader; waits under shared_->mutex
    // Last: stopped and joined before anything they use goes.
    std::jthread loader_;
    std::jthread uploader_;
};

}  // namespace quillane
