/*
 * Turns optional numbers and time points into the short texts the dashboard shows. Money and
 * percentages share one rounding helper and one comma inserter, and absent, NaN or infinite
 * numbers end as "-". Durations and ages are first cut to whole seconds, then the largest unit
 * that is not zero picks the wording.
 */
#include "ui/hunt/dashboard_format.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace quillane {

namespace {

// "1234.5" -> "1,234.5", "-1234" -> "-1,234".
std::string with_thousands(const std::string& text) {
    // The sign is left out of the digit run: for "-1234" the run is 1 to 5, and after the "1"
    // three digits remain, so the comma goes there.
    const std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos) end = text.size();
    std::string out = text.substr(0, start);
    for (std::size_t i = start; i < end; ++i) {
        out += text[i];
        const std::size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    return out + text.substr(end);
}

std::string decimals(double value, int places) {
    if (!std::isfinite(value)) return "-";
    return with_thousands(fmt::format("{:.{}f}", value, places));
}

}  // namespace

std::string DashboardFormat::ped(std::optional<double> value) { return value ? decimals(*value, 2) : "-"; }

std::string DashboardFormat::pct(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return "-";
    return decimals(*value, 1) + "%";
}

std::string DashboardFormat::signed_ped(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return "-";
    // Zero (either sign) is written +0.00; a small negative value keeps its sign (-0.00).
    if (*value == 0.0) return "+0.00";
    return (*value > 0.0 ? "+" : "") + decimals(*value, 2);
}

std::string DashboardFormat::duration(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds)) return "-";
    const double whole = std::trunc(*seconds);
    // Converting a double outside the int64 range is undefined behaviour, so huge spans are capped
    // before the cast.
    const std::int64_t total = whole <= 0.0      ? 0
                               : whole >= 9.0e15 ? 9'000'000'000'000'000
                                                 : static_cast<std::int64_t>(whole);
    const std::int64_t hours = total / 3600, minutes = total % 3600 / 60, secs = total % 60;
    if (hours > 0) return fmt::format("{}h {:02}m", hours, minutes);
    if (minutes > 0) return fmt::format("{}m {:02}s", minutes, secs);
    return fmt::format("{}s", secs);
}

std::string DashboardFormat::relative(std::optional<HuntTime> time, std::optional<HuntTime> now) const {
    if (!time) return "-";
    // Truncation makes a time 0.5 s ahead -0.0, which is not below zero: it reads "0s ago", and
    // "now" starts at a full second ahead.
    const double elapsed = std::trunc(seconds_between(*time, now ? *now : now_()));
    if (elapsed < 0.0) return "now";
    const auto seconds = static_cast<std::int64_t>(std::min(elapsed, 9.0e15));
    if (seconds < 60) return fmt::format("{}s ago", seconds);
    const std::int64_t minutes = seconds / 60;
    if (minutes < 60) return fmt::format("{}m ago", minutes);
    const std::int64_t hours = minutes / 60;
    if (hours < 24) return fmt::format("{}h {}m ago", hours, minutes % 60);
    return fmt::format("{}d ago", hours / 24);
}

}  // namespace quillane
