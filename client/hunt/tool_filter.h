#pragma once
// Which tools count toward a hunt's cost: a blacklist or a whitelist of tool names from the
// configuration, compared without regard to case. Mode and list are swapped together, so a
// reader sees either the old pair or the new one.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace quillane {

class SharedConfig;

class ToolFilter {
public:
    explicit ToolFilter(const SharedConfig& config);

    bool should_include_cost(const std::optional<std::string>& tool_name) const;
    // Reads tool_cost_filter_mode and tool_cost_filter_list again.
    void on_config_changed();

private:
    struct Settings {
        bool whitelist = false;
        std::set<std::string> names;  // lower case
    };

    const SharedConfig& config_;
    mutable std::mutex mutex_;  // guards settings_ (the pointer; the record itself never changes)
    std::shared_ptr<const Settings> settings_;
};

}  // namespace quillane
