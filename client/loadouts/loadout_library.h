#pragma once
// The loadout library: the records the Loadout Manager edits, their file (data/cache/loadouts.json),
// the merge of the service's list into them, the weapon enhancers a hunt has in use, and the
// active loadout's one evaluation and its announcement. The file is read and written, and the
// loadouts evaluated, on the library's own worker ("loadout-library"): what calls it never waits
// for a disk or an evaluation. Its callbacks run on that worker.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/event_bus.h"
#include "core/json.h"
#include "loadout/entity_catalog.h"
#include "loadout/loadout_figures.h"
#include "loadout/loadout_stats.h"
#include "loadouts/loadout_records.h"

namespace quillane::loadouts {

// Evaluates a record against a catalogue (the library's calculator unless a test gives its own).
using Evaluator = std::function<loadout::LoadoutStats(const Json& record, const loadout::EntityCatalog& catalog)>;

class LoadoutLibrary {
public:
    // bus (optional) carries the hunt's enhancers in use and the active loadout's announcement.
    explicit LoadoutLibrary(std::filesystem::path file, EventBus* bus = nullptr, Evaluator evaluator = {});
    // Writes what is still to be written, then stops the worker.
    ~LoadoutLibrary();
    LoadoutLibrary(const LoadoutLibrary&) = delete;
    LoadoutLibrary& operator=(const LoadoutLibrary&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // How announcements reach their readers (inline on the worker by default; a GUI gives its
    // thread's queue) and the evaluator of the library's evaluations. Set before first use.
    using Delivery = std::function<void(std::function<void()>)>;
    void configure(Evaluator evaluator, Delivery delivery);

    // Reads the file on the worker and hands done its list (an empty one when the file is
    // missing or broken, with error naming what went wrong).
    void read(std::function<void(Json records, std::string error)> done);
    // Rewrites the file with records on the worker; of writes queued meanwhile the last one wins.
    void write(Json records);
    // Waits until the worker has done everything queued before the call.
    void flush();

    // The weapon enhancers a hunt reported in use for the loadout with this id.
    std::optional<loadout::WeaponEnhancers> enhancers_in_use(const std::string& id) const;
    void set_enhancers_in_use(const std::string& id, const loadout::WeaponEnhancers& counts);
    void clear_enhancers_in_use();
    // Called (on the reporting thread) when a hunt's enhancers in use change.
    void on_enhancers_in_use(std::function<void(const std::string& id)> callback);

    // The one evaluation of a loadout's figures: its weapon's enhancers are those in use for its
    // id when a hunt reported them, else its own. Runs on the worker; done gets the figures, or
    // nothing when the evaluation failed.
    void evaluate(Json record, std::shared_ptr<const loadout::EntityCatalog> catalog,
                  std::function<void(std::optional<loadout::LoadoutFigures>)> done);
    // The same, on the calling thread.
    std::optional<loadout::LoadoutFigures> evaluate_now(const Json& record, const loadout::EntityCatalog& catalog);

    // Announces the loadout made active with its figures (evaluated on the worker first when a
    // catalogue is given and no stats are): EVENT_ACTIVE_LOADOUT_CHANGED on the bus, then
    // announced(loadout, stats) when set, both through the delivery.
    void announce_active(Json record, std::optional<loadout::LoadoutStats> stats,
                         std::shared_ptr<const loadout::EntityCatalog> catalog,
                         std::function<void(const Json&, const std::optional<loadout::LoadoutStats>&)> announced = {});

private:
    void post(std::function<void()> task);
    void run(std::stop_token stop);

    std::filesystem::path file_;
    EventBus* bus_ = nullptr;
    Evaluator evaluator_;
    Delivery delivery_;
    SubscriptionId subscription_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::optional<Json> pending_write_;
    bool busy_ = false;
    std::map<std::string, loadout::WeaponEnhancers> in_use_;
    std::function<void(const std::string&)> in_use_changed_;
    // Expires with the library; announcements waiting in the delivery check it.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    std::jthread worker_;
};

// --- The merge of the service's list ------------------------------------------------------------

// The server timestamps of a fetched list by record id.
std::map<std::string, std::string> stamps_of(const Json& server_list);

// Whether the edited record (id editing) changed on the server since the client last saved or read
// it: both stamps known and different, and no save of the client's on its way.
bool changed_on_server(const std::string& editing, const std::map<std::string, std::string>& remote,
                       const std::map<std::string, std::string>& remembered, int saves_in_flight);

struct MergedList {
    Json records = Json::array();
    int edited_position = -1;  // where the edited record is now, -1 when it went
};

// The service's records in its order (records without an id dropped), the edited one (id editing,
// or the client's own at edited_index) kept as edited unless take_server, then the client's own
// records in their order.
MergedList merge_remote(const Json& local, int edited_index, const std::string& editing, const Json& edited,
                        bool take_server, const Json& remote);

}  // namespace quillane::loadouts
