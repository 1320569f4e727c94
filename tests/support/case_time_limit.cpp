// A time limit for each test case, for the runs where a hang would otherwise hold the whole test
// program until CTest's limit for all its cases (the Windows programs under Wine): with
// QUILLANE_TEST_CASE_TIMEOUT set to a number of seconds, a case still running after that long is
// named on the error output and the process ends at once with a failure, so that the hang fails
// its own test instead of stalling the run. Unset, nothing is started.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/threads.h"

namespace {

constexpr const char* TIMEOUT_VARIABLE = "QUILLANE_TEST_CASE_TIMEOUT";

// Ends the process without running exit handlers or static destructors: the hung thread may hold
// any lock they would take.
[[noreturn]] void end_process_now() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 1);
#endif
    std::_Exit(1);
}

class CaseTimeLimit : public ::testing::EmptyTestEventListener {
public:
    explicit CaseTimeLimit(std::chrono::seconds limit) : limit_(limit) {}

    void OnTestProgramStart(const ::testing::UnitTest&) override {
        watcher_ = quillane::start_thread("case-time-limit", [this] { watch(); });
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        if (watcher_.joinable()) watcher_.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override {
        {
            std::lock_guard lock(mutex_);
            running_ = std::string(test.test_suite_name()) + "." + test.name();
            deadline_ = std::chrono::steady_clock::now() + limit_;
        }
        changed_.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        {
            std::lock_guard lock(mutex_);
            deadline_.reset();
        }
        changed_.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            if (!deadline_) {
                changed_.wait(lock);
                continue;
            }
            if (std::chrono::steady_clock::now() < *deadline_) {
                changed_.wait_until(lock, *deadline_);
                continue;
            }
            std::fprintf(stderr, "\n%s ran past its time limit of %lld s (%s): the test program stops\n",
                         running_.c_str(), static_cast<long long>(limit_.count()), TIMEOUT_VARIABLE);
            std::fflush(stderr);
            std::fflush(stdout);
            end_process_now();
        }
    }

    const std::chrono::seconds limit_;
    std::thread watcher_;
    // Guards running_, deadline_ and stopped_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string running_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool stopped_ = false;
};

bool install() {
    const char* value = std::getenv(TIMEOUT_VARIABLE);
    if (value == nullptr) return false;
    char* end = nullptr;
    const long seconds = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || seconds <= 0) return false;
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseTimeLimit(std::chrono::seconds(seconds)));
    return true;
}

[[maybe_unused]] const bool g_installed = install();

}  // namespace
