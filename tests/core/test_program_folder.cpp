// The working folder of a release build: beside a program of its own, in the per-user folder for
// an installed program or one that cannot write its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/program_folder.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

// Puts the test's working folder back after a case changed it.
struct KeepWorkingFolder {
    // Taken when the object is made, so it must be declared before anything that changes the
    // working folder.
    fs::path folder = fs::current_path();
    // Runs on every way out of the scope, a failed ASSERT or an exception included, so the next
    // test does not start in a temporary folder.
    ~KeepWorkingFolder() { fs::current_path(folder); }
};

TEST(ProgramFolder, AnInstalledOrUnwritableProgramWorksInThePerUserFolder) {
    // The program's folder is kept only when it is writable and not part of an installation; the
    // last row shows that being installed decides even where writing would succeed.
    const struct {
        const char* layout;
        bool installed;  // <prefix>/share/quillane/assets beside <prefix>/bin
        bool writable;
        bool per_user;
    } cases[] = {
        {"an unpacked archive or a build tree", false, true, false},
        {"a copy in a folder it cannot write", false, false, true},
        {"installed, started by a user", true, false, true},
        {"installed, started by root, who may write there", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        KeepWorkingFolder keep;
        testing::TempDir dir;
        const fs::path bin = dir.path() / "prefix" / "bin";
        const fs::path per_user = dir.path() / "home" / ".quillane";
        fs::create_directories(bin);
        if (c.installed) fs::create_directories(dir.path() / "prefix" / "share" / "quillane" / "assets");
        // Answers in place of the file system, so the unwritable rows hold even when the tests run
        // as root, and checks that no folder but bin is asked about.
        const auto writable = [&](const fs::path& folder) {
            EXPECT_EQ(folder, bin);
            return c.writable;
        };

        EXPECT_EQ(keeps_files_in_program_folder(bin, writable), !c.per_user);
        const WorkingFolder chosen = release_working_folder(bin, per_user, writable);
        EXPECT_EQ(chosen.error, "");
        EXPECT_EQ(chosen.per_user, c.per_user);
        EXPECT_EQ(chosen.folder, c.per_user ? per_user : bin);
        // The choice must also be carried out: the process has to be in the returned folder
        // afterwards.
        EXPECT_EQ(fs::current_path(), chosen.folder);
        EXPECT_EQ(fs::is_directory(per_user), c.per_user) << "the per-user folder is made only when used";
    }
}

TEST(ProgramFolder, APerUserFolderThatCannotBeMadeKeepsTheStartFolder) {
    KeepWorkingFolder keep;
    testing::TempDir dir;
    // A plain file in the place of a parent folder makes the creation fail for any user, root
    // included.
    testing::write_file(dir.path() / "home", "a file where the home folder should be");
    // Answering that the program's folder is not writable forces the per-user branch, where the
    // creation then fails.
    const WorkingFolder chosen =
        release_working_folder(dir.path(), dir.path() / "home" / ".quillane", [](const fs::path&) { return false; });
    // The error has to name the full path, so that a user can tell which folder is at fault.
    EXPECT_NE(chosen.error.find("cannot create " + (dir.path() / "home" / ".quillane").string()), std::string::npos)
        << chosen.error;
    EXPECT_FALSE(chosen.per_user);
    EXPECT_EQ(chosen.folder, keep.folder);
    EXPECT_EQ(fs::current_path(), keep.folder);

    // A program whose folder is unknown stays where it was started.
    const WorkingFolder unknown = release_working_folder({}, dir.path() / "unused");
    EXPECT_EQ(unknown.folder, keep.folder);
    // With no program folder given, the per-user folder is not created as a fallback either.
    EXPECT_FALSE(fs::exists(dir.path() / "unused"));
}

TEST(ProgramFolder, AWritableFolderIsProbedWithoutLeavingAFile) {
    testing::TempDir dir;
    EXPECT_TRUE(folder_is_writable(dir.path()));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    testing::write_file(dir.path() / "file", "x");
    // The file can itself be written, but no file can be made inside it, so the answer is no.
    EXPECT_FALSE(folder_is_writable(dir.path() / "file"));
    EXPECT_FALSE(folder_is_writable(dir.path() / "missing"));
}

}  // namespace
}  // namespace quillane
