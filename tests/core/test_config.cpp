/*
 * Checks how the configuration is loaded, migrated, validated and saved, mostly through real files
 * in a temporary folder. Loading reads the main file, turns old keys into their present ones and
 * gives a typed record; saving writes that record back with the known keys and keeps the previous
 * file as a backup. The tests separate three kinds of trouble: a missing file gives defaults,
 * unreadable JSON is moved aside in favour of the backup or defaults, and a value of the wrong
 * kind raises with the file left alone. The last tests cover the shared record and access to
 * fields by key.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

#include "core/config.h"
#include "core/paths.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::LogCapture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// GoogleTest makes a new fixture for each test, so tests do not see each other's files.
class ConfigFileTest : public ::testing::Test {
protected:
    // Must stay the first member: path is built from it, and bak and tmp from path, in the order
    // of declaration.
    TempDir dir;
    std::string path = dir.file("config.json");
    std::string bak = path + ".bak";
    std::string tmp = path + ".tmp";

    // The files kept aside under "<prefix>-<time>" names, e.g. prefix "config.json.broken".
    std::vector<fs::path> kept(const std::string& prefix) const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            // The dash is part of the match, and the name must start with the prefix, so
            // "config.json.broken" does not pick up files named "config.json.bak.broken-...".
            if (entry.path().filename().string().rfind(prefix + "-", 0) == 0) out.push_back(entry.path());
        }
        return out;
    }
    // Every file of the folder with its content, so a test can see that nothing changed.
    std::map<std::string, std::string> folder() const {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            // A folder has no content to read, so a fixed word takes its place in the comparison.
            out[entry.path().filename().string()] = entry.is_regular_file() ? read_file(entry.path()) : "<folder>";
        }
        return out;
    }
};

// The order matters beyond this test, because a saved file lists its keys in the order of
// config_keys().
TEST(ConfigKeys, ThereAre228InFileOrderWithTheListedDefaults) {
    const auto& keys = config_keys();
    ASSERT_EQ(keys.size(), CONFIG_KEY_COUNT);
    EXPECT_EQ(keys.front(), "chat_log_path");
    EXPECT_EQ(keys[2], "poll_interval_ms");
    EXPECT_EQ(keys.back(), "obs_replay_buffer_asked");
    const Json& d = config_defaults();
    EXPECT_EQ(d["hotkey_ocr_scan"], "F7");
    EXPECT_EQ(d["hunt_overlay_position"], Json::array({50, 50}));
    EXPECT_TRUE(d["mob_name_region"].is_null());
    EXPECT_EQ(d["target_lock_roi_hp"], (Json{{"dx", -89}, {"dy", -17}, {"w", 193}, {"h", 6}}));
    EXPECT_EQ(d["market_price_cell_offset"], (Json{{"x", 107}, {"y", 25}}));
    EXPECT_EQ(d["oauth_redirect_port"], 47832);
    EXPECT_DOUBLE_EQ(d["overlay_opacity"].get<double>(), 0.85);
    // The default depends on the home folder and the platform's path style, so the expected value
    // is worked out rather than written down.
    EXPECT_EQ(d["chat_log_path"], normalize_path(expand_user("~/Documents/Entropia Universe/chat.log")));
}

// A backup is present to show that a missing main file does not bring it back, and that loading
// alone creates nothing.
TEST_F(ConfigFileTest, MissingFileGivesDefaultsAndWritesNothing) {
    write_file(bak, "{\"character_name\": \"From Backup\"}");
    AppConfig config = load_config(path);
    EXPECT_EQ(config.character_name, "");
    EXPECT_FALSE(fs::exists(path));
}

// One old file goes through many migrations at once, then through a save and a second load. The
// save must drop the unknown and outdated keys and add the ones the file lacked.
TEST_F(ConfigFileTest, LegacyFileMigratesAndSavesBackAsExactlyTheKnownKeysInOrder) {
    write_file(path, R"({
        "not_a_key": 1,
        "trade_chat_cooldown_seconds": 150,
        "clip_webcam_position": "top_left",
        "clip_audio_ns_level": 3,
        "scan_roi_version": 4,
        "scan_roi_overrides": {"table": [1, 2, 3, 4]},
        "custom_grid_overlay_widgets": [{"type": "clock"}],
        "custom_grid_overlay_cols": 6,
        "market_price_review_enabled": true,
        "overlay_position": [7, 8],
        "progress_overlay_position": [1, 2],
        "map_overlay_position": [100, 200],
        "overlay_opacity": 1,
        "poll_interval_ms": 250.0,
        "character_name": "Jo \u00e9",
        "database_path": "./data/../db/quillane.db",
        "quillane_base_url": "https://example.test/base"
    })");
    AppConfig config = load_config(path);
    // 150 seconds are two and a half minutes and become 2.
    EXPECT_EQ(config.trade_chat_cooldown_minutes, 2);
    EXPECT_DOUBLE_EQ(config.clip_webcam_position_x, 0.12);
    EXPECT_DOUBLE_EQ(config.clip_webcam_position_y, 0.15);
    EXPECT_DOUBLE_EQ(config.clip_audio_ns_mix, 1.0);
    // The file says version 4, which is not the current one, so its overrides are dropped and the
    // version is brought up to date.
    EXPECT_TRUE(config.scan_roi_overrides.empty());
    EXPECT_EQ(config.scan_roi_version, SCAN_ROI_VERSION);
    ASSERT_EQ(config.custom_grids.size(), 1u);
    // The old keys of a single grid become the first entry of the list. Columns come from the file
    // (6); the rows, which it does not give, are filled in with 12.
    const Json& grid = config.custom_grids[0];
    EXPECT_EQ(grid["id"], "default");
    EXPECT_EQ(grid["name"], "Custom Grid");
    EXPECT_EQ(grid["position"], Json::array({200, 200}));
    EXPECT_EQ(grid["cols"], 6);
    EXPECT_EQ(grid["rows"], 12);
    EXPECT_EQ(grid["tile_size"], 0);
    EXPECT_EQ(grid["widgets"], Json::parse(R"([{"type": "clock"}])"));
    // The old overlay_position key now belongs to the hunt overlay; the other overlays keep their
    // own positions.
    EXPECT_EQ(config.hunt_overlay_position, (IntPair{7, 8}));
    EXPECT_EQ(config.progress_overlay_position, (IntPair{1, 2}));
    EXPECT_EQ(config.map_overlay_position, (IntPair{100, 200}));
    EXPECT_DOUBLE_EQ(config.overlay_opacity, 1.0);
    // The file has 250.0, a real without a fraction, which a whole-number field accepts.
    EXPECT_EQ(config.poll_interval_ms, 250);
    EXPECT_EQ(config.database_path, normalize_path("db/quillane.db"));
    EXPECT_EQ(config.quillane_base_url, "https://example.test/base");

    ASSERT_TRUE(save_config(config, path));
    std::string text = read_file(path);
    Json saved = Json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : saved.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, config_keys());
    EXPECT_EQ(text.find("not_a_key"), std::string::npos);
    EXPECT_NE(text.find("\"character_name\": \"Jo \\u00e9\""), std::string::npos) << "ASCII-only output";
    EXPECT_NE(text.find("\n  \"database_path\""), std::string::npos) << "two-space indentation";
    // The save found a file in place, so that file became the backup; the temporary file must be
    // gone afterwards.
    EXPECT_TRUE(fs::exists(bak));
    EXPECT_FALSE(fs::exists(tmp));
    // Also shows that loading a migrated file changes nothing further.
    EXPECT_EQ(load_config(path), config) << "a saved file loads back to the same record";
}

// One old or unusual file and the check its record must pass. PrintTo makes GoogleTest show the
// name in its output instead of the bytes of the struct.
struct MigrationCase {
    const char* name;
    const char* file;
    std::function<void(const AppConfig&)> check;
    friend void PrintTo(const MigrationCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second Test base class.
class ConfigMigrationTest : public ConfigFileTest, public ::testing::WithParamInterface<MigrationCase> {};

TEST_P(ConfigMigrationTest, Migrates) {
    write_file(path, GetParam().file);
    GetParam().check(load_config(path));
}

// The names become parts of test names, so they must be unique and made of letters, digits and
// underscores. Thirty seconds give 1 minute, not 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigMigrationTest,
    ::testing::Values(
        MigrationCase{"CooldownOfThirtySecondsIsOneMinute", R"({"trade_chat_cooldown_seconds": 30})",
                      [](const AppConfig& c) { EXPECT_EQ(c.trade_chat_cooldown_minutes, 1); }},
        MigrationCase{"MinutesKeyWinsOverSeconds",
                      R"({"trade_chat_cooldown_seconds": 600, "trade_chat_cooldown_minutes": 3})",
                      [](const AppConfig& c) { EXPECT_EQ(c.trade_chat_cooldown_minutes, 3); }},
        MigrationCase{"UnknownWebcamCornerIsBottomRight", R"({"clip_webcam_position": "middle"})",
                      [](const AppConfig& c) {
                          EXPECT_DOUBLE_EQ(c.clip_webcam_position_x, 0.88);
                          EXPECT_DOUBLE_EQ(c.clip_webcam_position_y, 0.85);
                      }},
        MigrationCase{"CurrentRoiVersionKeepsOverrides",
                      R"({"scan_roi_version": 5, "scan_roi_overrides": {"a": [1, 2, 3, 4]}})",
                      [](const AppConfig& c) { EXPECT_TRUE(c.scan_roi_overrides.contains("a")); }},
        MigrationCase{"MissingRoiVersionResetsOverrides", R"({"scan_roi_overrides": {"a": [1, 2, 3, 4]}})",
                      [](const AppConfig& c) {
                          EXPECT_TRUE(c.scan_roi_overrides.empty());
                          // The current version is written as a number here and in the case that
                          // keeps overrides, so both need a new number when SCAN_ROI_VERSION goes
                          // up.
                          EXPECT_EQ(c.scan_roi_version, 5);
                      }},
        MigrationCase{"ExistingGridsAreKept",
                      R"({"custom_grid_overlay_widgets": [1], "custom_grids": [{"id": "mine"}]})",
                      [](const AppConfig& c) { EXPECT_EQ(c.custom_grids[0]["id"], "mine"); }},
        MigrationCase{"MapSizeNumberStaysANumber", R"({"map_overlay_size": 1.0})",
                      [](const AppConfig& c) { EXPECT_EQ(c.map_overlay_size, 1); }},
        MigrationCase{"HomeInPathsIsExpanded", R"({"clip_directory": "~/clips/"})",
                      [](const AppConfig& c) { EXPECT_EQ(c.clip_directory, (home_dir() / "clips").string()); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConfigFileTest, WrongValueTypesRaise) {
    // Covers text for a number, a number for a path, text in an outdated key, a pair with one
    // element, and a fraction for a whole number. A wrong value in an old key raises too, although
    // the key itself is not kept.
    for (const char* text :
         {R"({"overlay_opacity": "high"})", R"({"database_path": 5})", R"({"trade_chat_cooldown_seconds": "30"})",
          R"({"hunt_overlay_position": [1]})", R"({"poll_interval_ms": 1.5})"}) {
        write_file(path, text);
        EXPECT_THROW(load_config(path), ConfigError) << text;
    }
}

// Numbers no field can hold are values of the wrong kind: the same error, naming the key, and the
// file stays as the user wrote it.
TEST_F(ConfigFileTest, NumbersOutOfRangeRaiseNamingTheKey) {
    struct Case {
        const char* text;
        const char* named;
    };
    // 1e999 is too large for a double, yet the message quotes it as the user wrote it rather than
    // as infinity. Inside lists the key is given as a path, such as custom_grids[].cols.
    for (const Case& c : std::vector<Case>{
             {R"({"poll_interval_ms": 1e300})", "poll_interval_ms: expected a whole number from"},
             {R"({"poll_interval_ms": 18446744073709551615})", "poll_interval_ms: expected a whole number from"},
             {R"({"scan_roi_version": 1e19})", "scan_roi_version: expected a whole number from"},
             {R"({"hunt_overlay_position": [1, -1e30]})", "hunt_overlay_position: expected a whole number from"},
             {R"({"poll_interval_ms": 250, "overlay_opacity": 1e999})",
              "overlay_opacity: expected a number, got 1e999"},
             {R"({"custom_grids": [{"id": "a"}, {"cols": -1e999}]})", "custom_grids[].cols: expected a number"},
         }) {
        write_file(path, c.text);
        // A good backup lies ready, to show that a wrong value does not lead to a restore: the
        // file is valid JSON and may hold other settings worth keeping.
        write_file(bak, R"({"character_name": "Backup"})");
        try {
            load_config(path);
            // Reached when nothing was thrown; without it a load that succeeds would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(path), c.text);
        EXPECT_TRUE(kept("config.json.broken").empty());
    }
}

// The lowest int64 must neither overflow during the conversion nor end up as a negative cooldown;
// the result is held at one minute or more.
TEST_F(ConfigFileTest, CooldownOfTheLowestSecondsIsOneMinute) {
    write_file(path, R"({"trade_chat_cooldown_seconds": -9223372036854775808})");
    EXPECT_EQ(load_config(path).trade_chat_cooldown_minutes, 1);
}

TEST_F(ConfigFileTest, UnusableStorePathsRaise) {
    // An empty path and ":memory:", SQLite's name for a database without a file, would keep no
    // data. A zero character would cut the path short in calls that take C strings.
    for (const char* text : {R"({"database_path": ""})", R"({"database_path": ":memory:"})",
                             R"({"database_path": "a\u0000b.db"})", R"({"chat_log_path": "x\u0000"})"}) {
        write_file(path, text);
        try {
            load_config(path);
            ADD_FAILURE() << "no error for " << text;
        } catch (const ConfigError& e) {
            // The shared ending of the two key names is looked for, so one check serves
            // database_path and chat_log_path.
            EXPECT_NE(std::string(e.what()).find("_path: expected "), std::string::npos) << e.what();
        }
    }
}

TEST_F(ConfigFileTest, PathThatIsNoFileRaisesAndTouchesNothing) {
    fs::create_directory(path);
    write_file(bak, R"({"character_name": "Backup"})");
    // Taken before the load and compared after it, so a rename, a restore or a new file would all
    // show up.
    const auto before = folder();
    try {
        load_config(path);
        ADD_FAILURE() << "a folder loaded as configuration";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()), "The configuration path " + path +
                                             " is not a file (it is a folder): move it away or name another file "
                                             "with --config");
    }
    EXPECT_EQ(folder(), before);
}

TEST_F(ConfigFileTest, FileThatCannotBeOpenedRaisesAndIsNotReplacedByTheBackup) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no read permission bit: who may read a file is its access list";
#else
    // Root may read a file whatever its permissions say, so the load would succeed.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
#endif
    write_file(path, R"({"database_path": "newer.db"})");
    write_file(bak, R"({"database_path": "older.db"})");
    fs::permissions(path, fs::perms::none);
    // Being unable to open the file says nothing about its content, so it is not treated as
    // broken. Falling back to the backup would switch to older.db without a word.
    EXPECT_THROW(load_config(path), ConfigError);
    // Access is given back so that the test itself can read the file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(path), R"({"database_path": "newer.db"})");
    EXPECT_EQ(read_file(bak), R"({"database_path": "older.db"})");
}

// The broken file is moved aside, the backup is copied into its place, and the log names where the
// user's text went. All three texts count as broken: a list where an object is needed, a trailing
// comma, and text that is no JSON.
TEST_F(ConfigFileTest, UnreadableMainFileIsKeptAsideAndTheBackupRestored) {
    for (const char* broken : {"[1, 2]", "{\"character_name\": \"typo\",}", "{not json"}) {
        // Clears what the previous round kept, so that exactly one file is expected in each round.
        for (const auto& old : kept("config.json.broken")) fs::remove(old);
        write_file(path, broken);
        write_file(bak, R"({"character_name": "Backup"})");
        LogCapture logs;
        AppConfig config = load_config(path);
        EXPECT_EQ(config.character_name, "Backup") << broken;
        EXPECT_TRUE(logs.contains("Config corrupted, restoring from backup", LogLevel::Warning));
        EXPECT_EQ(read_file(path), R"({"character_name": "Backup"})") << "backup copied over the main file";
        const auto aside = kept("config.json.broken");
        ASSERT_EQ(aside.size(), 1u) << broken;
        EXPECT_EQ(read_file(aside[0]), broken) << "the user's text is kept";
        EXPECT_TRUE(logs.contains("it was moved to " + aside[0].string(), LogLevel::Warning));
    }
    write_file(path, "[1]");
    LogCapture logs;
    load_config(path);
    EXPECT_TRUE(logs.contains("Config file " + path + " is not a JSON object"));
}

// An empty file goes to the backup in the same way, but there is no text of the user to lose, so
// no copy is put aside.
TEST_F(ConfigFileTest, EmptyMainFileHoldsNothingToKeep) {
    write_file(path, "");
    write_file(bak, R"({"character_name": "Backup"})");
    EXPECT_EQ(load_config(path).character_name, "Backup");
    EXPECT_TRUE(kept("config.json.broken").empty());
}

// Without a good backup the program runs on defaults, and no later save lands on anything the user
// wrote.
TEST_F(ConfigFileTest, CorruptFilesSurviveTheSavesOfTheDefaults) {
    // A comma is missing between the two entries, as a slip in an editor would leave it.
    const std::string typo = "{\"character_name\": \"Jo\" \"database_path\": \"mine.db\"}";
    for (bool with_backup : {false, true}) {
        // The second round needs an empty folder, or the files kept by the first would be counted
        // too.
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        write_file(path, typo);
        if (with_backup) write_file(bak, "{also broken");
        LogCapture logs;
        AppConfig config = load_config(path);
        EXPECT_EQ(config.character_name, "");
        EXPECT_TRUE(logs.contains("Config and backup both unreadable, using defaults", LogLevel::Error));
        // Saved twice on purpose: the first save replaces the main file, and the second makes a
        // backup of it. Had the user's text been left in either place, one of the two would have
        // overwritten it.
        ASSERT_TRUE(save_config(config, path));
        ASSERT_TRUE(save_config(config, path));
        const auto aside = kept("config.json.broken");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read_file(aside[0]), typo);
        if (with_backup) {
            // A broken backup is also kept, under a name of its own, because saving needs its
            // place.
            const auto old_backup = kept("config.json.bak.broken");
            ASSERT_EQ(old_backup.size(), 1u);
            EXPECT_EQ(read_file(old_backup[0]), "{also broken");
        }
    }
}

TEST_F(ConfigFileTest, BackupWithoutItsFileIsKeptUnderAnotherName) {
    write_file(bak, R"({"character_name": "From Backup"})");
    AppConfig config = load_config(path);
    EXPECT_EQ(config.character_name, "") << "the backup is not consulted";
    // The first save finds a backup but no main file, the second has a main file to back up. The
    // old backup must be moved away before that, and just once.
    save_config(config, path);
    save_config(config, path);
    const auto aside = kept("config.json.bak.unused");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), R"({"character_name": "From Backup"})");
}

TEST_F(ConfigFileTest, NestingIsLimitedFarBeyondRealFiles) {
    // Builds an object whose one value is a chain of empty lists nested to the given depth.
    auto nested = [](int depth) {
        return R"({"custom_grids": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    write_file(path, nested(200));
    EXPECT_NO_THROW(load_config(path)) << "200 levels load";

    // Deep enough to exhaust the stack of a parser that recurses without a limit. It is handled
    // like broken JSON: a warning, the defaults, and the text kept aside.
    const std::string deep = nested(100000);
    write_file(path, deep);
    LogCapture logs;
    AppConfig config = load_config(path);
    // Loading a file that does not exist is a handy source of plain defaults, since it writes
    // nothing.
    EXPECT_EQ(config, load_config(dir.file("absent.json"))) << "defaults";
    EXPECT_TRUE(logs.contains("nested deeper than 512 levels", LogLevel::Warning));
    const auto aside = kept("config.json.broken");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), deep);
}

TEST_F(ConfigFileTest, BackupHoldsTheFileAsItWasBeforeTheLatestSave) {
    AppConfig config;
    config.character_name = "first";
    save_config(config, path);
    // The first save had no earlier file to back up.
    EXPECT_FALSE(fs::exists(bak));
    std::string first = read_file(path);
    config.character_name = "second";
    save_config(config, path);
    // Compared as text, so the backup is the earlier file byte for byte and not a fresh rendering
    // of the record.
    EXPECT_EQ(read_file(bak), first);
}

// An empty main file, such as an interrupted write leaves behind, must not replace the last good
// copy.
TEST_F(ConfigFileTest, EmptyMainFileIsNotCopiedOverTheBackup) {
    write_file(path, "");
    write_file(bak, R"({"character_name": "keep"})");
    save_config(AppConfig{}, path);
    EXPECT_EQ(read_file(bak), R"({"character_name": "keep"})");
}

// JSON text has to be UTF-8, so the save goes ahead with replacements and a warning instead of
// failing. Neither FF nor FE can occur in UTF-8, so two bytes give two U+FFFD, and the path read
// back differs from the one in memory.
TEST_F(ConfigFileTest, TextThatIsNotUtf8IsSavedWithReplacementCharacters) {
    AppConfig config;
    config.screenshot_directory = "/home/jo/Bilder\xff\xfe";
    LogCapture logs;
    ASSERT_TRUE(save_config(config, path));
    EXPECT_TRUE(logs.contains("not UTF-8", LogLevel::Warning));
    EXPECT_EQ(load_config(path).screenshot_directory, "/home/jo/Bilder\uFFFD\uFFFD");
}

// Two saves come first, so that both a main file and a backup exist and can be compared.
TEST_F(ConfigFileTest, FailedSaveLeavesFileAndBackupIntact) {
    AppConfig config;
    config.character_name = "one";
    save_config(config, path);
    config.character_name = "two";
    save_config(config, path);
    std::string main_before = read_file(path), bak_before = read_file(bak);

    // The temporary file's place is taken by a folder, so the write fails.
    fs::create_directory(tmp);
    // With something inside, the folder cannot be removed like a leftover file or an empty folder,
    // so the save cannot clear its way.
    fs::create_directory(fs::path(tmp) / "occupied");
    LogCapture logs;
    config.character_name = "three";
    EXPECT_FALSE(save_config(config, path));
    EXPECT_TRUE(logs.contains("Failed to save config", LogLevel::Error));
    EXPECT_EQ(read_file(path), main_before);
    // The backup must be untouched too: replacing it before the new text is written would lose the
    // older version for nothing.
    EXPECT_EQ(read_file(bak), bak_before);
}

// Eight threads save to the same path, and thus by way of the same temporary name, so the saves
// have to take turns. Which writer comes last is open; the test asks that every save succeeds and
// that the file and its backup are whole.
TEST_F(ConfigFileTest, ConcurrentSavesNeverInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own record, so the files are the one thing they share.
            AppConfig config;
            config.character_name = "writer " + std::to_string(t);
            for (int i = 0; i < 20; ++i) EXPECT_TRUE(save_config(config, path));
        });
    }
    for (auto& t : threads) t.join();
    AppConfig loaded = load_config(path);
    EXPECT_EQ(loaded.character_name.rfind("writer ", 0), 0u);
    EXPECT_NO_THROW(Json::parse(read_file(bak)));
    EXPECT_FALSE(fs::exists(tmp));
}

// Validation reports and does not correct: messages come in a fixed order, and the record is
// compared with a copy to show that nothing was clamped.
TEST(ValidateConfig, ReportsEachRangeInOrderAndChangesNothing) {
    AppConfig config;
    config.chat_log_path = "";
    config.overlay_opacity = 1.5;
    config.poll_interval_ms = 99;
    config.ocr_confidence_threshold = -0.5;
    config.ocr_capture_backend = "dxgi";
    config.clip_capture_backend = "x";
    config.clip_scaling = "bogus";
    AppConfig before = config;
    std::vector<std::string> expected{
        "chat_log_path is not set",
        "overlay_opacity must be 0.0-1.0, got 1.5",
        "poll_interval_ms must be >= 100, got 99",
        "ocr_confidence_threshold must be 0.0-1.0, got -0.5",
        "ocr_capture_backend must be one of: auto, bitblt, printwindow, wgc (got dxgi)",
        "clip_capture_backend must be one of: auto, bitblt, wgc (got x)",
        "clip_scaling must be one of: area, cubic, lanczos, linear, nearest (got bogus)",
    };
    EXPECT_EQ(validate_config(config), expected);
    EXPECT_EQ(config, before);

    config = AppConfig{};
    config.chat_log_path = "/no/such/chat.log";
    // The lower limit belongs to the allowed range, so the missing chat log is the one complaint.
    config.overlay_opacity = 0.0;
    EXPECT_EQ(validate_config(config), std::vector<std::string>{"chat_log_path does not exist: /no/such/chat.log"});
}

TEST(ValidateConfig, SaysWhenTheChatLogPathIsAFolder) {
    TempDir dir;
    AppConfig config;
    config.chat_log_path = dir.path().string();
    EXPECT_EQ(validate_config(config), std::vector<std::string>{"chat_log_path is a folder: " + dir.path().string()});
    EXPECT_EQ(chat_log_path_warning(config.chat_log_path), "chat_log_path is a folder: " + dir.path().string());
    write_file(dir.file("chat.log"), "");
    // An existing file gives no warning even when it is empty.
    EXPECT_EQ(chat_log_path_warning(dir.file("chat.log")), std::nullopt);
}

// A value of any size in the file gives a message of a few hundred characters: a prefix and the
// length, in the error that ends start-up, in the warnings and in the parser's complaint.
TEST_F(ConfigFileTest, MessagesQuoteLongValuesShortened) {
    const std::string huge(1'000'000, 'x');
    // Cut after a prefix and followed by the length of what is quoted (the value, or the message
    // that holds it).
    const std::string cut = "\u2026 (1,000,";
    struct Case {
        const char* name;
        std::string text;
        bool raises;
        const char* said;  // part of the message
    };
    // The three rows take three ways to a message: an exception, warnings from a load that
    // succeeds, and the parser's complaint. In the last one the invalid escape \x comes after the
    // long value, so the parser has already taken it in when it fails.
    const std::vector<Case> cases{
        {"wrong type", R"({"overlay_opacity": ")" + huge + R"("})", true, "overlay_opacity: expected a number"},
        {"warning", R"({"chat_log_path": "/)" + huge + R"(", "ocr_capture_backend": ")" + huge + R"("})", false,
         "chat_log_path does not exist: /x"},
        {"parse error", R"({"character_name": ")" + huge + R"(\x"})", false, "Failed to read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.text);
        LogCapture logs;
        std::string message;
        bool raised = false;
        try {
            load_config(path);
            // Reached when the load did not raise; the second row gives two warnings, and the size
            // limit below holds for them together.
            for (const auto& line : logs.messages(LogLevel::Warning)) message += line + "\n";
        } catch (const ConfigError& e) {
            raised = true;
            message = e.what();
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_NE(message.find(c.said), std::string::npos) << message.substr(0, 500);
        // The pattern stops after "1,000," because the quoted length may include the text around
        // the value: it matches lengths from 1,000,000 to 1,000,999.
        EXPECT_NE(message.find(cut), std::string::npos) << message.substr(0, 500);
        EXPECT_LT(message.size(), 2000u) << message.substr(0, 500);
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    }
}

// The configuration from a text alone is the one the file gives, and its text is what a save writes.
TEST_F(ConfigFileTest, TextWithoutAFileGivesTheRecordTheFileGives) {
    // The text contains an outdated key, a home folder, an old version and an unknown key, so both
    // ways must run the same migrations to agree.
    const std::string text =
        R"({"trade_chat_cooldown_seconds": 150, "clip_directory": "~/clips/", "scan_roi_version": 4, "x": 1})";
    write_file(path, text);
    const AppConfig from_file = load_config(path);
    const AppConfig from_text = config_from_text(text);
    EXPECT_EQ(from_text, from_file);
    ASSERT_TRUE(save_config(from_text, path));
    // The file is compared as text, so config_text has to match a save down to spacing and key
    // order.
    EXPECT_EQ(config_text(from_text), read_file(path));
    EXPECT_EQ(config_from_text(config_text(from_text)), from_text);

    // Without a file there is no backup to turn to, so text that load_config would answer with the
    // backup or defaults is an error here, the empty text included.
    for (const char* refused : {"[1]", "{", "", R"({"overlay_opacity": "high"})"})
        EXPECT_THROW(config_from_text(refused), ConfigError) << refused;
}

// Fields can be reached by member pointer, through a function that changes the record, or by key
// as JSON.
TEST(SharedConfig, FieldAccessAndGenericAccessByKey) {
    SharedConfig shared;
    shared.set(&AppConfig::character_name, std::string("Pilot"));
    EXPECT_EQ(shared.get(&AppConfig::character_name), "Pilot");
    shared.update([](AppConfig& c) { c.overlay_opacity = 0.5; });
    EXPECT_DOUBLE_EQ(shared.snapshot().overlay_opacity, 0.5);

    AppConfig config;
    EXPECT_TRUE(set_config_value(config, "clip_fps", Json(60)));
    EXPECT_EQ(config.clip_fps, 60);
    // An unknown key is reported by the return value, while a known key with a value of the wrong
    // kind throws.
    EXPECT_FALSE(set_config_value(config, "no_such_key", Json(1)));
    EXPECT_THROW(set_config_value(config, "clip_fps", Json("sixty")), ConfigError);
    EXPECT_EQ(config_value(config, "clip_fps"), Json(60));

    Payload payload = config_changed_payload(shared);
    // The payload holds a pointer to the record, so the shared configuration has to outlive the
    // events that carry it.
    const SharedConfig* carried = payload.get<SharedConfig>();
    EXPECT_EQ(carried, &shared) << "the event carries the one record, not a copy";
    EXPECT_EQ(payload.to_json()["character_name"], "Pilot");
}

}  // namespace
}  // namespace quillane
