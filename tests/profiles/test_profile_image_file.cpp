// The picture checks before an upload: the size limit (a larger file is never read), the type by
// signature whatever the name, and unreadable paths.
#include "profiles/profile_image_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "profiles/profile_record.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// The eight-byte PNG signature. It is all that the type check needs here, so the files built from
// it hold no real picture.
const std::string PNG_HEADER("\x89PNG\r\n\x1a\n", 8);

// A sparse file: the header, then a hole up to size bytes.
void write_sized(const std::filesystem::path& path, const std::string& head, std::uintmax_t size) {
    {
        // The inner block closes the stream, so the header is written out before the size changes.
        std::ofstream out(path, std::ios::binary);
        out << head;
    }
    std::filesystem::resize_file(path, size);
}

TEST(ProfileImageFile, SizeLimitAndSignature) {
    testing::TempDir dir;
    // The limit itself is allowed: exactly MAX_IMAGE_SIZE bytes are read in full, and one byte
    // more is refused.
    write_sized(dir.path() / "limit.png", PNG_HEADER, MAX_IMAGE_SIZE);
    write_sized(dir.path() / "over.png", PNG_HEADER, MAX_IMAGE_SIZE + 1);
    testing::write_file(dir.path() / "photo.JPG", "\xFF\xD8\xFF\xE0 jpeg");
    testing::write_file(dir.path() / "anim.gif", "GIF89a...");
    // The length is given because the text holds zero bytes; without it the string would end at
    // the first one, before "WEBP".
    testing::write_file(dir.path() / "pic.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16));
    testing::write_file(dir.path() / "notes.txt", "just text");
    testing::write_file(dir.path() / "fake.png", "not a png");

    const auto limit = read_profile_image(dir.path() / "limit.png");
    EXPECT_EQ(limit.outcome, ProfileImageFile::Outcome::Ready);
    EXPECT_EQ(limit.bytes.size(), MAX_IMAGE_SIZE);
    EXPECT_EQ(limit.content_type, "image/png");
    const auto over = read_profile_image(dir.path() / "over.png");
    EXPECT_EQ(over.outcome, ProfileImageFile::Outcome::TooLarge);
    // A refused file hands over no content, only its outcome and message.
    EXPECT_TRUE(over.bytes.empty());
    EXPECT_EQ(over.message(), "Image too large (max 3 MB)");

    struct Case {
        const char* name;
        ProfileImageFile::Outcome outcome;
        const char* type;
    };
    // Content decides, not the name: "fake.png" is refused for lacking a signature. The "." row
    // names the directory itself, which exists but cannot be read as a file.
    const Case cases[] = {
        {"photo.JPG", ProfileImageFile::Outcome::Ready, "image/jpeg"},
        {"anim.gif", ProfileImageFile::Outcome::Ready, "image/gif"},
        {"pic.webp", ProfileImageFile::Outcome::Ready, "image/webp"},
        {"notes.txt", ProfileImageFile::Outcome::NotAnImage, ""},
        {"fake.png", ProfileImageFile::Outcome::NotAnImage, ""},
        {"missing.png", ProfileImageFile::Outcome::Unreadable, ""},
        {".", ProfileImageFile::Outcome::Unreadable, ""},
    };
    for (const Case& c : cases) {
        const auto file = read_profile_image(dir.path() / c.name);
        EXPECT_EQ(file.outcome, c.outcome) << c.name;
        EXPECT_EQ(file.content_type, c.type) << c.name;
    }
    EXPECT_EQ(read_profile_image(dir.path() / "notes.txt").message(), "Not a supported image (PNG, JPEG, GIF, WebP)");
}

}  // namespace
}  // namespace quillane
