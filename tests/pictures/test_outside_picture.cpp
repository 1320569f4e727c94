// Outside pictures against picture bombs: small files whose header declares 16,000 x 16,000.
#include "pictures/outside_picture.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// psapi.h needs windows.h before it.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <vector>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include "support/picture_bomb.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::jpeg_bomb;
using testing::png_bomb;
using testing::saved_picture;
using testing::webp_bomb;

// Checks that a picture from outside is judged by the size its header declares before any pixels
// are decoded, whether it comes as bytes or as a file. The bomb test reads the process's peak
// memory before and after the refusals, so a decode that was started and then thrown away would
// still show. The second test covers the other side: small real pictures decode, and data that is
// no picture gives a null image.
long peak_kilobytes() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    // The call needs the structure's own size in cb beforehand, since that tells it which layout
    // it is filling.
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    // Windows counts in bytes, so this is divided down to the kilobytes that ru_maxrss gives on
    // Linux.
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

TEST(OutsidePicture, APictureBombGivesANullPictureWithoutALargeAllocation) {
    // Qt's own guard off, as it once was: only the declared-size check stands between the bomb and
    // a picture of a gigabyte.
    const int qt_limit = QImageReader::allocationLimit();
    // Zero switches Qt's limit off. The setting is static and holds for the whole process, so the
    // old value is kept above and put back at the end.
    QImageReader::setAllocationLimit(0);
    testing::TempDir dir;
    struct Bomb {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Bomb> bombs{{"png", png_bomb()}, {"jpeg", jpeg_bomb()}};
    // WebP support comes from an optional Qt plugin, so that bomb takes part only where the plugin
    // is present.
    if (QImageWriter::supportedImageFormats().contains("webp")) bombs.push_back({"webp", webp_bomb()});
    // Taken once the bombs are built, so making them does not count as growth. At four bytes a
    // pixel, 16,000 x 16,000 comes to 1,024,000,000 bytes, far above the 64 MiB of growth allowed
    // below.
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
        // Closing flushes the bytes to disk, so the read below sees the whole file.
        out.close();
        EXPECT_TRUE(read_outside_picture_file(file, MAP_PICTURE_BOUNDS).isNull());
    }
    // A decoded bomb would have touched a gigabyte.
    EXPECT_LT(peak_kilobytes() - before, 64 * 1024);
    QImageReader::setAllocationLimit(qt_limit);
}

TEST(OutsidePicture, PicturesWithinTheBoundsDecodeAndOtherDataDoesNot) {
    for (const char* format : {"PNG", "JPEG"}) {
        const QByteArray bytes = saved_picture(format);
        EXPECT_EQ(declared_picture_size(bytes), PictureSize::Fits) << format;
        const QImage image = decode_outside_picture(bytes);
        EXPECT_EQ(image.size(), QSize(16, 16)) << format;
    }
    // The saved picture is 16 x 16, 256 pixels in all. The first bounds fail on the side, 16
    // against 8, though 256 is under 1000; the second fail on the pixel count, 256 against 255,
    // though the sides fit in 100.
    EXPECT_EQ(declared_picture_size(saved_picture("PNG"), PictureBounds{8, 1000}), PictureSize::TooLarge);
    EXPECT_EQ(declared_picture_size(saved_picture("PNG"), PictureBounds{100, 255}), PictureSize::TooLarge);
    EXPECT_EQ(declared_picture_size(QByteArray("not a picture")), PictureSize::Unknown);
    EXPECT_TRUE(decode_outside_picture(QByteArray("not a picture")).isNull());
    EXPECT_TRUE(decode_outside_picture(QByteArray()).isNull());
    EXPECT_TRUE(read_outside_picture_file(QStringLiteral("/nonexistent/picture.png")).isNull());
}

}  // namespace
}  // namespace quillane
