// The soak benchmark's chat log (bench/soak/chat_log_generator.py) as this parser reads it: the
// same seed gives the same lines, and every line the generator writes is read as the kind of
// message it means, so a soak run drives the hunt with what a player's log holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "chat_parser/event_recorder.h"
#include "chat_parser/fake_chat_store.h"
#include "chat_parser/line_parser.h"
#include "chat_parser/message_classifier.h"

namespace quillane {
namespace {

using testing::EventRecorder;
using testing::FakeChatStore;

std::filesystem::path soak_generator() {
    const char* data = std::getenv("QUILLANE_TEST_DATA");  // <checkout>/tests/chat_parser/data
    if (data == nullptr) return {};
    return std::filesystem::path(data).parent_path().parent_path().parent_path() / "bench" / "soak" /
           "chat_log_generator.py";
}

// The generator's lines for a seed; empty when it could not run.
std::string soak_lines(int seed, int count) {
    const std::string command = "python3 '" + soak_generator().string() + "' --lines " + std::to_string(count) +
                                " --seed " + std::to_string(seed) + " --start '2026-01-01 10:00:00'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[8192];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
}

// What a generated line means, from its own words.
std::string meant(const std::string& line) {
    if (line.find("[Globals] []") != std::string::npos) return "global";
    if (line.find("[Trade] [") != std::string::npos) return "trade_chat";
    if (line.find("[Local] [") != std::string::npos) return "local";
    if (line.find("] You received ") != std::string::npos) return "loot";
    if (line.find("] You have gained ") != std::string::npos) return "skill_gain";
    return "combat";
}

TEST(SoakChatLog, SameSeedSameLinesEachReadAsMeant) {
    if (!std::filesystem::exists(soak_generator())) GTEST_SKIP() << "no generator at " << soak_generator();
    const std::string lines = soak_lines(5, 4000);
    ASSERT_FALSE(lines.empty()) << "the generator did not run";
    EXPECT_EQ(lines, soak_lines(5, 4000));
    EXPECT_NE(lines, soak_lines(6, 4000));

    EventBus bus;
    FakeChatStore store;
    EventRecorder recorder{bus};
    MessageClassifier classifier{bus, store, true, [](const std::string&) { return std::optional<std::int64_t>(1); }};
    const LineParser parser;
    std::map<std::string, int> wanted;
    std::istringstream in(lines);
    std::int64_t number = 0;
    for (std::string line; std::getline(in, line);) {
        const auto parsed = parser.parse(line, ++number);
        ASSERT_TRUE(parsed) << line;
        classifier.classify_and_handle(*parsed);
        ++wanted[meant(line)];
    }
    classifier.flush();
    EXPECT_EQ(number, 4000);

    std::map<std::string, int> got;
    for (const auto& [name, payload] : recorder.events)
        got[name] += name == "loot_group" ? static_cast<int>(payload["items"].size()) : 1;
    // Local chat is no event of its own; every other kind comes out one for one.
    for (const char* kind : {"combat", "skill_gain", "global", "trade_chat"}) {
        EXPECT_GT(wanted[kind], 0) << kind;
        EXPECT_EQ(got[kind], wanted[kind]) << kind;
    }
    EXPECT_GT(wanted["loot"], 0);
    EXPECT_EQ(got["loot_group"], wanted["loot"]);
}

}  // namespace
}  // namespace quillane
