#pragma once
// The checks a picture the user picked passes before it is sent as a profile image: its size is
// read from the file system first, so a file over MAX_IMAGE_SIZE is never read; its type comes
// from the bytes' signature (PNG, JPEG, GIF or WebP), never from the name. Any thread.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillane {

inline constexpr const char* IMAGE_TOO_LARGE_TEXT = "Image too large (max 3 MB)";
inline constexpr const char* IMAGE_NOT_SUPPORTED_TEXT = "Not a supported image (PNG, JPEG, GIF, WebP)";

struct ProfileImageFile {
    enum class Outcome {
        Ready,       // bytes and content_type are set
        TooLarge,    // larger than MAX_IMAGE_SIZE, not read
        NotAnImage,  // read, but no supported signature
        Unreadable,  // missing, not a regular file, or a read error: nothing to say
    };
    Outcome outcome = Outcome::Unreadable;
    std::string bytes;
    std::string content_type;
    // The status line's text for TooLarge and NotAnImage, "" otherwise.
    std::string message() const;
};

// "image/png", "image/jpeg", "image/gif" or "image/webp" by the first bytes; "" for anything else.
std::string image_type_from_signature(std::string_view bytes);

ProfileImageFile read_profile_image(const std::filesystem::path& path);

}  // namespace quillane
