// The graph tile's data without Qt: values that become points or are dropped, the dot path, file
// lines, the buffer, the source record's defaults, the address rule and the file tail.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cmath>
#include <fstream>
#include <limits>

#include "overlay/grids/graph_data.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// The stream closes on return, which flushes the text before the next poll. Binary mode keeps "\n"
// one byte on every platform, so byte positions agree with the text written.
void graph_append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

// A text must be a number as a whole once the white space around it is ignored: "\t7\n" gives 7,
// while "1,5" is dropped rather than read as 1. Anything not finite is dropped too, whether it
// comes as "inf", as the overflowing "1e999" or as a double.
TEST(GraphNumber, ConvertsNumbersFlagsAndDecimalTextsAndDropsTheRest) {
    const std::pair<Json, std::optional<double>> cases[] = {
        {3, 3.0},
        {-2.5, -2.5},
        {true, 1.0},
        {false, 0.0},
        {" 2.5 ", 2.5},
        {"+4", 4.0},
        {"1e3", 1000.0},
        {"\t7\n", 7.0},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1,5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {Json::array({1}), std::nullopt},
        {Json{{"a", 1}}, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(graph_number(value), expected) << value.dump();
}

// An empty field name stands for the whole payload. A missing field and an unreadable one differ:
// "deaths" is absent and gives 0, while "kills" holding "many" gives no point.
TEST(GraphNumber, PayloadFieldsAndWholePayloads) {
    const Payload session = Payload::of(Json{{"kills", 3}, {"loot", "12.5"}});
    EXPECT_EQ(graph_payload_number(session, "kills"), 3.0);
    EXPECT_EQ(graph_payload_number(session, "loot"), 12.5);
    EXPECT_EQ(graph_payload_number(session, "deaths"), 0.0) << "a missing field plots 0";
    EXPECT_EQ(graph_payload_number(session, ""), std::nullopt) << "a record is no number";
    EXPECT_EQ(graph_payload_number(Payload(), ""), 0.0);
    EXPECT_EQ(graph_payload_number(Payload(), "kills"), 0.0);
    EXPECT_EQ(graph_payload_number(Payload::of(Json(7.5)), ""), 7.5);
    // A bare number has no fields, so "kills" counts as missing and gives 0, not 7.5. The dot path
    // below treats a bare number differently.
    EXPECT_EQ(graph_payload_number(Payload::of(Json(7.5)), "kills"), 0.0);
    EXPECT_EQ(graph_payload_number(Payload::of(Json{{"kills", "many"}}), "kills"), std::nullopt);
}

TEST(GraphNumber, DotPathStepsIntoObjectsOnly) {
    const Json price = Json::parse(R"({"data":{"price":12.5}})");
    EXPECT_EQ(graph_dot_path_number(price, "data.price"), 12.5);
    EXPECT_EQ(graph_dot_path_number(price, ".data..price."), 12.5) << "empty pieces are skipped";
    // The walk stops at the array, and the array itself is then converted, which gives no number.
    // The same stop at the 5 below gives 5.0, because there the value reached is a number.
    EXPECT_EQ(graph_dot_path_number(Json::parse(R"({"data":[1,2]})"), "data.price"), std::nullopt);
    // A key missing from an object gives 0, as with payload fields.
    EXPECT_EQ(graph_dot_path_number(Json::object(), "data.price"), 0.0);
    EXPECT_EQ(graph_dot_path_number(Json::parse(R"({"data":5})"), "data.price"), 5.0) << "the rest is ignored";
    EXPECT_EQ(graph_dot_path_number(Json(3), ""), 3.0);
}

// Columns count from 0, so column 1 of "1,2,3" is 2. When the line is a JSON object the column
// serves as a key instead, and the number 2 finds the key "2".
TEST(GraphNumber, FileLinesByColumnOrKey) {
    EXPECT_EQ(graph_line_number("1,2,3", 1), 2.0);
    EXPECT_EQ(graph_line_number("10, 11, 12", 1), 11.0);
    EXPECT_EQ(graph_line_number("4,5,6", "price"), 4.0) << "a text column reads the first field";
    EXPECT_EQ(graph_line_number(R"({"2":"7.5"})", 2), 7.5);
    EXPECT_EQ(graph_line_number(R"({"price":1.5})", "price"), 1.5);
    EXPECT_EQ(graph_line_number(R"({"price":1.5})", "volume"), 0.0);
    // A column outside the line drops the point, unlike a key missing from a JSON line, which
    // gives 0.
    EXPECT_EQ(graph_line_number("1,2", 5), std::nullopt);
    EXPECT_EQ(graph_line_number("1,2", -1), std::nullopt);
    EXPECT_EQ(graph_line_number("{broken", 0), std::nullopt);
    EXPECT_EQ(graph_line_number("a,b", 0), std::nullopt);
    EXPECT_EQ(graph_line_number("nan,1", 0), std::nullopt);
}

TEST(GraphValueBuffer, KeepsTheNewestValuesWithinItsCapacity) {
    GraphValueBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 60);
    // The 70 pushes overfill the buffer by ten, so 0 to 9 fall out and 10 becomes the front.
    for (int i = 0; i < 70; ++i) buffer.push(i);
    EXPECT_EQ(buffer.size(), 60u);
    EXPECT_EQ(buffer.values().front(), 10.0);
    // Shrinking takes effect at once and cuts from the old end: of 10 to 69, the last ten stay.
    buffer.set_capacity(10);
    EXPECT_EQ(buffer.values(), (std::vector<double>{60, 61, 62, 63, 64, 65, 66, 67, 68, 69}));
    // Five is the least capacity; a smaller request is raised to it, here and in graph_capacity.
    buffer.set_capacity(2);
    EXPECT_EQ(buffer.capacity(), 5);
    EXPECT_EQ(graph_capacity(Json::object()), 60);
    EXPECT_EQ(graph_capacity(Json{{"max_points", 2}}), 5);
    EXPECT_EQ(graph_capacity(Json{{"max_points", 120}}), 120);
    // The second argument is the capacity used when the settings hold no "max_points".
    EXPECT_EQ(graph_capacity(Json::object(), 30), 30);
}

TEST(GraphSourceSettings, DefaultsAndLeastIntervals) {
    const GraphSourceSettings empty = graph_source_settings(Json::object());
    EXPECT_EQ(empty.type, "event");
    EXPECT_EQ(empty.event, "");
    // With a type that is none of the known ones, the event name is still read.
    EXPECT_EQ(graph_source_settings(Json{{"type", "ftp"}, {"event", "global"}}).event, "global");
    const GraphSourceSettings file = graph_source_settings(Json{{"type", "file"}, {"path", "/tmp/a.csv"}});
    EXPECT_EQ(file.column, 0);
    EXPECT_EQ(file.interval_ms, 5000);
    // Intervals below the least one are raised, not refused: 100 becomes 500 for a file and 1000
    // for HTTP.
    EXPECT_EQ(graph_source_settings(Json{{"type", "file"}, {"interval_ms", 100}}).interval_ms, 500);
    // The column keeps its JSON type, so it can be a number or a key text.
    EXPECT_EQ(graph_source_settings(Json{{"type", "file"}, {"column", "price"}}).column, "price");
    EXPECT_EQ(graph_source_settings(Json{{"type", "http"}}).interval_ms, 30000);
    EXPECT_EQ(graph_source_settings(Json{{"type", "http"}, {"interval_ms", 100}}).interval_ms, 1000);
    const GraphSourceSettings ws =
        graph_source_settings(Json{{"type", "websocket"}, {"url", "ws://h"}, {"field", "v"}});
    EXPECT_EQ(ws.url, "ws://h");
    EXPECT_EQ(ws.field, "v");
}

TEST(GraphSourceSettings, OnlyWebAddressesWithAHostAndAbsolutePathsAreRead) {
    const std::vector<std::string> http = {"http", "https"};
    const std::pair<const char*, bool> addresses[] = {
        {"http://127.0.0.1:8080/price", true}, {"https://api.example.com/v1", true},
        {"HTTPS://api.example.com", true},     {"file:///etc/passwd", false},
        {"qrc:/assets/logo.png", false},       {"data:application/json,{}", false},
        {"ws://127.0.0.1/feed", false},        {"http:///no-host", false},
        {"api.example.com/price", false},
    };
    for (const auto& [url, accepted] : addresses) EXPECT_EQ(graph_address_refusal(url, http).empty(), accepted) << url;
    EXPECT_EQ(graph_address_refusal("file:///etc/passwd", http),
              "Not read: only http or https addresses are allowed (file:///etc/passwd)");
    // The caller passes the allowed schemes, so one check serves both HTTP and WebSocket.
    EXPECT_TRUE(graph_address_refusal("wss://feed.example.com", {"ws", "wss"}).empty());
    EXPECT_TRUE(graph_path_refusal("/var/log/prices.csv").empty());
    EXPECT_FALSE(graph_path_refusal("prices.csv").empty());
}

// The polls build on one another: each continues from the position the last one left, so their
// order matters.
TEST(GraphFileTail, FirstPollTheLastLineThenOnlyTheLastAppendedOne) {
    testing::TempDir dir;
    const std::string path = dir.file("prices.csv");
    GraphFileTail tail(path);
    EXPECT_EQ(tail.poll(), std::nullopt) << "no file yet";
    testing::write_file(path, "1,2,3\n4,5,6\n");
    EXPECT_EQ(tail.poll(), "4,5,6");
    EXPECT_EQ(graph_line_number("4,5,6", 1), 5.0);
    EXPECT_EQ(tail.poll(), std::nullopt) << "nothing new";
    // Two records arrive between polls and just the later one is returned; "7,8,9" is skipped. The
    // blank lines after it do not count as the last line.
    graph_append(path, "7,8,9\n10, 11, 12\n\n  \n");
    EXPECT_EQ(tail.poll(), "10, 11, 12");
    graph_append(path, "13,14,15");
    EXPECT_EQ(tail.poll(), "13,14,15") << "a last line without its end";

    // Rotated: a new, shorter file is read again from the start.
    testing::write_file(path, "99,98\n");
    // The new file has 6 bytes against the 41 read so far, and a size below the position shows
    // that the file was replaced.
    EXPECT_EQ(tail.poll(), "99,98");
    graph_append(path, "1,1\n");
    EXPECT_EQ(tail.poll(), "1,1");
    // Reset forgets the position, so the next poll acts like a first one.
    tail.reset();
    EXPECT_EQ(tail.poll(), "1,1") << "a restart reads the last line once more";
}

TEST(GraphFileTail, ReadsOnlyTheTailOfALargeFile) {
    testing::TempDir dir;
    const std::string path = dir.file("big.jsonl");
    std::string text;
    // Three times the tail size makes sure that most of the file lies before the part that is
    // read.
    for (int i = 0; text.size() < 3 * GRAPH_FILE_TAIL_BYTES; ++i) text += "{\"v\": " + std::to_string(i) + "}\n";
    text += "{\"v\": -1}\n";
    testing::write_file(path, text);
    GraphFileTail tail(path);
    EXPECT_EQ(tail.poll(), "{\"v\": -1}");
    // The position moves to the end of the file, although the start was skipped.
    EXPECT_EQ(tail.position(), static_cast<std::int64_t>(text.size()));

    // One line longer than the tail: its start lies outside, so it is not taken for a line.
    testing::write_file(path, std::string(GRAPH_FILE_TAIL_BYTES + 10, '7') + "\n");
    GraphFileTail long_line(path);
    EXPECT_EQ(long_line.poll(), std::nullopt);
    // The long line was passed over for good, so the short line after it is read normally.
    graph_append(path, "8\n");
    EXPECT_EQ(long_line.poll(), "8");
}

TEST(GraphFileTail, NeverOpensWhatIsNoRegularFile) {
    testing::TempDir dir;
    EXPECT_EQ(GraphFileTail(dir.path().string()).poll(), std::nullopt);
#ifndef _WIN32
    // Opening a FIFO for reading waits until a writer opens it, and this one has no writer. The
    // poll must therefore check the file type before opening.
    const std::string fifo = dir.file("feed");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GraphFileTail(fifo).poll(), std::nullopt) << "a pipe would block the GUI thread";
#endif
    EXPECT_EQ(GraphFileTail("").poll(), std::nullopt);
    const std::string bad = dir.file("bad.csv");
    // The bytes ff and fe occur nowhere in valid UTF-8. The good line "1" before them is not used
    // in their place.
    testing::write_file(bad, "1\n\xff\xfe\n");
    EXPECT_EQ(GraphFileTail(bad).poll(), std::nullopt) << "bad UTF-8 drops the point";
}

}  // namespace
}  // namespace quillane
