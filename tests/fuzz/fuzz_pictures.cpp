// Pictures from outside (avatars, emotes, stream thumbnails, wiki, article and map pictures, a
// profile's upload): the type told by the first bytes, the program's own PNG and JPEG decoders
// and Qt's readers. A picture that decodes has the size it declares.
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "image_io/image_file.h"
#include "profiles/profile_image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    image_type_from_signature(std::string_view(reinterpret_cast<const char*>(data), size));
    for (ImageReadMode mode : {ImageReadMode::color, ImageReadMode::grayscale, ImageReadMode::unchanged}) {
        const cv::Mat picture = decode_image(data, size, mode);
        if (!picture.empty() && (picture.cols <= 0 || picture.rows <= 0)) __builtin_trap();
    }
    const QImage image =
        QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!image.isNull() && (image.width() <= 0 || image.height() <= 0)) __builtin_trap();
    return 0;
}
