#pragma once
// Picture bombs: real, small pictures whose header is changed to declare 16,000 x 16,000, which
// decoded would take a gigabyte. Header-only; needs zlib and Qt Gui.
#include <zlib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace quillane::testing {

inline constexpr int BOMB_SIDE = 16000;

inline QByteArray saved_picture(const char* format) {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, format)) return {};
    return bytes;
}

inline void put_big_endian(QByteArray& bytes, qsizetype at, quint32 value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (count - 1 - i))) & 0xFF);
}

// A real PNG whose header (with its checksum mended) declares the bomb's size.
inline QByteArray png_bomb() {
    QByteArray png = saved_picture("PNG");
    put_big_endian(png, 16, BOMB_SIDE, 4);
    put_big_endian(png, 20, BOMB_SIDE, 4);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
    put_big_endian(png, 29, static_cast<quint32>(crc), 4);
    return png;
}

inline QByteArray jpeg_bomb() {
    QByteArray jpeg = saved_picture("JPEG");
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0) return {};
    put_big_endian(jpeg, frame + 5, BOMB_SIDE, 2);
    put_big_endian(jpeg, frame + 7, BOMB_SIDE, 2);
    return jpeg;
}

// A lossy WebP ("VP8 " chunk first): its frame header holds the sizes, little-endian.
inline QByteArray webp_bomb() {
    QByteArray webp = saved_picture("WEBP");
    if (webp.size() < 30 || webp.mid(12, 4) != "VP8 ") return {};
    webp[26] = static_cast<char>(BOMB_SIDE & 0xFF);
    webp[27] = static_cast<char>(BOMB_SIDE >> 8);
    webp[28] = static_cast<char>(BOMB_SIDE & 0xFF);
    webp[29] = static_cast<char>(BOMB_SIDE >> 8);
    return webp;
}

}  // namespace quillane::testing
