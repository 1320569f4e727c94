#pragma once
// The window-capture backends by name, and the decisions around them that need no OS: name
// normalisation, the choice of the active backend from the Windows build and the WGC component,
// the WGC throttle, the monitor's refresh rate and the backend for video clips.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillane {

inline constexpr std::string_view BACKEND_WGC = "wgc";
inline constexpr std::string_view BACKEND_BITBLT = "bitblt";
inline constexpr std::string_view BACKEND_PRINTWINDOW = "printwindow";
inline constexpr std::string_view BACKEND_AUTO = "auto";
inline constexpr std::array<std::string_view, 4> WINDOW_BACKENDS{BACKEND_WGC, BACKEND_BITBLT, BACKEND_PRINTWINDOW,
                                                                 BACKEND_AUTO};
inline constexpr const char* DEFAULT_CAPTURE_BACKEND = "auto";
// The environment variable that picks the backend of a capturer made without a preference.
inline constexpr const char* CAPTURE_BACKEND_ENV = "QUILLANE_CAPTURE_BACKEND";

// Empty WGC results in a row after which the session is stopped.
inline constexpr int WGC_MAX_FAIL_STREAK = 5;
// From this Windows build on, WGC without the yellow border is supported without a probe.
inline constexpr int WGC_BORDERLESS_MIN_BUILD = 20348;
// From this Windows build on, WGC honours a minimum update interval.
inline constexpr int WGC_MIN_UPDATE_INTERVAL_BUILD = 22621;

// The yellow frame Windows draws around a captured window.
enum class WgcBorder { Off, OsDefault };

// Trimmed, lower-cased and with aliases mapped; an empty name is "auto". A name outside
// WINDOW_BACKENDS logs "Unknown capture backend ..." and gives "auto".
std::string normalize_capture_backend(std::string_view name);

// The name for the log line "Window capture backend: ...".
std::string backend_display_name(std::string_view backend, WgcBorder border = WgcBorder::OsDefault);

// What resolving a preference needs to know of the machine.
struct WgcFacts {
    bool component_loads = false;
    int windows_build = 0;
    // Starts and stops a borderless capture of the first monitor; true when borderless capture
    // works. Asked only when the answer matters.
    std::function<bool()> borderless_probe;
};

struct ResolvedBackend {
    std::string backend;  // wgc, bitblt or printwindow
    WgcBorder border = WgcBorder::OsDefault;

    bool operator==(const ResolvedBackend&) const = default;
};

// The active backend for a normalised preference; logs "WGC requested but unavailable, ..." when
// "wgc" cannot be had.
ResolvedBackend resolve_window_backend(std::string_view preference, const WgcFacts& facts);

// The OS minimum update interval for a tick interval: whole milliseconds, at least 1; none for 0.
std::optional<int> wgc_update_interval_ms(double interval_s);

// Whether a change of the OS interval is large enough (more than a factor of 2 either way) to
// restart the session.
bool wgc_interval_needs_restart(std::optional<int> previous, std::optional<int> next);

// Whether WGC is set aside for BitBlt at this rate: not boosted, an OS without a minimum update
// interval, and a preference other than "wgc".
bool wgc_should_suspend(bool boosted, int windows_build, std::string_view preference);

// A refresh rate rounded to whole hertz (halves to the even neighbour); 60 when unknown or 1 Hz
// or less.
int rounded_refresh_rate(std::optional<double> hertz);

// The primary screen's refresh rate as rounded_refresh_rate gives it; 60 without a GUI. The GUI
// start-up tells where the rate comes from (the toolkit's primary screen); the source is asked on
// every call and may answer nothing.
int get_monitor_refresh_rate();
using RefreshRateSource = std::function<std::optional<double>()>;
void set_monitor_refresh_rate_source(RefreshRateSource source);

// The backend for video clips: "wgc" or "bitblt" as asked, else WGC when the clip rate reaches the
// monitor's refresh rate (it delivers frames at the display rate) and BitBlt below it.
std::string resolve_clip_backend(std::string_view preference, double clip_fps);
std::string resolve_clip_backend(std::string_view preference, double clip_fps, int refresh_rate);

}  // namespace quillane
