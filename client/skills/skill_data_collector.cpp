#include "skills/skill_data_collector.h"

#include "ocr/ocr_events.h"

namespace quillane {

SkillDataCollector::SkillDataCollector(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Database& db,
                                       std::string config_path, OAuthClient* oauth)
    : bus_(bus),
      web_client_(web_client),
      config_(config),
      db_(db),
      config_path_(std::move(config_path)),
      oauth_(oauth) {}

void SkillDataCollector::start() {
    std::lock_guard lock(mutex_);
    if (subscription_) return;
    subscription_ = bus_.subscribe(EVENT_OCR_COMPLETE, [this] { ++scans_seen_; });
}

void SkillDataCollector::stop() {
    std::lock_guard lock(mutex_);
    if (!subscription_) return;
    bus_.unsubscribe(EVENT_OCR_COMPLETE, *subscription_);
    subscription_.reset();
}

bool SkillDataCollector::subscribed() const {
    std::lock_guard lock(mutex_);
    return subscription_.has_value();
}

}  // namespace quillane
