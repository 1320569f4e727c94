#pragma once
// Registers every saved screenshot and clip in the store (windowed mode), linked to the own global
// an automatic capture shows. A clip's row is stored at once and its SHA-256 added later by the
// job "clip-hash" on the long queue, because clips can be large; a screenshot is hashed at once.
#include <functional>

#include "capture/capture_register.h"

namespace quillane {

class Database;
class EventBus;
struct CaptureSavedInfo;

class CaptureBookkeeping {
public:
    // Runs a job off the publisher's thread; by default the job "clip-hash" on the long queue.
    using HashRunner = std::function<void(std::function<void()> job)>;

    explicit CaptureBookkeeping(Database& db, HashRunner run_hash = {});

    // Subscribes to EVENT_SCREENSHOT_SAVED and EVENT_CLIP_SAVED for the rest of the run.
    static void subscribe(EventBus& bus, Database& db);

    // One saved capture; a clip whose encoding failed is not registered.
    void record(const CaptureSavedInfo& info);

private:
    CaptureRegister captures_;
    HashRunner run_hash_;
};

}  // namespace quillane
