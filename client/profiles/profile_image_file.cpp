/*
 * Loads a picture from disk if its size and its first bytes allow it. The result starts out as
 * Unreadable, so the early returns after a failed file system call or read need not set an
 * outcome. Bytes are handed over only with Ready.
 */
#include "profiles/profile_image_file.h"

#include <fstream>
#include <system_error>

#include "profiles/profile_record.h"

namespace quillane {

std::string ProfileImageFile::message() const {
    switch (outcome) {
        case Outcome::TooLarge: return IMAGE_TOO_LARGE_TEXT;
        case Outcome::NotAnImage: return IMAGE_NOT_SUPPORTED_TEXT;
        default: return {};
    }
}

std::string image_type_from_signature(std::string_view bytes) {
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return "image/gif";
    // The size test comes first because substr(8, 4) throws on fewer than 8 bytes. Bytes 4 to 7
    // hold the RIFF length, which differs per file and is not compared.
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return "image/webp";
    return {};
}

ProfileImageFile read_profile_image(const std::filesystem::path& path) {
    ProfileImageFile file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return file;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // Must precede the size test: on failure file_size returns the largest value, which would read
    // as TooLarge.
    if (error) return file;
    if (size > MAX_IMAGE_SIZE) {
        file.outcome = ProfileImageFile::Outcome::TooLarge;
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return file;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank since its size was read ends early and sets eof too; that is accepted,
    // and the resize drops the unfilled rest.
    if (!in && !in.eof()) return file;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // A file that grew since its size was read is cut at the limit's worth, never read past it.
    file.content_type = image_type_from_signature(bytes);
    if (file.content_type.empty()) {
        file.outcome = ProfileImageFile::Outcome::NotAnImage;
        return file;
    }
    file.outcome = ProfileImageFile::Outcome::Ready;
    file.bytes = std::move(bytes);
    return file;
}

}  // namespace quillane
