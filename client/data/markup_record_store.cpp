/*
 * Keeps a JSON object of keyed values in memory and in a local file, and mirrors it to one
 * preference of the signed-in account. set changes memory and notes an edit, save merges the edits
 * into the file and queues an upload, and the upload waits until the account's own record has been
 * read. One thread reads the account and another sends records. The mutex guards only the shared
 * upload slot and the busy flags; the records, edits and account state have no lock, so they
 * belong to the thread on which posted functions run.
 */
#include "data/markup_record_store.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/durable_file.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

namespace {

const Logger& record_store_log() {
    static const Logger& logger = get_logger("Markups");
    return logger;
}

}  // namespace

// The file is read at once, so values are available straight away; the account is not asked until
// load_account or a signed-in save.
MarkupRecordStore::MarkupRecordStore(std::string pref_key, std::filesystem::path file, std::string thread_prefix,
                                     Services services)
    : pref_key_(std::move(pref_key)),
      file_(std::move(file)),
      thread_prefix_(std::move(thread_prefix)),
      services_(std::move(services)) {
    record_ = read_file();
}

MarkupRecordStore::~MarkupRecordStore() {
    *alive_ = false;
    // Assigning an empty jthread joins the old one, so destruction waits for a running account
    // read to return. A result it has posted but that has not run yet finds alive_ false or gone
    // and does nothing.
    loader_ = std::jthread();
    uploader_.request_stop();
    {
        std::lock_guard lock(shared_->mutex);
        wake_.notify_all();
    }
}

Json MarkupRecordStore::read_file() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return Json::object();
    std::stringstream text;
    text << in.rdbuf();
    try {
        Json parsed = parse_json_or_throw(text.str());
        if (parsed.is_object()) return parsed;
    } catch (const Json::exception&) {
    }
    record_store_log().warning("Ignoring {}: not a JSON object", file_.string());
    return Json::object();
}

// Returns a copy, and null both for a missing key and for a stored null.
Json MarkupRecordStore::value(const std::string& key) const {
    const auto found = record_.find(key);
    return found != record_.end() ? *found : Json();
}

// An absent value removes the key. The removal is kept as an edit of its own, because save has to
// erase the key from the file and from the account's record.
void MarkupRecordStore::set(const std::string& key, std::optional<Json> value) {
    if (value) record_[key] = *value;
    else record_.erase(key);
    edits_[key] = std::move(value);
    // Stays set after a save, so an account record that arrives later no longer replaces the
    // values in memory.
    edited_ = true;
}

void MarkupRecordStore::save() {
    if (edits_.empty()) return;
    // The file is read afresh and only the edited keys are changed, so other keys written to it
    // since the start survive. With a and b in the file, setting a and removing b leaves the new a
    // alone.
    Json file_record = read_file();
    for (const auto& [key, value] : edits_) {
        if (value) file_record[key] = *value;
        else file_record.erase(key);
    }
    // A copy, because a successful write clears edits_ while the account part below still needs
    // them. A failed write does not stop that part.
    std::map<std::string, std::optional<Json>> applied = edits_;
    try {
        replace_file(file_, file_record.dump(2), false);
        edits_.clear();
    } catch (const std::exception& error) {
        // The edits stay, so the next save writes them again.
        record_store_log().warning("Failed to write {}: {}", file_.string(), error.what());
    }
    const bool signed_in = services_.signed_in && services_.signed_in();
    if (!signed_in) return;
    // What goes to the account: its own record with the file's keys over it, the removals kept.
    for (const auto& [key, value] : file_record.items()) account_record_[key] = value;
    for (const auto& [key, value] : applied) {
        if (!value) account_record_.erase(key);
        saved_edits_[key] = value;
    }
    // While the account is still loading neither branch below runs; apply_account sees this flag
    // and pushes then. Waiting lets the account's own keys join the record before it is sent.
    push_waiting_ = true;
    if (account_ == Account::Known) push();
    else if (account_ == Account::Unknown) load_account();
}

void MarkupRecordStore::push() {
    push_waiting_ = false;
    if (!services_.save_preference) return;
    {
        std::lock_guard lock(shared_->mutex);
        // Overwrites a record that has not been picked up yet, so quick saves in a row send just
        // the latest state.
        shared_->upload = account_record_;
    }
    if (!uploader_.joinable()) {
        uploader_ = start_jthread(thread_prefix_ + "-save", [this](std::stop_token stop) { upload_loop(stop); });
    }
    std::lock_guard lock(shared_->mutex);
    wake_.notify_all();
}

void MarkupRecordStore::upload_loop(std::stop_token stop) {
    // Only the store's own copies of the service and the shared state are used here.
    const auto save_preference = services_.save_preference;
    const std::string key = pref_key_;
    const std::shared_ptr<Shared> shared = shared_;
    std::unique_lock lock(shared->mutex);
    while (!stop.stop_requested()) {
        wake_.wait(lock, stop, [&] { return shared->upload.has_value(); });
        // If a stop is seen here with a record waiting, that record is still sent and the loop
        // ends after it.
        if (stop.stop_requested() && !shared->upload) break;
        if (!shared->upload) continue;
        Json record = std::move(*shared->upload);
        // Moving the value out leaves the optional engaged, so without the reset the same slot
        // would be sent again. The busy flag is set under the same lock, so wait_idle cannot see a
        // gap between the two.
        shared->upload.reset();
        shared->uploading = true;
        // The lock is released for the send, so push can store a newer record meanwhile. A failed
        // send is logged and not repeated until another push.
        lock.unlock();
        try {
            if (!save_preference(key, record)) record_store_log().warning("The account did not take {}", key);
        } catch (const std::exception& error) {
            record_store_log().warning("Saving {} failed: {}", key, error.what());
        }
        lock.lock();
        shared->uploading = false;
        shared->idle.notify_all();
    }
}

void MarkupRecordStore::load_account() {
    if (!services_.signed_in || !services_.signed_in() || !services_.read_preferences) return;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->loading) return;
        shared_->loading = true;
    }
    account_ = Account::Loading;
    // Assigning joins the previous loader, which has already cleared its loading flag and is about
    // to end.
    loader_ = start_jthread(
        thread_prefix_ + "-load", [this, read = services_.read_preferences, alive = std::weak_ptr<bool>(alive_),
                                   shared = shared_](std::stop_token) {
            std::optional<Json> preferences;
            try {
                preferences = read();
            } catch (const std::exception& error) {
                record_store_log().warning("Reading the account's markups failed: {}", error.what());
            }
            // The result is handed over by post because applying it touches state without a lock.
            // A read that threw arrives as an empty result.
            post([this, alive, preferences = std::move(preferences)]() mutable {
                if (const auto still = alive.lock(); still && *still) on_account(std::move(preferences));
            });
            std::lock_guard lock(shared->mutex);
            shared->loading = false;
            shared->idle.notify_all();
        });
}

void MarkupRecordStore::on_account(std::optional<Json> preferences) {
    apply_account(std::move(preferences));
    // Runs after failed reads too. Looping over a copy lets a listener subscribe or unsubscribe
    // during the call.
    for (const auto& [id, listener] : std::map<int, std::function<void()>>(settled_listeners_)) listener();
}

void MarkupRecordStore::apply_account(std::optional<Json> preferences) {
    if (!preferences || !preferences->is_object()) {
        // Unknown still: a later save asks again before it pushes.
        account_ = Account::Unknown;
        return;
    }
    account_ = Account::Known;
    const auto found = preferences->find(pref_key_);
    if (found != preferences->end() && !found->is_null()) {
        // A value that is not a record holds no markups, and the local file does not stand in.
        Json account = found->is_object() ? *found : Json::object();
        // What this run saved before the account's record came stays over it, removals included.
        for (const auto& [key, value] : account_record_.items()) account[key] = value;
        for (const auto& [key, value] : saved_edits_)
            if (!value) account.erase(key);
        // Example: the account holds a and b, this run saved a new b and removed a; the merged
        // record holds only the new b.
        account_record_ = std::move(account);
        if (!edited_) {
            record_ = found->is_object() ? *found : Json::object();
            for (const auto& [id, listener] : std::map<int, std::function<void()>>(listeners_)) listener();
        }
    }
    // Also reached when the account has no such preference yet, in which case the locally saved
    // record goes up as it is.
    if (push_waiting_) push();
}

void MarkupRecordStore::post(std::function<void()> fn) {
    if (services_.post) services_.post(std::move(fn));
    else invoke_on_main(std::move(fn));
}

int MarkupRecordStore::subscribe(std::function<void()> listener) {
    const int id = next_listener_++;
    listeners_[id] = std::move(listener);
    return id;
}

int MarkupRecordStore::subscribe_settled(std::function<void()> listener) {
    const int id = next_listener_++;
    settled_listeners_[id] = std::move(listener);
    return id;
}

// Both kinds of listener draw ids from one counter, so an id matches at most one of the two maps.
void MarkupRecordStore::unsubscribe(int id) {
    listeners_.erase(id);
    settled_listeners_.erase(id);
}

// Returns false on timeout. Idle means the account's result has been posted, not that it has been
// applied.
bool MarkupRecordStore::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, timeout,
                                  [&] { return !shared_->loading && !shared_->uploading && !shared_->upload; });
}

}  // namespace quillane
