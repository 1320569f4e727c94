// The stop-request listener ends or takes over the process, so each case runs in a child process
// (a death test) and is judged by its exit code and what it wrote to standard error.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "core/thread_registry.h"
#include "platform/process_control.h"

namespace quillane {
namespace {

// The registered name of the calling thread, "" when it has none.
std::string own_thread_name() {
    for (const auto& thread : registered_threads())
        if (thread.id == NativeThreadId::current()) return thread.name;
    return {};
}

class ProcessControlTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessControlTest, EachRequestRunsTheCallbackOnceOnTheListenerThread) {
    auto run = [] {
        std::mutex mutex;  // guards seen
        int seen = 0;
        std::promise<void> both;
        listen_for_stop_requests({StopRequest::Interrupt, StopRequest::Terminate}, [&] {
            std::fprintf(stderr, "%s ", own_thread_name().c_str());
            std::lock_guard lock(mutex);
            if (++seen == 2) both.set_value();
        });
        std::raise(SIGTERM);
        std::raise(SIGINT);
        both.get_future().wait();
        exit_now(7);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(7), "^signal-listener signal-listener $");
}

TEST_F(ProcessControlTest, TheSecondRequestEndsTheProcessWhileTheFirstIsStillHandled) {
    struct Case {
        const char* name;
        int first;
        int second;
    };
    for (const Case& c : {Case{"two interrupts", SIGINT, SIGINT}, Case{"terminate, then interrupt", SIGTERM, SIGINT},
                          Case{"two terminates", SIGTERM, SIGTERM}}) {
        SCOPED_TRACE(c.name);
        auto run = [&c] {
            auto* entered = new std::promise<void>;
            listen_for_stop_requests(
                {StopRequest::Interrupt, StopRequest::Terminate},
                [entered] {
                    entered->set_value();
                    std::promise<void>().get_future().wait();  // a clean-up that hangs
                },
                /*second_request_exits=*/true);
            std::raise(c.first);
            entered->get_future().wait();
            std::fprintf(stderr, "second ");
            std::raise(c.second);
            std::promise<void>().get_future().wait();
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "^second $");
    }
}

TEST(NativeThreadId, IsTheSameOnItsOwnThreadAndDiffersBetweenThreads) {
    const NativeThreadId here = NativeThreadId::current();
    EXPECT_EQ(here, NativeThreadId::current());
    NativeThreadId there;
    std::thread([&] { there = NativeThreadId::current(); }).join();
    EXPECT_NE(here, there);
}

}  // namespace
}  // namespace quillane
