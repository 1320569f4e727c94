/*
 * Runs the scan orchestrator against a scripted game, with fake capture, fake windows and a clock
 * that moves only when the scanner waits. Each wait advances the clock, which moves the script on
 * and swaps the captured frame and the foreground window before the wait returns, so hours of
 * scanning pass at once and timings are repeatable. The harness records the published events,
 * stamping readings with the scripted time, and the tests compare these with the times at which
 * phases began. A test normally calls play() before run_continuous(), since the script is what
 * opens, turns and closes the skills window.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <functional>
#include <thread>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/rounding.h"
#include "core/store/database.h"
#include "ocr/common/ocr_tracer.h"
#include "ocr/scanner/scan_orchestrator.h"
#include "ocr/scanner/scanner_events.h"
#include "ocr/scanner/skill_reference.h"
#include "ocr/scanner/skills_window_detector.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/log_capture.h"
#include "support/skills_window.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::SkillsWindowPage;
using testing::SkillsWindowPainter;

constexpr WindowId SCAN_GAME = 11;
constexpr WindowId SCAN_OTHER = 12;

// The order matters: pages hold 12 skills each in this order, and tests rely on positions, such as
// index 5 being "Dodge".
const std::vector<std::string> SCAN_SKILLS = {
    "Rifle",   "Handgun",   "Anatomy",   "Athletics", "Combat Reflexes", "Dodge",       "Evade",         "Perception",
    "Courage", "Alertness", "First Aid", "Diagnosis", "Mining",          "Surveying",   "Prospecting",   "Geology",
    "Botany",  "Zoology",   "Carpentry", "Tailoring", "Engineering",     "Electronics", "Inflict Melee", "Wounding"};
const std::vector<std::string> SCAN_RANKS = {"Newbie", "Inept", "Green", "Beginner", "Amateur", "Skilled"};

// The scanner's clock for tests: every wait jumps the time forward and lets the script show what
// the game shows at the new time.
class ScriptClock : public ScanClock {
public:
    TimePoint now() override { return TimePoint{} + elapsed; }
    // The callback runs inside the wait, on the caller's thread, so the scanner finds the new
    // frame already in place when the wait returns. Time stands still between waits, however long
    // the real work takes.
    void advance(std::chrono::milliseconds d) override {
        elapsed += d;
        if (on_advance) on_advance(elapsed);
    }
    std::chrono::milliseconds elapsed{0};
    std::function<void(std::chrono::milliseconds)> on_advance;
};

// What the game shows for a while: a page of the window (or none), the game in front or not.
struct Phase {
    // Not looked at for the last phase, which stays until the run ends; the tests give it 1h as a
    // filler.
    std::chrono::milliseconds length;
    std::optional<SkillsWindowPage> page;
    bool foreground = true;
    std::function<void()> on_enter;  // run once when the phase begins (on the scan thread)
};

// Wires the scanner to its fakes and collects what it publishes. Member order counts: dir comes
// before db, whose path is built from it, and scanner comes after the capturer and platform it
// holds pointers to, so it is destroyed before them.
struct ScanHarness {
    testing::TempDir dir;
    testing::FakeBackend platform;
    testing::FakeCapturer capturer;
    EventBus bus;
    SharedConfig config;
    // Uses dir while the members are being initialised, so it must stay declared below it.
    Database db{dir.file("store.db")};
    SkillsWindowPainter painter;
    std::shared_ptr<ScriptClock> clock = std::make_shared<ScriptClock>();
    std::unique_ptr<ScanOrchestrator> scanner;
    std::vector<Phase> script;
    std::size_t phase = 0;
    std::chrono::milliseconds phase_start{0};
    // One entry per phase entered since the last play(), so phase_starts[i] belongs to script[i].
    // Indexing it is valid only once the run has got that far.
    std::vector<std::chrono::milliseconds> phase_starts;

    std::vector<SkillRefRecord> reference_skills;
    // Grows over all runs of a harness; play() does not clear it, so a second run's readings
    // follow those of the first.
    std::vector<std::pair<std::chrono::milliseconds, SkillReading>> readings;
    std::vector<Json> debug_rows;
    std::vector<ScanProgress> progress;
    std::vector<SkillScanResult> completes;
    int hides = 0;

    // adjust may change the parts before the scanner is built (dir: the harness's folder).
    explicit ScanHarness(
        const std::function<void(ScanOrchestratorParts&, const std::filesystem::path& dir)>& adjust = {}) {
        std::vector<std::string> reference = SCAN_SKILLS;
        // The reference list holds 26 skills, the 24 of SCAN_SKILLS and two that the scanner
        // leaves out of its expected total. One sits in the middle and one at the end, so an
        // exclusion that shifted its neighbours would show up as wrong names.
        reference.insert(reference.begin() + 3, "Promoter Rating");
        reference.push_back("Reputation");
        std::vector<SkillRefRecord> skills;
        for (const auto& name : reference)
            skills.push_back({static_cast<std::int64_t>(skills.size() + 1), name, "Combat"});
        // Kept so that a test can write the same list to a file later.
        reference_skills = skills;
        std::vector<RankThreshold> ranks;
        for (std::size_t i = 0; i < SCAN_RANKS.size(); ++i)
            ranks.push_back({SCAN_RANKS[i], static_cast<std::int64_t>(i * 1000)});

        const auto template_file = dir.path() / "assets" / TEMPLATE_FILE;
        painter.write_assets(template_file, dir.path() / "stpk", reference, SCAN_RANKS);
        platform.set_window(SCAN_GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit)", {0, 0, 1100, 600}});
        platform.set_window(SCAN_OTHER, {"Text editor", {0, 0, 800, 600}});
        platform.set_foreground(SCAN_GAME);
        capturer.set_frame(share_frame(SkillsWindowPainter::empty_frame()));

        // Stamped with the scripted time at delivery, on the same scale as phase_starts.
        bus.subscribe(EVENT_SKILL_SCANNED, [this](const SkillReading& r) { readings.emplace_back(clock->elapsed, r); });
        bus.subscribe(EVENT_OCR_PROGRESS, [this](const ScanProgress& p) { progress.push_back(p); });
        bus.subscribe(EVENT_OCR_COMPLETE, [this](const SkillScanResult& r) { completes.push_back(r); });
        bus.subscribe(EVENT_OCR_OVERLAYS_HIDE, [this] { ++hides; });
        bus.subscribe(EVENT_DEBUG_ROW, [this](const Json& row) { debug_rows.push_back(row); });

        ScanOrchestratorParts parts;
        parts.capturer = &capturer;
        parts.platform = &platform;
        parts.skills = skills;
        parts.ranks = ranks;
        parts.font_folders = FontMatcherFolders{dir.path() / "stpk", dir.path() / "captured"};
        parts.template_path = template_file;
        parts.clock = clock;
        // Runs after the defaults are filled in and before the parts are moved into the scanner,
        // so it can override or reset any of them.
        if (adjust) adjust(parts, dir.path());
        scanner = std::make_unique<ScanOrchestrator>(config, bus, db, nullptr, std::move(parts));
        // Attached last. Until play() is called the script is empty and follow_script() does
        // nothing, so the clock may advance without a script.
        clock->on_advance = [this](std::chrono::milliseconds now) { follow_script(now); };
    }

    // Starts the script at the current time.
    void play(std::vector<Phase> phases) {
        script = std::move(phases);
        phase = 0;
        phase_start = clock->elapsed;
        phase_starts.assign(1, phase_start);
        show(script[0]);
    }

    // Moves phase_start by the scheduled length and not to now, so starts stay exact when a wait
    // overshoots. With lengths 2s and 3s, one jump from 1.9s to 6s passes through both and records
    // starts at 2s and 5s. Phases skipped over in this way are still shown, so their on_enter runs
    // too.
    void follow_script(std::chrono::milliseconds now) {
        while (phase + 1 < script.size() && now - phase_start >= script[phase].length) {
            phase_start += script[phase].length;
            ++phase;
            phase_starts.push_back(phase_start);
            show(script[phase]);
        }
    }

    // Calls on_enter last, so a cancel or rescan raised there already meets the new frame and
    // foreground window.
    void show(const Phase& p) {
        capturer.set_frame(
            share_frame(p.page ? painter.frame(*p.page, {200, 150}) : SkillsWindowPainter::empty_frame()));
        platform.set_foreground(p.foreground ? SCAN_GAME : SCAN_OTHER);
        if (p.on_enter) p.on_enter();
    }

    // The range is half-open, so a reading made just as a phase begins counts for that phase and
    // not for the one before.
    std::vector<SkillReading> readings_between(std::chrono::milliseconds from, std::chrono::milliseconds to) const {
        std::vector<SkillReading> out;
        for (const auto& [when, r] : readings)
            if (when >= from && when < to) out.push_back(r);
        return out;
    }
};

std::vector<SkillsWindowPage> scan_pages() { return SkillsWindowPainter::pages_of(SCAN_SKILLS, SCAN_RANKS); }

// The phases begin at 0s, 2s, 5s and 8s: closed, first page, second page, closed.
TEST(ScanOrchestrator, APagingSessionReadsEveryRowOnTheSecondDifferingTick) {
    ScanHarness h;
    auto pages = scan_pages();
    pages[1].rows[4].points.clear();  // digits that cannot be read
    h.play({{2s, std::nullopt}, {3s, pages[0]}, {3s, pages[1]}, {1h, std::nullopt}});
    const auto result = h.scanner->run_continuous(false);

    // One reading per row, in row order, with its name, rank and points (whole + bar / 100).
    ASSERT_EQ(h.readings.size(), 24u);
    // Reading i comes from page i / 12, row i % 12. The cleared row is number 4 of the second
    // page, which is reading 12 + 4 = 16.
    for (std::size_t i = 0; i < 24; ++i) {
        const SkillsWindowPage& page = pages[i / 12];
        const auto& row = page.rows[i % 12];
        const SkillReading& r = h.readings[i].second;
        EXPECT_EQ(r.skill_name, row.name) << i;
        EXPECT_EQ(r.rank, row.rank) << row.name;
        const double whole = row.points.empty() ? 0 : std::stod(row.points);
        // The bar supplies the decimals: 57 points with a bar at 42 percent would read as 57.42.
        // The bar itself is measured in pixels, hence the wider tolerance of 1.2 in the next
        // check.
        EXPECT_NEAR(r.current_points, whole + r.progress_percent / 100, 1e-9) << row.name;
        EXPECT_NEAR(r.progress_percent, row.points_bar * 100, 1.2) << row.name;
        EXPECT_EQ(r.points_unreadable, row.points.empty()) << row.name;
    }
    EXPECT_LT(h.readings[16].second.current_points, 1.0) << "an unreadable row holds only its bar";

    // Each page is read once while it stays; a page turned to while monitoring is read on the
    // second tick that shows it.
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ(h.readings_between(h.phase_starts[1 + p], h.phase_starts[2 + p]).size(), 12u) << "page " << p;
    const auto turned = h.phase_starts[2];
    const auto first_read = h.readings[12].first;
    EXPECT_GE(first_read - turned, 100ms) << "the first differing tick only counts";
    EXPECT_LT(first_read - turned, 200ms) << "the second one reads";

    ASSERT_EQ(h.progress.size(), 2u);
    EXPECT_EQ(h.progress[0].skills_found, 12);
    EXPECT_EQ(h.progress[1].skills_found, 24);
    EXPECT_EQ(h.progress[1].total_skills_expected, 24) << "the two excluded skills are never expected";
    EXPECT_EQ(h.progress[1].current_page, 2);

    ASSERT_TRUE(result);
    ASSERT_EQ(h.completes.size(), 1u);
    EXPECT_EQ(h.completes[0].total_found, 24);
    EXPECT_EQ(h.completes[0].total_expected, 24);
    EXPECT_TRUE(h.completes[0].missing_skills.empty());
    EXPECT_EQ(h.completes[0].skills.size(), 24u);
    EXPECT_GE(h.hides, 1) << "closing the window hides the overlays";
    EXPECT_FALSE(h.scanner->is_monitoring());
}

// Pages are told apart by their names and not by their values. Raising all points by 5 therefore
// causes no new reading, and only the rescan request picks up the new values.
TEST(ScanOrchestrator, TheSameAnchorNamesMeanTheSamePageUntilARescan) {
    ScanHarness h;
    const auto pages = scan_pages();
    SkillsWindowPage changed = pages[0];
    for (auto& row : changed.rows) row.points = std::to_string(std::stoi(row.points) + 5);
    h.play({{1s, std::nullopt},
            {2s, pages[0]},
            {2s, changed},  // the same names with other values: the same page
            {2s, changed, true, [&h] { h.scanner->request_rescan(); }},
            {1h, std::nullopt}});
    h.scanner->run_continuous(false);

    ASSERT_EQ(h.readings.size(), 24u) << "the page is read once, then once more on the rescan";
    const auto rescan_at = h.phase_starts[3];
    // A rescan skips the second-tick confirmation that a turned page needs, so its first reading
    // comes within one tick.
    EXPECT_LT(h.readings[12].first - rescan_at, 101ms) << "a rescan reads on the next tick";
    EXPECT_EQ(h.readings[12].second.current_points,
              std::stoi(changed.rows[0].points) + h.readings[12].second.progress_percent / 100);
    // total_found counts distinct skills, 12 here, while the skills list keeps one entry per
    // reading, 12 + 12 = 24.
    EXPECT_EQ(h.completes.at(0).total_found, 12);
    EXPECT_EQ(h.completes[0].skills.size(), 24u) << "a page read again is appended again";
}

// The pause outlives the run that was cancelled. The next run reads nothing until it has seen the
// window closed while the game is in front, and then open again.
TEST(ScanOrchestrator, ACancelWithPauseWaitsForTheWindowClosedThenOpenInFront) {
    ScanHarness h;
    const auto pages = scan_pages();
    const Json pause = Json{{"pause_until_reopen", true}};
    h.play({{1s, std::nullopt}, {2s, pages[0], true, nullptr}, {1h, pages[0], true, [&] {
                                                                    h.bus.publish(EVENT_OCR_CANCEL, Json(pause));
                                                                }}});
    const auto first = h.scanner->run_continuous(true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->total_found, 12) << "the cancelled run ends with its result";
    EXPECT_TRUE(h.scanner->paused_until_reopen());
    ASSERT_EQ(h.readings.size(), 12u);

    // Clears the interrupt left by the cancel but not the pause, which is why the second run still
    // waits for a reopen.
    h.scanner->clear_interrupt();
    h.play({{3s, pages[1]},             // still open: nothing is read
            {3s, std::nullopt, false},  // closed with the game behind: does not count
            {3s, pages[1]},             // open again, but never seen closed
            {3s, std::nullopt},         // closed in front
            {3s, pages[1]},             // reopened: reading resumes
            {1h, std::nullopt}});
    const auto second = h.scanner->run_continuous(false);
    // Phase 4 is the reopening, 3 + 3 + 3 + 3 = 12 seconds after this play(). The page was already
    // in view in phases 0 and 2, so an earlier reading would mean that the pause was lifted too
    // soon.
    const auto reopened = h.phase_starts[4];
    ASSERT_EQ(h.readings.size(), 24u);
    for (std::size_t i = 12; i < 24; ++i) EXPECT_GE(h.readings[i].first, reopened) << "read before the reopen";
    ASSERT_TRUE(second);
    // Each run counts afresh: 12 here, although the harness has collected 24 readings.
    EXPECT_EQ(second->total_found, 12);
    EXPECT_FALSE(h.scanner->paused_until_reopen());
    ASSERT_EQ(h.completes.size(), 2u);
}

TEST(ScanOrchestrator, ACancelWithoutPauseDuringTheReopenWaitEndsItWithoutAResult) {
    ScanHarness h;
    const auto pages = scan_pages();
    // Published with no run under way, to show that the pause is recorded even then; the next run
    // starts straight in the reopen wait.
    h.bus.publish(EVENT_OCR_CANCEL, Json{{"pause_until_reopen", true}});
    ASSERT_TRUE(h.scanner->paused_until_reopen());
    h.scanner->clear_interrupt();
    // The page is in view all along, so nothing but the plain cancel after 2s can end the wait. No
    // result is returned and no completion event is published.
    h.play({{2s, pages[0]}, {1h, pages[0], true, [&] { h.bus.publish(EVENT_OCR_CANCEL.name); }}});
    EXPECT_FALSE(h.scanner->run_continuous(true));
    EXPECT_TRUE(h.completes.empty());
    EXPECT_FALSE(h.scanner->paused_until_reopen()) << "a cancel without payload lifts the pause";
}

TEST(ScanOrchestrator, AReopenWithin120sStaysInTheSameRun) {
    ScanHarness h;
    const auto pages = scan_pages();
    // The window is closed for 60s between the pages, within the 120s allowed. The phases begin at
    // 0s, 1s, 3s, 63s and 65s.
    h.play({{1s, std::nullopt}, {2s, pages[0]}, {60s, std::nullopt}, {2s, pages[1]}, {1h, std::nullopt}});
    const auto result = h.scanner->run_continuous(true);
    ASSERT_TRUE(result);
    ASSERT_EQ(h.completes.size(), 1u);
    EXPECT_EQ(result->total_found, 24) << "both openings belong to one result";
    EXPECT_EQ(h.progress.back().skills_found, 24);
    // The run ends 10 s of re-detection plus 120 s of waiting after the window closed for good.
    EXPECT_GE(h.clock->elapsed, h.phase_starts[4] + 130s);
    EXPECT_LT(h.clock->elapsed, h.phase_starts[4] + 135s);
}

TEST(ScanOrchestrator, AWindowNeverOpenedCompletesAfter120sWithEverySkillMissing) {
    ScanHarness h;
    h.play({{1h, std::nullopt}});
    const auto result = h.scanner->run_continuous(true);
    ASSERT_TRUE(result);
    // The wait starts with the run itself, and no re-detection time is added, since no window was
    // ever found.
    EXPECT_EQ(h.clock->elapsed, 120s);
    EXPECT_EQ(result->total_found, 0);
    EXPECT_EQ(result->total_expected, 24);
    EXPECT_EQ(result->missing_skills, SCAN_SKILLS);
    ASSERT_EQ(h.completes.size(), 1u);
    EXPECT_EQ(h.completes[0].missing_skills, SCAN_SKILLS);
}

// The sum of the points read is compared with the Total on the page. With an offset of 7 the page
// shows sum + 7, and the warning names the sum that was read, so every case formats its text with
// the same sum.
TEST(ScanOrchestrator, TheTotalIsCheckedOnlyUnderAllCategories) {
    struct Case {
        bool all_categories;
        int total_offset;
        const char* expected;
    };
    for (const Case c : {Case{true, 0, "Total verified: {} matches displayed Total"},
                         Case{true, 7, "Total mismatch: OCR found {} points"},
                         Case{false, 0, "Total verification skipped: ALL CATEGORIES not selected"}}) {
        ScanHarness h;
        // Made anew for each case, so a message logged by an earlier case cannot satisfy this one.
        testing::LogCapture logs;
        SkillsWindowPage page = scan_pages()[0];
        int sum = 0;
        for (auto& row : page.rows) {
            // Empty bars add no decimals, so the points read add up to a whole number that matches
            // the integer sum.
            row.points_bar = 0;
            sum += std::stoi(row.points);
        }
        page.total = std::to_string(sum + c.total_offset);
        page.all_categories = c.all_categories;
        h.play({{1s, std::nullopt}, {2s, page}, {1h, std::nullopt}});
        h.scanner->run_continuous(false);
        ASSERT_EQ(h.readings.size(), 12u);
        // The pattern comes from the table at run time, so fmt::runtime is needed to get past the
        // compile-time format check. The skipped message has no placeholder, and the unused
        // argument is ignored.
        const std::string text = fmt::format(fmt::runtime(c.expected), sum);
        EXPECT_TRUE(logs.contains(text)) << text;
    }
}

TEST(ScanOrchestrator, ASetUpWithoutTheSkillListIsTriedAgainOnceTheListIsWritten) {
    ScanHarness h([](ScanOrchestratorParts& parts, const std::filesystem::path& dir) {
        // With no list in the parts, set-up depends on the file alone.
        parts.skills.reset();
        parts.skills_file = dir / "skill_reference.json";  // not there yet: a first start offline
    });
    testing::LogCapture logs;
    // Starts with a value, so the later check for an empty result proves that the run really
    // assigned one.
    std::optional<SkillScanResult> first = SkillScanResult{};
    {
        // Runs on its own thread because the test has to write the file and call retry_setup()
        // while the run is in progress. The jthread joins at the closing brace, so first is
        // written before it is read below.
        std::jthread run([&h, &first] { first = h.scanner->run_continuous(true); });
        while (!h.scanner->setup_failed()) std::this_thread::yield();
        // The refresher writes the file and tells the scanner.
        testing::write_file(h.dir.path() / "skill_reference.json", skill_reference_text(h.reference_skills));
        // Called only after the file is complete, since set-up may read it from then on.
        h.scanner->retry_setup();
    }
    EXPECT_FALSE(first) << "the failed run ends without a result";
    EXPECT_TRUE(logs.contains("OCR init failed: No skill data available"));
    EXPECT_TRUE(h.completes.empty());

    // The next run sets up and reads.
    h.play({{1s, std::nullopt}, {2s, scan_pages()[0]}, {1h, std::nullopt}});
    // Set-up is repeated by this run on the same scanner object, so a failed start does not need a
    // new one.
    const auto second = h.scanner->run_continuous(false);
    EXPECT_FALSE(h.scanner->setup_failed());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->total_found, 12);
    EXPECT_EQ(second->total_expected, 24);
}

// The doubtful row is reported as a fallback match with tracing on or off; tracing decides only
// whether images are written, 12 row images and one low-confidence image against none.
TEST(ScanOrchestrator, TracingWritesADebugImagePerRowAndOneForEachLowConfidenceRow) {
    struct Case {
        bool tracing;
        std::size_t rows, low;
    };
    for (const Case c : {Case{true, 12, 1}, Case{false, 0, 0}}) {
        ScanHarness h([](ScanOrchestratorParts& parts, const std::filesystem::path& dir) {
            parts.tracer = std::make_shared<OcrTracer>(dir / "trace", [] { return std::int64_t{0}; });
        });
        h.scanner->set_trace_enabled(c.tracing);
        SkillsWindowPage page = scan_pages()[0];
        // A name the packs do not hold whose start is a known one: only a best-effort match.
        page.rows[5].name = "Dodge Go";
        h.play({{1s, std::nullopt}, {2s, page}, {1h, std::nullopt}});
        h.scanner->run_continuous(false);
        ASSERT_EQ(h.readings.size(), 12u);

        std::vector<double> fallback_scores;
        std::string scores;
        for (const Json& row : h.debug_rows)
            if (row.value("used_fallback", false)) {
                fallback_scores.push_back(row.value("fallback_score", 0.0));
                scores += fmt::format("{} {:.3f}; ", row.value("matched_name", ""), fallback_scores.back());
            }
        ASSERT_EQ(fallback_scores.size(), 1u) << scores;
        // The score has to lie in the band from the failure limit up to, but not including, the
        // low-confidence limit.
        EXPECT_GE(fallback_scores[0], FALLBACK_FAILURE_CONFIDENCE);
        EXPECT_LT(fallback_scores[0], FALLBACK_LOW_CONFIDENCE);

        const auto debug = h.dir.path() / "trace" / "debug_output";
        std::size_t rows = 0;
        for (int i = 0; i < 12; ++i) rows += std::filesystem::exists(debug / "rows" / fmt::format("row_{:02d}.png", i));
        EXPECT_EQ(rows, c.rows);
        std::vector<std::string> low;
        // directory_iterator throws on a folder that does not exist, and without tracing none is
        // expected.
        if (std::filesystem::exists(debug / "low_confidence"))
            for (const auto& entry : std::filesystem::directory_iterator(debug / "low_confidence"))
                low.push_back(entry.path().filename().string());
        ASSERT_EQ(low.size(), c.low);
        if (c.low) {
            EXPECT_TRUE(low[0].starts_with("row_05_Dodge_")) << low[0];
            EXPECT_TRUE(low[0].ends_with(".png")) << low[0];
            // imread returns an empty image when it cannot read the file, so the height check also
            // fails for a broken PNG.
            const cv::Mat image = cv::imread((debug / "low_confidence" / low[0]).string());
            EXPECT_GT(image.rows, 3 * 18) << "the strip, the cells and two text lines";
        }
    }
}

// Halves go to the even neighbour: 0.5 to 0 and 2.5 to 2, where std::round would give 1 and 3. The
// values 2.4999 and 2.5001 show that only exact halves are treated this way.
TEST(ScanOrchestrator, PointsSumsRoundHalvesToEven) {
    struct Case {
        double value;
        long long rounded;
    };
    for (const Case c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{3.5, 4}, Case{2.4999, 2}, Case{2.5001, 3},
                         Case{-0.5, 0}, Case{12345.5, 12346}})
        EXPECT_EQ(round_half_even(c.value), c.rounded) << c.value;
}

}  // namespace
}  // namespace quillane
