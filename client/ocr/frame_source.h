#pragma once
// Where the game-screen readers get frames of the game window. The capture loop itself belongs to
// the screen-capture subsystem; this is the interface it fills in.
#include <cstdint>
#include <functional>
#include <vector>

namespace quillane {

// One captured frame of the game window, 32-bit BGRA rows.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

using FrameCallback = std::function<void(const Frame&)>;

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Calls callback for every new frame on the source's thread; returns a token for unsubscribe.
    virtual int subscribe(FrameCallback callback) = 0;
    virtual void unsubscribe(int token) = 0;
};

}  // namespace quillane
