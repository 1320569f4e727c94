/*
 * Checks which arguments a stored screen centre gives the loading window, and how its separate
 * program starts and ends. The argument cases need no process. The other tests launch programs and
 * look at running() after close(), for a program that obeys and for one that does not.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <optional>
#include <vector>

#include "app/program_paths.h"
#include "app/windowed/loading_splash.h"
#include "core/json.h"
#include "qt_test_app.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

TEST(LoadingSplash, ScreenCentreArguments) {
    struct Case {
        const char* name;
        std::optional<Json> center;
        QStringList expected;
    };
    const QStringList none;
    // 640.9 and -10.7 give 640 and -10, where rounding would give 641 and -11. The value -9.3e18
    // lies just below the 64-bit integer minimum of about -9.22e18, so it has no integer form to
    // pass on.
    const std::vector<Case> cases{
        {"absent", std::nullopt, none},
        {"null", Json(nullptr), none},
        {"one number", Json::array({640}), none},
        {"not numbers", Json::array({"640", "512"}), none},
        {"whole numbers", Json::array({640, 512}), {"--screen-center", "640", "512"}},
        {"cut, not rounded", Json::array({640.9, -10.7}), {"--screen-center", "640", "-10"}},
        {"extra numbers ignored", Json::array({1, 2, 3}), {"--screen-center", "1", "2"}},
        // No screen has such a centre: the loading window centres itself.
        {"out of range", Json::array({1e300, 512}), none},
        {"just past the range", Json::array({640, -9.3e18}), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadingSplash::arguments(c.center), c.expected);
    }
}

// The real program: shown, then ended by the "close" line.
TEST(LoadingSplash, ProgramEndsOnClose) {
    testing::qt_test_app();
    LoadingSplash splash;
    ASSERT_TRUE(splash.start(testing::splash_loader_program(), {"--screen-center", "100", "100"}));
    EXPECT_TRUE(splash.running());
    splash.close();
    EXPECT_FALSE(splash.running());
}

TEST(LoadingSplash, FailuresAreWarningsOrKills) {
    testing::qt_test_app();
    testing::LogCapture log;
    LoadingSplash missing;
    EXPECT_FALSE(missing.start("/nonexistent/splash_loader", {}));
    EXPECT_TRUE(log.contains("Loading splash failed to start: ", LogLevel::Warning));
    missing.close();  // nothing to close

    // A program that never reads "close" is killed after the wait.
    LoadingSplash deaf;
    // sleep ignores its input and would run for 60 seconds, so running() being false right after
    // close() shows that close() itself ended it.
    ASSERT_TRUE(deaf.start("/bin/sleep", {"60"}));
    deaf.close();
    EXPECT_FALSE(deaf.running());
}

}  // namespace
}  // namespace quillane
