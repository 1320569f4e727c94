#pragma once
// A rectangle of whole pixels, x and y its top-left corner: a part of an image, or a place on the
// screen.

namespace quillane {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PixelRect&) const = default;
};

}  // namespace quillane
