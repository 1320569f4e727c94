// The tool-data sync manager over a scripted service: quiet-period pushes, creates of "local-"
// records, merges and conflicts, polls overtaken by a push, failures, and the ids left to push
// across runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>

#include "api/tool_sync_manager.h"
#include "core/json_field.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"

namespace quillane {
namespace {

// Wakes the GUI thread's loop, so a test waiting on what a worker did looks again.
void wake_gui() {
    // The queued connection posts the empty call to the application object's thread; only the
    // event matters, since handling it ends a wait in that thread's loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

// The service's side, as the manager's worker threads reach it.
class FakeRemote {
public:
    // The callbacks capture this object, so it must outlive the managers they are given to. The
    // fixture owns it and the tests keep managers as locals, which gives that order.
    SyncIO io() {
        SyncIO io;
        io.fetch_remote = [this]() -> std::optional<Json> {
            std::unique_lock lock(mutex_);
            // Counted before the hold, so a test can see that a fetch has arrived while its answer
            // is still held back.
            ++fetches;
            changed_.notify_all();
            wake_gui();
            // The wait gives up the mutex, so a test can change flags and data meanwhile. The list
            // is read after the wait: the answer is the server as it stands at the release, not at
            // the call.
            changed_.wait(lock, [&] { return !hold_fetch; });
            if (fetch_fails) return std::nullopt;
            return server;
        };
        io.save_remote = [this](const std::string& id, const Json& record) -> std::optional<Json> {
            std::unique_lock lock(mutex_);
            // Logged before the hold and the failure checks, so saves that throw or get no answer
            // count too.
            saves.push_back(record);
            changed_.notify_all();
            wake_gui();
            changed_.wait(lock, [&] { return !hold_save; });
            // A throw and an empty answer are different failures: the throw's text must reach the
            // sync_error signal, the empty answer just leaves the record changed.
            if (throw_on == id) throw std::runtime_error("boom");
            if (offline) return std::nullopt;
            Json stored = record;
            // Saves and creates that succeed share one counter, so no two answers carry the same
            // stamp. The first gives "s1", the next "s2".
            stored["last_update"] = "s" + std::to_string(++stamp);
            return stored;
        };
        io.create_remote = [this](const Json& record) -> std::optional<Json> {
            std::unique_lock lock(mutex_);
            creates.push_back(record);
            changed_.notify_all();
            wake_gui();
            changed_.wait(lock, [&] { return !hold_save; });
            if (offline) return std::nullopt;
            Json stored = record;
            // Numbered by the creates logged so far, this one included: the first gives
            // "server-1".
            stored["id"] = "server-" + std::to_string(creates.size());
            stored["last_update"] = "s" + std::to_string(++stamp);
            return stored;
        };
        // Deletes succeed and leave no entry in the lists above.
        io.delete_remote = [](const std::string&) { return true; };
        io.record_id = [](const Json& record) -> std::optional<std::string> {
            // An id that is not a string gives no id, where get would throw.
            const Json& id = json_member(record, "id");
            if (!id.is_string()) return std::nullopt;
            return id.get<std::string>();
        };
        io.record_timestamp = [](const Json& record) -> std::optional<std::string> {
            const Json& when = json_member(record, "last_update");
            if (!when.is_string()) return std::nullopt;
            return when.get<std::string>();
        };
        return io;
    }

    // Sets one of the bool fields, named by member pointer. The change is made under the mutex, so
    // a worker that is just checking its wait condition cannot miss it; the notify comes after the
    // unlock, so a woken worker can take the mutex at once.
    void set(bool FakeRemote::*flag, bool value) {
        {
            std::lock_guard lock(mutex_);
            this->*flag = value;
        }
        changed_.notify_all();
    }
    // Runs fn under the mutex and returns its result by value, so the caller holds a copy that
    // needs no lock. The mutex is not recursive: fn must not call set or locked.
    template <class Fn>
    auto locked(Fn fn) {
        std::lock_guard lock(mutex_);
        return fn();
    }

    // Guarded by mutex_ while the manager runs.
    Json server = Json::array();
    // One entry per call in order of arrival, whatever the answer was.
    std::vector<Json> saves;
    std::vector<Json> creates;
    int fetches = 0;
    int stamp = 0;
    bool hold_fetch = false;
    // Holds creates as well as saves.
    bool hold_save = false;
    bool fetch_fails = false;
    // Saves and creates get no answer, but fetches still do. A test can so fail a push and then
    // merge a server list.
    bool offline = false;
    std::string throw_on;

private:
    std::mutex mutex_;  // guards everything above
    std::condition_variable changed_;
};

// A record with just the fields the tests look at; last_update is the one that record_timestamp
// reads.
Json plan(const std::string& id, const std::string& name, const std::string& stamp) {
    return Json{{"id", id}, {"name", name}, {"last_update", stamp}};
}

// Each test gets a new folder, remote and event list. Managers made one after another in a test
// share all three, so a later one starts from the cache files an earlier one left.
class ToolSyncTest : public ::testing::Test {
protected:
    // All four signals go into one list in the order they arrive, which lets a test check that a
    // conflict is reported after the list was replaced.
    std::unique_ptr<ToolSyncManager> manager() {
        auto made = std::make_unique<ToolSyncManager>(remote.io(), cache(), ToolSyncManager::Options{20, 60000});
        QObject::connect(made.get(), &ToolSyncManager::plans_replaced, [this] { events.push_back("replaced"); });
        QObject::connect(made.get(), &ToolSyncManager::conflict_detected,
                         [this](const QString& id) { events.push_back("conflict " + id.toStdString()); });
        QObject::connect(made.get(), &ToolSyncManager::plan_saved, [this](const QString& from, const QString& to) {
            events.push_back("saved " + from.toStdString() + " " + to.toStdString());
        });
        QObject::connect(made.get(), &ToolSyncManager::sync_error,
                         [this](const QString& message) { events.push_back("error " + message.toStdString()); });
        return made;
    }
    std::filesystem::path cache() const { return dir.path() / "cache" / "construction_plans_online.json"; }
    // Neither a push under way nor one waiting for its quiet period. It says nothing of polls: a
    // fetch may still be held while this is true.
    static bool idle(const ToolSyncManager& sync) { return !sync.save_in_flight() && !sync.save_scheduled(); }
    bool fetched(int count) {
        return testing::run_events_until([&] { return remote.locked([&] { return remote.fetches >= count; }); });
    }
    // A poll whose merge has run (or was dropped).
    static bool polled(ToolSyncManager& sync) {
        // The count is read before the poll starts, so an answer cannot slip in between and be
        // missed.
        const int answered = sync.polls_answered();
        sync.poll_now();
        return testing::run_events_until([&] { return sync.polls_answered() > answered; });
    }

    testing::TempDir dir;
    FakeRemote remote;
    std::vector<std::string> events;
};

// Traces three saves: the marks in the quiet period make the first, the mark under hold the
// second, and the one made during that push the third.
TEST_F(ToolSyncTest, ChangesInTheQuietPeriodGoInOnePushAndAChangeDuringAPushGoesNext) {
    auto sync = manager();
    sync->write_local(Json::array({plan("a", "A", "t1")}));
    sync->mark_dirty("a");
    sync->mark_dirty("a");
    sync->mark_dirty("a");
    // An empty id names no record and must not add a save.
    sync->mark_dirty("");
    ASSERT_TRUE(testing::run_events_until([&] { return remote.locked([&] { return remote.saves.size() == 1; }); }));
    ASSERT_TRUE(testing::run_events_until([&] { return idle(*sync); }));
    // Counted again once idle, since the wait above would also end at the first of several saves.
    EXPECT_EQ(remote.locked([&] { return remote.saves.size(); }), 1u);
    EXPECT_EQ(sync->saved_timestamps().at("a"), "s1");
    // The stamp from the save's answer is written back into the record, not just remembered beside
    // it.
    EXPECT_EQ(sync->records()[0]["last_update"], "s1");

    remote.set(&FakeRemote::hold_save, true);
    sync->mark_dirty("a");
    // The mark below must fall inside the push, so the test first waits until the held save is
    // under way.
    ASSERT_TRUE(testing::run_events_until([&] { return sync->save_in_flight(); }));
    sync->mark_dirty("a");  // while the push is out
    remote.set(&FakeRemote::hold_save, false);
    ASSERT_TRUE(testing::run_events_until([&] { return remote.locked([&] { return remote.saves.size() == 3; }); }));
    ASSERT_TRUE(testing::run_events_until([&] { return idle(*sync); }));
    EXPECT_FALSE(sync->is_dirty("a"));
}

// One record for each outcome of a merge. "same" has equal stamps and keeps its local name;
// "clean" is unedited and the server moved from t1 to t2, so the server wins; "edited" changed on
// both sides and conflicts; "gone" is unedited and no longer listed, so it goes; "local-x" was
// never sent, so it stays; "other" is new from the server.
TEST_F(ToolSyncTest, MergesTakeCleanServerCopiesKeepLocalOnesAndReportConflictsAfterTheList) {
    auto sync = manager();
    sync->write_local(
        Json::array({plan("same", "local", "t1"), plan("clean", "local", "t1"), plan("edited", "local", "t1"),
                     plan("gone", "local", "t1"), plan("local-x", "new", "t0")}));
    testing::write_file(cache(), sync->records().dump());
    sync = manager();
    // As at a start, loading takes the file's stamps as those last seen on the server. The merge
    // needs them to tell that "clean" changed from t1 to t2.
    sync->load_local();
    sync->mark_dirty("edited");
    remote.set(&FakeRemote::hold_save, true);
    ASSERT_TRUE(testing::run_events_until([&] { return sync->save_in_flight(); }));
    remote.set(&FakeRemote::offline, true);  // the push gives nothing: "edited" stays changed
    // Released only after offline is set: in the other order the save could succeed and "edited"
    // would no longer count as changed.
    remote.set(&FakeRemote::hold_save, false);
    ASSERT_TRUE(testing::run_events_until([&] { return idle(*sync); }));
    remote.locked([&] {
        remote.server = Json::array({plan("same", "server", "t1"), plan("clean", "server", "t2"),
                                     plan("edited", "server", "t2"), plan("other", "elsewhere", "t5")});
        return 0;
    });
    // The setup may have added signals of its own, and the comparison below is of the whole list.
    events.clear();
    ASSERT_TRUE(polled(*sync));
    EXPECT_EQ(events, (std::vector<std::string>{"replaced", "conflict edited"}));
    std::vector<std::pair<std::string, std::string>> kept;
    for (const Json& record : sync->records()) kept.emplace_back(record["id"], record["name"]);
    // The server's records come first, in its order, and the record it does not know comes last.
    EXPECT_EQ(
        kept,
        (std::vector<std::pair<std::string, std::string>>{
            {"same", "local"}, {"clean", "server"}, {"edited", "local"}, {"other", "elsewhere"}, {"local-x", "new"}}));
    EXPECT_EQ(sync->saved_timestamps().at("clean"), "t2");

    // "Use Server": the next merge takes the server's copy without another conflict.
    events.clear();
    remote.set(&FakeRemote::offline, false);
    // No poll_now follows: the wait relies on resolve_conflict leading to a poll itself, so the
    // count is taken before that call.
    const int answered = sync->polls_answered();
    sync->resolve_conflict("edited", false);
    ASSERT_TRUE(testing::run_events_until([&] { return sync->polls_answered() > answered; }));
    EXPECT_EQ(events, std::vector<std::string>{"replaced"});
    // Index 2 is "edited" in the order checked above.
    EXPECT_EQ(sync->records()[2]["name"], "server");
}

// The create answers with server-1 while an edit is waiting under local-1. That edit must follow
// the record to its new id and go out as a save, not as a second create.
TEST_F(ToolSyncTest, ALocalRecordIsCreatedOnceAndKeepsItsEditsUnderTheServersId) {
    auto sync = manager();
    sync->write_local(Json::array({plan("local-1", "Fresh", "t0")}));
    // Polls before the first edit keep it, however often.
    ASSERT_TRUE(polled(*sync));
    ASSERT_TRUE(polled(*sync));
    // The server's list is empty here, so a record with an ordinary id would have been dropped by
    // these merges.
    ASSERT_EQ(sync->records().size(), 1u);
    EXPECT_EQ(remote.locked([&] { return remote.creates.size(); }), 0u);

    events.clear();
    remote.set(&FakeRemote::hold_save, true);
    sync->mark_dirty("local-1");
    ASSERT_TRUE(testing::run_events_until([&] { return sync->save_in_flight(); }));
    // The create already took its copy with the name "Fresh", so only a later save can bring
    // "Renamed" to the server.
    Json edited = sync->records();
    edited[0]["name"] = "Renamed";
    sync->update_records(edited);
    sync->mark_dirty("local-1");  // edited while its create is out
    remote.set(&FakeRemote::hold_save, false);
    ASSERT_TRUE(testing::run_events_until([&] { return remote.locked([&] { return remote.saves.size() == 1; }); }));
    ASSERT_TRUE(testing::run_events_until([&] { return idle(*sync); }));
    EXPECT_EQ(remote.locked([&] { return remote.creates.size(); }), 1u);
    // The signal carries the old and the new id, and it comes before any other event of this push.
    EXPECT_EQ(events.front(), "saved local-1 server-1");
    EXPECT_EQ(sync->records()[0]["id"], "server-1");
    EXPECT_EQ(remote.locked([&] { return remote.saves.back()["name"]; }), "Renamed");
}

// The fetch starts first and is answered last, with a push in between. Merging its list could
// overwrite what the push has just sent.
TEST_F(ToolSyncTest, APollFetchedBeforeAPushIsDropped) {
    auto sync = manager();
    sync->write_local(Json::array({plan("a", "mine", "t1")}));
    remote.locked([&] {
        remote.server = Json::array({plan("a", "theirs", "t9")});
        remote.hold_fetch = true;
        return 0;
    });
    sync->poll_now();
    ASSERT_TRUE(fetched(1));
    // Read while the fetch is held, so the difference below comes from the push alone.
    const std::uint64_t generation = sync->generation();
    sync->mark_dirty("a");
    // The test expects a push to raise the generation by at least two, and waits for that and for
    // idle before it lets the fetch answer.
    ASSERT_TRUE(testing::run_events_until([&] { return sync->generation() >= generation + 2 && idle(*sync); }));
    remote.set(&FakeRemote::hold_fetch, false);
    // A dropped answer still counts as answered; otherwise there would be nothing to wait for.
    ASSERT_TRUE(testing::run_events_until([&] { return sync->polls_answered() == 1; }));
    // Neither the dropped list nor the plain save of a known record gives a signal.
    EXPECT_TRUE(events.empty());  // dropped
    EXPECT_EQ(sync->records()[0]["name"], "mine");
}

// First a throw at "a" stops a push before "b" is sent, and both must go later. Then "b" is
// changed without reaching the server, and a list without it removes it.
TEST_F(ToolSyncTest, AFailedPushLeavesItsUnsentIdsToGoAgainAndARecordTheServerDroppedGoes) {
    auto sync = manager();
    sync->write_local(Json::array({plan("a", "A", "t1"), plan("b", "B", "t1")}));
    remote.set(&FakeRemote::hold_save, true);
    remote.locked([&] {
        remote.throw_on = "a";
        return 0;
    });
    sync->mark_dirty("a");
    sync->mark_dirty("b");
    ASSERT_TRUE(testing::run_events_until([&] { return sync->save_in_flight(); }));
    remote.set(&FakeRemote::hold_save, false);
    // The text of the exception thrown in the worker must arrive behind the manager's own prefix.
    ASSERT_TRUE(testing::run_events_until(
        [&] { return std::find(events.begin(), events.end(), "error Save failed: boom") != events.end(); }));
    // Neither went out ("a" failed, "b" came after it): both go with the next push.
    remote.locked([&] {
        remote.throw_on.clear();
        return 0;
    });
    // Idle alone would also hold if the ids had been given up, so the wait asks for a changed flag
    // to clear as well.
    ASSERT_TRUE(testing::run_events_until([&] { return idle(*sync) && !sync->is_dirty("b"); }));
    EXPECT_FALSE(sync->is_dirty("a"));

    // A changed record the server no longer lists is dropped.
    remote.set(&FakeRemote::offline, true);
    sync->mark_dirty("b");
    ASSERT_TRUE(testing::run_events_until([&] { return idle(*sync); }));
    EXPECT_TRUE(sync->is_dirty("b"));  // no answer: kept to go with the next push
    remote.locked([&] {
        // "a" is served with the stamp the manager remembers, so the merge sees it as unchanged
        // and only "b" is affected.
        remote.server = Json::array({plan("a", "A", sync->saved_timestamps().at("a"))});
        return 0;
    });
    ASSERT_TRUE(polled(*sync));
    ASSERT_EQ(sync->records().size(), 1u);
    // The mark goes with the record, so no later push looks for an id that is no longer in the
    // list.
    EXPECT_FALSE(sync->is_dirty("b"));
}

// Follows one edit over two runs: pushed in vain at quit, written down with the stamp it was based
// on, then found again at the next start and pushed.
TEST_F(ToolSyncTest, WhatCouldNotBePushedAtTheEndIsPushedAtTheNextStart) {
    // This manager lives for the one statement and leaves just the cache file for the next.
    manager()->write_local(Json::array({plan("a", "Gr\u00fcn", "t1")}));
    {
        auto sync = manager();
        sync->load_local();  // as a start does: "a" was last seen on the server at t1
        remote.set(&FakeRemote::offline, true);
        sync->mark_dirty("a");
        sync->flush();  // at quit, before the quiet period ended: the push is made, and fails
        // Checked without running the event loop in between, so flush must return only after the
        // push was tried.
        EXPECT_EQ(remote.locked([&] { return remote.saves.size(); }), 1u);
        EXPECT_TRUE(sync->is_dirty("a"));
    }
    const std::string text = testing::read_file(cache());
    // Letters beyond ASCII are written as they are, not as escapes.
    EXPECT_NE(text.find("Gr\u00fcn"), std::string::npos);
    EXPECT_EQ(text.rfind("[\n  {\n    \"id\"", 0), 0u);
    // The id is kept with the server stamp that the edit was based on. After the restart t1 is
    // compared with the server's s9, which shows that both sides changed.
    EXPECT_EQ(testing::read_file(dir.path() / "cache" / "construction_plans_online.dirty.json"), "{\"a\":\"t1\"}");

    remote.set(&FakeRemote::offline, false);
    remote.locked([&] {
        remote.server = Json::array({plan("a", "server copy", "s9")});
        return 0;
    });
    auto sync = manager();
    const Json loaded = sync->load_local();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(sync->is_dirty("a"));
    // The first poll finds the server's copy changed and the local one too: a conflict, not a loss.
    ASSERT_TRUE(polled(*sync));
    EXPECT_EQ(events, (std::vector<std::string>{"replaced", "conflict a"}));
    sync->start();
    // The failed save at quit was the first entry, so the push of the leftover id makes two.
    ASSERT_TRUE(testing::run_events_until([&] { return remote.locked([&] { return remote.saves.size() == 2; }); }));
    ASSERT_TRUE(testing::run_events_until([&] { return idle(*sync); }));
    // With nothing left to push the file is removed, so the next start finds no changed ids.
    EXPECT_FALSE(std::filesystem::exists(sync->dirty_file()));
    EXPECT_TRUE(sync->polling());
    sync->stop();
    EXPECT_FALSE(sync->polling());
}

TEST_F(ToolSyncTest, BadCacheFilesReadAsEmptyAndAFailedWriteIsReported) {
    std::filesystem::create_directories(cache().parent_path());
    // 100,000 nested arrays are well-formed JSON, but a reader that recurses without a limit could
    // run out of stack on them.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The second text is valid JSON but an object instead of a list: it reads as empty too, yet
    // without a warning.
    for (const std::string& content : {std::string("[{"), std::string("{\"id\": \"a\"}"), deep}) {
        testing::write_file(cache(), content);
        // A new capture in each round keeps the warning counts apart.
        testing::LogCapture log;
        auto sync = manager();
        EXPECT_EQ(sync->load_local(), Json::array()) << content.substr(0, 20);
        // A file that is no JSON, or nested past any real record, is named in one warning.
        EXPECT_EQ(log.count("Could not read " + cache().string()), content == "[{" || content == deep ? 1u : 0u);
    }
    std::filesystem::remove(cache());
    std::filesystem::create_directories(cache());  // a folder where the file should be
    auto sync = manager();
    sync->write_local(Json::array({plan("a", "A", "t1")}));
    ASSERT_FALSE(events.empty());
    // Only the prefix is compared, because the rest of the message depends on the system.
    EXPECT_EQ(events.back().rfind("error Local cache write failed: ", 0), 0u);
    EXPECT_EQ(sync->records().size(), 1u);  // kept in memory
}

}  // namespace
}  // namespace quillane

// The tests need an own main: the application object must exist before they run, since queued
// signals and wake_gui depend on it.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
