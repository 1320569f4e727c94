// The favourites store on a real file in a temp folder and the real web client against a fake
// service: the file's exact bytes, reading damaged files, every operation's rules, the merge with
// the service's record, uploads one at a time, and changes made signed out surviving a sign-in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "exchange/favourites_store.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/held_reply.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"

namespace quillane {
namespace {

using testing::read_file;
using testing::write_file;

constexpr const char* PREFS = "/api/users/preferences";

// Qt needs one application object per process before events can run. QCoreApplication takes argc
// by reference and keeps using argv, so both are static and outlive this call. An application that
// already exists is reused, which lets every fixture call this.
void favourites_application() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_exchange";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Names come in the order of get_folders(), so comparing the result checks the folders' sequence
// as well as their names.
std::vector<std::string> folder_names(const FavouritesStore& store) {
    std::vector<std::string> names;
    for (const FavouriteFolder& folder : store.get_folders()) names.push_back(folder.name);
    return names;
}

class FavouritesTest : public ::testing::Test {
protected:
    FavouritesTest() {
        favourites_application();
        // client_ is a member and already built when this body runs, so the fake service's address
        // can reach it only by way of the shared config.
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
        // Uploads succeed at once unless a test replaces this reply with its own handler.
        service_.reply("PUT", PREFS, 200, R"({"ok": true})");
    }

    // The file lies in a folder the store makes when it first writes.
    std::filesystem::path file() const { return dir_.path() / "fav" / "exchange_favourites.json"; }
    // The store has not written yet at this point, so the parent folder must be made here before
    // the file can be put into it.
    void write_local(const std::string& text) const {
        std::filesystem::create_directories(file().parent_path());
        write_file(file(), text);
    }

    // The records the service was sent, in order.
    std::vector<Json> uploads() const {
        // Other requests, such as the GET of a load, are passed over. The check on the key is an
        // EXPECT because a fatal ASSERT returns without a value and does not compile in a function
        // that returns a vector.
        std::vector<Json> sent;
        for (const auto& request : service_.requests()) {
            if (request.method != "PUT" || request.path != PREFS) continue;
            const Json body = Json::parse(request.body);
            EXPECT_EQ(body["key"], "exchange.favourites");
            sent.push_back(body["data"]);
        }
        return sent;
    }

    // Runs events while it waits instead of blocking, because this thread is also the
    // application's. The result has to be asserted: false means the store was still syncing when
    // the wait gave up.
    bool wait_synced(const FavouritesStore& store) {
        return testing::run_events_until([&] { return !store.syncing(); });
    }

    bool wait_loaded(FavouritesStore& store) {
        return testing::run_events_until([&] { return store.loaded(); });
    }

    // Members are built in this order and destroyed in reverse. The client is handed config_,
    // auth_ and bus_, so it must stay last. Stores are locals of the test bodies and are therefore
    // gone before any of these.
    testing::TempDir dir_;
    testing::FakeService service_;
    SharedConfig config_;
    EventBus bus_;
    testing::FakeTokenProvider auth_;
    QuillaneClient client_{config_, &auth_, &bus_};
};

TEST_F(FavouritesTest, TheFileIsCompactAsciiJsonInItsMemberOrder) {
    FavouritesStore store(nullptr, file());
    const std::string id = store.create_folder("Caf\xc3\xa9 \xf0\x9f\x93\x81");
    store.add_favourite(7, id);
    store.add_favourite(9);
    // Compared as text and not as parsed JSON, so a change in spacing, escaping or member order
    // fails too. The id differs on each run and is spliced in from the store's answer.
    const std::string expected = R"({"folders": [{"id": ")" + id +
                                 R"(", "name": "Caf\u00e9 \ud83d\udcc1", "items": [7], "order": 0}], "items": [9]})";
    EXPECT_EQ(read_file(file()), expected);
    // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b. regex_match has to cover the whole string, so extra characters fail.
    EXPECT_TRUE(
        std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    // A second store on the same path sees only what reached the disk, so equality here proves
    // that the escapes decode back to the same UTF-8 name.
    FavouritesStore again(nullptr, file());
    EXPECT_EQ(again.get_data(), store.get_data());
    EXPECT_EQ(folder_names(again), std::vector<std::string>{"Caf\xc3\xa9 \xf0\x9f\x93\x81"});
    EXPECT_FALSE(again.dirty()) << "without a service there is nothing to sync";
}

TEST_F(FavouritesTest, DamagedFilesReadAsWhatCanBeKept) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::int64_t> root;
        std::vector<std::string> folders;
        const char* warning;  // "" for none
    };
    // The 5 entries left out in the last case are the folder without an id, the folder without a
    // list, "6" and 7.5 in folder b, and true among the unfiled items. Item 4 goes with its folder
    // and is not counted on its own.
    const Case cases[] = {
        {"valid",
         R"({"folders": [{"id": "a", "name": "A", "items": [3], "order": 0}], "items": [1, 2]})",
         {1, 2},
         {"A"},
         ""},
        {"invalid JSON", R"({"folders": [)", {}, {}, "Failed to load local favourites"},
        {"an array", "[1, 2, 3]", {}, {}, ""},
        {"a folder without an id, a bad id",
         R"({"folders": [{"name": "No id", "items": [4]}, {"id": "b", "name": "B", "items": [5, "6", 7.5, 8.0]},
                         {"id": "c", "name": "No list"}], "items": [true, 9]})",
         {9},
         {"B"},
         "left out 5 entries"},
    };
    for (const Case& c : cases) {
        write_local(c.text);
        // Capture has to start before the store is built, or a warning given while the file is
        // read would be missed.
        testing::LogCapture log;
        FavouritesStore store(nullptr, file());
        EXPECT_EQ(store.get_root_item_ids(), c.root) << c.name;
        EXPECT_EQ(folder_names(store), c.folders) << c.name;
        // An empty text only skips the check; it does not demand a silent log.
        if (*c.warning) {
            EXPECT_EQ(log.count(c.warning), 1u) << c.name;
        }
        // The case is picked by the words "bad id" in its name, so renaming it drops this check.
        if (std::string(c.name).find("bad id") != std::string::npos) {
            EXPECT_EQ(store.get_folder_item_ids("b"), (std::vector<std::int64_t>{5, 8})) << "8.0 is whole";
        }
    }
    // The next change overwrites an unreadable file.
    write_local("not json");
    FavouritesStore store(nullptr, file());
    store.add_favourite(1);
    // The unreadable text counted as an empty record, so the file now holds just the new item and
    // both members.
    EXPECT_EQ(read_file(file()), R"({"folders": [], "items": [1]})");
}

// Pairs each name with its stored number, in list order, so that ties between equal numbers show
// up in a comparison.
std::vector<std::pair<std::string, std::int64_t>> orders(const FavouritesStore& store) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const FavouriteFolder& folder : store.get_folders()) out.emplace_back(folder.name, folder.order);
    return out;
}

TEST_F(FavouritesTest, AnItemStaysInOnePlaceAndAMoveNeverLosesIt) {
    FavouritesStore store(nullptr, file());
    QSignalSpy changed(&store, &FavouritesStore::changed);
    const std::string a = store.create_folder("A");
    const std::string b = store.create_folder("B");
    store.add_favourite(4, a);
    store.add_favourite(5, a);
    store.add_favourite(5);     // a favourite already: no write, no signal
    store.add_favourite(4, b);  // nor into another folder
    // An unknown target folder does not reject the item; it lands among the unfiled ones.
    store.add_favourite(6, "no such folder");
    EXPECT_EQ(store.get_root_item_ids(), (std::vector<std::int64_t>{6}));
    EXPECT_EQ(store.get_folder_item_ids(a), (std::vector<std::int64_t>{4, 5}));
    // Five signals: two folders created and items 4, 5 and 6 added. The two repeated adds gave
    // none.
    EXPECT_EQ(changed.count(), 5);

    store.move_to_folder(6, b);
    EXPECT_TRUE(store.get_root_item_ids().empty());
    EXPECT_EQ(store.get_folder_item_ids(b), (std::vector<std::int64_t>{6}));
    // The item has already been filed in b, so a move to a missing folder must take it out of
    // there and still keep it, unfiled.
    store.move_to_folder(6, "gone");
    EXPECT_EQ(store.get_root_item_ids(), (std::vector<std::int64_t>{6}));
    EXPECT_TRUE(store.get_folder_item_ids(b).empty());
    EXPECT_EQ(store.get_all_item_ids(), (std::set<std::int64_t>{4, 5, 6}));

    const int before = changed.count();
    store.rename_folder("unknown", "X");
    store.delete_folder("unknown");
    EXPECT_EQ(changed.count(), before) << "an unknown folder changes nothing";
    store.remove_favourite(999);
    EXPECT_EQ(changed.count(), before + 1) << "a removal persists even when the id was no favourite";
}

TEST_F(FavouritesTest, DeletingAFolderAppendsItsItemsToTheUnfiledOnes) {
    // Item 5 is both unfiled and in the folder, a state add_favourite does not produce, so the
    // file is written by hand. On deletion 5 is not doubled and only 4 is appended, which gives 5,
    // 4.
    write_local(R"({"folders": [{"id": "a", "name": "A", "items": [4, 5], "order": 0}], "items": [5]})");
    FavouritesStore store(nullptr, file());
    store.delete_folder("a");
    EXPECT_EQ(store.get_root_item_ids(), (std::vector<std::int64_t>{5, 4}));
    EXPECT_TRUE(store.get_folders().empty());
}

TEST_F(FavouritesTest, FolderOrdersCountFoldersAndReorderSkipsUnknownIds) {
    FavouritesStore store(nullptr, file());
    const std::string a = store.create_folder("A");
    store.create_folder("B");
    store.create_folder("C");
    // Deleting A does not renumber the rest: B keeps 1 and C keeps 2.
    store.delete_folder(a);
    store.create_folder("D");
    // D takes the number of folders, 2, which C has too: the stored order decides.
    EXPECT_EQ(orders(store), (std::vector<std::pair<std::string, std::int64_t>>{{"B", 1}, {"C", 2}, {"D", 2}}));

    write_local(R"({"folders": [{"id": "A", "name": "A", "items": [], "order": 0},
                                      {"id": "B", "name": "B", "items": [], "order": 1},
                                      {"id": "C", "name": "C", "items": [], "order": 2},
                                      {"id": "E", "name": "E", "items": [], "order": 3}], "items": []})");
    FavouritesStore read(nullptr, file());
    // The number is the position in the given list, and an unknown id still uses one up: B gets 0,
    // "unknown" takes 1, A gets 2. C and E are not listed and keep 2 and 3. A ties with C and
    // stays ahead of it, as in the file.
    read.reorder_folders({"B", "unknown", "A"});
    EXPECT_EQ(orders(read),
              (std::vector<std::pair<std::string, std::int64_t>>{{"B", 0}, {"A", 2}, {"C", 2}, {"E", 3}}));
}

TEST_F(FavouritesTest, ToggleTwiceWritesTwiceAndUploadsTwice) {
    FavouritesStore store(&client_, file());
    QSignalSpy changed(&store, &FavouritesStore::changed);
    EXPECT_TRUE(store.toggle_favourite(7));
    EXPECT_EQ(read_file(file()), R"({"folders": [], "items": [7]})");
    // The return value is the new state: true when the item became a favourite, false when it
    // stopped being one.
    EXPECT_FALSE(store.toggle_favourite(7));
    EXPECT_EQ(read_file(file()), R"({"folders": [], "items": []})");
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(wait_synced(store));
    const std::vector<Json> sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    // The first upload carries the record as it was after the first toggle, although the second
    // toggle came before any events were run here.
    EXPECT_EQ(sent[0]["items"], Json::array({7}));
    EXPECT_EQ(sent[1]["items"], Json::array());
    EXPECT_FALSE(store.dirty());
    EXPECT_FALSE(std::filesystem::exists(FavouritesStore::dirty_mark_path(file())));
}

TEST_F(FavouritesTest, TheServiceRecordMergesByItsContent) {
    const char* local = R"({"folders": [], "items": [1, 2]})";
    struct Case {
        const char* name;
        const char* preferences;
        std::vector<std::int64_t> root_after;
        bool changed;
        bool uploaded;
    };
    // What decides is whether the service's record has its lists, not whether they hold anything.
    // Two empty lists replace the local items, while a missing record, {} or an array leaves them
    // and makes the store upload its own.
    const Case cases[] = {
        {"missing", R"({"other": 1})", {1, 2}, false, true},
        {"empty object", R"({"exchange.favourites": {}})", {1, 2}, false, true},
        {"not an object", R"({"exchange.favourites": [5]})", {1, 2}, false, true},
        {"two empty lists win", R"({"exchange.favourites": {"folders": [], "items": []}})", {}, true, false},
        {"full",
         R"({"exchange.favourites": {"folders": [{"id": "f", "name": "F", "items": [3], "order": 0}],
                                              "items": [4]}})",
         {4},
         true,
         false},
    };
    for (const Case& c : cases) {
        // An earlier case may have overwritten the file, and the fake service keeps its requests
        // between cases, so both are reset before each store is built.
        write_local(local);
        service_.clear_requests();
        service_.reply("GET", PREFS, 200, c.preferences);
        FavouritesStore store(&client_, file());
        QThread* announced_on = nullptr;
        // A direct connection runs the lambda on whichever thread emits the signal. A queued one
        // would move it to the store's thread and hide an announcement made elsewhere.
        QObject::connect(
            &store, &FavouritesStore::changed, &store, [&] { announced_on = QThread::currentThread(); },
            Qt::DirectConnection);
        store.load_from_server();
        EXPECT_FALSE(store.loaded()) << c.name;
        ASSERT_TRUE(wait_loaded(store)) << c.name;
        // Whether an upload follows is known only once the fetched record has been looked at, so
        // the wait for the sync comes second.
        ASSERT_TRUE(wait_synced(store)) << c.name;
        EXPECT_EQ(store.get_root_item_ids(), c.root_after) << c.name;
        EXPECT_EQ(announced_on != nullptr, c.changed) << c.name;
        if (announced_on) {
            EXPECT_EQ(announced_on, QCoreApplication::instance()->thread());
        }
        EXPECT_EQ(uploads().size(), c.uploaded ? 1u : 0u) << c.name;
        if (c.changed) {
            EXPECT_EQ(Json::parse(read_file(file())), store.get_data()) << c.name;
        } else {
            EXPECT_EQ(read_file(file()), local) << "nothing written locally: " << c.name;
        }
    }
    // A failed fetch leaves the record and still ends the load.
    service_.reply("GET", PREFS, 500, "{}");
    write_local(local);
    FavouritesStore store(&client_, file());
    // loaded() tells that the attempt has ended, not that it succeeded: after the 500 it turns
    // true and the local items stand.
    store.load_from_server();
    ASSERT_TRUE(wait_loaded(store));
    EXPECT_EQ(store.get_root_item_ids(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(FavouritesTest, SignedOutChangesAreKeptAndUploadedByTheNextLoad) {
    // The service holds 99 and the local record will hold 7, so the items left at the end show
    // which side won.
    service_.reply("GET", PREFS, 200, R"({"exchange.favourites": {"folders": [], "items": [99]}})");
    auth_.signed_in = false;
    {
        // The inner block destroys this store, so the next one has only the disk to learn from, as
        // after a restart.
        FavouritesStore store(&client_, file());
        store.toggle_favourite(7);
        store.load_from_server();
        EXPECT_TRUE(store.loaded()) << "signed out the load is skipped";
        EXPECT_TRUE(store.dirty());
    }
    EXPECT_EQ(service_.count("PUT", PREFS), 0u);
    EXPECT_EQ(service_.count("GET", PREFS), 0u);

    // The next run signs in: the dirty record goes up instead of the service's coming down.
    auth_.signed_in = true;
    FavouritesStore store(&client_, file());
    // This store has made no change of its own. It is dirty because of what the first one left on
    // disk.
    EXPECT_TRUE(store.dirty());
    store.load_from_server();
    ASSERT_TRUE(wait_loaded(store));
    ASSERT_TRUE(wait_synced(store));
    EXPECT_EQ(store.get_root_item_ids(), (std::vector<std::int64_t>{7}));
    const std::vector<Json> sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["items"], Json::array({7}));
    EXPECT_FALSE(store.dirty());
    EXPECT_FALSE(std::filesystem::exists(FavouritesStore::dirty_mark_path(file())));

    // Clean now, a later load takes the service's record.
    store.load_from_server();
    // loaded() was already true from the load before, so the wait is for the content itself.
    ASSERT_TRUE(testing::run_events_until([&] { return store.get_root_item_ids() == std::vector<std::int64_t>{99}; }));
}

TEST_F(FavouritesTest, UploadsGoOneAtATimeAndTheLastChangeArrivesLast) {
    testing::HeldReply held;
    // Replaces the fixture's immediate answer, which keeps the first upload running until
    // release() is called.
    service_.on("PUT", PREFS, held.handler(R"({"ok": true})", R"({"ok": true})"));
    service_.reply("GET", PREFS, 200, R"({"exchange.favourites": {"folders": [], "items": [99]}})");
    FavouritesStore store(&client_, file());
    store.add_favourite(1);
    // Without this wait the next two adds might come before the first upload has gone out, and its
    // body would no longer be certain to be [1].
    ASSERT_TRUE(held.wait_for_arrivals(1));
    store.add_favourite(2);
    store.add_favourite(3);
    EXPECT_TRUE(store.syncing());

    // A load while the upload runs brings nothing back over the newer record.
    store.load_from_server();
    ASSERT_TRUE(wait_loaded(store));
    EXPECT_EQ(store.get_root_item_ids(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(held.arrivals(), 1) << "the second upload waits for the first";

    held.release();
    ASSERT_TRUE(wait_synced(store));
    const std::vector<Json> sent = uploads();
    // Three changes make two uploads. The adds of 2 and 3 both fell while the first was running,
    // so one upload with the latest record covers them and [1, 2] is not sent by itself.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["items"], Json::array({1}));
    EXPECT_EQ(sent[1]["items"], Json::array({1, 2, 3}));
    EXPECT_FALSE(store.dirty());
}

}  // namespace
}  // namespace quillane
