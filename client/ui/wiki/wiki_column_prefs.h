#pragma once
// The wiki tables' column choices as the account keeps them: the merge of the account's
// preferences into the local `wiki_column_prefs`, and the one worker that uploads changed choices.
// Plain C++; the merge runs on the GUI thread, the uploads on "wiki-pref-sync".
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/json.h"

namespace quillane {

// The account preference key of a page type's column choice.
inline constexpr const char* WIKI_COLUMNS_PREF_PREFIX = "wiki.nav-columns-";

// Takes the account's choices (a map of preference key to data) into local (page type id to a
// list of keys): every "wiki.nav-columns-" key whose data is a list replaces the local entry of
// its page type when it differs. Other keys, and data that is not a list, are skipped; local
// entries the account lacks stay. True when an entry changed.
bool merge_account_column_prefs(Json& local, const Json& account);

// Uploads column choices one at a time in a "wiki-pref-sync" job on the service queue, which runs
// while there is something to send and ends when there is not. Of several choices for one key that wait,
// only the newest is sent, so the account ends with the last order even when the user drags
// quickly. upload must be safe on that thread and may block; its result is not used (the client
// logs failures). The job shares the waiting choices with its owner and never touches anything else.
class WikiPrefSync {
public:
    using Upload = std::function<void(const std::string& key, const Json& data)>;
    explicit WikiPrefSync(Upload upload);
    ~WikiPrefSync();
    WikiPrefSync(const WikiPrefSync&) = delete;
    WikiPrefSync& operator=(const WikiPrefSync&) = delete;

    void submit(const std::string& key, Json data);
    // Drops what waits; an upload under way finishes on its own.
    void stop();
    // Waits until nothing waits or is being sent; false at the timeout.
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    struct State {
        std::mutex mutex;  // guards every field below
        std::condition_variable idle;
        std::map<std::string, Json> pending;
        bool running = false;
        bool stopped = false;
        Upload upload;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace quillane
