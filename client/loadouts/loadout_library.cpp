/*
 * Runs the file access, queued evaluations and announcements of saved loadouts on one worker
 * thread, and merges a fetched list into the local one. Public calls post tasks that run() takes
 * in order of arrival, so a read posted after a write finds that write done. One mutex guards the
 * queue, the pending write, the enhancers in use and the configured functions; tasks and callbacks
 * run with it released and may call back into the library. The merge functions at the end work on
 * their arguments alone.
 */
#include "loadouts/loadout_library.h"

#include "core/json_field.h"
#include "core/logging.h"
#include "core/text_trim.h"
#include "core/threads.h"
#include "loadout/loadout_calculator.h"

namespace quillane::loadouts {

namespace {

const Logger& library_log() { return get_logger("Loadout"); }

std::string trimmed(const Json& value) {
    return value.is_string() ? std::string(trim_blanks(value.get<std::string>())) : std::string();
}

// The calculator of the library's evaluations, made on the worker the first time one is needed.
const loadout::LoadoutCalculator& library_calculator() {
    // Initialised once even if evaluate_now is entered from two threads at the same moment, since
    // it can also run outside the worker.
    static const loadout::LoadoutCalculator calculator;
    return calculator;
}

}  // namespace

LoadoutLibrary::LoadoutLibrary(std::filesystem::path file, EventBus* bus, Evaluator evaluator)
    : file_(std::move(file)), bus_(bus), evaluator_(std::move(evaluator)) {
    // Started in the body, when the other members exist. worker_ is also the last member declared,
    // so it is destroyed, and thereby joined, before the queue and mutex it uses.
    worker_ = start_jthread("loadout-library", [this](std::stop_token stop) { run(stop); });
    if (bus_ != nullptr)
        subscription_ = bus_->subscribe(loadout::EVENT_ENHANCERS_IN_USE, [this](const loadout::EnhancersInUseEvent& e) {
            set_enhancers_in_use(e.loadout_id, loadout::weapon_enhancers_of(e.weapon));
        });
}

LoadoutLibrary::~LoadoutLibrary() {
    // The bus must outlive the library, since it is used here. Unsubscribing comes first so that
    // no new report arrives while the queue drains; flush then lets pending writes reach the file
    // before the stop.
    if (bus_ != nullptr) bus_->unsubscribe(loadout::EVENT_ENHANCERS_IN_USE.name, subscription_);
    flush();
    worker_.request_stop();
    wake_.notify_all();
}

void LoadoutLibrary::configure(Evaluator evaluator, Delivery delivery) {
    std::lock_guard lock(mutex_);
    // An empty evaluator keeps the current one, whereas an empty delivery does replace the old one
    // and brings back inline delivery.
    if (evaluator) evaluator_ = std::move(evaluator);
    delivery_ = std::move(delivery);
}

void LoadoutLibrary::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Worker and flush callers wait on the same condition, so waking just one thread could miss
    // the worker.
    wake_.notify_all();
}

void LoadoutLibrary::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stop.stop_requested() || !tasks_.empty(); });
        // A stop request alone does not end the loop: it returns only once the queue is empty, so
        // tasks already posted still run.
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // The task has left the queue but is not finished; busy_ keeps flush waiting during that
        // gap.
        busy_ = true;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& error) {
            library_log().error("Loadout library task failed: {}", error.what());
        }
        lock.lock();
        busy_ = false;
        wake_.notify_all();
    }
}

// Must not be called from a task or a callback on the worker: busy_ stays true until that task
// returns, so the wait would never end.
void LoadoutLibrary::flush() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return tasks_.empty() && !busy_; });
}

void LoadoutLibrary::read(std::function<void(Json records, std::string error)> done) {
    post([this, done = std::move(done)] {
        std::string error;
        Json list = read_loadout_cache(file_, &error);
        if (!error.empty()) library_log().warning("Cache read failed: {}", error);
        if (done) done(std::move(list), std::move(error));
    });
}

// At most one write task waits in the queue. If lists A, B and C arrive before the worker gets
// there, A posts the task, B and C only replace pending_write_, and the file is written once, with
// C.
void LoadoutLibrary::write(Json records) {
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        queued = pending_write_.has_value();
        pending_write_ = std::move(records);
    }
    if (queued) return;  // the write already queued takes this list
    post([this] {
        std::optional<Json> latest;
        {
            std::lock_guard lock(mutex_);
            // Emptying the slot before the disk is touched makes a list that arrives during the
            // write post a task of its own.
            latest.swap(pending_write_);
        }
        if (!latest) return;
        try {
            write_loadout_cache(file_, *latest);
        } catch (const std::exception& error) {
            library_log().error("Cache write failed: {}", error.what());
        }
    });
}

std::optional<loadout::WeaponEnhancers> LoadoutLibrary::enhancers_in_use(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = in_use_.find(id);
    if (it == in_use_.end()) return std::nullopt;
    return it->second;
}

void LoadoutLibrary::set_enhancers_in_use(const std::string& id, const loadout::WeaponEnhancers& counts) {
    std::function<void(const std::string&)> changed;
    {
        std::lock_guard lock(mutex_);
        auto [it, fresh] = in_use_.try_emplace(id, counts);
        // A repeat of the same counts stays silent, but the first report for an id always goes on
        // to the callback.
        if (!fresh && it->second == counts) return;
        it->second = counts;
        changed = in_use_changed_;
    }
    // Called on a copy and after the lock is released, so the callback can ask for
    // enhancers_in_use without deadlock.
    if (changed) changed(id);
}

void LoadoutLibrary::clear_enhancers_in_use() {
    std::lock_guard lock(mutex_);
    // The callback is not told. Afterwards the next report for an id counts as a first one, even
    // with the same counts as before.
    in_use_.clear();
}

void LoadoutLibrary::on_enhancers_in_use(std::function<void(const std::string& id)> callback) {
    std::lock_guard lock(mutex_);
    in_use_changed_ = std::move(callback);
}

std::optional<loadout::LoadoutFigures> LoadoutLibrary::evaluate_now(const Json& record,
                                                                    const loadout::EntityCatalog& catalog) {
    const std::optional<loadout::WeaponEnhancers> in_use = enhancers_in_use(record_id(record));
    Evaluator evaluator;
    {
        // The copy lets configure replace the evaluator while this evaluation runs, and keeps the
        // lock from being held throughout.
        std::lock_guard lock(mutex_);
        evaluator = evaluator_;
    }
    try {
        if (!evaluator) return loadout::evaluate_figures(library_calculator(), record, catalog, in_use);
        loadout::LoadoutFigures figures;
        figures.enhancers = in_use ? *in_use : loadout::declared_weapon_enhancers(record);
        // A custom evaluator takes no separate counts, so the reported ones are written into the
        // record it receives; the built-in path passes them beside the record.
        figures.stats = evaluator(in_use ? loadout::with_weapon_enhancers(record, *in_use) : record, catalog);
        return figures;
    } catch (const std::exception& error) {
        library_log().warning("Calculation error: {}", error.what());
        return std::nullopt;
    }
}

void LoadoutLibrary::evaluate(Json record, std::shared_ptr<const loadout::EntityCatalog> catalog,
                              std::function<void(std::optional<loadout::LoadoutFigures>)> done) {
    post([this, record = std::move(record), catalog = std::move(catalog), done = std::move(done)] {
        std::optional<loadout::LoadoutFigures> figures;
        // Without a catalogue nothing is evaluated, yet done is still called, with no figures.
        if (catalog) figures = evaluate_now(record, *catalog);
        if (done) done(std::move(figures));
    });
}

void LoadoutLibrary::announce_active(
    Json record, std::optional<loadout::LoadoutStats> stats, std::shared_ptr<const loadout::EntityCatalog> catalog,
    std::function<void(const Json&, const std::optional<loadout::LoadoutStats>&)> announced) {
    post([this, record = std::move(record), stats = std::move(stats), catalog = std::move(catalog),
          announced = std::move(announced)]() mutable {
        // Stats handed in are used as they are. If the evaluation fails they stay empty and the
        // announcement still goes out.
        if (!stats && catalog)
            if (auto figures = evaluate_now(record, *catalog)) stats = figures->stats;
        // Delivered later on the owner's thread: nothing is published once the library (and with
        // it, perhaps, the bus it was given) is gone.
        auto deliver = [alive = std::weak_ptr<const int>(alive_), bus = bus_, record, stats, announced] {
            if (alive.expired()) return;
            loadout::ActiveLoadoutEvent event;
            event.loadout = record;
            event.weapon_name = trimmed(json_member(json_member(json_member(record, "Gear"), "Weapon"), "Name"));
            event.stats = stats;
            if (bus != nullptr) bus->publish(loadout::EVENT_ACTIVE_LOADOUT_CHANGED, std::move(event));
            if (announced) announced(record, stats);
        };
        Delivery delivery;
        {
            std::lock_guard lock(mutex_);
            delivery = delivery_;
        }
        // The delivery is called with the lock released, as it may run the announcement at once
        // and so reach subscribers that use the library.
        if (delivery) delivery(std::move(deliver));
        else deliver();
    });
}

// --- Merge --------------------------------------------------------------------------------------

std::map<std::string, std::string> stamps_of(const Json& server_list) {
    std::map<std::string, std::string> stamps;
    if (!server_list.is_array()) return stamps;
    for (const Json& server : server_list) {
        const std::string id = server_record_id(server);
        // When an id occurs twice, the later record's stamp stays.
        if (!id.empty()) stamps[id] = last_update_text(json_member(server, "last_update"));
    }
    return stamps;
}

bool changed_on_server(const std::string& editing, const std::map<std::string, std::string>& remote,
                       const std::map<std::string, std::string>& remembered, int saves_in_flight) {
    if (editing.empty()) return false;
    auto there = remote.find(editing);
    auto known = remembered.find(editing);
    // An id missing from either side, such as a record not yet remembered, is no evidence of a
    // change.
    if (there == remote.end() || known == remembered.end()) return false;
    // An empty stamp counts as unknown. A save in flight may itself be the cause of the new stamp,
    // so no change is reported until it is done.
    return !there->second.empty() && !known->second.empty() && there->second != known->second && saves_in_flight == 0;
}

// Local records that are not client-only enter just through remote, so one the service no longer
// lists disappears. Positions refer to the merged list: with remote a, one without an id, then b,
// and a client-only record edited at local index 0, the result is a, b, own and edited_position is
// 2.
MergedList merge_remote(const Json& local, int edited_index, const std::string& editing, const Json& edited,
                        bool take_server, const Json& remote) {
    MergedList merged;
    // A remote value that is not an array adds nothing, which leaves only the client's own
    // records.
    if (remote.is_array()) {
        for (const Json& record : remote) {
            const std::string id = record_id(record);
            if (id.empty()) continue;
            if (!editing.empty() && id == editing) {
                merged.edited_position = static_cast<int>(merged.records.size());
                merged.records.push_back(take_server ? record : edited);
            } else {
                merged.records.push_back(record);
            }
        }
    }
    if (local.is_array()) {
        for (std::size_t i = 0; i < local.size(); ++i) {
            if (!is_client_only(local[i])) continue;
            if (static_cast<int>(i) == edited_index) merged.edited_position = static_cast<int>(merged.records.size());
            merged.records.push_back(local[i]);
        }
    }
    return merged;
}

}  // namespace quillane::loadouts
