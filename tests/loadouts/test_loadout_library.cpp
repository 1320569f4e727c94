// The loadout library without a page: its file on its worker, the merge of the service's list,
// the hunt's enhancers in use, and the active loadout's one evaluation and its announcement.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/event_bus.h"
#include "core/json_parse.h"
#include "core/threads.h"
#include "loadout/loadout_record.h"
#include "loadouts/loadout_library.h"
#include "support/temp_dir.h"

namespace quillane::loadouts {
namespace {

// Builds on create_empty_loadout so the record has the nested gear fields that by_enhancers reads;
// only the id and the name differ between records. An empty id is passed in the merge test for a
// server record that must be left out.
Json named(const std::string& id, const std::string& name) {
    Json record = loadout::create_empty_loadout();
    record["Id"] = id;
    record["Name"] = name;
    return record;
}

// Cost 1 PEC per damage enhancer plus 2; damage 10 per damage enhancer plus 20: the figures tell
// which enhancers the evaluation saw.
loadout::LoadoutStats by_enhancers(const Json& record, const loadout::EntityCatalog&) {
    // Needs the whole path down to a numeric Damage in the record; a fresh record holds 0 there,
    // which gives cost 2 and damage 20.
    const int damage = record["Gear"]["Weapon"]["Enhancers"]["Damage"].get<int>();
    loadout::LoadoutStats stats;
    stats.cost = 2.0 + damage;
    stats.effective_damage = 20.0 + 10.0 * damage;
    stats.dpp = stats.effective_damage / stats.cost;
    return stats;
}

// An empty catalogue is enough here, because the evaluators handed to the library in these tests
// ignore it.
std::shared_ptr<const loadout::EntityCatalog> empty_catalog() {
    return std::make_shared<const loadout::EntityCatalog>(Json::object());
}

TEST(LoadoutLibrary, WritesTheFileOnItsWorkerAndReadsItBack) {
    testing::TempDir dir;
    const std::string file = dir.file("cache/loadouts.json");
    LoadoutLibrary library(file);
    library.write(Json::array({named("local-1", "One")}));
    // The second list is queued right behind the first. Whatever happens to the first write, the
    // file must end up holding the later list.
    library.write(Json::array({named("local-1", "One"), named("s2", "Two")}));
    // Waits for the worker; without it the file might not exist yet, or might still hold the first
    // list.
    library.flush();
    const Json written = parse_json_or_throw(testing::read_file(file));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1]["Name"], "Two");
    // The bytes on disk must equal loadout_cache_text of the parsed list, so reading the file and
    // writing it again changes nothing.
    EXPECT_EQ(testing::read_file(file), loadout_cache_text(written));

    // The callback runs on the worker, so the flag is atomic and set last: once it is seen as
    // true, the name and the records stored before it are visible to the test thread too.
    std::atomic<bool> read = false;
    std::string worker;
    Json records;
    library.read([&](Json list, std::string error) {
        worker = current_thread_name();
        records = std::move(list);
        EXPECT_TRUE(error.empty());
        read = true;
    });
    // The callback holds references to locals of this test, so it has to finish before they are
    // read and before the scope ends.
    library.flush();
    ASSERT_TRUE(read);
    EXPECT_EQ(worker, "loadout-library");
    EXPECT_EQ(records, written);
}

TEST(LoadoutLibrary, ABrokenFileReadsAsAnEmptyListAndSaysWhy) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "loadouts.json", "{not json");
    LoadoutLibrary library(dir.file("loadouts.json"));
    std::string why;
    // Starts with one element, so the empty array expected below can only have come from the
    // callback.
    Json records = Json::array({1});
    library.read([&](Json list, std::string error) {
        records = std::move(list);
        why = std::move(error);
    });
    library.flush();
    EXPECT_EQ(records, Json::array());
    EXPECT_NE(why.find("is not valid JSON"), std::string::npos);
}

TEST(LoadoutLibrary, TheDestructorWritesWhatIsStillQueued) {
    testing::TempDir dir;
    {
        // The inner scope ends without a flush, so the destructor alone has to finish the queued
        // write. The directory is declared outside it and is therefore still there when the worker
        // writes.
        LoadoutLibrary library(dir.file("loadouts.json"));
        library.write(Json::array({named("s1", "Kept")}));
    }
    EXPECT_EQ(parse_json_or_throw(testing::read_file(dir.path() / "loadouts.json"))[0]["Name"], "Kept");
}

TEST(LoadoutLibraryMerge, TheServersOrderThenTheClientsOwnWithTheEditedRecordKept) {
    const Json local = Json::array({named("s1", "One edited"), named("local-9", "Mine"), named("s2", "Two")});
    const Json remote = Json::array(
        {named("s2", "Two from server"), named("", "No id"), named("s1", "One from server"), named("s3", "Three")});
    // The server lists s2, a record without an id, s1 and s3. The one without an id is dropped, s1
    // keeps its edited content at the server's place, and local-9 follows at the end, which makes
    // four records with the edited one at position 1.
    MergedList kept = merge_remote(local, 0, "s1", local[0], false, remote);
    ASSERT_EQ(kept.records.size(), 4u);
    EXPECT_EQ(kept.records[0]["Name"], "Two from server");
    EXPECT_EQ(kept.records[1]["Name"], "One edited");
    EXPECT_EQ(kept.records[2]["Name"], "Three");
    EXPECT_EQ(kept.records[3]["Name"], "Mine");
    EXPECT_EQ(kept.edited_position, 1);

    // With the flag set, the server's version of the edited record wins; its place in the list
    // stays the same.
    MergedList taken = merge_remote(local, 0, "s1", local[0], true, remote);
    EXPECT_EQ(taken.records[1]["Name"], "One from server");

    // The client's own record being edited ends up after the server's.
    MergedList own = merge_remote(local, 1, "", local[1], false, remote);
    // Three server records with an id fill positions 0 to 2, so local-9 moves from 1 to 3. A
    // caller has to take over the returned position instead of keeping its old one.
    EXPECT_EQ(own.edited_position, 3);
    // An edited record the server no longer lists goes.
    MergedList gone = merge_remote(local, 2, "s2", local[2], false, Json::array({named("s1", "One")}));
    // Minus one means that nothing is being edited any more. The two records left are s1 from the
    // server and local-9, which survives although the server does not list it.
    EXPECT_EQ(gone.edited_position, -1);
    EXPECT_EQ(gone.records.size(), 2u);
}

TEST(LoadoutLibraryMerge, AServerChangeCountsOnlyBetweenTwoKnownDifferentStamps) {
    const Json list = parse_json_or_throw(R"([{"id": "s1", "last_update": "t2"}, {"id": "s2"},
                                              {"Id": "s3", "last_update": 17}])");
    // Both spellings of the id key are accepted. A record without a stamp still gets an entry,
    // with an empty text, and a numeric stamp is turned into text like the others.
    const auto stamps = stamps_of(list);
    const std::string t1 = last_update_text(Json("t1")), t2 = last_update_text(Json("t2"));
    EXPECT_EQ(stamps.at("s1"), t2);
    EXPECT_EQ(stamps.at("s2"), "");
    EXPECT_EQ(stamps.at("s3"), last_update_text(Json(17)));
    const std::map<std::string, std::string> remembered{{"s1", t1}, {"s2", t1}};
    // The remembered t1 differs from the server's t2 and no save is pending, which is the one
    // combination here that counts as a change.
    EXPECT_TRUE(changed_on_server("s1", stamps, remembered, 0));
    EXPECT_FALSE(changed_on_server("s1", stamps, remembered, 1));  // a save of ours on its way
    EXPECT_FALSE(changed_on_server("s2", stamps, remembered, 0));  // no stamp from the server
    EXPECT_FALSE(changed_on_server("s3", stamps, remembered, 0));  // none remembered
    EXPECT_FALSE(changed_on_server("", stamps, remembered, 0));
    EXPECT_FALSE(changed_on_server("s1", stamps, {{"s1", t2}}, 0));
}

TEST(LoadoutLibrary, TheActiveLoadoutIsEvaluatedOnceWithTheEnhancersTheHuntHasInUse) {
    testing::TempDir dir;
    EventBus bus;
    LoadoutLibrary library(dir.file("loadouts.json"), &bus, by_enhancers);
    std::vector<loadout::ActiveLoadoutEvent> events;
    bus.subscribe(loadout::EVENT_ACTIVE_LOADOUT_CHANGED,
                  [&events](const loadout::ActiveLoadoutEvent& event) { events.push_back(event); });
    std::vector<std::string> changed;
    library.on_enhancers_in_use([&changed](const std::string& id) { changed.push_back(id); });

    Json record = named("s1", "Hunt");
    // The spaces around the name are deliberate: the event must carry it trimmed, while the record
    // inside the event keeps them.
    record["Gear"]["Weapon"]["Name"] = " Opalo ";
    // Three enhancers give cost 2 + 3 = 5 and damage 20 + 30 = 50, hence a dpp of 10.
    record["Gear"]["Weapon"]["Enhancers"]["Damage"] = 3;
    const auto catalog = empty_catalog();

    // The loadout's own three enhancers.
    std::optional<loadout::LoadoutStats> announced;
    library.announce_active(record, std::nullopt, catalog,
                            [&](const Json&, const std::optional<loadout::LoadoutStats>& stats) { announced = stats; });
    // Both the bus event and the callback have to be through before their results are looked at.
    library.flush();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].weapon_name, "Opalo");
    EXPECT_EQ(events[0].loadout, record);  // the record as it is, whatever the hunt uses
    ASSERT_TRUE(events[0].stats);
    EXPECT_DOUBLE_EQ(events[0].stats->cost, 5.0);
    ASSERT_TRUE(announced);
    EXPECT_DOUBLE_EQ(announced->dpp, 10.0);

    // A break leaves two: the hunt says so on the bus, the library evaluates with two.
    bus.publish(loadout::EVENT_ENHANCERS_IN_USE, loadout::EnhancersInUseEvent{"s1", {2, 0, 0, 0, 0}});
    // Read straight after publish with no flush between, so the library must handle the event and
    // call its listener before publish returns.
    EXPECT_EQ(changed, std::vector<std::string>{"s1"});
    bus.publish(loadout::EVENT_ENHANCERS_IN_USE, loadout::EnhancersInUseEvent{"s1", {2, 0, 0, 0, 0}});
    EXPECT_EQ(changed.size(), 1u);  // the same counts again change nothing
    std::optional<loadout::LoadoutFigures> figures;
    // The record passed in still says three; the counts remembered for s1 take precedence in the
    // evaluation without the record being changed.
    library.evaluate(record, catalog, [&](std::optional<loadout::LoadoutFigures> f) { figures = std::move(f); });
    library.flush();
    ASSERT_TRUE(figures);
    // Two enhancers cost 2 + 2 = 4 PEC, which is 0.04 PED. The dpp is 40 / 4 = 10, the same as
    // with three, so the cost is the figure that proves which count was used.
    EXPECT_DOUBLE_EQ(figures->cost_per_shot_pec(), 4.0);
    EXPECT_DOUBLE_EQ(figures->cost_per_shot_ped(), 0.04);
    EXPECT_DOUBLE_EQ(figures->dpp(), 10.0);
    // Kinds with a count of zero are left out of the entries, so only one of the five counts shows
    // up.
    EXPECT_EQ(loadout::enhancer_entries(figures->enhancers), std::vector<std::string>{"Damage: 2"});

    // Another loadout keeps its own.
    const auto other = library.evaluate_now(named("s2", "Other"), *catalog);
    // The counts in use are kept per loadout id: s2 is evaluated with its own zero enhancers, not
    // with the two reported for s1. This call returns its result directly, so no flush is needed.
    ASSERT_TRUE(other);
    EXPECT_DOUBLE_EQ(other->stats.cost, 2.0);
    EXPECT_TRUE(loadout::enhancer_entries(other->enhancers).empty());
}

TEST(LoadoutLibrary, AFailedEvaluationGivesNoFigures) {
    testing::TempDir dir;
    // The library also works without a bus; evaluation then depends only on the function given
    // here.
    LoadoutLibrary library(dir.file("loadouts.json"), nullptr,
                           [](const Json&, const loadout::EntityCatalog&) -> loadout::LoadoutStats {
                               // The exception must not escape the worker: the library turns it
                               // into an empty result and still calls back, so a waiting caller
                               // gets an answer.
                               throw std::runtime_error("broken formula");
                           });
    bool called = false;
    // Starts with a value, so that finding it empty afterwards shows the callback really delivered
    // nothing.
    std::optional<loadout::LoadoutFigures> figures = loadout::LoadoutFigures{};
    library.evaluate(named("s1", "One"), empty_catalog(), [&](std::optional<loadout::LoadoutFigures> f) {
        called = true;
        figures = std::move(f);
    });
    library.flush();
    EXPECT_TRUE(called);
    EXPECT_FALSE(figures);
}

}  // namespace
}  // namespace quillane::loadouts
