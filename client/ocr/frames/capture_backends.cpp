/*
 * Holds the rules for choosing a capture backend and pacing it, as functions that work on plain
 * values and touch the system only through the probe and the refresh rate query. A user's text
 * goes through normalize_capture_backend first; the resolve functions compare names exactly and
 * treat a name they do not know like "auto". The WGC functions then turn a tick interval into a
 * throttle and decide when a session is restarted or set aside.
 */
#include "ocr/frames/capture_backends.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "core/logging.h"

namespace quillane {
namespace {

const Logger& backend_log() { return get_logger("ScreenCapturer"); }

std::string trimmed_lower(std::string_view name) {
    // The cast to unsigned char matters: isspace and tolower are undefined for negative char
    // values.
    auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!name.empty() && is_space(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && is_space(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::string normalize_capture_backend(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> aliases{
        {"default", "auto"},      {"gdi", "bitblt"},
        {"print", "printwindow"}, {"print_window", "printwindow"},
        {"wgcapture", "wgc"},     {"windows_graphics_capture", "wgc"},
    };
    // Trimming comes before the alias lookup, so " GDI " becomes "gdi" and then "bitblt". Text
    // made only of spaces ends up empty here and takes the warning path below, unlike an empty
    // name.
    std::string key = trimmed_lower(name.empty() ? std::string_view(DEFAULT_CAPTURE_BACKEND) : name);
    if (auto alias = aliases.find(key); alias != aliases.end()) key = alias->second;
    if (std::find(WINDOW_BACKENDS.begin(), WINDOW_BACKENDS.end(), key) != WINDOW_BACKENDS.end()) return key;
    backend_log().warning("Unknown capture backend '{}'. Falling back to '{}'.", name, DEFAULT_CAPTURE_BACKEND);
    return DEFAULT_CAPTURE_BACKEND;
}

std::string backend_display_name(std::string_view backend, WgcBorder border) {
    if (backend == BACKEND_WGC)
        return border == WgcBorder::Off ? "Windows Graphics Capture (borderless)"
                                        : "Windows Graphics Capture (with border)";
    if (backend == BACKEND_BITBLT) return "BitBlt";
    if (backend == BACKEND_PRINTWINDOW) return "PrintWindow";
    return std::string(backend);
}

ResolvedBackend resolve_window_backend(std::string_view preference, const WgcFacts& facts) {
    if (preference == BACKEND_PRINTWINDOW) return {std::string(BACKEND_PRINTWINDOW)};
    if (preference == BACKEND_BITBLT) return {std::string(BACKEND_BITBLT)};
    if (preference == BACKEND_WGC) {
        if (!facts.component_loads) {
            backend_log().warning("WGC requested but unavailable, falling back to BitBlt");
            return {std::string(BACKEND_BITBLT)};
        }
        // The probe starts a real capture, so it runs only on builds below the borderless minimum;
        // without a probe such a build keeps the system's border.
        const bool borderless =
            facts.windows_build >= WGC_BORDERLESS_MIN_BUILD || (facts.borderless_probe && facts.borderless_probe());
        return {std::string(BACKEND_WGC), borderless ? WgcBorder::Off : WgcBorder::OsDefault};
    }
    // auto: WGC only where the OS limits its frame rate; 22621 is past the borderless build, so no
    // probe is needed.
    if (facts.component_loads && facts.windows_build >= WGC_MIN_UPDATE_INTERVAL_BUILD)
        return {std::string(BACKEND_WGC), WgcBorder::Off};
    return {std::string(BACKEND_BITBLT)};
}

std::optional<int> wgc_update_interval_ms(double interval_s) {
    // Written as a negated comparison so that NaN also gives no interval.
    if (!(interval_s > 0)) return std::nullopt;
    // The fraction is cut off: 0.0166 s gives 16 ms, and 0.0004 s gives 0, which is raised to 1.
    return std::max(1, static_cast<int>(interval_s * 1000.0));
}

bool wgc_interval_needs_restart(std::optional<int> previous, std::optional<int> next) {
    // Without two known intervals there is no ratio to judge, so the session keeps running.
    if (!previous || !next || *previous <= 0) return false;
    const double ratio = static_cast<double>(*next) / static_cast<double>(*previous);
    // Both limits are exclusive: from 100 ms, a change to 200 or 50 keeps the session, while 201
    // or 49 restarts it.
    return ratio > 2.0 || ratio < 0.5;
}

bool wgc_should_suspend(bool boosted, int windows_build, std::string_view preference) {
    return !boosted && windows_build < WGC_MIN_UPDATE_INTERVAL_BUILD && preference != BACKEND_WGC;
}

int rounded_refresh_rate(std::optional<double> hertz) {
    if (!hertz || !std::isfinite(*hertz) || *hertz <= 1.0) return 60;
    // 59.94 becomes 60, and 144.5 becomes 144.
    return static_cast<int>(std::nearbyint(*hertz));  // the default rounding mode: halves to even
}

std::string resolve_clip_backend(std::string_view preference, double clip_fps, int refresh_rate) {
    if (preference == BACKEND_WGC) return std::string(BACKEND_WGC);
    if (preference == BACKEND_BITBLT) return std::string(BACKEND_BITBLT);
    // Reached for "auto" and also for "printwindow". On a 60 Hz monitor a 60 fps clip uses WGC and
    // a 30 fps clip BitBlt.
    return clip_fps >= refresh_rate ? std::string(BACKEND_WGC) : std::string(BACKEND_BITBLT);
}

std::string resolve_clip_backend(std::string_view preference, double clip_fps) {
    // The refresh rate is queried on each call, even when the preference alone decides.
    return resolve_clip_backend(preference, clip_fps, get_monitor_refresh_rate());
}

}  // namespace quillane
