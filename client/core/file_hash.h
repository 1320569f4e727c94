#pragma once
// The fingerprint of a capture file, for finding an earlier upload of the same file.
#include <optional>
#include <string>
#include <string_view>

namespace quillane {

// The SHA-256 digest of the file's bytes as 64 lower-case hexadecimal digits, read in chunks of
// 65,536 bytes; absent when the file cannot be opened or read.
std::optional<std::string> compute_file_hash(const std::string& path);

// The SHA-256 digest of bytes held in memory, in the same form.
std::string compute_bytes_hash(std::string_view bytes);

}  // namespace quillane
