#pragma once
// Writing a file so that its content is on the disk, not only in the system's cache, when the call
// returns: what a later rename over the real file needs to survive a power cut.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillane {

// Creates or truncates path, writes text, and forces it to the disk (fsync on POSIX, _commit on
// Windows). Throws std::runtime_error naming the file and the system's reason.
void write_file_durably(const std::filesystem::path& path, const std::string& text);

// Writes text to path + ".tmp" and renames that over path (making path's folders first), so a
// reader never finds a half-written file. With durable the text is forced to the disk before the
// rename; without it the call never waits for the disk (what a write on the GUI thread needs).
// Throws std::runtime_error naming the file.
void replace_file(const std::filesystem::path& path, const std::string& text, bool durable);

// Writes bytes under a hidden temporary name of its own beside path (".<name>.<unique>.tmp") and
// renames that over path, so a reader never finds a half-written file and two writers of one path
// never share a temporary. Nothing is forced to the disk (for downloads and caches, which can be
// fetched again). False with the reason in *error (when given), and no temporary left behind.
bool write_file_replacing(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);

// A name beside path that no file has yet, for a file set aside instead of overwritten:
// "<path>.<label>-<local time>", with "-2", "-3", ... when two are set aside in the same second.
std::filesystem::path set_aside_name(const std::filesystem::path& path, std::string_view label);

}  // namespace quillane
