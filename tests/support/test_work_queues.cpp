// Every test program owns the program's work queues for its whole run, as start-up does for the
// program: the code under test posts its work there, and the queues stop after the last test,
// while what the jobs use (the test program's application object among them) still exists.
#include <gtest/gtest.h>

#include <memory>

#include "core/work_queues.h"

namespace {

class WorkQueuesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { queues_ = std::make_unique<quillane::WorkQueues>(); }
    void TearDown() override { queues_.reset(); }

private:
    std::unique_ptr<quillane::WorkQueues> queues_;
};

[[maybe_unused]] const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new WorkQueuesEnvironment);

}  // namespace
