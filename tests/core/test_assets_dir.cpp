// Where the program finds its assets and the files it ships with itself, for each way it is laid
// out: installed under a prefix, a build tree or an unpacked Windows archive, a development build
// reading the checkout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/assets_dir.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

// Builds the real folders of each layout in a temporary folder, then checks the choice and
// everything reported along with it. The order is installed, beside the program, checkout:
// INSTALLED | BESIDE gives the installed folder, BESIDE | CHECKOUT the one beside.
TEST(AssetsDir, TheFirstFolderOfInstalledBesideTheProgramAndTheCheckoutIsUsed) {
    // Powers of two, so that present can hold several folders at once; used holds one of them or
    // zero.
    enum Folder { INSTALLED = 1, BESIDE = 2, CHECKOUT = 4 };
    const struct {
        const char* layout;
        int present;
        bool development;  // the build gives the checkout's assets
        Folder used;       // 0: none found
    } cases[] = {
        {"installed under a prefix", INSTALLED, false, INSTALLED},
        {"installed, with stray assets beside the program", INSTALLED | BESIDE, false, INSTALLED},
        {"a development build installed", INSTALLED | CHECKOUT, true, INSTALLED},
        {"a release build tree, an unpacked Windows archive", BESIDE, false, BESIDE},
        {"a development build tree with assets beside it", BESIDE | CHECKOUT, true, BESIDE},
        {"a development build tree", CHECKOUT, true, CHECKOUT},
        {"a release build never reads the checkout", CHECKOUT, false, Folder{}},
        {"a copied program without its assets", 0, false, Folder{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        testing::TempDir dir;
        const fs::path bin = dir.path() / "prefix" / "bin";
        const fs::path installed = dir.path() / "prefix" / "share" / "quillane" / "assets";
        const fs::path beside = bin / "assets";
        const fs::path checkout = dir.path() / "checkout" / "client" / "assets";
        fs::create_directories(bin);
        if (c.present & INSTALLED) fs::create_directories(installed);
        if (c.present & BESIDE) fs::create_directories(beside);
        if (c.present & CHECKOUT) fs::create_directories(checkout);

        // An empty checkout path is how a release build is expressed, so the checkout is passed
        // over even where the folder exists.
        const AssetsLookup lookup = find_assets_dir(bin, c.development ? checkout : fs::path());
        std::vector<std::string> places{installed.generic_string(), beside.generic_string()};
        if (c.development) places.push_back(checkout.generic_string());
        // The list holds the places in search order, including those after the one that was found.
        EXPECT_EQ(lookup.places, places);
        EXPECT_EQ(lookup.found, c.used != Folder{});
        EXPECT_EQ(lookup.installed, c.used == INSTALLED);
        // Depends on the installed assets folder alone; assets beside the program do not make it
        // an installed program.
        EXPECT_EQ(is_installed_program(bin), (c.present & INSTALLED) != 0);
        const fs::path expected = c.used == INSTALLED ? installed : c.used == CHECKOUT ? checkout : beside;
        EXPECT_EQ(lookup.folder, expected.generic_string()) << "none found: the place beside the program";
    }
}

// Both the installed place and the one beside the program exist as plain files here. A check for
// mere existence would stop at the first; the search has to go on to the checkout, which is a real
// folder.
TEST(AssetsDir, APlainFileNamedAssetsIsNoAssetsFolder) {
    testing::TempDir dir;
    fs::create_directories(dir.path() / "share" / "quillane");
    testing::write_file(dir.path() / "share" / "quillane" / "assets", "not a folder");
    testing::write_file(dir.path() / "bin" / "assets", "not a folder");
    const fs::path checkout = dir.path() / "checkout";
    fs::create_directories(checkout);
    const AssetsLookup lookup = find_assets_dir(dir.path() / "bin", checkout);
    EXPECT_EQ(lookup.folder, checkout.generic_string());
    EXPECT_FALSE(is_installed_program(dir.path() / "bin"));
    // Without a program folder only the checkout is looked at.
    EXPECT_EQ(find_assets_dir({}, checkout).places, std::vector<std::string>{checkout.generic_string()});
}

// The second place is reached by going up from the program's folder: /opt/q/bin gives
// /opt/q/lib/quillane.
TEST(AssetsDir, ShippedFilesLieBesideTheProgramElseInTheInstalledLibFolder) {
    EXPECT_EQ(program_file_places("/usr/bin", "splash_loader"),
              (std::vector<fs::path>{"/usr/bin/splash_loader", "/usr/lib/quillane/splash_loader"}));
    EXPECT_EQ(program_file_places("/opt/q/bin", "libquillane_sound.so"),
              (std::vector<fs::path>{"/opt/q/bin/libquillane_sound.so", "/opt/q/lib/quillane/libquillane_sound.so"}));
    // Without a program folder there is nothing to build a path from, so the list is empty rather
    // than holding relative names.
    EXPECT_TRUE(program_file_places({}, "splash_loader").empty());
}

TEST(AssetsDir, TheProgramsFolderHoldsItsAssetsWithForwardSlashes) {
    const std::string& dir = assets_dir();
    // Two calls give the same object, so the folder is worked out once and a kept reference stays
    // usable.
    EXPECT_EQ(&dir, &assets_dir());
    EXPECT_TRUE(assets_lookup().found);
    EXPECT_EQ(dir.find('\\'), std::string::npos);
    // Needs the real assets where this test program finds them, not a temporary folder.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "logo.png")) << dir;
}

}  // namespace
}  // namespace quillane
