#pragma once
// Trace writer of the readers' recognition steps. This build writes no traces: it is the interface
// the detector subsystem fills in.
#include <atomic>

namespace quillane {

class OcrTracer {
public:
    void set_enabled(bool enabled) { enabled_.store(enabled); }
    bool enabled() const { return enabled_.load(); }

private:
    std::atomic<bool> enabled_{false};
};

}  // namespace quillane
