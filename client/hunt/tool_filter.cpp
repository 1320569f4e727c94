/*
 * Decides whether a tool's cost counts, from settings rebuilt as a whole at construction and on
 * each on_config_changed call. A reader copies the shared pointer under the lock and searches the
 * names after releasing it, so a swap in the meantime leaves its copy intact.
 */
#include "hunt/tool_filter.h"

#include <algorithm>
#include <cctype>

#include "core/config.h"

namespace quillane {

ToolFilter::ToolFilter(const SharedConfig& config) : config_(config) { on_config_changed(); }

void ToolFilter::on_config_changed() {
    auto settings = std::make_shared<Settings>();
    config_.read([&](const AppConfig& c) {
        settings->whitelist = c.tool_cost_filter_mode == "whitelist";  // anything else is a blacklist
        for (auto name : c.tool_cost_filter_list) {
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            settings->names.insert(std::move(name));
        }
    });
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

bool ToolFilter::should_include_cost(const std::optional<std::string>& tool_name) const {
    std::shared_ptr<const Settings> settings;
    {
        std::lock_guard lock(mutex_);
        settings = settings_;
    }
    // A tool without a name cannot be matched against the list: a blacklist counts its cost, a
    // whitelist leaves it out.
    if (!tool_name || tool_name->empty() || *tool_name == "Unknown") return !settings->whitelist;
    std::string key = *tool_name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    const bool listed = settings->names.count(key) > 0;
    return settings->whitelist ? listed : !listed;
}

}  // namespace quillane
