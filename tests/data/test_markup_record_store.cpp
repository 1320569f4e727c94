// The markup-record store over a real file in a temporary home: what it reads, what a save
// rereads and replaces, what it pushes to the account and when, and that a slow account read
// never holds the caller. Replies are posted to a queue the test drains on its own thread.
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/markup_record_store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {

namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

class MarkupRecordStoreTest : public ::testing::Test {
protected:
    // A fake account: its preference map, a gate that holds reads, and the records pushed.
    struct Account {
        std::mutex mutex;  // guards every field
        std::condition_variable changed;
        bool signed_in = true;
        bool hold = false;
        int reads = 0;
        std::optional<Json> preferences = Json::object();
        std::vector<Json> pushed;
    };

    std::unique_ptr<MarkupRecordStore> make_store() {
        MarkupRecordStore::Services services{
            .signed_in =
                [this] {
                    std::lock_guard lock(account.mutex);
                    return account.signed_in;
                },
            .read_preferences =
                [this] {
                    std::unique_lock lock(account.mutex);
                    ++account.reads;
                    account.changed.wait(lock, [this] { return !account.hold; });
                    return account.preferences;
                },
            .save_preference =
                [this](const std::string& key, const Json& data) {
                    std::lock_guard lock(account.mutex);
                    EXPECT_EQ(key, TIER_MARKUPS_PREF_KEY);
                    account.pushed.push_back(data);
                    return true;
                },
            .post =
                [this](std::function<void()> fn) {
                    std::lock_guard lock(posted_mutex);
                    posted.push_back(std::move(fn));
                },
        };
        return std::make_unique<MarkupRecordStore>(TIER_MARKUPS_PREF_KEY, file, "tier-mu", services);
    }
    // Runs what the store's threads handed over, once they are done.
    void settle(MarkupRecordStore& store) {
        ASSERT_TRUE(store.wait_idle(std::chrono::seconds(10)));
        std::vector<std::function<void()>> ready;
        {
            std::lock_guard lock(posted_mutex);
            ready.swap(posted);
        }
        for (auto& fn : ready) fn();
        ASSERT_TRUE(store.wait_idle(std::chrono::seconds(10)));
    }
    void write_file(const std::string& text) { std::ofstream(file) << text; }
    Json file_json() { return Json::parse(read_text(file)); }
    std::vector<Json> pushed() {
        std::lock_guard lock(account.mutex);
        return account.pushed;
    }

    testing::TempDir dir;
    std::filesystem::path file = dir.path() / ".quillane" / TIER_MARKUPS_FILE;
    Account account;
    std::mutex posted_mutex;  // guards posted
    std::vector<std::function<void()>> posted;
};

TEST_F(MarkupRecordStoreTest, TheFileIsReadAtOnceAndAnUnreadableOneCountsAsEmpty) {
    for (const auto& [text, record] :
         std::vector<std::pair<std::string, Json>>{{R"({"Weapon": {"1": [120]}, "_source": "market"})",
                                                    Json::parse(R"({"Weapon": {"1": [120]}, "_source": "market"})")},
                                                   {"{not json", Json::object()},
                                                   {"[1, 2]", Json::object()}}) {
        std::filesystem::create_directories(file.parent_path());
        write_file(text);
        testing::LogCapture log;
        auto store = make_store();
        EXPECT_EQ(store->record(), record) << text;
    }
    std::filesystem::remove(file);
    EXPECT_EQ(make_store()->record(), Json::object());
}

TEST_F(MarkupRecordStoreTest, ASaveRereadsTheFileAndReplacesOnlyItsOwnKeys) {
    account.signed_in = false;
    auto store = make_store();
    store->set("Weapon", Json::parse(R"({"4": [100, 100, 130]})"));
    store->set("_source", Json("exchange"));
    // Another calculator wrote its kind meanwhile.
    std::filesystem::create_directories(file.parent_path());
    write_file(R"({"ArmorSet": {"2": [150]}, "_source": "ingame", "_note": 1})");
    store->save();
    EXPECT_EQ(file_json(), Json::parse(R"({"ArmorSet": {"2": [150]}, "_source": "exchange", "_note": 1,
                                           "Weapon": {"4": [100, 100, 130]}})"));
    EXPECT_FALSE(store->has_unsaved_edits());
    store->set("_source", std::nullopt);
    store->save();
    EXPECT_FALSE(file_json().contains("_source"));
    EXPECT_TRUE(file_json().contains("ArmorSet"));
    // Signed out: nothing read from the account and nothing pushed.
    store->load_account();
    settle(*store);
    EXPECT_EQ(account.reads, 0);
    EXPECT_TRUE(pushed().empty());
}

TEST_F(MarkupRecordStoreTest, AFailedWriteIsLoggedAndTheEditsWaitForTheNextSave) {
    account.signed_in = false;
    std::filesystem::create_directories(dir.path() / "blocked");
    file = dir.path() / "blocked";  // a folder where the file should be
    auto store = make_store();
    store->set("Weapon", Json::object());
    testing::LogCapture log;
    store->save();
    EXPECT_TRUE(log.contains("Failed to write"));
    EXPECT_TRUE(store->has_unsaved_edits());
}

TEST_F(MarkupRecordStoreTest, TheAccountWinsOnArrivalUnlessTheUserEditedFirst) {
    account.preferences = Json{{TIER_MARKUPS_PREF_KEY, {{"Finder", {{"1", {140}}}}}}, {"other", 1}};
    std::filesystem::create_directories(file.parent_path());
    write_file(R"({"Weapon": {"1": [120]}})");
    {
        auto store = make_store();
        int changes = 0;
        store->subscribe([&] { ++changes; });
        store->load_account();
        settle(*store);
        EXPECT_EQ(store->record(), (Json{{"Finder", {{"1", {140}}}}}));
        EXPECT_EQ(changes, 1);
    }
    {
        auto store = make_store();
        store->load_account();
        store->set("Weapon", Json::parse(R"({"1": [125]})"));
        settle(*store);
        EXPECT_EQ(store->record(), Json::parse(R"({"Weapon": {"1": [125]}})"));
        // The push keeps the account's kinds the file never had.
        store->save();
        settle(*store);
        ASSERT_EQ(pushed().size(), 1U);
        EXPECT_EQ(pushed()[0], Json::parse(R"({"Finder": {"1": [140]}, "Weapon": {"1": [125]}})"));
    }
}

TEST_F(MarkupRecordStoreTest, SettledListenersHearEveryEndOfAnAccountRead) {
    // Found, missing and failed reads all end the wait of a calculator that holds back its rows.
    const std::vector<std::optional<Json>> replies = {Json{{TIER_MARKUPS_PREF_KEY, {{"Weapon", Json::object()}}}},
                                                      Json{{"other", 1}}, std::nullopt};
    for (const auto& reply : replies) {
        account.preferences = reply;
        auto store = make_store();
        int settled = 0;
        const int id = store->subscribe_settled([&] { ++settled; });
        store->load_account();
        EXPECT_TRUE(store->account_loading());
        settle(*store);
        EXPECT_EQ(settled, 1);
        EXPECT_FALSE(store->account_loading());
        store->unsubscribe(id);
        store->load_account();
        settle(*store);
        EXPECT_EQ(settled, 1);
    }
}

TEST_F(MarkupRecordStoreTest, APushWaitsForTheAccountAndASlowReadNeverHoldsTheCaller) {
    account.preferences = Json{{TIER_MARKUPS_PREF_KEY, {{"Excavator", {{"2", {111}}}}, {"_source", "ingame"}}}};
    account.hold = true;
    auto store = make_store();
    store->load_account();  // returns while the read is held
    store->set("Weapon", Json::parse(R"({"1": [130]})"));
    store->set("_source", std::nullopt);
    store->save();
    EXPECT_EQ(file_json(), Json::parse(R"({"Weapon": {"1": [130]}})"));
    EXPECT_TRUE(pushed().empty());
    {
        std::lock_guard lock(account.mutex);
        account.hold = false;
        account.changed.notify_all();
    }
    settle(*store);
    ASSERT_EQ(pushed().size(), 1U);
    EXPECT_EQ(pushed()[0], Json::parse(R"({"Excavator": {"2": [111]}, "Weapon": {"1": [130]}})"));

    // A failed read leaves the account unknown: the next save reads again before it pushes.
    account.preferences.reset();
    auto offline = make_store();
    offline->load_account();
    settle(*offline);
    offline->set("Weapon", Json::object());
    offline->save();
    settle(*offline);
    EXPECT_EQ(pushed().size(), 1U);
    EXPECT_EQ(account.reads, 3);
}

}  // namespace quillane
