/*
 * Runs the capture register against the database that the store fixture supplies. A capture is
 * inserted under its file path, which identifies it from then on; notes, hash, video link and
 * upload state are added to that record by later calls, and the lookups read it back. Details of a
 * linked global show up in the record through the link. The last test goes the other way and finds
 * the global that belongs to a capture by player, target and time.
 */
#include <gtest/gtest.h>

#include "capture/capture_register.h"
#include "core/store/database.h"
#include "support/store_fixture.h"

namespace quillane {
namespace {

class CaptureRegister : public testing::StoreTest {
protected:
    // The fixture has the same name as the class it tests, so the qualified name is needed here.
    // db comes from the base class and is therefore constructed before the register that uses it.
    quillane::CaptureRegister captures{db};
};

TEST_F(CaptureRegister, RegistersAPathOnce) {
    auto id = captures.insert_screenshot("/caps/a.png", "screenshot", "2024-03-10T10:00:05", std::nullopt, "abc");
    ASSERT_TRUE(id);
    // A path already known yields an empty result, not an exception, and the first record stays as
    // it is: its type below is still "screenshot", not "clip".
    EXPECT_EQ(captures.insert_screenshot("/caps/a.png", "clip", "2024-03-10T11:00:00"), std::nullopt);
    auto record = captures.get_screenshot_by_path("/caps/a.png");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, *id);
    EXPECT_EQ(record->file_type, "screenshot");
    EXPECT_EQ(record->upload_status, "none");
    EXPECT_EQ(record->file_hash, "abc");
    // Without a linked global: flags false, details absent.
    EXPECT_FALSE(record->is_hof);
    EXPECT_FALSE(record->is_ath);
    EXPECT_EQ(record->global_type, std::nullopt);
    EXPECT_EQ(record->player_name, std::nullopt);
    EXPECT_EQ(record->value, std::nullopt);
    EXPECT_EQ(captures.get_screenshot_by_path("/caps/none.png"), std::nullopt);
    // A link to a global that does not exist fails.
    EXPECT_THROW(captures.insert_screenshot("/caps/b.png", "clip", "2024-03-10T10:00:05", 999), IntegrityError);
}

TEST_F(CaptureRegister, UpdatesNotesUploadLinkAndHash) {
    auto id = *captures.insert_screenshot("/caps/c.mp4", "clip", "2024-03-10T10:00:05");
    captures.update_screenshot_hash(id, "h1");
    captures.update_screenshot_notes(id, "nice");
    captures.update_screenshot_notes_by_path("/caps/c.mp4", "nicer");
    captures.update_screenshot_video_url(id, "https://video.example/c");
    captures.update_screenshot_upload(id, "pending");
    // A pending upload is not found by its hash; the same lookup succeeds once the status is
    // "uploaded".
    EXPECT_EQ(captures.get_uploaded_screenshot_by_hash("h1"), std::nullopt);
    captures.update_screenshot_upload(id, "uploaded", 4242);
    auto record = *captures.get_screenshot_by_path("/caps/c.mp4");
    EXPECT_EQ(record.notes, "nicer");
    EXPECT_EQ(record.video_url, "https://video.example/c");
    EXPECT_EQ(record.server_global_id, 4242);
    // The upload time is not the capture's own 10:00:05. Comparing it exactly requires a fixed
    // clock in the fixture.
    EXPECT_EQ(record.uploaded_at, "2024-03-10T12:00:00+00:00");
    auto earlier = captures.get_uploaded_screenshot_by_hash("h1");
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->file_path, "/caps/c.mp4");
    // An empty or absent hash matches nothing, so captures without a hash are not taken for copies
    // of one another.
    EXPECT_EQ(captures.get_uploaded_screenshot_by_hash(""), std::nullopt);
    EXPECT_EQ(captures.get_uploaded_screenshot_by_hash(std::nullopt), std::nullopt);
}

TEST_F(CaptureRegister, InfoBatchCoversLongPathListsAndReportsEmptyStatusAsNone) {
    std::int64_t global = add_global("2024-03-10T10:00:00", "Ann", "Atrox", 50.0, "kill");
    captures.insert_screenshot("/caps/linked.png", "screenshot", "2024-03-10T10:00:05", global);
    captures.insert_screenshot("/caps/plain.png", "screenshot", "2024-03-10T10:01:00");
    captures.update_screenshot_notes_by_path("/caps/linked.png", "x");
    // Written with plain SQL to put an empty status into the row, which the batch lookup must
    // report as "none".
    db.execute("UPDATE screenshots SET upload_status = '' WHERE file_path = '/caps/plain.png'");

    std::vector<std::string> paths;
    // The two known paths come after 1500 unknown ones, so a lookup that handled only the start of
    // a long list would miss them. Unknown paths get no entry in the result.
    for (int i = 0; i < 1500; ++i) paths.push_back("/caps/missing" + std::to_string(i) + ".png");
    paths.push_back("/caps/plain.png");
    paths.push_back("/caps/linked.png");
    auto infos = captures.get_screenshot_info_batch(paths);
    ASSERT_EQ(infos.size(), 2u);
    const auto& linked = infos.at("/caps/linked.png");
    EXPECT_TRUE(linked.has_notes);
    EXPECT_EQ(linked.global_type, "kill");
    EXPECT_TRUE(linked.is_hof);
    EXPECT_EQ(linked.target_name, "Atrox");
    EXPECT_EQ(linked.value, 50.0);
    const auto& plain = infos.at("/caps/plain.png");
    EXPECT_EQ(plain.upload_status, "none");
    EXPECT_FALSE(plain.has_notes);
    EXPECT_FALSE(plain.is_hof);
    EXPECT_EQ(plain.global_id, std::nullopt);
    EXPECT_TRUE(captures.get_screenshot_info_batch({}).empty());
}

TEST_F(CaptureRegister, OwnGlobalIsTheNearestWithinTheWindow) {
    std::int64_t ten = add_global("2024-03-10T10:00:50", "Ann", "Atrox", 50.0);
    add_global("2024-03-10T10:00:40", "Ann", "Atrox", 60.0);
    // At 10:01:00 this global is 1 second away, nearer than both of Ann's, so it would win if the
    // player were ignored.
    add_global("2024-03-10T10:00:59", "Bob", "Atrox", 70.0);  // another player
    struct Case {
        const char* capture_time;
        int window;
        std::optional<std::int64_t> expected;
    };
    // The window is in seconds. At 10:01:21 Ann's nearest global, 10:00:50, is 31 seconds back and
    // just outside 30. An unreadable time finds nothing and does not throw.
    const Case cases[] = {
        {"2024-03-10T10:01:00", 30, ten},           // 10 s and 20 s away: the nearer
        {"2024-03-10T10:01:00.500000", 30, ten},    // with a fraction
        {"2024-03-10T10:01:11", 30, ten},           // 21 s away
        {"2024-03-10T10:01:21", 30, std::nullopt},  // 31 s away
        {"2024-03-10T10:01:00", 5, std::nullopt},
        {"2024-03-10_10:01:00", 30, std::nullopt},  // a time the engine cannot read
    };
    for (const auto& c : cases)
        EXPECT_EQ(captures.find_recent_own_global(c.capture_time, "Ann", "Atrox", c.window), c.expected)
            << c.capture_time;
}

}  // namespace
}  // namespace quillane
