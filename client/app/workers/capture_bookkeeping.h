#pragma once
// Registers every saved screenshot and clip in the store (windowed mode), linked to the own global
// an automatic capture shows. A clip's row is stored at once and its SHA-256 added later on the
// daemon thread "clip-hash", because clips can be large; a screenshot is hashed at once.
#include <functional>

#include "capture/capture_register.h"

namespace quillane {

class Database;
class EventBus;
class Payload;

class CaptureBookkeeping {
public:
    // Runs a job off the publisher's thread; by default a daemon thread "clip-hash".
    using HashRunner = std::function<void(std::function<void()> job)>;

    explicit CaptureBookkeeping(Database& db, HashRunner run_hash = {});

    // Subscribes to EVENT_SCREENSHOT_SAVED and EVENT_CLIP_SAVED for the rest of the run.
    static void subscribe(EventBus& bus, Database& db);

    // One CaptureSavedInfo payload (or the same fields as a map).
    void record(const Payload& payload);

private:
    CaptureRegister captures_;
    HashRunner run_hash_;
};

}  // namespace quillane
