/*
 * Checks that a call made on the GUI thread runs before invoke_on_main returns, while calls from a
 * worker are queued and run later, in order, on the GUI thread's event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <thread>
#include <vector>

#include "core/main_thread.h"
#include "support/ui_wait.h"
#include "ui/shell/main_thread_invoker.h"

namespace quillane {
namespace {

TEST(InvokeOnMain, RunsAtOnceOnTheGuiThreadAndQueuedInOrderFromOthers) {
    MainThreadInvoker::install();
    ASSERT_TRUE(is_main_thread());

    bool direct = false;
    invoke_on_main([&] { direct = true; });
    EXPECT_TRUE(direct) << "on the GUI thread the call runs before invoke_on_main returns";

    std::vector<int> order;
    std::vector<bool> on_gui;
    std::thread worker([&] {
        EXPECT_FALSE(is_main_thread());
        for (int i = 0; i < 3; ++i) {
            invoke_on_main([&, i] {
                order.push_back(i);
                on_gui.push_back(QThread::currentThread() == qApp->thread());
            });
        }
    });
    // The queued lambdas refer to locals of this test, and the GUI thread is the one that runs
    // them, so the vectors need no lock.
    worker.join();
    EXPECT_TRUE(order.empty()) << "queued calls wait for the GUI thread's event loop";
    EXPECT_TRUE(testing::run_events_until([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(on_gui, (std::vector<bool>{true, true, true}));
}

}  // namespace
}  // namespace quillane
