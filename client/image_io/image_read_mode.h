#pragma once
// How a picture is read: as three-channel BGR, as one-channel grey, or as the file holds it (grey,
// BGR or BGRA; 16-bit PNG samples kept).

namespace quillane {

enum class ImageReadMode { color, grayscale, unchanged };

}  // namespace quillane
