#pragma once
// Pictures from outside the program: the size a picture's header declares is read first, and a
// picture past the bounds is never decoded, so a small file declaring a huge picture costs nothing.
// Any thread may call these; the GUI thread should not (decoding takes time).
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QImage>
#include <QString>

namespace quillane {

struct PictureBounds {
    int max_side = 0;             // width and height, each
    std::int64_t max_pixels = 0;  // width times height
};

// Emotes, avatars, stream thumbnails, wiki and article pictures: far more than any of them shows.
inline constexpr PictureBounds OUTSIDE_PICTURE_BOUNDS{8192, std::int64_t{4096} * 4096};
// A planet's map: a large picture, but at most what Qt's own allocation limit lets it decode.
inline constexpr PictureBounds MAP_PICTURE_BOUNDS{16384, std::int64_t{8192} * 8192};

// The most bytes an outside picture's download may bring (maps have a cap of their own); a
// download stops when it passes it.
inline constexpr std::size_t MAX_PICTURE_BYTES = std::size_t{8} << 20;

// What the picture's header declares.
enum class PictureSize {
    Fits,      // within the bounds
    TooLarge,  // past them
    Unknown,   // no picture Qt reads, or one whose header declares no size
};

PictureSize declared_picture_size(const QByteArray& bytes, PictureBounds bounds = OUTSIDE_PICTURE_BOUNDS);

// The decoded picture, or a null image when the data is no picture, declares no size or a size
// past the bounds, or does not decode.
QImage decode_outside_picture(const QByteArray& bytes, PictureBounds bounds = OUTSIDE_PICTURE_BOUNDS);

// The same for a picture file (a cached download).
QImage read_outside_picture_file(const QString& path, PictureBounds bounds = OUTSIDE_PICTURE_BOUNDS);

}  // namespace quillane
