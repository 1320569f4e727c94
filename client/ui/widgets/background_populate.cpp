#include "ui/widgets/background_populate.h"

#include <QMetaObject>
#include <QPointer>

#include <map>
#include <mutex>

#include "core/crash_report.h"
#include "core/logging.h"
#include "core/work_queue.h"
#include "core/work_queues.h"

namespace quillane {

namespace {

const Logger& populate_log() {
    static const Logger& log = get_logger("BackgroundPopulate");
    return log;
}

// The way back from a worker to its owner's fill state; closed when the state goes with its owner,
// so rows that arrive later are dropped without touching it.
struct Mailbox {
    std::mutex mutex;  // guards target
    QObject* target = nullptr;

    void post(std::function<void()> fn) {
        std::lock_guard lock(mutex);
        if (target == nullptr) return;
        QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard lock(mutex);
        target = nullptr;
    }
};

// The fill versions of one owner: a child object, destroyed with it.
class PopulateState : public QObject {
public:
    explicit PopulateState(QObject* owner) : QObject(owner), mailbox(std::make_shared<Mailbox>()) {
        setObjectName(NAME);
        mailbox->target = this;
    }
    ~PopulateState() override { mailbox->close(); }

    static constexpr const char* NAME = "quillane-populate-state";
    std::map<std::string, int> versions;
    std::shared_ptr<Mailbox> mailbox;
};

PopulateState* state_of(const QObject* owner) {
    return owner->findChild<PopulateState*>(PopulateState::NAME, Qt::FindDirectChildrenOnly);
}

}  // namespace

namespace detail {

void log_compute_error(const std::exception_ptr& error) {
    const CrashInfo info = describe_exception(error);
    populate_log().error("bg_populate compute error\n{}: {}\n{}", info.type_name, info.message, info.trace);
}

void populate_erased(QObject* owner, const std::string& version_name, std::function<ErasedRows()> compute,
                     std::function<void(ErasedRows)> apply, QWidget* loading_label, QWidget* tree) {
    PopulateState* state = state_of(owner);
    if (state == nullptr) state = new PopulateState(owner);
    const int version = ++state->versions[version_name];
    if (loading_label != nullptr) loading_label->show();
    if (tree != nullptr) tree->hide();

    QPointer<PopulateState> guard(state);
    QPointer<QWidget> label(loading_label);
    QPointer<QWidget> shown(tree);
    auto finish = [guard, version_name, version, label, shown, apply = std::move(apply)](ErasedRows rows) {
        // Runs on the GUI thread, in the state's event queue: the owner still exists.
        if (guard.isNull() || guard->versions[version_name] != version) return;
        if (label) label->hide();
        if (shown) shown->show();
        // Nothing escapes into the event loop: a fill whose widgets went meanwhile just ends.
        try {
            apply(std::move(rows));
        } catch (...) {
            const CrashInfo info = describe_exception(std::current_exception());
            populate_log().warning("bg_populate apply error: {}: {}", info.type_name, info.message);
        }
    };
    // The worker shares what it uses: the compute function's captures and the mailbox.
    work_queue(WorkKind::Compute)
        ->post("exch-bg-populate", [mailbox = state->mailbox, compute = std::move(compute),
                                    finish = std::move(finish)](std::stop_token) mutable {
            ErasedRows rows = compute();
            mailbox->post([finish = std::move(finish), rows = std::move(rows)]() mutable { finish(std::move(rows)); });
        });
}

}  // namespace detail

int populate_version(const QObject* owner, const std::string& version_name) {
    const PopulateState* state = state_of(owner);
    if (state == nullptr) return 0;
    const auto found = state->versions.find(version_name);
    return found == state->versions.end() ? 0 : found->second;
}

}  // namespace quillane
