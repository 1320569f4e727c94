/*
 * Creates a uniquely named test folder and deletes it on destruction, with helpers that read and
 * write whole files in binary mode so that line endings stay unchanged.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/file_system.h"

namespace quillane::testing {

TempDir::TempDir() {
    const auto folder = make_unique_folder(std::filesystem::temp_directory_path(), "quillane-test-");
    if (!folder) throw std::runtime_error("no temporary folder could be made");
    path_ = *folder;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restores the owner's rights in case a test removed them from the folder, which could block
    // deletion. The error code overloads keep filesystem errors from throwing out of the
    // destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace quillane::testing
