#pragma once
// How the hunt dashboard and its cards write money, percentages, durations and ages: PED with two
// decimals and comma thousands, percentages with one, durations as "1h 05m", "4m 07s" or "59s",
// ages as "12s ago" up to "3d ago". Absent values are "-". Ages are measured against the
// formatter's UTC clock unless a time is given for now. No Qt here.
#include <optional>
#include <string>

#include "hunt/hunt_clock.h"

namespace quillane {

class DashboardFormat {
public:
    explicit DashboardFormat(HuntClock utc_now = system_hunt_clock()) : now_(std::move(utc_now)) {}

    // 1,234.56; -0.50.
    static std::string ped(std::optional<double> value);
    // 1,234.5%.
    static std::string pct(std::optional<double> value);
    // +1,234.56, +0.00, -12.30.
    static std::string signed_ped(std::optional<double> value);
    // A span in seconds: whole seconds toward zero, a negative span 0s.
    static std::string duration(std::optional<double> seconds);
    // How long ago time was: "now" for a time more than a second ahead.
    std::string relative(std::optional<HuntTime> time, std::optional<HuntTime> now = std::nullopt) const;

    HuntTime now() const { return now_(); }

private:
    HuntClock now_;
};

}  // namespace quillane
