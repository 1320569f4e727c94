#include <gtest/gtest.h>

#include <QSignalSpy>

#include "qt_test_app.h"
#include "single_instance.h"
#include "support/temp_dir.h"
#include "ui/ui_wait.h"

namespace quillane {
namespace {

TEST(SingleInstance, SecondStartAsksTheFirstToShow) {
    testing::qt_test_app();
    testing::TempDir dir;
    // A path as the name keeps the socket out of the shared temporary folder.
    const QString name = QString::fromStdString(dir.file("instance"));

    SingleInstance nobody(name);
    EXPECT_FALSE(nobody.notify_running_instance());

    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    first.accept_show_requests();
    QSignalSpy shown(&first, &SingleInstance::show_requested);

    SingleInstance second(name);
    EXPECT_TRUE(second.notify_running_instance());
    EXPECT_TRUE(testing::run_events_until([&] { return shown.count() == 1; }));

    // A socket file left by a crashed run does not stop the next one from listening.
    SingleInstance stale(name);
    EXPECT_TRUE(stale.listen());
    first.close();
    stale.close();
    EXPECT_FALSE(second.notify_running_instance());
}

}  // namespace
}  // namespace quillane
