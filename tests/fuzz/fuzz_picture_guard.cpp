// Pictures from outside through the picture guard: the size a header declares is read first and a
// picture past its bounds is never decoded. A picture that comes back lies within the bounds it
// was read with, and a header past them gives none.
#include <QByteArray>
#include <QImage>
#include <cstdint>

#include "pictures/outside_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The program's own bounds, and small ones that most inputs pass.
    for (const PictureBounds bounds : {OUTSIDE_PICTURE_BOUNDS, PictureBounds{64, 64 * 64}}) {
        const PictureSize declared = declared_picture_size(bytes, bounds);
        const QImage image = decode_outside_picture(bytes, bounds);
        if (image.isNull()) continue;
        if (declared != PictureSize::Fits) __builtin_trap();
        if (image.width() > bounds.max_side || image.height() > bounds.max_side ||
            std::int64_t{image.width()} * image.height() > bounds.max_pixels)
            __builtin_trap();
    }
    return 0;
}
