#include "app/windowed/page_factories.h"

#include <utility>

#include "ui/capture/video_config_dialog.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/notifications/notification_center.h"
#include "ui/skills/skills_page.h"
#include "ui/wiki/wiki_page.h"

namespace quillane {

PageFactories default_page_factories(bool dev_build, PageServices services) {
    PageFactories factories = placeholder_page_factories(dev_build, std::move(services));
    factories.dashboard = make_dashboard_page;
    for (auto& [index, factory] : factories.pages) {
        if (index == PAGE_SKILLS) factory = make_skills_page;
        if (index == PAGE_WIKI) factory = make_wiki_page;
    }
    factories.notification_center = make_notification_center;
    factories.open_video_config = open_window_video_config;
    return factories;
}

}  // namespace quillane
