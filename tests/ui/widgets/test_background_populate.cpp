// Tree fills off the GUI thread: the newest fill of an owner's counter wins, a failing compute
// still ends its fill, and an owner destroyed meanwhile receives nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/threads.h"
#include "support/log_capture.h"
#include "support/ui_wait.h"
#include "ui/widgets/background_populate.h"

namespace quillane {
namespace {

// A gate the compute functions wait at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }
    ~Gate() { open(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

struct View {
    QWidget owner;
    QLabel* label = new QLabel("Loading…", &owner);
    QTreeWidget* tree = new QTreeWidget(&owner);
    std::vector<std::vector<int>> applied;

    View() {
        owner.show();
        label->hide();
    }
    void fill(std::function<std::vector<int>()> compute, const std::string& counter = "items") {
        populate_in_background(
            &owner, counter, [compute] { return compute(); },
            [this](std::vector<int> rows) { applied.push_back(std::move(rows)); }, label, tree);
    }
};

TEST(BackgroundPopulate, TheNewerFillWinsAndTheTreeStaysHiddenUntilItApplies) {
    View view;
    auto gate = std::make_shared<Gate>();
    bool older_done = false;
    std::mutex mutex;
    view.fill([gate, &older_done, &mutex] {
        gate->wait();
        std::lock_guard lock(mutex);
        older_done = true;
        return std::vector<int>{1};
    });
    EXPECT_EQ(populate_version(&view.owner, "items"), 1);
    EXPECT_TRUE(view.label->isVisible());
    EXPECT_FALSE(view.tree->isVisible());

    auto newer_gate = std::make_shared<Gate>();
    view.fill([newer_gate] {
        newer_gate->wait();
        return std::vector<int>{2};
    });
    EXPECT_EQ(populate_version(&view.owner, "items"), 2);
    // The older rows arrive first and are dropped: the label and the tree stay as they are.
    gate->open();
    ASSERT_TRUE(testing::run_events_until([&] {
        std::lock_guard lock(mutex);
        return older_done;
    }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.applied.empty());
    EXPECT_FALSE(view.tree->isVisible());
    newer_gate->open();
    ASSERT_TRUE(testing::run_events_until([&] { return !view.applied.empty(); }));
    EXPECT_EQ(view.applied, (std::vector<std::vector<int>>{{2}}));
    EXPECT_TRUE(view.tree->isVisible());
    EXPECT_FALSE(view.label->isVisible());

    // Each counter stands alone.
    view.fill([] { return std::vector<int>{3}; }, "orders");
    EXPECT_EQ(populate_version(&view.owner, "orders"), 1);
    ASSERT_TRUE(testing::run_events_until([&] { return view.applied.size() == 2; }));
}

TEST(BackgroundPopulate, AFailingComputeStillShowsTheTreeWithNoRows) {
    View view;
    testing::LogCapture logs;
    view.fill([]() -> std::vector<int> { throw std::runtime_error("broken row"); });
    ASSERT_TRUE(testing::run_events_until([&] { return !view.applied.empty(); }));
    EXPECT_TRUE(view.applied.front().empty());
    EXPECT_TRUE(view.tree->isVisible());
    EXPECT_FALSE(view.label->isVisible());
    EXPECT_TRUE(logs.contains("bg_populate compute error", LogLevel::Error));
    EXPECT_TRUE(logs.contains("broken row", LogLevel::Error));
}

TEST(BackgroundPopulate, AFailingApplyEndsTheFillQuietly) {
    View view;
    testing::LogCapture logs;
    populate_in_background(
        &view.owner, "items", [] { return 1; }, [](int) { throw std::runtime_error("gone"); }, view.label, view.tree);
    ASSERT_TRUE(testing::run_events_until([&] { return logs.contains("bg_populate apply error", LogLevel::Warning); }));
    EXPECT_TRUE(view.tree->isVisible());
    EXPECT_FALSE(view.label->isVisible());
}

TEST(BackgroundPopulate, ADestroyedOwnerGetsNothing) {
    auto gate = std::make_shared<Gate>();
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> rows_alive = token;
    bool applied = false;
    {
        QWidget owner;
        populate_in_background(
            &owner, "items",
            [gate, token = std::move(token)]() mutable {
                gate->wait();
                std::vector<std::shared_ptr<int>> rows{std::move(token)};
                return rows;
            },
            [&applied](std::vector<std::shared_ptr<int>>) { applied = true; });
        // The owner goes while its worker still runs.
    }
    gate->open();
    // The rows die wherever they are dropped; delivered by mistake they would reach apply first.
    ASSERT_TRUE(testing::run_events_until([&] { return rows_alive.expired() || applied; }));
    EXPECT_FALSE(applied);
}

TEST(BackgroundPopulate, TheComputeRunsOnItsOwnNamedThread) {
    View view;
    auto thread = std::make_shared<std::string>();
    view.fill([thread] {
        *thread = current_thread_name();
        return std::vector<int>{};
    });
    // The name is written before the rows are handed back, and read after they arrived.
    ASSERT_TRUE(testing::run_events_until([&] { return !view.applied.empty(); }));
    EXPECT_EQ(*thread, "exch-bg-populate");
}

}  // namespace
}  // namespace quillane
