// The uploader's building blocks: the intake tests, the items as they go out, occurrence numbers,
// the request budget and the bounded buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "chat_parser/chat_time.h"
#include "ingestion/ingestion_buffer.h"
#include "ingestion/ingestion_items.h"
#include "ingestion/occurrence_tracker.h"
#include "ingestion/request_budget.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// A message counts as trading when it holds a keyword or an item link. Keywords match whole words
// whatever their case, so "upselling" and "wtb_armor" fail, and a run of spaces or a tab may part
// "looking for" where a comma may not. A link needs at least two characters between its brackets
// and no bracket among them. Characters are counted, not bytes: "[ÅÄ]" passes with two, "[Å]"
// fails with one although it takes two bytes.
TEST(TradeFilter, KeywordsAndItemLinks) {
    struct Case {
        std::string message;
        bool queued;
    };
    const std::vector<Case> cases{
        {"WTS Opalo (L) 105%", true},
        {"looking   for a Sollomate Opalo", true},
        {"looking\tfor ammo", true},
        {"anyone have [ab]", true},
        {"nice [x] there", false},
        {"upselling everything today", false},
        {"selling hides", true},
        {"Buying stone, pm me", true},
        {"LF team", true},
        {"hello world", false},
        {"lookingfor nothing", false},
        {"looking, for nothing", false},
        {"[a[bc]", true},  // the second bracket opens a link of its own
        {"[a[b]", false},  // "[a" is cut by a bracket, "[b]" has one character
        {"[]] ok", false},
        {"price check on [Å]", true},  // keyword
        {"[ÅÄ]", true},                // two characters, four bytes
        {"[Å]", false},                // one character, two bytes
        {"wtb_armor", false},          // an underscore joins the words
    };
    for (const auto& c : cases) EXPECT_EQ(is_trade_message(c.message), c.queued) << c.message;
}

// Keys that begin with an underscore stay behind. The scan's plain confidence of 0.1 gives way to
// the ocr_confidence of 0.93, which goes out under the name "confidence"; the two must not both
// survive.
TEST(IngestionItems, MarketPriceScanLeavesPrivateKeysHomeAndRenamesOcrConfidence) {
    const Json scan = Json::parse(
        R"({"item_name": "Opalo", "_frame": "f", "confidence": 0.1, "markup": 104.5, "ocr_confidence": 0.93,
            "_debug": {"x": 1}, "manually_reviewed": true})");
    const Json item = market_price_item(scan);
    EXPECT_EQ(item, Json::parse(R"({"item_name": "Opalo", "markup": 104.5, "confidence": 0.93,
                                    "manually_reviewed": true})"));
    // Without ocr_confidence the scan's own confidence goes out.
    EXPECT_EQ(market_price_item(Json{{"item_name", "A"}, {"confidence", 0.7}}),
              (Json{{"item_name", "A"}, {"confidence", 0.7}}));
}

// A complete event with its optional location set, so that a test can change one field and put a
// different hash down to that field alone.
GlobalEvent kill_global(double value = 52.37) {
    GlobalEvent g;
    g.timestamp = *make_chat_time(2026, 3, 1, 18, 4, 11);
    g.global_type = GlobalType::KILL;
    g.player_name = "Jo Doe";
    g.target_name = "Atrox Young";
    g.value = value;
    g.value_unit = "PED";
    g.location = "Calypso";
    return g;
}

TEST(IngestionItems, AGlobalGoesOutTheSameFromTheChatAndFromItsRow) {
    const GlobalEvent g = kill_global();
    // The record is filled by position: timestamp, type, player, target, value, unit, location,
    // then the hof and ath flags. A new or moved field in GlobalRecord has to be followed here.
    const GlobalRecord row{
        "2026-03-01T18:04:11", "kill", "Jo Doe", "Atrox Young", 52.37, "PED", "Calypso", false, false};
    EXPECT_EQ(global_item(g), global_item(row));
    // Comparing the dumped text pins the order of the keys and the number format as well as the
    // values.
    EXPECT_EQ(global_item(g).dump(),
              R"({"timestamp":"2026-03-01T18:04:11","type":"kill","player":"Jo Doe","target":"Atrox Young",)"
              R"("value":52.37,"unit":"PED","location":"Calypso","hof":false,"ath":false})");
    EXPECT_EQ(global_content_hash(global_item(g)), global_content_hash(global_item(row)));
    EXPECT_EQ(global_content_hash(global_item(g)).size(), 64u);
    // This is the way back, from an item to a row. It has to agree with the row the item could
    // have come from.
    const GlobalRecord back = global_record_of(global_item(g));
    EXPECT_EQ(back.timestamp, row.timestamp);
    EXPECT_EQ(back.value, row.value);
    EXPECT_EQ(back.location, row.location);
}

// The hash decides which globals count as identical, so a field left out of it would make two
// different globals share their occurrence numbers.
TEST(IngestionItems, GlobalsThatDifferOnlyInLocationHofOrAthHashApart) {
    const std::string base = global_content_hash(global_item(kill_global()));
    GlobalEvent other = kill_global();
    other.location.reset();
    EXPECT_NE(global_content_hash(global_item(other)), base);
    // Each variant starts from a fresh event. If the missing location were carried over, the hash
    // would differ for that reason and the hof check would prove nothing.
    other = kill_global();
    other.is_hof = true;
    EXPECT_NE(global_content_hash(global_item(other)), base);
    other = kill_global();
    other.is_ath = true;
    EXPECT_NE(global_content_hash(global_item(other)), base);
    // The time is no part of the content.
    other = kill_global();
    // If the time went into the hash, no two sightings minutes apart would share a content, and
    // the occurrence count would stay at 1.
    other.timestamp += 3min;
    EXPECT_EQ(global_content_hash(global_item(other)), base);
    // An empty unit counts as PED.
    other = kill_global();
    other.value_unit.clear();
    EXPECT_EQ(global_content_hash(global_item(other)), base);
}

// The number is one more than the sightings of the same content less than five minutes away,
// capped at 3. In the burst, 0, 1 and 2 min give 1, 2 and 3; at 3 min there are three earlier
// ones, which would make 4, so 3 comes out. At 8 min the nearest is exactly five minutes back and
// no longer counts, so numbering restarts at 1.
TEST(OccurrenceTracker, NumbersIdenticalGlobalsWithinFiveMinutes) {
    struct Case {
        std::string name;
        std::vector<std::chrono::seconds> at;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {"burst then a late one", {0min, 1min, 2min, 3min, 8min}, {1, 2, 3, 3, 1}},
        {"exactly five minutes apart", {0min, 5min}, {1, 1}},
        {"just inside the window", {0s, 299s}, {1, 2}},
        {"out of order: a later time counts", {3min, 1min}, {1, 2}},
    };
    const ChatTime start = *make_chat_time(2026, 3, 1, 18, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the key "h", so a tracker shared between them would count sightings from
        // the case before.
        OccurrenceTracker tracker;
        std::vector<int> got;
        for (auto offset : c.at) got.push_back(tracker.assign("h", start + offset));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(OccurrenceTracker, CleanUpForgetsOnlyContentsWhollyOutsideTheWindowAndTheMapIsBounded) {
    const ChatTime start = *make_chat_time(2026, 3, 1, 18, 0, 0);
    OccurrenceTracker tracker;
    tracker.assign("old", start);
    tracker.assign("mixed", start);
    tracker.assign("mixed", start + 4min);
    // At 6 min the one sighting of "old" is six minutes back and the content is dropped. "mixed"
    // has a second sighting only two minutes back, so its entry stays.
    tracker.clean_up(start + 6min);
    EXPECT_EQ(tracker.size(), 1u);
    EXPECT_EQ(tracker.assign("mixed", start + 6min), 2);  // the 4-minute one still counts

    OccurrenceTracker bounded;
    // The index serves as both name and time in seconds, so a higher number is a newer content and
    // the first 100 or so are the ones to lose.
    for (std::size_t i = 0; i < OccurrenceTracker::MAX_TRACKED + 100; ++i)
        bounded.assign("g" + std::to_string(i), start + std::chrono::seconds(i));
    EXPECT_LE(bounded.size(), OccurrenceTracker::MAX_TRACKED);
    // The newest are kept.
    const auto newest = OccurrenceTracker::MAX_TRACKED + 99;
    // This is the last content the loop assigned. A 2 shows its earlier sighting is remembered;
    // had it been thrown out, the answer would be 1.
    EXPECT_EQ(bounded.assign("g" + std::to_string(newest), start + std::chrono::seconds(newest)), 2);
}

// reserve() answers 0 when the request may go and takes a place in the minute; otherwise it
// answers the whole seconds to wait. Refused calls take no place: were the two refusals below
// counted, the window would still be full at 60 s.
TEST(RequestBudget, TwentyPerMinuteThenTheWaitUntilTheOldestLeaves) {
    RequestBudget budget;
    const RequestBudget::TimePoint t0{};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(budget.reserve(t0 + std::chrono::milliseconds(i * 100)), 0) << i;
    // The 21st at 10.5 s: the oldest (0 s) leaves at 60 s, 49.5 s away, logged as 49.
    EXPECT_EQ(budget.reserve(t0 + 10500ms), 49);
    // 0.1 s is left, which rounds down to 0. Since 0 means "go ahead", the wait is raised to 1.
    EXPECT_EQ(budget.reserve(t0 + 59900ms), 1);  // never less than 1
    EXPECT_EQ(budget.reserve(t0 + 60s), 0);      // the oldest has left
    // A 429 blocks the kind for its wait.
    RequestBudget throttled;
    // The block holds without any request having been made: at 1 s, 119 of the 120 s remain, and
    // at exactly 120 s it is over.
    throttled.block_for(t0, 120s);
    EXPECT_EQ(throttled.reserve(t0 + 1s), 119);
    EXPECT_EQ(throttled.reserve(t0 + 120s), 0);
}

TEST(IngestionBuffer, AFullBufferDropsItsOldestAndARequeueDropsTheNewest) {
    IngestionBuffer<int> buffer(5);
    for (int i = 1; i <= 5; ++i) buffer.push_back(i);
    // push_back() answers how many items it dropped: 6 arrives in a full buffer of five and 1
    // goes.
    EXPECT_EQ(buffer.push_back(6), 1u);
    EXPECT_EQ(std::vector<int>(buffer.items().begin(), buffer.items().end()), (std::vector<int>{2, 3, 4, 5, 6}));

    // take_all() empties the buffer, so 7 and 8 arrive in an empty one while 2 to 6 are out.
    std::vector<int> taken = buffer.take_all();
    buffer.push_back(7);
    buffer.push_back(8);
    // Put back from the third taken item on: they go in front of what arrived since, in order.
    EXPECT_EQ(buffer.requeue_front(taken, 1), 1u);
    EXPECT_EQ(std::vector<int>(buffer.items().begin(), buffer.items().end()), (std::vector<int>{3, 4, 5, 6, 7}));
}

// The ring wraps round as it fills, drops and takes back: against a list that does each step as
// the rules say, every order and every count of dropped items agrees.
TEST(IngestionBuffer, TheRingKeepsTheOrderOfAPlainList) {
    // The fixed seed makes a failing step come back at the same place in the next run.
    std::mt19937 random(4242);
    // Capacity 0 must drop whatever comes in, and 1 makes the start and end of the ring meet at
    // each push.
    for (const std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{40}}) {
        IngestionBuffer<int> buffer(capacity);
        std::deque<int> expected;
        // Each item gets a number of its own, so a swapped, lost or repeated item shows in the
        // comparison.
        int next = 0;
        for (int step = 0; step < 3000; ++step) {
            // Half the steps push and only one in 24 empties the buffer, so the ring has time to
            // fill and wrap.
            switch (random() % 6) {
                case 0:
                case 1:
                case 2: {
                    std::size_t dropped = 0;
                    expected.push_back(next);
                    while (expected.size() > capacity) expected.pop_front(), ++dropped;
                    ASSERT_EQ(buffer.push_back(next++), dropped);
                    break;
                }
                case 3: {
                    // The batch has up to capacity + 2 items, so it can be larger than the whole
                    // ring.
                    std::vector<int> batch(random() % (capacity + 3));
                    for (int& item : batch) item = next++;
                    // The start may equal the batch's size, in which case nothing is put back.
                    const std::size_t first = batch.empty() ? 0 : random() % (batch.size() + 1);
                    expected.insert(expected.begin(), batch.begin() + static_cast<std::ptrdiff_t>(first), batch.end());
                    std::size_t dropped = 0;
                    while (expected.size() > capacity) expected.pop_back(), ++dropped;
                    ASSERT_EQ(buffer.requeue_front(batch, first), dropped);
                    break;
                }
                case 4: {
                    const int cut = next - static_cast<int>(random() % 10);
                    const std::size_t before = expected.size();
                    std::erase_if(expected, [cut](int item) { return item % 3 == 0 && item < cut; });
                    // keep_if() takes the opposite of the erase condition, as it names what stays,
                    // and answers how many items went.
                    ASSERT_EQ(buffer.keep_if([cut](int item) { return !(item % 3 == 0 && item < cut); }),
                              before - expected.size());
                    break;
                }
                default:
                    if (random() % 4 == 0) {
                        ASSERT_EQ(buffer.take_all(), std::vector<int>(expected.begin(), expected.end()));
                        expected.clear();
                    }
            }
            ASSERT_EQ(buffer.size(), expected.size());
            ASSERT_EQ(std::vector<int>(buffer.items().begin(), buffer.items().end()),
                      std::vector<int>(expected.begin(), expected.end()))
                << "capacity " << capacity << ", step " << step;
        }
    }
}

}  // namespace
}  // namespace quillane
