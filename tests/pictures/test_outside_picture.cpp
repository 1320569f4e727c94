// Outside pictures against picture bombs: small files whose header declares 16,000 x 16,000.
#include "pictures/outside_picture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <vector>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include "support/temp_dir.h"

namespace quillane {
namespace {

constexpr int BOMB_SIDE = 16000;

QByteArray saved(const char* format) {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, format)) return {};
    return bytes;
}

void put_big_endian(QByteArray& bytes, qsizetype at, quint32 value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (count - 1 - i))) & 0xFF);
}

// A real PNG whose header (with its checksum mended) declares the bomb's size.
QByteArray png_bomb() {
    QByteArray png = saved("PNG");
    put_big_endian(png, 16, BOMB_SIDE, 4);
    put_big_endian(png, 20, BOMB_SIDE, 4);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
    put_big_endian(png, 29, static_cast<quint32>(crc), 4);
    return png;
}

QByteArray jpeg_bomb() {
    QByteArray jpeg = saved("JPEG");
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0) return {};
    put_big_endian(jpeg, frame + 5, BOMB_SIDE, 2);
    put_big_endian(jpeg, frame + 7, BOMB_SIDE, 2);
    return jpeg;
}

// A lossy WebP ("VP8 " chunk first): its frame header holds the sizes, little-endian.
QByteArray webp_bomb() {
    QByteArray webp = saved("WEBP");
    if (webp.size() < 30 || webp.mid(12, 4) != "VP8 ") return {};
    webp[26] = static_cast<char>(BOMB_SIDE & 0xFF);
    webp[27] = static_cast<char>(BOMB_SIDE >> 8);
    webp[28] = static_cast<char>(BOMB_SIDE & 0xFF);
    webp[29] = static_cast<char>(BOMB_SIDE >> 8);
    return webp;
}

long peak_kilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(OutsidePicture, APictureBombGivesANullPictureWithoutALargeAllocation) {
    // Qt's own guard off, as it once was: only the declared-size check stands between the bomb and
    // a picture of a gigabyte.
    const int qt_limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);
    testing::TempDir dir;
    struct Bomb {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Bomb> bombs{{"png", png_bomb()}, {"jpeg", jpeg_bomb()}};
    if (QImageWriter::supportedImageFormats().contains("webp")) bombs.push_back({"webp", webp_bomb()});
    const long before = peak_kilobytes();
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        ASSERT_FALSE(bomb.bytes.isEmpty());
        EXPECT_LT(bomb.bytes.size(), 4096);
        EXPECT_EQ(declared_picture_size(bomb.bytes), PictureSize::TooLarge);
        EXPECT_EQ(declared_picture_size(bomb.bytes, MAP_PICTURE_BOUNDS), PictureSize::TooLarge);
        EXPECT_TRUE(decode_outside_picture(bomb.bytes).isNull());
        EXPECT_TRUE(decode_outside_picture(bomb.bytes, MAP_PICTURE_BOUNDS).isNull());
        const QString file = QString::fromStdString((dir.path() / bomb.name).string());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bomb.bytes);
        out.close();
        EXPECT_TRUE(read_outside_picture_file(file, MAP_PICTURE_BOUNDS).isNull());
    }
    // A decoded bomb would have touched a gigabyte.
    EXPECT_LT(peak_kilobytes() - before, 64 * 1024);
    QImageReader::setAllocationLimit(qt_limit);
}

TEST(OutsidePicture, PicturesWithinTheBoundsDecodeAndOtherDataDoesNot) {
    for (const char* format : {"PNG", "JPEG"}) {
        const QByteArray bytes = saved(format);
        EXPECT_EQ(declared_picture_size(bytes), PictureSize::Fits) << format;
        const QImage image = decode_outside_picture(bytes);
        EXPECT_EQ(image.size(), QSize(16, 16)) << format;
    }
    EXPECT_EQ(declared_picture_size(saved("PNG"), PictureBounds{8, 1000}), PictureSize::TooLarge);
    EXPECT_EQ(declared_picture_size(saved("PNG"), PictureBounds{100, 255}), PictureSize::TooLarge);
    EXPECT_EQ(declared_picture_size(QByteArray("not a picture")), PictureSize::Unknown);
    EXPECT_TRUE(decode_outside_picture(QByteArray("not a picture")).isNull());
    EXPECT_TRUE(decode_outside_picture(QByteArray()).isNull());
    EXPECT_TRUE(read_outside_picture_file(QStringLiteral("/nonexistent/picture.png")).isNull());
}

}  // namespace
}  // namespace quillane
