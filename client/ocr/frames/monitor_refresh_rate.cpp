/*
 * Answers with the monitor's refresh rate from a replaceable source, or 60 when no source is set
 * or the source throws.
 */
#include <mutex>

#include "ocr/frames/capture_backends.h"

namespace quillane {
namespace {

std::mutex g_source_mutex;  // guards g_source
RefreshRateSource g_source;

}  // namespace

void set_monitor_refresh_rate_source(RefreshRateSource source) {
    std::lock_guard lock(g_source_mutex);
    g_source = std::move(source);
}

int get_monitor_refresh_rate() {
    RefreshRateSource source;
    {
        std::lock_guard lock(g_source_mutex);
        // Copied out so the source runs without the lock held.
        source = g_source;
    }
    if (!source) return 60;
    try {
        return rounded_refresh_rate(source());
    } catch (...) {
        return 60;
    }
}

}  // namespace quillane
