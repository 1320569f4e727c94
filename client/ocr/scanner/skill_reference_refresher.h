#pragma once
// Keeps the skill scanner's reference files fresh without holding anyone up: the scanner starts
// with the cached files, and this worker fetches the stale ones on its own thread "skill-ref-refresh"
// once at start. A newly written skill reference file is announced to the skill id map, and
// on_skills_written runs on that thread (start-up gives the gains kept by name their ids there).
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "core/worker.h"
#include "ocr/scanner/skill_reference.h"

namespace quillane {

class SkillReferenceRefresher : public Worker {
public:
    SkillReferenceRefresher(ReferenceSources sources, std::filesystem::path skills_path,
                            std::filesystem::path ranks_path, std::function<void()> on_skills_written = {});
    ~SkillReferenceRefresher() override;

    std::string worker_name() const override { return "SkillReferenceRefresher"; }
    void start() override;
    // Waits for a refresh under way (a request ends at the data client's time-out). Safe twice and
    // from two threads at once.
    void stop() override;

private:
    const ReferenceSources sources_;
    const std::filesystem::path skills_path_;
    const std::filesystem::path ranks_path_;
    const std::function<void()> on_skills_written_;
    std::mutex mutex_;     // guards thread_: start and stop
    std::jthread thread_;  // last: joined before the members it reads go
};

}  // namespace quillane
