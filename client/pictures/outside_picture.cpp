/*
 * Judges a picture by the size its header declares before decoding it: each entry point makes a
 * QImageReader over bytes or a file, and judged must answer Fits before read_within decodes
 * through that same reader.
 */
#include "pictures/outside_picture.h"

#include <QBuffer>
#include <QImageReader>

namespace quillane {

namespace {

PictureSize judged(QImageReader& reader, PictureBounds bounds) {
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return PictureSize::Unknown;
    // Widened before multiplying, so the product cannot overflow int. With 8192 a side and
    // 16,777,216 pixels allowed, 8192 by 2048 just fits, while 8192 by 4096 is TooLarge although
    // neither side is.
    const std::int64_t pixels = std::int64_t{size.width()} * size.height();
    if (size.width() > bounds.max_side || size.height() > bounds.max_side || pixels > bounds.max_pixels)
        return PictureSize::TooLarge;
    return PictureSize::Fits;
}

QImage read_within(QImageReader& reader, PictureBounds bounds) {
    if (judged(reader, bounds) != PictureSize::Fits) return {};
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

}  // namespace

PictureSize declared_picture_size(const QByteArray& bytes, PictureBounds bounds) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return PictureSize::Unknown;
    QImageReader reader(&buffer);
    return judged(reader, bounds);
}

QImage decode_outside_picture(const QByteArray& bytes, PictureBounds bounds) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    return read_within(reader, bounds);
}

QImage read_outside_picture_file(const QString& path, PictureBounds bounds) {
    QImageReader reader(path);
    return read_within(reader, bounds);
}

}  // namespace quillane
