// The widget registry against real plug-in libraries built for the tests: discovery order and
// duplicate ids, load errors, the refusals of unsafe files, the approval of new digests, reloads
// and the grid's hot reload.
#include <gtest/gtest.h>

#include <QLabel>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/config.h"
#include "core/event_bus.h"
#include "grid_plugin_files.h"
#include "overlay/grids/builtin_grid_widgets.h"
#include "overlay/grids/cell_container.h"
#include "overlay/grids/custom_grid_overlay.h"
#include "overlay/grids/grid_widget.h"
#include "overlay/grids/widget_hot_reload.h"
#include "overlay/grids/widget_registry.h"
#include "overlay/overlay_manager.h"
#include "support/fake_backend.h"
#include "support/log_capture.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/written_config.h"
#include "ui/shell/main_thread_invoker.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::install_grid_plugin;

// Keeps the registry's order, so callers can check sorting too.
std::vector<std::string> display_names(const std::vector<GridWidgetClassPtr>& classes) {
    std::vector<std::string> names;
    for (const auto& c : classes) names.push_back(c->display_name);
    return names;
}

// The text of the label that a fresh instance of the class builds.
std::string built_text(const GridWidgetClassPtr& cls, const Json& settings = Json::object()) {
    // The instance is declared before the QWidget it makes and so outlives it. With a null parent
    // nobody else owns that QWidget, hence the unique_ptr. A widget that isn't a label gives an
    // empty string.
    std::shared_ptr<GridWidget> widget = cls->create(settings);
    std::unique_ptr<QWidget> made(widget->create_widget(nullptr));
    auto* label = dynamic_cast<QLabel*>(made.get());
    return label ? label->text().toStdString() : std::string();
}

// Every registry of a test shares one plug-in folder, one trust file and one list of questions, so
// a test can see what a second registry remembers from the first.
class WidgetRegistryTest : public ::testing::Test {
protected:
    WidgetRegistryTest() {
        testing::overlay_test_application();
        MainThreadInvoker::install();
        // Limits the folder to its owner, as the registry refuses plug-ins below a folder that
        // others can write to.
        fs::permissions(dir_.path(), fs::perms::owner_all, fs::perm_options::replace);
    }

    // Options whose approval callback gives a fixed answer and notes each question. The trust file
    // lies beside the plug-in folder and outlasts a registry, so an approval carries over to later
    // ones unless a test removes the file.
    WidgetRegistryOptions options(bool approve = true) {
        return WidgetRegistryOptions{
            .plugin_folder = folder_,
            .allow_plugins = true,
            .approve =
                [this, approve](const std::string& file, const std::string& digest) {
                    asked_.push_back(file);
                    EXPECT_EQ(digest.size(), 64u);
                    return approve;
                },
            .trust_file = dir_.path() / "approved.txt",
        };
    }

    testing::TempDir dir_;
    fs::path folder_ = dir_.path() / "custom_widgets";
    // File names in the order the registry asked about them; files that need no question don't
    // appear.
    std::vector<std::string> asked_;
};

// The plug-in folder is never created here: a missing folder is an ordinary state and no load
// error.
TEST_F(WidgetRegistryTest, WithoutAFolderOnlyTheBuiltInsInDisplayNameOrder) {
    WidgetRegistry registry(options());
    registry.discover();
    EXPECT_EQ(
        display_names(registry.get_all()),
        (std::vector<std::string>{"Button", "Clock", "Event Log", "Exchange Price", "Graph", "Hunt Stats", "Label",
                                  "Loot List", "Mob Info", "Player Status", "Skill Gains", "Stat Label", "Timer"}));
    EXPECT_TRUE(registry.get_load_errors().empty());
    EXPECT_TRUE(registry.get_watched_paths().empty());
    GridWidgetClassPtr log = registry.get_by_id("com.quillane.event_log");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->default_colspan, 6);
    EXPECT_EQ(log->default_rowspan, 5);
    // The base class carries a placeholder id that must not be found as a widget.
    EXPECT_FALSE(registry.get_by_id(GridWidget::WIDGET_ID));
}

// One built-in throws and one returns null, the two ways a make function can fail; the other
// eleven must still load.
TEST_F(WidgetRegistryTest, ABuiltInThatCannotBeMadeIsLeftOutAloneAndNamedInTheLog) {
    WidgetRegistryOptions o = options();
    o.builtins = [] {
        std::vector<BuiltinGridWidget> builtins = builtin_grid_widgets();
        for (BuiltinGridWidget& b : builtins) {
            if (b.short_name == "graph") b.make = []() -> GridWidgetClassPtr { throw std::runtime_error("no charts"); };
            // A null class carries no message, which is why its log line below ends after the
            // colon.
            if (b.short_name == "timer") b.make = [] { return GridWidgetClassPtr(); };
        }
        return builtins;
    };
    // Must exist before discover(), as it is there that the messages are logged.
    testing::LogCapture logs;
    WidgetRegistry registry(o);
    registry.discover();
    EXPECT_EQ(display_names(registry.get_all()),
              (std::vector<std::string>{"Button", "Clock", "Event Log", "Exchange Price", "Hunt Stats", "Label",
                                        "Loot List", "Mob Info", "Player Status", "Skill Gains", "Stat Label"}));
    EXPECT_TRUE(logs.contains("Failed to load builtin widget module graph: no charts"));
    EXPECT_TRUE(logs.contains("Failed to load builtin widget module timer: "));
    EXPECT_TRUE(registry.get_load_errors().empty()) << "built-ins are no load errors of the picker";
}

// Covers a whole folder at once: good libraries, ids that are taken, a placeholder id, a library
// that fails to start and files that aren't libraries.
TEST_F(WidgetRegistryTest, DiscoveryLoadsTheFolderInNameOrderAndTheFirstIdWins) {
    install_grid_plugin("notes_v1", folder_, "notes.so");
    install_grid_plugin("clock_clash", folder_, "clock_clash.so");
    install_grid_plugin("unnamed", folder_, "unnamed.so");
    install_grid_plugin("broken_init", folder_, "broken_init.so");
    // b_twin.so is installed before a_twin.so, so Twin A can win by file name but not by age.
    install_grid_plugin("twin_b", folder_, "b_twin.so");
    install_grid_plugin("twin_a", folder_, "a_twin.so");
    testing::write_file(folder_ / "garbage.so", "this is not a library\n");
    // Passed over because of its name, so it adds neither a class nor an error.
    testing::write_file(folder_ / "readme.txt", "not a plug-in file name");
    testing::LogCapture logs;

    WidgetRegistry registry(options());
    registry.discover();

    std::vector<std::string> names = display_names(registry.get_all());
    for (const char* added : {"Notes", "Zen", "Twin A"})
        EXPECT_NE(std::find(names.begin(), names.end(), added), names.end()) << added;
    EXPECT_EQ(names.size(), 16u) << "13 built-ins, the two notes classes and one twin";
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(registry.get_by_id("com.quillane.clock")->display_name, "Clock") << "a plug-in never replaces a built-in";
    EXPECT_EQ(registry.get_by_id("org.example.twin")->display_name, "Twin A") << "the file first by name wins";
    EXPECT_FALSE(registry.get_by_id("org.example.never"));
    EXPECT_TRUE(logs.contains("Duplicate widget ID 'com.quillane.clock' — skipping FakeClockWidget"));
    EXPECT_TRUE(logs.contains("Duplicate widget ID 'org.example.twin' — skipping TwinWidget"));
    EXPECT_TRUE(logs.contains("Loaded user widget file: notes.so (2 class(es))"));
    EXPECT_TRUE(logs.contains("Widget discovery complete: 16 widget(s), 2 error(s)"));

    std::map<std::string, std::string> errors;
    for (const auto& [file, message] : registry.get_load_errors()) errors[file] = message;
    // Six libraries and one text file end in .so here, yet just two count as errors: the one that
    // throws at its start and the one without an ELF header.
    EXPECT_EQ(errors.size(), 2u) << "duplicates and placeholder ids are not load errors";
    EXPECT_EQ(errors["broken_init.so"], "the notes database is missing");
    EXPECT_EQ(errors["garbage.so"], "not a widget plug-in library (no ELF header)");

    const std::vector<std::string> watched = registry.get_watched_paths();
    // Only files that supplied a class are watched, so clock_clash.so and b_twin.so are absent.
    // The paths are canonical, which the comparison has to match.
    EXPECT_EQ(watched, (std::vector<std::string>{fs::canonical(folder_ / "a_twin.so").string(),
                                                 fs::canonical(folder_ / "notes.so").string()}));
    // Each digest is asked about once: a second grid's discovery finds them approved.
    const std::size_t questions = asked_.size();
    // The six are a_twin, b_twin, broken_init, clock_clash, notes and unnamed. garbage.so fails
    // the header check first, so the user isn't asked about it; duplicates are found after loading
    // and are asked about.
    EXPECT_EQ(questions, 6u) << "every library that passed the checks";
    // A new registry with the same trust file: the approvals come from the file, not from memory.
    WidgetRegistry again(options());
    again.discover();
    EXPECT_EQ(asked_.size(), questions);
    EXPECT_EQ(built_text(again.get_by_id("org.example.notes"), Json{{"text", "hi"}}), "hi (build 1)");
}

// Loads the same good library under different owners, modes and settings; each refusal must leave
// one error with its reason and no class.
TEST_F(WidgetRegistryTest, UnsafeFilesAndBuildsAreRefused) {
    struct Case {
        const char* name;
        fs::perms file_mode;
        fs::perms folder_mode;
        bool allow_plugins;
        bool approve;
        std::string error;                            // a fragment of the load error; empty: it loads
        fs::perms above_mode = fs::perms::owner_all;  // the folder that holds the plug-in folder
        // 0 means the owner is left alone; another value is the user id the folder is handed to.
        uid_t above_owner = 0;
    };
    const fs::perms owner_rw = fs::perms::owner_read | fs::perms::owner_write;
    // Open to everybody but sticky: in such a folder users can't rename or delete entries that
    // belong to others, so it is accepted where the same mode without the bit is refused.
    const fs::perms sticky_open = fs::perms::all | fs::perms::sticky_bit;
    // The declined case has to stay last, as the check after the loop looks at what its round left
    // behind.
    const Case cases[] = {
        {"private", owner_rw, fs::perms::owner_all, true, true, ""},
        {"world-writable file", fs::perms::all, fs::perms::owner_all, true, true,
         "can be written by other users (mode 0777)"},
        {"group-writable file", owner_rw | fs::perms::group_write, fs::perms::owner_all, true, true,
         "the file " + (folder_ / "notes.so").string() + " can be written by other users"},
        {"world-writable folder", owner_rw, fs::perms::all, true, true,
         "the folder " + folder_.string() + " can be written by other users"},
        {"world-writable folder above it", owner_rw, fs::perms::owner_all, true, true,
         "the folder " + dir_.path().string() + " can be written by other users (mode 0777)", fs::perms::all},
        {"group-writable folder above it", owner_rw, fs::perms::owner_all, true, true,
         "the folder " + dir_.path().string() + " can be written by other users (mode 0770)",
         fs::perms::owner_all | fs::perms::group_all},
        {"sticky folder above it", owner_rw, fs::perms::owner_all, true, true, "", sticky_open},
        {"another user's folder above it", owner_rw, fs::perms::owner_all, true, true,
         "the folder " + dir_.path().string() + " belongs to another user", fs::perms::owner_all, 65534},
        {"release build", owner_rw, fs::perms::owner_all, false, true, "loaded only in development builds"},
        {"declined", owner_rw, fs::perms::owner_all, true, false, "was declined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        // The library is the same in each round, so an approval left from an earlier one would
        // answer for it and the declined case would never be asked.
        fs::remove(dir_.path() / "approved.txt");
        install_grid_plugin("notes_v1", folder_, "notes.so");
        // The modes are set after the install, innermost first, so that copying the file isn't
        // affected by them.
        fs::permissions(folder_ / "notes.so", c.file_mode, fs::perm_options::replace);
        fs::permissions(folder_, c.folder_mode, fs::perm_options::replace);
        if (c.above_owner != 0) {
            // Leaves before the upper folder is changed, so there is nothing to put back.
            if (::getuid() != 0) continue;  // only root can give a folder to another user
            ASSERT_EQ(::chown(dir_.path().c_str(), c.above_owner, 0), 0);
        }
        fs::permissions(dir_.path(), c.above_mode, fs::perm_options::replace);
        WidgetRegistryOptions o = options(c.approve);
        o.allow_plugins = c.allow_plugins;
        WidgetRegistry registry(o);
        // Loads a single file without discover(), so the registry holds no built-ins and its
        // errors can only come from this file.
        const auto loaded = registry.load_user_file(folder_ / "notes.so");
        // Put back before the first assertion about the result: a failing ASSERT returns at once
        // and would leave the temporary folder open or in another user's hands.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(dir_.path(), fs::perms::owner_all, fs::perm_options::replace);
        if (c.above_owner != 0) {
            ASSERT_EQ(::chown(dir_.path().c_str(), getuid(), getgid()), 0);
        }
        if (c.error.empty()) {
            // The library holds two classes, Notes and Zen.
            EXPECT_EQ(loaded.size(), 2u);
            EXPECT_TRUE(registry.get_load_errors().empty());
            continue;
        }
        EXPECT_TRUE(loaded.empty());
        ASSERT_EQ(registry.get_load_errors().size(), 1u);
        // Looks for a fragment, since the full message may name paths and modes around it.
        EXPECT_NE(registry.get_load_errors()[0].second.find(c.error), std::string::npos)
            << registry.get_load_errors()[0].second;
        EXPECT_FALSE(registry.get_by_id("org.example.notes"));
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "approved.txt")) << "a declined digest is not remembered";
}

// The trust file is believed under the same rule as the plug-ins: it must belong to this user and
// be writable by nobody else.
TEST_F(WidgetRegistryTest, ApprovalsCountOnlyFromATrustFileNoOtherUserCouldHaveWritten) {
    install_grid_plugin("notes_v1", folder_, "notes.so");
    const fs::path trust = dir_.path() / "approved.txt";
    {
        // The first registry asks once and writes the approval. The braces end it, so later rounds
        // can only learn of the approval from the file.
        WidgetRegistry first(options());
        ASSERT_EQ(first.load_user_file(folder_ / "notes.so").size(), 2u);
    }
    ASSERT_EQ(asked_.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(trust.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the trust file is made for its owner alone";
    // Kept so that each round starts from a file with a valid approval; a repeated question is
    // then due to mode or owner, not to missing content.
    const std::string remembered = testing::read_file(trust);

    struct Case {
        const char* name;
        fs::perms mode;
        uid_t owner;
        bool asked_again;
    };
    const fs::perms owner_rw = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"private", owner_rw, 0, false},
        {"world-writable", owner_rw | fs::perms::others_write, 0, true},
        {"group-writable", owner_rw | fs::perms::group_write, 0, true},
        {"another user's", owner_rw, 65534, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the content before the mode is changed for this round.
        testing::write_file(trust, remembered);
        fs::permissions(trust, c.mode, fs::perm_options::replace);
        if (c.owner != 0) {
            if (::getuid() != 0) continue;  // only root can give a file to another user
            ASSERT_EQ(::chown(trust.c_str(), c.owner, 0), 0);
        }
        asked_.clear();
        testing::LogCapture logs;
        // This registry declines whenever it is asked. Two loaded classes therefore prove that the
        // stored approval was used, and none proves that it was ignored.
        WidgetRegistry registry(options(false));
        const auto loaded = registry.load_user_file(folder_ / "notes.so");
        EXPECT_EQ(asked_.size(), c.asked_again ? 1u : 0u);
        EXPECT_EQ(loaded.empty(), c.asked_again) << "declined when asked";
        // The private file gives 0 questions, 2 classes and no warning; the other cases give 1
        // question, no class and the warning.
        EXPECT_EQ(logs.contains("The approved plug-ins are not used: "), c.asked_again);
        if (c.owner != 0) {
            // Hands the file back, so that in the part after the loop the mode alone makes it
            // unfit.
            ASSERT_EQ(::chown(trust.c_str(), getuid(), getgid()), 0);
        }
    }
    // An approval given while the file cannot be trusted is not written into it.
    fs::permissions(trust, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write,
                    fs::perm_options::replace);
    // Emptied so that any approval written to it would show.
    testing::write_file(trust, "");
    WidgetRegistry approving(options(true));
    // The approval still holds for this load; it just isn't remembered.
    EXPECT_EQ(approving.load_user_file(folder_ / "notes.so").size(), 2u);
    EXPECT_EQ(testing::read_file(trust), "");
}

// Replaces a library while an instance of its first build is alive, then breaks the file and
// finally names one that doesn't exist.
TEST_F(WidgetRegistryTest, ReloadSwapsTheClassesAndOldInstancesKeepTheirLibrary) {
    const fs::path file = install_grid_plugin("notes_v1", folder_, "notes.so");
    WidgetRegistry registry(options());
    registry.discover();
    GridWidgetClassPtr v1 = registry.get_by_id("org.example.notes");
    std::shared_ptr<GridWidget> old_instance = v1->create(Json{{"text", "kept"}});
    // Lets go of the class, so that after the reload the instance alone has to keep the first
    // build loaded.
    v1.reset();

    install_grid_plugin("notes_v2", folder_, "notes.so");
    // A relative path names the same file.
    const fs::path cwd = fs::current_path();
    // Makes the folder the working directory for the relative name and puts it back before any
    // check can end the test.
    fs::current_path(folder_);
    auto [ids, error] = registry.reload_file("notes.so");
    fs::current_path(cwd);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ids, (std::vector<std::string>{"org.example.notes", "org.example.zen"})) << "in class-name order";
    EXPECT_EQ(built_text(registry.get_by_id("org.example.notes"), Json{{"text", "new"}}), "new (build 2)")
        << "each load maps a private copy, so the second build is not the first one again";
    // The reload must not add a second entry under the relative name.
    EXPECT_EQ(registry.get_watched_paths(), (std::vector<std::string>{fs::canonical(file).string()}));

    // Runs code of the first build after the second one took its place; this would crash if the
    // reload had unloaded it.
    std::unique_ptr<QWidget> made(old_instance->create_widget(nullptr));
    EXPECT_EQ(dynamic_cast<QLabel*>(made.get())->text().toStdString(), "kept (build 1)")
        << "the first build stays loaded while its instance lives";
    // The label goes before its instance, because code from the library may be needed to destroy
    // it and the instance is what keeps the library loaded.
    made.reset();
    old_instance.reset();

    // A file that is no library any more: an error, and the classes in use stay.
    testing::write_file(file, "garbage");
    auto [none, broken] = registry.reload_file(file);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(broken, "not a widget plug-in library (no ELF header)");
    // The registry still answers with build 2; the leading blank is there because the text setting
    // is empty.
    EXPECT_EQ(built_text(registry.get_by_id("org.example.notes")), " (build 2)");
    auto [gone, missing] = registry.reload_file(folder_ / "missing.so");
    EXPECT_TRUE(gone.empty());
    EXPECT_FALSE(missing.empty());
}

// Adds a configured grid to the plug-in folder of the base class. The base is constructed first,
// so dir_ exists when config_ takes its path from it.
class GridHotReloadTest : public WidgetRegistryTest {
protected:
    GridHotReloadTest() : config_(initial(), dir_.file("config.json")) {}

    // Static because it runs while the members are still being constructed. The entry has no
    // widgets, so each test places its own.
    static AppConfig initial() {
        AppConfig c;
        c.custom_grids = Json::array({Json{{"id", "g1"}, {"name", "Tools"}}});
        return c;
    }

    // Builds a grid on the shared config; a second grid made later in a test starts from what the
    // first one saved.
    std::unique_ptr<CustomGridOverlay> grid(bool approve = true, GridDialogs dialogs = {}) {
        return std::make_unique<CustomGridOverlay>("g1", config_, config_.path(), bus_, nullptr, nullptr, nullptr,
                                                   &manager_, options(approve), std::move(dialogs));
    }

    // The tiles as (id, col, row, colspan, rowspan, label text).
    static std::vector<std::string> tile_rows(const CustomGridOverlay& g) {
        std::vector<std::string> rows;
        for (const GridTile& t : g.tiles()) {
            auto* label = dynamic_cast<QLabel*>(t.cell->content());
            rows.push_back(fmt::format("{} {},{} {}x{} {}", t.widget_id, t.col, t.row, t.colspan, t.rowspan,
                                       label ? label->text().toStdString() : "-"));
        }
        return rows;
    }

    SharedConfig config_;
    EventBus bus_;
    testing::FakeBackend backend_;
    // Refers to the three members above, so it must come after them and is destroyed before them.
    OverlayManager manager_{config_, &bus_, nullptr, &backend_};
};

// Replaces a library on disk while two of its widgets are in a grid, and follows the tiles, the
// saved config and the watcher through it.
TEST_F(GridHotReloadTest, SavingAWatchedFileRecreatesItsTilesInPlaceWithTheirSettings) {
    const fs::path file = install_grid_plugin("notes_v1", folder_, "notes.so");
    auto g = grid();
    WidgetRegistry& registry = g->registry();
    // Column 2 and row 3 without a size: the tile gets the class's default of 4 by 3. The third
    // widget below names its own 2 by 2, which the reload has to keep.
    ASSERT_TRUE(g->add_widget(registry.get_by_id("org.example.notes"), Json{{"text", "a"}}, 2, 3));
    ASSERT_TRUE(g->add_widget(registry.get_by_id("com.quillane.clock"), Json::object(), 0, 0));
    ASSERT_TRUE(g->add_widget(registry.get_by_id("org.example.notes"), Json{{"text", "b"}}, 6, 0, 2, 2));
    g->set_hotswap(true);
    // The clock is built in and has no file, so the list holds the one library.
    EXPECT_EQ(g->hot_reload().watched_files(), QStringList{QString::fromStdString(fs::canonical(file).string())});

    testing::LogCapture logs;
    install_grid_plugin("notes_v2", folder_, "notes.so");
    // The change is noticed and batched through the event loop, so the test has to run it until
    // the reload has happened.
    ASSERT_TRUE(testing::run_events_until([&] { return g->hot_reload().reload_count() == 1; }));
    EXPECT_EQ(tile_rows(*g),
              (std::vector<std::string>{"com.quillane.clock 0,0 4x3 -", "org.example.notes 2,3 4x3 a (build 2)",
                                        "org.example.notes 6,0 2x2 b (build 2)"}))
        << "re-created tiles join the end of the list";
    EXPECT_TRUE(logs.contains("Hotswap notes.so: reloaded org.example.notes, org.example.zen"));
    // The test doesn't save by itself: the reload stores the new tile order.
    const Json saved = testing::written_config(config_).custom_grids[0]["widgets"];
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2], (Json{{"id", "org.example.notes"},
                              {"col", 6},
                              {"row", 0},
                              {"colspan", 2},
                              {"rowspan", 2},
                              {"config", {{"text", "b"}}}}));

    // The watcher still follows the replaced file: three changes within the batch reload it once.
    EXPECT_TRUE(g->hot_reload().watched_files().contains(QString::fromStdString(fs::canonical(file).string())));
    const QString path = QString::fromStdString(fs::canonical(file).string());
    for (int i = 0; i < 3; ++i) g->hot_reload().on_file_changed(path);
    EXPECT_TRUE(g->hot_reload().batch_pending());
    ASSERT_TRUE(testing::run_events_until([&] { return !g->hot_reload().batch_pending(); }));
    // One more than before, not three.
    EXPECT_EQ(g->hot_reload().reload_count(), 2);

    // A broken save leaves the tiles running the previous build.
    testing::write_file(file, "garbage");
    g->hot_reload().on_file_changed(path);
    // Runs the batch directly instead of waiting for its timer.
    g->hot_reload().run_batch();
    EXPECT_TRUE(logs.contains("Hotswap notes.so failed: not a widget plug-in library (no ELF header)"));
    EXPECT_EQ(tile_rows(*g).back(), "org.example.notes 6,0 2x2 b (build 2)");

    g->set_hotswap(false);
    EXPECT_TRUE(g->hot_reload().watched_files().isEmpty());
    g->hot_reload().on_file_changed(path);
    EXPECT_FALSE(g->hot_reload().batch_pending()) << "changes are ignored while hot reload is off";
}

// A grid must not lose a stored tile because its plug-in wasn't allowed to load: the slot is kept
// aside and written back with each save.
TEST_F(GridHotReloadTest, AGridSurvivesADeclinedPlugInAndItsTilesComeBackWhenItLoads) {
    install_grid_plugin("notes_v1", folder_, "notes.so");
    // Spelled out in full, sizes included, so the saved slot can be compared with it as a whole.
    const Json notes_tile{{"id", "org.example.notes"},   {"col", 2}, {"row", 3}, {"colspan", 3}, {"rowspan", 2},
                          {"config", {{"text", "kept"}}}};
    config_.update([&](AppConfig& c) {
        c.custom_grids[0]["widgets"] =
            Json::array({Json{{"id", "com.quillane.clock"}, {"col", 0}, {"row", 0}}, notes_tile});
    });
    {
        // Declined at the question: the tile is not placed, and every save writes it back as stored.
        auto g = grid(false);
        EXPECT_EQ(tile_rows(*g), std::vector<std::string>{"com.quillane.clock 0,0 4x3 -"});
        ASSERT_EQ(g->kept_slots().size(), 1u);
        // Moves tile 0, the clock, to column 0 and row 5: a real change that has to be saved
        // together with the kept slot.
        g->move_slot(0, 0, 5);
        // Switching the mode and closing give the grid further occasions to save, none of which
        // may drop the kept slot.
        g->set_edit_mode(true);
        g->close();
    }
    const Json saved = testing::written_config(config_).custom_grids[0]["widgets"];
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]["row"], 5) << "the edit is saved";
    EXPECT_EQ(saved[1], notes_tile) << "the tile that was not placed, as stored";

    // Approved in a later run: the tile is back with its place and settings.
    auto g = grid(true);
    EXPECT_EQ(tile_rows(*g),
              (std::vector<std::string>{"com.quillane.clock 0,5 4x3 -", "org.example.notes 2,3 3x2 kept (build 1)"}));
    EXPECT_TRUE(g->kept_slots().empty());

    // An import replaces the kept tiles with the layout's.
    g.reset();
    // The grid just closed stored its approval; without removing it the next one wouldn't ask and
    // the tile would load.
    fs::remove(dir_.path() / "approved.txt");
    QString layout = QString::fromStdString(dir_.file("layout.json"));
    testing::write_file(dir_.file("layout.json"), R"({"widgets": [{"id": "com.quillane.timer"}]})");
    // The dialogs pick the layout file and answer yes, so the import runs through without a user.
    auto declined =
        grid(false, GridDialogs{.open_file = [&](QWidget*, const QString&, const QString&) { return layout; },
                                .question = [](QWidget*, const QString&, const QString&) { return true; }});
    ASSERT_EQ(declined->kept_slots().size(), 1u);
    declined->import_layout();
    EXPECT_TRUE(declined->kept_slots().empty());
    const Json imported = testing::written_config(config_).custom_grids[0]["widgets"];
    // The kept slot is gone from the config too, so the notes tile won't return in a later run.
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0]["id"], "com.quillane.timer");
}

// A widget that throws must not take the grid down with it: its tile is still placed and shows an
// error in the widget's stead.
TEST_F(GridHotReloadTest, FailingWidgetsArePlacedWithTheErrorBox) {
    // Fails twice: setup() throws here, and create_widget() is left to the base class, which
    // throws as not implemented.
    struct Failing : GridWidget {
        using GridWidget::GridWidget;
        void setup(const WidgetContext&) override { throw std::runtime_error("no services"); }
    };
    auto cls = std::make_shared<GridWidgetClass>();
    cls->class_name = "Failing";
    cls->widget_id = "test.failing";
    cls->display_name = "Failing Thing";
    cls->factory = [](const Json& s) { return new Failing(s); };
    testing::LogCapture logs;
    auto g = grid();
    // The class goes in directly and was never registered, which add_widget() doesn't require.
    GridTile* tile = g->add_widget(cls, Json::object(), 1, 1);
    ASSERT_TRUE(tile);
    EXPECT_TRUE(logs.contains("Widget test.failing setup() failed: no services"));
    // Logged as well as the setup failure: the grid goes on to create_widget() after setup() has
    // thrown.
    EXPECT_TRUE(logs.contains("Widget test.failing create_widget() failed: Failing.create_widget() not implemented"));
    auto* box = dynamic_cast<QLabel*>(tile->cell->content());
    ASSERT_TRUE(box);
    // The box names the widget by its display name, while the log uses the id.
    EXPECT_EQ(box->text(), "Error: Failing Thing");
    // The failed tile keeps its place: column 1, row 1 starts at pixel 20, 20.
    EXPECT_EQ(tile->cell->geometry(), QRect(20, 20, 20, 20));
}

}  // namespace
}  // namespace quillane
