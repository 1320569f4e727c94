// Building the settings page, every section with its rows and actions, over fakes of the outside
// layers (no FFmpeg, no audio layer, no sign-in): the page is built once at start-up before the
// main window shows, so its construction has an aim of 300 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/event_bus.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

SettingsServices bench_services(SharedConfig& config, EventBus& bus, AppSignals& app_signals) {
    SettingsServices services{
        .config = config, .config_path = config.path(), .event_bus = bus, .app_signals = app_signals};
    const auto nothing = [](QWidget*) {};
    services.dialogs.scan_roi = nothing;
    services.dialogs.roi_offsets = [](RoiDialogKind, QWidget*) {};
    services.dialogs.capture_conditions = [](int, QWidget*) {};
    services.dialogs.blur_regions = nothing;
    services.dialogs.video_config = nothing;
    services.dialogs.mic_filter = [](QWidget*) { return false; };
    services.dialogs.ensure_media_libraries = [](QWidget*) { return false; };
    services.dialogs.changelog = [] {};
    services.platform.set_autostart = [](bool, bool) {};
    services.platform.windows_build = [] { return std::optional<int>(); };
    services.platform.local_version = [] { return std::string("1.0.0"); };
    services.platform.logical_processors = [] { return 8; };
    services.media.find_ffmpeg = [](const std::string&) { return std::optional<std::string>(); };
    services.media.output_devices = [] { return std::vector<std::string>{}; };
    services.media.input_devices = [] { return std::vector<std::string>{}; };
    services.media.process_audio_supported = [] { return false; };
    return services;
}

void BM_SettingsPageBuild(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillane-bench-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    SharedConfig config{AppConfig{}, (folder / "config.json").string()};
    EventBus bus;
    AppSignals app_signals;
    for (auto _ : state) {
        auto page = std::make_unique<SettingsPage>(bench_services(config, bus, app_signals));
        benchmark::DoNotOptimize(page.get());
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SettingsPageBuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
