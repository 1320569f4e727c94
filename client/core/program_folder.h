#pragma once
// The working folder of a release build. A copy of the program of its own (a build tree, an
// unpacked archive) keeps the user's files (config.json, the store under data/, crash reports)
// beside itself; a program installed for the system, or one that cannot write its folder, keeps
// them in the per-user folder instead.
#include <filesystem>
#include <functional>
#include <string>

namespace quillane {

using WritableCheck = std::function<bool(const std::filesystem::path& folder)>;

// Whether a file can be made in folder: one is created and removed again, which answers for
// permissions, read-only mounts and access lists alike.
bool folder_is_writable(const std::filesystem::path& folder);

// Whether a program whose executable lies in program_folder keeps the user's files there: not
// when it is installed under a prefix (the folder is the system's, even to a user who may write
// it), nor when it cannot write the folder.
bool keeps_files_in_program_folder(const std::filesystem::path& program_folder,
                                   const WritableCheck& writable = folder_is_writable);

struct WorkingFolder {
    std::filesystem::path folder;
    // The per-user folder, because the program's own folder does not keep the user's files.
    bool per_user = false;
    // Why the chosen folder could not be entered; folder is then the one the process started in.
    std::string error;
};

// The folder a release build works in: program_folder when it keeps the user's files, else
// per_user_folder (created when missing). An unknown program folder (empty) keeps the current one.
WorkingFolder release_working_folder(const std::filesystem::path& program_folder,
                                     const std::filesystem::path& per_user_folder,
                                     const WritableCheck& writable = folder_is_writable);

}  // namespace quillane
