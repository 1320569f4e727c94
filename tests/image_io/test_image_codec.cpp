// The JPEG and PNG codecs against OpenCV's own: the same bytes for every kind of picture the
// program writes, the same pixels for every kind of file it reads in each read mode, EXIF
// orientation, damaged input, and the picture files read by content and written by extension.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image_io/image_file.h"
#include "image_io/jpeg_codec.h"
#include "image_io/png_codec.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

// Noise over smooth gradients, so the coders' every path (flat, edgy, saturated) is taken.
cv::Mat sample_picture(int width, int height, int type) {
    cv::Mat picture(height, width, type);
    // The fixed seed gives the same picture on every call, so a failure can be repeated and two
    // calls with equal arguments can be compared.
    cv::RNG rng(12345);
    // The upper bound is exclusive, so samples reach 254 in 8-bit pictures and 65534 in 16-bit
    // ones.
    rng.fill(picture, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255);
    cv::Mat smooth;
    cv::GaussianBlur(picture, smooth, cv::Size(31, 31), 0);
    // Only the left half is replaced by the blurred copy; the right half stays noise. At a width
    // of 173 that is 86 smooth columns and 87 noisy ones.
    smooth(cv::Rect(0, 0, width / 2, height)).copyTo(picture(cv::Rect(0, 0, width / 2, height)));
    return picture;
}

// The expected side of the byte comparisons. The params are OpenCV's flat list of key and value
// pairs; left empty, they select its defaults, so our encoder has to match those defaults too.
std::vector<std::uint8_t> opencv_bytes(const char* extension, const cv::Mat& picture, std::vector<int> params = {}) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(extension, picture, bytes, params));
    return bytes;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    // The order matters: cv::norm throws on pictures of different type or size, so both are
    // compared first, and two empty pictures of one type count as equal without calling it.
    // NORM_INF is the largest single difference, so 0 means that every sample matches.
    return a.type() == b.type() && a.size() == b.size() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

TEST(ImageCodec, EncodesTheSameBytesAsOpenCv) {
    struct Case {
        const char* name;
        cv::Mat picture;
    };
    // The shapes aim at separate risks. 173 by 97 is no multiple of the 8-pixel JPEG block in
    // either direction, so the edge blocks need filling. The view has rows of 120 * 3 = 360 bytes
    // that lie 900 bytes apart, so an encoder that ignored the row step would read the wrong
    // pixels. The view shares ownership of its parent's pixels, so they outlive the temporary.
    const std::vector<Case> cases{
        {"1080p BGR", sample_picture(1920, 1080, CV_8UC3)},
        {"odd-sized BGR", sample_picture(173, 97, CV_8UC3)},
        {"grey", sample_picture(64, 40, CV_8UC1)},
        {"BGRA", sample_picture(50, 30, CV_8UC4)},
        {"a view into a larger picture", sample_picture(300, 200, CV_8UC3)(cv::Rect(7, 9, 120, 80))},
    };
    for (const auto& c : cases) {
        // Several qualities are tried because the quantisation tables depend on the quality, so a
        // match at one value would not prove the others.
        for (const int quality : {70, 80, 95}) {
            std::vector<std::uint8_t> jpeg;
            ASSERT_TRUE(encode_jpeg(c.picture, quality, jpeg)) << c.name;
            EXPECT_EQ(jpeg, opencv_bytes(".jpg", c.picture, {cv::IMWRITE_JPEG_QUALITY, quality}))
                << c.name << " at quality " << quality;
        }
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(encode_png(c.picture, png)) << c.name;
        EXPECT_EQ(png, opencv_bytes(".png", c.picture)) << c.name;
    }
    // Kept out of the loop because the JPEG encoder refuses 16-bit pictures. PNG stores such
    // samples with the high byte first, so on a little-endian machine the encoder has to swap the
    // bytes.
    std::vector<std::uint8_t> png16;
    const cv::Mat deep = sample_picture(40, 30, CV_16UC3);
    ASSERT_TRUE(encode_png(deep, png16));
    EXPECT_EQ(png16, opencv_bytes(".png", deep)) << "16-bit samples";
}

TEST(ImageCodec, RefusesPicturesItCannotCode) {
    // Filled beforehand so that the last check can tell an untouched buffer from one that was
    // cleared. It passes through all seven refused calls.
    std::vector<std::uint8_t> out{1, 2, 3};
    for (const cv::Mat& picture :
         {cv::Mat(), cv::Mat(8, 8, CV_8UC2, cv::Scalar::all(1)), cv::Mat(8, 8, CV_32FC3, cv::Scalar::all(1))}) {
        EXPECT_FALSE(encode_jpeg(picture, 70, out));
        EXPECT_FALSE(encode_png(picture, out));
    }
    EXPECT_FALSE(encode_jpeg(cv::Mat(8, 8, CV_16UC3, cv::Scalar::all(1)), 70, out)) << "JPEG is 8-bit only";
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3})) << "a refused picture leaves the output alone";
}

// A PNG written by Qt with a palette and a transparent entry.
std::vector<std::uint8_t> palette_png() {
    // For this format setPixel takes a palette index, not a colour. The pattern (x + y) % 3 uses
    // all three entries: pixel (0, 0) gets the transparent entry 0, and pixel (1, 0) gets entry 1.
    QImage image(20, 10, QImage::Format_Indexed8);
    image.setColorTable({qRgba(0, 0, 0, 0), qRgb(200, 30, 10), qRgb(10, 220, 40)});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) image.setPixel(x, y, (x + y) % 3);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return {bytes.begin(), bytes.end()};
}

// A JPEG with an APP1 segment whose EXIF orientation is 6 (stored turned a quarter to the left).
std::vector<std::uint8_t> jpeg_turned(const cv::Mat& picture) {
    auto bytes = opencv_bytes(".jpg", picture);
    const std::vector<std::uint8_t> app1{0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                         1,    0,    0x12, 0x01, 3,   0,   1,   0,   0, 0, 6,   0,   0,  0, 0, 0, 0, 0};
    // The segment goes in after the first two bytes, because a JPEG must open with its
    // start-of-image marker and segments may only follow it.
    bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
    return bytes;
}

TEST(ImageCodec, DecodesTheSamePixelsAsOpenCvInEveryReadMode) {
    const cv::Mat colour = sample_picture(61, 43, CV_8UC3);
    struct Input {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The inputs differ in channels, sample depth, palette, alpha and stored orientation, since
    // each of these calls for its own conversion in at least one read mode.
    const std::vector<Input> inputs{
        {"colour JPEG", opencv_bytes(".jpg", colour)},
        {"grey JPEG", opencv_bytes(".jpg", sample_picture(33, 21, CV_8UC1))},
        {"JPEG with an EXIF orientation", jpeg_turned(colour)},
        {"colour PNG", opencv_bytes(".png", colour)},
        {"grey PNG", opencv_bytes(".png", sample_picture(33, 21, CV_8UC1))},
        {"PNG with alpha", opencv_bytes(".png", sample_picture(33, 21, CV_8UC4))},
        {"16-bit PNG", opencv_bytes(".png", sample_picture(33, 21, CV_16UC3))},
        {"16-bit grey PNG", opencv_bytes(".png", sample_picture(33, 21, CV_16UC1))},
        {"palette PNG with transparency", palette_png()},
        {"bilevel PNG", opencv_bytes(".png", cv::Mat(colour.rows, colour.cols, CV_8UC1, cv::Scalar(255)),
                                     {cv::IMWRITE_PNG_BILEVEL, 1})},
    };
    // Each mode is paired with the OpenCV flag it has to agree with, so the expected type and
    // orientation come from OpenCV and are not spelled out here. Ten inputs in three modes make 30
    // comparisons.
    const std::vector<std::pair<ImageReadMode, int>> modes{{ImageReadMode::color, cv::IMREAD_COLOR},
                                                           {ImageReadMode::grayscale, cv::IMREAD_GRAYSCALE},
                                                           {ImageReadMode::unchanged, cv::IMREAD_UNCHANGED}};
    for (const auto& input : inputs) {
        for (const auto& [mode, flag] : modes) {
            const cv::Mat ours = decode_image(input.bytes, mode);
            const cv::Mat theirs = cv::imdecode(input.bytes, flag);
            // Without this check an input that neither reader understood could pass, because
            // same_pixels accepts two empty pictures.
            ASSERT_FALSE(theirs.empty()) << input.name;
            EXPECT_TRUE(same_pixels(ours, theirs))
                << input.name << " read with flag " << flag << ": " << ours.size() << " type " << ours.type()
                << " against " << theirs.size() << " type " << theirs.type();
        }
    }
    // The stored picture is 61 wide and 43 high. Read in the default mode it is turned and becomes
    // 43 wide and 61 high, while the unchanged mode ignores the orientation and keeps 61 by 43.
    const cv::Mat upright = decode_image(jpeg_turned(colour));
    EXPECT_EQ(upright.size(), cv::Size(colour.rows, colour.cols)) << "turned upright";
    EXPECT_EQ(decode_image(jpeg_turned(colour), ImageReadMode::unchanged).size(), colour.size()) << "as stored";
}

TEST(ImageCodec, DamagedOrForeignBytesDecodeToNothing) {
    const auto png = opencv_bytes(".png", sample_picture(40, 30, CV_8UC3));
    const auto jpeg = opencv_bytes(".jpg", sample_picture(40, 30, CV_8UC3));
    // The first three bytes look like the start of a JPEG, so the data gets past a check of the
    // opening bytes and the decoder itself has to reject the rest.
    std::vector<std::uint8_t> noise(2000, 0x55);
    noise[0] = 0xFF;
    noise[1] = 0xD8;
    noise[2] = 0xFF;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases{
        {"nothing", {}},
        {"three bytes", {1, 2, 3}},
        {"a JPEG start followed by noise", noise},
        {"a PNG cut short", std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        {"a PNG signature alone", std::vector<std::uint8_t>(png.begin(), png.begin() + 8)},
        {"a JPEG header alone", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 20)},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
    };
    // Each input also goes straight to both codecs, so each one sees the other's format and data
    // shorter than its signature. The empty case may pass a null pointer with length 0.
    for (const auto& c : cases) {
        EXPECT_TRUE(decode_image(c.bytes).empty()) << c.name;
        EXPECT_TRUE(decode_jpeg(c.bytes.data(), c.bytes.size()).empty()) << c.name;
        EXPECT_TRUE(decode_png(c.bytes.data(), c.bytes.size()).empty()) << c.name;
    }
    // A JPEG that ends early still shows what arrived (what stands for the rest is the coder's
    // own filling), as OpenCV's reader does.
    const auto whole = opencv_bytes(".jpg", sample_picture(320, 240, CV_8UC3));
    // Three quarters of the bytes are kept. Unlike the half PNG above, which must give nothing,
    // this has to give a picture of full size.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 3 / 4));
    const cv::Mat ours = decode_image(cut);
    const cv::Mat theirs = cv::imdecode(cut, cv::IMREAD_COLOR);
    ASSERT_EQ(ours.size(), theirs.size());
    // Only the first 32 of 240 rows are compared: they come early in the data, ahead of the cut.
    // The sizes are asserted first because the rows must exist in both pictures.
    EXPECT_TRUE(same_pixels(ours.rowRange(0, 32), theirs.rowRange(0, 32)));
}

TEST(ImageFile, ReadsByContentAndWritesByExtension) {
    testing::TempDir dir;
    const cv::Mat picture = sample_picture(48, 32, CV_8UC3);

    // The upper-case extension shows that the format is chosen without regard to case.
    ASSERT_TRUE(write_image(dir.path() / "shot.PNG", picture));
    // The two calls to opencv_bytes give separate buffers, one for the data and one for the
    // length. That works because encoding is repeatable and both temporaries live until the whole
    // expression ends.
    EXPECT_EQ(testing::read_file(dir.path() / "shot.PNG"),
              std::string(reinterpret_cast<const char*>(opencv_bytes(".png", picture).data()),
                          opencv_bytes(".png", picture).size()));
    EXPECT_TRUE(same_pixels(read_image(dir.path() / "shot.PNG"), picture));

    ASSERT_TRUE(write_image(dir.path() / "frame.jpeg", picture, 80));
    // JPEG loses detail, so the result is compared with OpenCV's reading of the same file and not
    // with the original picture, as the lossless PNG above was.
    EXPECT_TRUE(same_pixels(read_image(dir.path() / "frame.jpeg"),
                            cv::imread((dir.path() / "frame.jpeg").string(), cv::IMREAD_COLOR)));

    // The copy holds PNG data under a JPEG name. Choosing the decoder by extension would fail
    // here.
    fs::copy_file(dir.path() / "shot.PNG", dir.path() / "named wrongly.jpg");
    EXPECT_TRUE(same_pixels(read_image(dir.path() / "named wrongly.jpg"), picture)) << "read by what it holds";

    // A refused write returns false and must leave no file behind, whether the name has no coder
    // or the picture is empty. A missing parent folder also makes the write fail.
    EXPECT_FALSE(write_image(dir.path() / "picture.tiff", picture)) << "no coder for the name";
    EXPECT_FALSE(fs::exists(dir.path() / "picture.tiff"));
    EXPECT_FALSE(write_image(dir.path() / "no such folder" / "shot.png", picture));
    EXPECT_FALSE(write_image(dir.path() / "empty.png", cv::Mat()));
    EXPECT_FALSE(fs::exists(dir.path() / "empty.png"));

    // Unreadable content, a missing file and a folder all give an empty picture, so callers test
    // for empty() and need no exception handling.
    testing::write_file(dir.path() / "junk.png", "not a picture");
    EXPECT_TRUE(read_image(dir.path() / "junk.png").empty());
    EXPECT_TRUE(read_image(dir.path() / "missing.png").empty());
    EXPECT_TRUE(read_image(dir.path()).empty()) << "a folder";
}

}  // namespace
}  // namespace quillane
