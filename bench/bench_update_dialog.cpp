// The update dialog's goals: the dialog with a changelog of 10 versions of eight changes (half
// of them with tags and links), on both the main and the changelog page, built and shown within
// 100 ms of the click; 120 such versions within a second; one change text made safe in well
// under a tenth of a millisecond. The lists make their entries in short turns after the show:
// the open is the first turn, and no turn of the filling goes past 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <ctime>

#include <string>

#include "ui/shell/update_dialog.h"
#include "ui/shell/update_texts.h"

namespace {

using quillane::Json;
using quillane::UpdateDialog;
using quillane::UpdateInfo;

const char* CHANGE_TEXT =
    "Tray icon <b>menu</b> with <i>Show</i> and <code>Quit</code>; see "
    "<a href=\"https://quillane.example/notes/0.5.1\">the notes</a>.<br>Old <img src=\"file:///x\"> stays text.";

const char* PLAIN_TEXT = "The window now opens on the screen where it was last closed, centred in its area.";

UpdateInfo long_update(int versions) {
    UpdateInfo info{.version = "1.0." + std::to_string(versions), .current_version = "1.0.0"};
    static const char* TYPES[] = {"feat", "fix", "improve", "remove", "note", "", "feat", "fix"};
    for (int v = versions; v > 0; --v) {
        Json changes = Json::array();
        // Every other change is plain words, as most are.
        bool tagged = true;
        for (const char* type : TYPES) {
            changes.push_back(Json{{"type", type}, {"text", tagged ? CHANGE_TEXT : PLAIN_TEXT}});
            tagged = !tagged;
        }
        info.changelog.push_back(
            Json{{"version", "1.0." + std::to_string(v)}, {"date", "2026-03-01"}, {"changes", changes}});
    }
    return info;
}

void BM_SafeChangeText(benchmark::State& state) {
    const std::string text = CHANGE_TEXT;
    for (auto _ : state) benchmark::DoNotOptimize(quillane::safe_change_html(text));
}
BENCHMARK(BM_SafeChangeText)->Unit(benchmark::kMicrosecond);

void BM_UpdateDialogOpen(benchmark::State& state) {
    const UpdateInfo info = long_update(static_cast<int>(state.range(0)));
    {
        // The first dialog of the process also loads the fonts.
        UpdateDialog warm_up(long_update(1));
        warm_up.show();
        QApplication::processEvents();
    }
    for (auto _ : state) {
        UpdateDialog dialog(info);
        dialog.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(dialog.isVisible());
    }
}
BENCHMARK(BM_UpdateDialogOpen)->Arg(10)->Arg(120)->Unit(benchmark::kMillisecond);

// The lists make their entries in short turns after the show: the time until the list shown is
// complete, the open's own turn, and the longest turn of the filling after it (aim: under 16 ms).
void BM_UpdateDialogFill(benchmark::State& state) {
    const UpdateInfo info = long_update(static_cast<int>(state.range(0)));
    {
        UpdateDialog warm_up(long_update(1));
        warm_up.show();
        QApplication::processEvents();
    }
    // Wall time, and the GUI thread's own CPU time (what a loaded machine does not inflate).
    const auto cpu_ms = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    double open_ms = 0.0;
    double longest_ms = 0.0;
    double longest_cpu_ms = 0.0;
    int turns = 0;
    for (auto _ : state) {
        QElapsedTimer turn;
        turn.start();
        UpdateDialog dialog(info);
        dialog.show();
        QApplication::processEvents();
        open_ms = std::max(open_ms, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        while (dialog.filling()) {
            turn.restart();
            const double cpu_start = cpu_ms();
            QApplication::processEvents();
            longest_ms = std::max(longest_ms, static_cast<double>(turn.nsecsElapsed()) / 1e6);
            longest_cpu_ms = std::max(longest_cpu_ms, cpu_ms() - cpu_start);
            ++turns;
        }
    }
    state.counters["open_ms"] = open_ms;  // the click's turn: the dialog built and shown
    state.counters["longest_fill_turn_ms"] = longest_ms;
    state.counters["longest_fill_turn_cpu_ms"] = longest_cpu_ms;
    state.counters["fill_turns"] = benchmark::Counter(turns, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateDialogFill)->Arg(10)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace
