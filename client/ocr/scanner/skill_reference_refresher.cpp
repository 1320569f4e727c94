/*
 * Runs a single refresh of the reference files on a background thread and calls the callback there
 * if the skill file was written. The thread object is the only state shared between start() and
 * stop(), and the destructor stops too, so a running refresh always finishes before the members it
 * uses are destroyed.
 */
#include "ocr/scanner/skill_reference_refresher.h"

#include "core/error_text.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

SkillReferenceRefresher::SkillReferenceRefresher(ReferenceSources sources, std::filesystem::path skills_path,
                                                 std::filesystem::path ranks_path,
                                                 std::function<void()> on_skills_written)
    : sources_(std::move(sources)),
      skills_path_(std::move(skills_path)),
      ranks_path_(std::move(ranks_path)),
      on_skills_written_(std::move(on_skills_written)) {}

SkillReferenceRefresher::~SkillReferenceRefresher() { stop(); }

void SkillReferenceRefresher::start() {
    std::lock_guard lock(mutex_);
    // A finished thread stays joinable until stop() takes it, so a repeated start() does nothing,
    // while a start() after stop() refreshes again.
    if (thread_.joinable()) return;
    thread_ = start_jthread("skill-ref-refresh", [this](std::stop_token) {
        const ReferenceRefresh done = refresh_reference_files(skills_path_, ranks_path_, sources_);
        if (done.skills_written && on_skills_written_) {
            try {
                on_skills_written_();
            } catch (...) {
                get_logger("SkillMatcher").warning("After the skill list was cached: {}", current_error_text());
            }
        }
    });
}

void SkillReferenceRefresher::stop() {
    // The thread is moved out under the lock and joined outside it. A second caller finds nothing
    // to join and returns without waiting.
    std::jthread finishing;
    {
        std::lock_guard lock(mutex_);
        finishing = std::move(thread_);
    }
    if (finishing.joinable()) finishing.join();
}

}  // namespace quillane
