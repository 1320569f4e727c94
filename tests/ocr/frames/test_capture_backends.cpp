/*
 * Pins down how window and clip capture backends are chosen, mostly through tables whose rows are
 * an input and its expected answer. User-typed names are first normalised, then resolved against
 * the Windows build, the presence of the WGC component and a border probe, or, for clips, against
 * the monitor's refresh rate. The refresh rate comes from a replaceable source that outlives a
 * single test, so tests that install one put nullptr back at the end. Warnings are checked through
 * a log capture, since a fallback must be reported as well as taken.
 */
#include <gtest/gtest.h>

#include "ocr/frames/capture_backends.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::LogCapture;

TEST(CaptureBackendNames, NamesAndAliasesNormalise) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"wgc", "wgc"},
        {"bitblt", "bitblt"},
        {"printwindow", "printwindow"},
        {"auto", "auto"},
        {"", "auto"},
        {"default", "auto"},
        {" GDI ", "bitblt"},
        {"gdi", "bitblt"},
        {"Print", "printwindow"},
        {"print_window", "printwindow"},
        {"WGCapture", "wgc"},
        {"\twindows_graphics_capture\n", "wgc"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each row keeps a warning raised by one name from being blamed on the
        // next.
        LogCapture logs;
        EXPECT_EQ(normalize_capture_backend(c.name), c.expected) << "'" << c.name << "'";
        EXPECT_FALSE(logs.contains("Unknown capture backend")) << c.name;
    }
}

TEST(CaptureBackendNames, UnknownNameWarnsAndFallsBackToAuto) {
    LogCapture logs;
    EXPECT_EQ(normalize_capture_backend(" DirectX "), "auto");
    // The warning quotes the name as it was given, with its surrounding spaces, although the
    // lookup itself ignores spaces and case.
    EXPECT_TRUE(logs.contains("Unknown capture backend ' DirectX '. Falling back to 'auto'.", LogLevel::Warning));
}

TEST(CaptureBackendNames, DisplayNamesForTheLog) {
    EXPECT_EQ(backend_display_name("wgc", WgcBorder::Off), "Windows Graphics Capture (borderless)");
    EXPECT_EQ(backend_display_name("wgc", WgcBorder::OsDefault), "Windows Graphics Capture (with border)");
    EXPECT_EQ(backend_display_name("bitblt"), "BitBlt");
    EXPECT_EQ(backend_display_name("printwindow"), "PrintWindow");
}

TEST(CaptureBackendResolution, ByWindowsBuildComponentAndProbe) {
    struct Case {
        const char* preference;
        bool component;
        int build;
        std::optional<bool> probe;  // answer of the probe; absent: it must not be asked
        ResolvedBackend expected;
    };
    // With the component present, "auto" takes WGC on 22621 but BitBlt on 20348, while an explicit
    // "wgc" is honoured even on 19045. The probe matters just for that older build, where its
    // answer decides between no border and the system's own.
    const std::vector<Case> cases{
        {"auto", true, 20348, std::nullopt, {"bitblt"}},
        {"auto", true, 22621, std::nullopt, {"wgc", WgcBorder::Off}},
        {"auto", false, 22621, std::nullopt, {"bitblt"}},
        {"auto", true, 26100, std::nullopt, {"wgc", WgcBorder::Off}},
        {"wgc", true, 20348, std::nullopt, {"wgc", WgcBorder::Off}},
        {"wgc", true, 19045, true, {"wgc", WgcBorder::Off}},
        {"wgc", true, 19045, false, {"wgc", WgcBorder::OsDefault}},
        {"wgc", false, 22621, std::nullopt, {"bitblt"}},
        {"bitblt", true, 22621, std::nullopt, {"bitblt"}},
        {"printwindow", true, 22621, std::nullopt, {"printwindow"}},
    };
    for (const auto& c : cases) {
        int probes = 0;
        WgcFacts facts{c.component, c.build, [&] {
                           ++probes;
                           // Rows without a probe answer still get true if asked, so the call ends
                           // normally and the count below reports the unwanted question.
                           return c.probe.value_or(true);
                       }};
        LogCapture logs;
        EXPECT_EQ(resolve_window_backend(c.preference, facts), c.expected) << c.preference << " on " << c.build;
        EXPECT_EQ(probes, c.probe ? 1 : 0) << c.preference << " on " << c.build;
        const bool unavailable = std::string(c.preference) == "wgc" && !c.component;
        EXPECT_EQ(logs.contains("WGC requested but unavailable, falling back to BitBlt", LogLevel::Warning),
                  unavailable);
    }
}

TEST(WgcThrottle, UpdateIntervalsAndRestartRatio) {
    // Seconds become whole milliseconds by cutting off the fraction: 1/60 s is 16.67 ms and gives
    // 16, not 17. A positive interval never drops below 1 ms (0.0002 s is 0.2 ms), and zero means
    // no interval at all.
    EXPECT_EQ(wgc_update_interval_ms(0.25), 250);
    EXPECT_EQ(wgc_update_interval_ms(1.0 / 30), 33);
    EXPECT_EQ(wgc_update_interval_ms(1.0 / 60), 16);
    EXPECT_EQ(wgc_update_interval_ms(0.0002), 1);
    EXPECT_EQ(wgc_update_interval_ms(0.0), std::nullopt);

    struct Case {
        std::optional<int> previous;
        std::optional<int> next;
        bool restart;
    };
    // The ratio is next over previous, and both limits are still allowed: 500/250 is 2.0 and keeps
    // the session, 501/250 is 2.004 and restarts it. A missing value on either side asks for no
    // restart.
    const std::vector<Case> cases{
        {250, 500, false},  // exactly 2.0
        {250, 125, false},  // exactly 0.5
        {250, 100, true},   // 0.4
        {250, 16, true},    // 4 Hz to 60 Hz
        {250, 501, true},  {std::nullopt, 16, false}, {250, std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wgc_interval_needs_restart(c.previous, c.next), c.restart)
            << c.previous.value_or(-1) << " -> " << c.next.value_or(-1);

    // Suspension needs three things together: a false first argument, the older build and a
    // preference other than "wgc". The three negative checks below each change one of them.
    EXPECT_TRUE(wgc_should_suspend(false, 19045, "auto"));
    EXPECT_TRUE(wgc_should_suspend(false, 19045, "bitblt"));
    EXPECT_FALSE(wgc_should_suspend(true, 19045, "auto"));
    EXPECT_FALSE(wgc_should_suspend(false, 19045, "wgc"));
    EXPECT_FALSE(wgc_should_suspend(false, 22621, "auto"));
}

TEST(MonitorRefreshRate, RoundsToEvenAndDefaultsTo60) {
    struct Case {
        std::optional<double> hertz;
        int expected;
    };
    // Halves go to the even neighbour, so 74.5 gives 74 and 75.5 gives 76. Rates of 1 Hz and below
    // count as unknown and give 60, like an absent value.
    const std::vector<Case> cases{
        {59.94, 60}, {143.9, 144}, {60.0, 60}, {74.5, 74}, {75.5, 76}, {1.0, 60}, {0.5, 60}, {std::nullopt, 60},
    };
    for (const auto& c : cases) EXPECT_EQ(rounded_refresh_rate(c.hertz), c.expected) << c.hertz.value_or(-1);

    set_monitor_refresh_rate_source(nullptr);
    EXPECT_EQ(get_monitor_refresh_rate(), 60) << "without a GUI";
    set_monitor_refresh_rate_source([] { return std::optional<double>(143.9); });
    EXPECT_EQ(get_monitor_refresh_rate(), 144);
    // An exception from the source must not reach the caller; it ends in the same default as
    // having no source.
    set_monitor_refresh_rate_source([]() -> std::optional<double> { throw std::runtime_error("gone"); });
    EXPECT_EQ(get_monitor_refresh_rate(), 60);
    set_monitor_refresh_rate_source(nullptr);
}

TEST(ClipBackend, FollowsThePreferenceOrTheRefreshRate) {
    struct Case {
        const char* preference;
        double fps;
        int refresh;
        const char* expected;
    };
    // "auto" and "printwindow" take WGC once the clip rate reaches the refresh rate, as with 60
    // fps at 60 Hz, and BitBlt below it, as with 60 fps at 144 Hz. An explicit "wgc" or "bitblt"
    // stands whatever the rates are.
    const std::vector<Case> cases{
        {"auto", 60, 60, "wgc"},           {"auto", 30, 60, "bitblt"}, {"printwindow", 60, 60, "wgc"},
        {"printwindow", 30, 60, "bitblt"}, {"wgc", 30, 144, "wgc"},    {"bitblt", 144, 60, "bitblt"},
        {"auto", 60, 144, "bitblt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_clip_backend(c.preference, c.fps, c.refresh), c.expected)
            << c.preference << " " << c.fps << " fps at " << c.refresh << " Hz";

    // Without a refresh argument the rate comes from the installed source, so a 59.94 Hz monitor
    // has to count as 60 for a 60 fps clip to get WGC.
    set_monitor_refresh_rate_source([] { return std::optional<double>(59.94); });
    EXPECT_EQ(resolve_clip_backend("auto", 60), "wgc");
    EXPECT_EQ(resolve_clip_backend("auto", 30), "bitblt");
    set_monitor_refresh_rate_source(nullptr);
}

}  // namespace
}  // namespace quillane
