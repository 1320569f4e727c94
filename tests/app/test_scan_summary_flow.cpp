// A scripted scan from the bus to the store: the real scan summary, skills page, skill data
// manager and store file, with the confirmation overlay, over a fake desktop whose game window is
// in front.
#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "api/data_client.h"
#include "app/windowed/overlay_wiring.h"
#include "app/windowed/page_factories.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "ocr/scanner/scanner_events.h"
#include "overlay/confirm_overlay.h"
#include "overlay/overlay_manager.h"
#include "overlay/scan_summary_overlay.h"
#include "qt_test_app.h"
#include "skills/skill_data_manager.h"
#include "skills/skill_store.h"
#include "support/fake_backend.h"
#include "support/fake_service.h"
#include "support/overlay_poll.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"
#include "ui/skills/skills_page.h"

namespace quillane {
namespace {

// Any id would do, as long as the fake backend gets the same one for the window and for the
// foreground.
constexpr WindowId FLOW_GAME = 2000;

// Builds a reading with a fixed rank, since the test tells readings apart only by name, points and
// the mismatch flag, and that flag feeds the summary's warning count.
SkillReading flow_reading(const std::string& name, double points, bool mismatch = false) {
    SkillReading r;
    r.skill_name = name;
    r.rank = "Skilled";
    r.current_points = points;
    r.is_mismatch = mismatch;
    return r;
}

// Builds the windowed side once per test, with the network, the desktop and the background runner
// replaced. The test then publishes bus events and clicks buttons as a scan and a player would.
class ScanSummaryFlowTest : public ::testing::Test {
protected:
    // The order of the steps matters: the configuration points at the fake service before the data
    // client is built from it, the signals are wired before the window exists, and the overlays
    // come last because their wiring takes a reference to the window.
    ScanSummaryFlowTest() : config_(AppConfig{}, dir_.file("config.json")) {
        testing::qt_test_app();
        config_.set(&AppConfig::api_base_url, data_api_.base_url());
        backend_.set_window(FLOW_GAME, {"Entropia Universe Client", {0, 0, 1920, 1080}});
        backend_.set_foreground(FLOW_GAME);
        // Polled only once the fake desktop has its game window in front.
        EXPECT_TRUE(testing::poll_overlays(manager_));
        DataClient::Options options;
        options.cache_dir = dir_.path() / "cache";
        // Waits in the transport return at once, so they add no time to the test.
        options.transport.wait = [](std::chrono::milliseconds) {};
        data_client_ = std::make_unique<DataClient>(config_, options);
        wire_signals(bus_, app_signals_);
        MainWindowServices services{config_, config_.path(), bus_, app_signals_, nullptr, &backend_};
        services.data_client = data_client_.get();
        services.database = &db_;
        window_ = std::make_unique<MainWindow>(std::move(services), default_page_factories(true));
        wiring_ = std::make_unique<OverlayWiring>(OverlayWiringServices{
            .config = config_,
            .config_path = config_.path(),
            .bus = bus_,
            .app_signals = app_signals_,
            .main_window = *window_,
            .overlay_manager = manager_,
            .dev_build = true,
            .run_in_background =
                [this](const std::string& name, std::function<void()> job) {
                    // The job runs inside the call instead of on another thread, so the store is
                    // already written when a click returns. The recorded name shows whether a sync
                    // was started at all.
                    background_jobs_.push_back(name);
                    job();
                },
        });
        wiring_->create_overlays();
        // The overlays need the event loop to run before they are ready, and the test takes
        // pointers to them straight after this.
        EXPECT_TRUE(testing::run_events_until([this] { return wiring_->overlays_ready(); }));
    }

    // Members are destroyed in reverse order, so the wiring goes before the window, the window
    // before the data client, and all three before the database, bus and configuration they were
    // given. The folder comes first because the configuration and store files lie in it.
    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    AppSignals app_signals_;
    Database db_{dir_.file("store.db")};
    testing::FakeService data_api_;
    testing::FakeBackend backend_;
    OverlayManager manager_{config_, &bus_, nullptr, &backend_};
    std::unique_ptr<DataClient> data_client_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<OverlayWiring> wiring_;
    std::vector<std::string> background_jobs_;
};

TEST_F(ScanSummaryFlowTest, MarkCompleteWithALowerValueStoresOnlyAfterSyncAnyway) {
    // The stored value must be higher than the scanned 1200 for the confirmation to appear. It
    // goes straight into the database, so the page's manager is told to load it below.
    SkillStore(db_).upsert_local_skill_values(Json{{"Rifle", 1234.4}}, "sync_pull", false);
    auto* page = dynamic_cast<SkillsPage*>(window_->ensure_page(PAGE_SKILLS));
    ASSERT_NE(page, nullptr);
    page->manager().load_from_local();
    ScanSummaryOverlay* summary = wiring_->scan_summary_overlay();
    ASSERT_NE(summary, nullptr);

    ScanProgress progress;
    progress.total_skills_expected = 165;
    bus_.publish(EVENT_OCR_PROGRESS, std::move(progress));
    // Rifle is read twice: four readings make three entries, and the later 1200 replaces 1100.
    // Only Evade is flagged as a mismatch, which gives the single warning.
    for (const SkillReading& r : {flow_reading("Rifle", 1100), flow_reading("Anatomy", 5001),
                                  flow_reading("Evade", 30, true), flow_reading("Rifle", 1200)})
        bus_.publish(EVENT_SKILL_SCANNED, SkillReading(r));
    // The count alone is not enough: it reaches 3 with the third reading, while Rifle is still at
    // 1100. The value 1200 shows that the fourth has arrived too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return summary->entries().size() == 3 && summary->entries().back().current_points == 1200; }));
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->count_label()->text(), "3/165 skills read");
    EXPECT_EQ(summary->warning_label()->text(), "1 warnings");
    std::vector<std::string> names;
    for (const SkillReading& r : summary->entries()) names.push_back(r.skill_name);
    // Evade, the last new name, stands first, and Rifle keeps its place at the end although its
    // second reading came after all the others.
    EXPECT_EQ(names, (std::vector<std::string>{"Evade", "Anatomy", "Rifle"}));
    EXPECT_EQ(page->scanning_tab()->table()->rowCount(), 3);

    summary->complete_button()->click();
    ConfirmOverlay* confirm = wiring_->confirm_overlay();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), "Skill Points Decreased");
    // The texts are rounded: 1234.4 shows as 1234 and the difference of -34.4 as -34. Anatomy and
    // Evade have no stored value to fall below, so they are not listed.
    EXPECT_EQ(confirm->detail_lines(), QStringList{"  Rifle: 1234 → 1200 (-34)"});
    // Until the player confirms, no job has started and the store still holds the old value.
    EXPECT_TRUE(background_jobs_.empty());
    EXPECT_EQ(SkillStore(db_).get_local_skill_values().at("Rifle"), 1234.4);
    // Mark Complete empties both lists.
    EXPECT_TRUE(summary->entries().empty());
    EXPECT_EQ(page->scanning_tab()->table()->rowCount(), 0);

    confirm->confirm_button()->click();
    // One job stores the whole scan, including Anatomy and Evade, which were held back along with
    // the lowered Rifle.
    EXPECT_EQ(background_jobs_, std::vector<std::string>{"skill-sync"});
    const std::map<std::string, double> stored = SkillStore(db_).get_local_skill_values();
    EXPECT_EQ(stored, (std::map<std::string, double>{{"Anatomy", 5001}, {"Evade", 30}, {"Rifle", 1200}}));
    // The page's manager must follow the store, or the page would go on showing the old value.
    EXPECT_EQ(page->manager().get_skill_value("Rifle"), 1200);
}

}  // namespace
}  // namespace quillane
