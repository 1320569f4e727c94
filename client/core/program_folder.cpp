/*
 * Chooses the folder a release build works in and makes it the process's current folder.
 * release_working_folder takes its decision from keeps_files_in_program_folder, creates the
 * per-user folder when that is the choice, and then enters the result.
 */
#include "core/program_folder.h"

#include <fstream>
#include <system_error>

#include "core/assets_dir.h"

namespace quillane {

bool folder_is_writable(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    const std::filesystem::path probe = folder / ".quillane-write-check";
    {
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        if (!file) return false;
    }
    // The stream is closed by the end of its scope, since Windows may refuse to remove an open
    // file. A failed removal does not change the answer.
    std::filesystem::remove(probe, error);
    return true;
}

bool keeps_files_in_program_folder(const std::filesystem::path& program_folder, const WritableCheck& writable) {
    // The write check comes last, so an unknown or installed folder is never probed.
    return !program_folder.empty() && !is_installed_program(program_folder) && writable(program_folder);
}

WorkingFolder release_working_folder(const std::filesystem::path& program_folder,
                                     const std::filesystem::path& per_user_folder, const WritableCheck& writable) {
    std::error_code error;
    // Starts as the current folder, which the early returns below then report.
    WorkingFolder chosen{std::filesystem::current_path(error), false, {}};
    if (program_folder.empty()) return chosen;
    const bool per_user = !keeps_files_in_program_folder(program_folder, writable);
    const std::filesystem::path target = per_user ? per_user_folder : program_folder;
    if (per_user) {
        std::filesystem::create_directories(target, error);
        if (error) {
            chosen.error = "cannot create " + target.string() + ": " + error.message();
            return chosen;
        }
    }
    std::filesystem::current_path(target, error);
    if (error) {
        chosen.error = "cannot enter " + target.string() + ": " + error.message();
        return chosen;
    }
    chosen.folder = target;
    chosen.per_user = per_user;
    return chosen;
}

}  // namespace quillane
