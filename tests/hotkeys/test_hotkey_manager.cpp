// The global hotkey manager against a fake backend and a fake hotkey facility.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>

#include "core/event_bus.h"
#include "hotkeys/hotkey_events.h"
#include "hotkeys/hotkey_manager.h"
#include "platform/hotkey_facility.h"
#include "support/fake_backend.h"
#include "support/log_capture.h"
#ifndef _WIN32
#include "platform/x11_hotkey_facility.h"
#include "support/xvfb_session.h"
#endif

namespace quillane {
namespace {

// Remembers what is registered; refuses the combinations it is told to refuse.
class FakeFacility : public HotkeyFacility {
public:
    // Shared between the fixture and the facility: the manager gets its facility from a factory,
    // so a test can only see or steer it through this state. The map holds what is registered now,
    // while order also keeps combinations that were removed later.
    struct State {
        std::map<std::string, std::function<void()>> hotkeys;
        std::vector<std::string> order;
        std::set<std::string> refuse;
        int removals = 0;
    };
    explicit FakeFacility(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void add_hotkey(std::string_view combination, std::function<void()> on_press) override {
        std::string c(combination);
        // Thrown before anything is stored, so a refused combination shows up in neither the map
        // nor the order.
        if (state_->refuse.count(c)) throw HotkeyError("the combination is taken by another program");
        state_->hotkeys[c] = std::move(on_press);
        state_->order.push_back(c);
    }
    void remove_hotkey(std::string_view combination) override {
        // Counted even when the combination is not registered, so a needless removal would be
        // visible to the tests.
        ++state_->removals;
        state_->hotkeys.erase(std::string(combination));
    }

private:
    std::shared_ptr<State> state_;
};

class HotkeyManagerTest : public ::testing::Test {
protected:
    HotkeyManagerTest() {
        // Appends without a lock, and the tests read the list right after a press, so they count
        // on the action arriving before the press returns.
        bus_.subscribe(EVENT_HOTKEY_TRIGGERED, [this](const HotkeyTrigger& a) { actions_.push_back(a.action); });
    }
    // Without a facility the factory still exists but returns a null pointer, which is how the
    // manager learns that there is no hotkey support to use. The dev_build flag decides whether
    // the radar hotkey takes part.
    HotkeyManager manager(bool dev_build, bool with_facility = true) {
        return HotkeyManager(config_, bus_, backend_,
                             with_facility
                                 ? HotkeyFacilityFactory([this] { return std::make_unique<FakeFacility>(state_); })
                                 : HotkeyFacilityFactory([] { return std::unique_ptr<HotkeyFacility>(); }),
                             dev_build);
    }
    // Runs the stored callback as a key press would. at() throws for a combination that is not
    // registered, where operator[] would insert an empty function.
    void press(const std::string& combination) { state_->hotkeys.at(combination)(); }

    SharedConfig config_;
    EventBus bus_;
    testing::FakeBackend backend_;
    std::shared_ptr<FakeFacility::State> state_ = std::make_shared<FakeFacility::State>();
    std::vector<std::string> actions_;
};

TEST_F(HotkeyManagerTest, ConfiguredHotkeysPublishTheirActions) {
    testing::LogCapture logs;
    auto m = manager(true);
    m.start();
    // The default combinations in their registration order; the fourth, home, is there because the
    // manager was made as a development build.
    EXPECT_EQ(state_->order, (std::vector<std::string>{"f12", "ctrl+shift+space", "ctrl+shift+r", "home"}));
    EXPECT_EQ(m.registered(), state_->order);
    EXPECT_TRUE(logs.contains("Registered: f12 -> screenshot"));
    EXPECT_TRUE(logs.contains("Registered: home -> radar_recalibrate"));

    // Pressed in another order than registered, so a callback bound to the wrong action would
    // change the list.
    press("ctrl+shift+space");
    press("f12");
    press("home");
    EXPECT_EQ(actions_, (std::vector<std::string>{"save_clip", "screenshot", "radar_recalibrate"}));

    m.stop();
    EXPECT_TRUE(state_->hotkeys.empty());
    EXPECT_TRUE(m.registered().empty());
    m.stop();  // a second stop finds nothing to do
    // One removal for each of the four combinations; the second stop must not add to them.
    EXPECT_EQ(state_->removals, 4);
}

TEST_F(HotkeyManagerTest, ReleaseBuildIgnoresTheRadarAndEmptyCombinationsAreSkippedQuietly) {
    config_.set(&AppConfig::hotkey_screenshot, std::string());
    testing::LogCapture logs;
    auto m = manager(false);
    m.start();
    EXPECT_EQ(state_->order, (std::vector<std::string>{"ctrl+shift+space", "ctrl+shift+r"}));
    EXPECT_FALSE(logs.contains("screenshot"));
}

TEST_F(HotkeyManagerTest, RefusedCombinationIsLoggedAndTheOthersStillWork) {
    // Has to be set before start(), since the facility looks at the set while registering.
    state_->refuse.insert("ctrl+shift+space");
    testing::LogCapture logs;
    auto m = manager(false);
    m.start();
    EXPECT_TRUE(logs.contains("Failed to register ctrl+shift+space: the combination is taken by another program"));
    EXPECT_EQ(m.registered(), (std::vector<std::string>{"f12", "ctrl+shift+r"}));
    press("ctrl+shift+r");
    EXPECT_EQ(actions_, (std::vector<std::string>{"toggle_recording"}));
}

TEST_F(HotkeyManagerTest, NoHotkeysWithoutSupportOrFacility) {
    {
        // The facility works and the build is a development one here, so the backend's flag alone
        // keeps the order empty.
        backend_.global_hotkeys = false;  // Wayland and unknown desktops
        testing::LogCapture logs;
        auto m = manager(true);
        m.start();
        EXPECT_TRUE(state_->order.empty());
        EXPECT_TRUE(logs.messages().empty()) << "nothing is logged on such a desktop";
        m.stop();
    }
    backend_.global_hotkeys = true;
    testing::LogCapture logs;
    // Now the desktop supports hotkeys but the factory yields null, and this case, unlike the one
    // above, is logged.
    auto m = manager(true, false);
    m.start();
    EXPECT_TRUE(logs.contains("keyboard library not installed — skipping"));
    EXPECT_TRUE(m.registered().empty());
    m.stop();
}

TEST_F(HotkeyManagerTest, ReloadTakesTheNewCombinations) {
    auto m = manager(false);
    m.start();
    SharedConfig changed;
    changed.set(&AppConfig::hotkey_screenshot, std::string("f11"));
    m.reload(changed);
    EXPECT_EQ(m.registered(), (std::vector<std::string>{"f11", "ctrl+shift+space", "ctrl+shift+r"}));
    // The map is checked and not the order, which would still list f12 from the first start.
    EXPECT_EQ(state_->hotkeys.count("f12"), 0u);
}

#ifndef _WIN32
TEST(HotkeyManagerOnX11, KeyPressOnTheDesktopPublishesTheAction) {
    testing::XvfbSession session(false);
    if (!session.ok()) GTEST_SKIP() << session.why();
    SharedConfig config;
    EventBus bus;
    testing::FakeBackend backend;
    std::mutex mutex;  // guards actions
    std::condition_variable changed;
    std::vector<std::string> actions;
    // Takes the mutex because the handler may run on another thread than the test, which reads the
    // list below.
    bus.subscribe(EVENT_HOTKEY_TRIGGERED, [&](const HotkeyTrigger& a) {
        std::lock_guard lock(mutex);
        actions.push_back(a.action);
        changed.notify_all();
    });
    HotkeyManager manager(
        config, bus, backend, [] { return std::make_unique<X11HotkeyFacility>(); }, false);
    manager.start();
    // Three, as the radar hotkey is left out of a release build. Stops the test here, since the
    // key presses below would otherwise only run into the timeout.
    ASSERT_EQ(manager.registered().size(), 3u);
    ASSERT_EQ(session.xdotool({"key", "ctrl+shift+space"}), 0);
    ASSERT_EQ(session.xdotool({"key", "F12"}), 0);
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so presses delivered before this line are not
    // missed.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return actions.size() >= 2; }));
    EXPECT_EQ(actions, (std::vector<std::string>{"save_clip", "screenshot"}));
    // Released before stop(), so that a handler still waiting for the mutex can finish while the
    // manager shuts down.
    lock.unlock();
    manager.stop();
    EXPECT_TRUE(manager.registered().empty());
}
#endif

}  // namespace
}  // namespace quillane
