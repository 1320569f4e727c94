#pragma once
// Writing a file so that its content is on the disk, not only in the system's cache, when the call
// returns: what a later rename over the real file needs to survive a power cut.
#include <filesystem>
#include <string>

namespace quillane {

// Creates or truncates path, writes text, and forces it to the disk (fsync on POSIX, _commit on
// Windows). Throws std::runtime_error naming the file and the system's reason.
void write_file_durably(const std::filesystem::path& path, const std::string& text);

}  // namespace quillane
