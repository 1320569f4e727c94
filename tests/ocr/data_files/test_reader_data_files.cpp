// The screen readers' data from the game: which files a fresh checkout lacks, where each goes, and
// what the log says once about them.
#include "ocr/data_files/reader_data_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config.h"
#include "ocr/recogniser/text_recogniser.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::LogCapture;
using testing::TempDir;

std::vector<std::string> names_of(const std::vector<ReaderDataItem>& items) {
    std::vector<std::string> names;
    for (const ReaderDataItem& item : items) names.push_back(item.name);
    return names;
}

// The order counts: the tests compare it as a list with what reader_data_items returns, so a new
// item needs its name at the matching place.
const std::vector<std::string> EVERY_FILE{
    "skills_label.PNG", "skill_names.stpk",       "skill_ranks.stpk",   "digits.stpk",      "player_heart.png",
    "target_lock.png",  "market_price_label.png", "market_digits.stpk", "market_text.stpk", "market_tiers.stpk",
};

TEST(ReaderDataFiles, AFreshAssetsFolderMissesEveryFileFromTheGameAndSaysWhereEachGoes) {
    TempDir assets;
    // Default settings name no text model, so the model joins the ten files as an eleventh item,
    // at the end.
    const auto missing = only_missing(reader_data_items(AppConfig{}, assets.path(), RecogniserSettings{}));
    std::vector<std::string> expected = EVERY_FILE;
    expected.push_back("the text model");
    EXPECT_EQ(names_of(missing), expected);
    for (const ReaderDataItem& item : missing) {
        SCOPED_TRACE(item.name);
        EXPECT_FALSE(item.needed_by.empty());
        // Packs belong in the stpk subfolder and other files in the assets folder itself. A name
        // without a dot is no file name; that is the model, which is checked after the loop.
        if (item.name.ends_with(".stpk")) {
            EXPECT_EQ(item.folder, (assets.path() / "stpk").string());
        } else if (item.name.find('.') != std::string::npos) {
            EXPECT_EQ(item.folder, assets.path().string());
        }
    }
    const ReaderDataItem& model = missing.back();
    // No folder is given, because without a configured model there is no file the user could put
    // anywhere.
    EXPECT_TRUE(model.folder.empty());
    // Said to the user: in the user's words, without the build's own settings.
    EXPECT_NE(model.how.find("release build"), std::string::npos);
    EXPECT_EQ(model.how.find("QUILLANE_"), std::string::npos);
    // Index 1 is the second name in EVERY_FILE.
    EXPECT_EQ(reader_data_line(missing[1]), "skill_names.stpk \u2014 skill scanner: the skill names; it goes in " +
                                                (assets.path() / "stpk").string());
}

TEST(ReaderDataFiles, FilesInPlaceAndAConfiguredModelAreNotMissing) {
    TempDir assets;
    std::filesystem::create_directories(assets.path() / "stpk");
    // A single character is enough as content: a file counts as there by its presence, not by
    // being a valid pack or image.
    for (const std::string& name : EVERY_FILE)
        testing::write_file((name.ends_with(".stpk") ? assets.path() / "stpk" : assets.path()) / name, "x");
    AppConfig config;
    // The default market_text.stpk lies on disk but is no longer asked for, so the configured name
    // is the one item reported.
    config.market_price_text_stpk = "market_text_v2.stpk";  // a pack the configuration names instead
    RecogniserSettings model;
    // 64 hexadecimal digits, the length of a SHA-256 digest. With an address set as well, the
    // model is not reported even though no model file exists here.
    model.model_sha256 = std::string(64, 'a');
    model.model_url = "https://models.example/crnn.onnx";
    EXPECT_EQ(names_of(only_missing(reader_data_items(config, assets.path(), model))),
              std::vector<std::string>{"market_text_v2.stpk"});

    // A digest without an address: the model file itself has to be put in the model folder.
    model.model_url.clear();
    model.models_dir = assets.path() / "models";
    const auto missing = only_missing(reader_data_items(AppConfig{}, assets.path(), model));
    ASSERT_EQ(missing.size(), 1u);
    // The expected file name is derived from the digest, so the file must be stored under that
    // name to be found.
    EXPECT_EQ(missing[0].name, crnn_model_file_name(model.model_sha256));
    EXPECT_EQ(missing[0].folder, (assets.path() / "models").string());
}

TEST(ReaderDataFiles, TheSummaryGathersTheFilesByFolderAndReader) {
    // Folders and readers alternate to show the grouping. Folders appear in the order first met,
    // and the reader is the text before the colon, written once after its files: b and c share one
    // "(skill scanner)". The last item has no folder, so it gets its own line with a capital first
    // letter, its full purpose and its instruction.
    const std::vector<ReaderDataItem> missing{
        {"a.png", "/assets", "skill scanner: a", false, ""},
        {"b.stpk", "/assets/stpk", "skill scanner: b", false, ""},
        {"c.stpk", "/assets/stpk", "skill scanner: c", false, ""},
        {"d.png", "/assets", "market prices: d", false, ""},
        {"e.stpk", "/assets/stpk", "market prices: e", false, ""},
        {"the model's address", "", "recogniser: names", false, "a build sets it"},
    };
    EXPECT_EQ(reader_data_summary(missing),
              (std::vector<std::string>{
                  "Into /assets: a.png (skill scanner), d.png (market prices)",
                  "Into /assets/stpk: b.stpk, c.stpk (skill scanner), e.stpk (market prices)",
                  "The model's address (recogniser: names): a build sets it",
              }));
    // Nothing missing gives no lines at all, not an empty heading.
    EXPECT_TRUE(reader_data_summary({}).empty());
}

TEST(ReaderDataFiles, TheLogNamesEachMissingFileOnceAndNothingWhenAllAreThere) {
    TempDir assets;
    const auto missing = only_missing(reader_data_items(AppConfig{}, assets.path(), RecogniserSettings{}));
    {
        // The inner scope ends this capture before the second one starts, so the two calls are
        // judged separately.
        LogCapture logs;
        log_missing_reader_data(missing);
        EXPECT_EQ(logs.count("missing: skills_label.PNG"), 1u);
        EXPECT_TRUE(logs.contains("it goes in " + assets.path().string(), LogLevel::Warning));
        // The log, read by whoever builds the program, names the build's settings for the model.
        EXPECT_TRUE(logs.contains("QUILLANE_TEXT_MODEL_URL", LogLevel::Warning));
        // One warning per missing item and one more for the whole: 11 items make 12 warnings.
        EXPECT_EQ(logs.messages(LogLevel::Warning).size(), missing.size() + 1);
    }
    LogCapture logs;
    log_missing_reader_data({});
    // Called without a level, so a message of lower rank than a warning would fail the test too.
    EXPECT_TRUE(logs.messages().empty());
}

}  // namespace
}  // namespace quillane
