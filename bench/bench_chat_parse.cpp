// Parse plus classify over a generated chat log, with and without the store calls.
//
//   python3 ../shared/tools/gen_chatlog.py -o /tmp/perf/chat_1m.log
//   QUILLANE_BENCH_CHATLOG=/tmp/perf/chat_1m.log ./bench_chat_parse
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chat_parser/chat_store.h"
#include "chat_parser/chat_tables.h"
#include "chat_parser/line_parser.h"
#include "chat_parser/message_classifier.h"
#include "core/store/database.h"

namespace quillane {
namespace {

// Accepts each store call and drops it, so the time measured with it is that of parsing and
// classifying alone. ChatTables takes its place in BM_ParseClassifyStore.
class NullChatStore : public ChatStore {
public:
    void insert_skill_gain(std::int64_t, std::int64_t, double) override {}
    void insert_named_skill_gain(std::int64_t, const std::string&, double) override {}
    void resolve_named_skill_gains() override {}
    void insert_loot_events(const std::vector<LootEventRow>&) override {}
    void insert_tier_increase(const std::string&, const std::string&, double) override {}
    void insert_enhancer_break(const std::string&, const std::string&, const std::string&, std::int64_t,
                               double) override {}
    void insert_global(const GlobalEvent&) override {}
    void insert_trade_message(const std::string&, const std::string&, const std::string&, const std::string&) override {
    }
    std::optional<ParserState> get_parser_state(const std::string&) override { return std::nullopt; }
    void save_parser_state(const std::string&, std::int64_t, std::int64_t, const std::optional<std::string>&) override {
    }
    void begin_batch() override {}
    void commit_batch() override {}
    void rollback_batch() override {}
    void end_batch() override {}
    void clear_parsed_data() override {}
};

// Reads the log once, on the first call, and keeps it until the program ends, so the views that
// lines_of() makes of it stay valid. A file that can't be opened gives an empty text, which run()
// turns into a skipped benchmark.
const std::string& chat_log() {
    static const std::string text = [] {
        const char* path = std::getenv("QUILLANE_BENCH_CHATLOG");
        std::ifstream in(path ? path : "/tmp/perf/chat_1m.log", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return text;
}

// Cuts the text into views without copying, so the text must outlive the result. "a\n\nb" gives
// "a", "" and "b"; a line end at the very end of the text adds no empty last line.
std::vector<std::string_view> lines_of(const std::string& text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack its line end; it then reaches to the end of the text, and pos
        // ends up past it, which stops the loop.
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.data() + pos, end - pos);
        pos = end + 1;
    }
    return lines;
}

// Resolves whatever name it is given, using the name's length as the id, so no skill counts as
// unknown. Names of equal length share an id, so the ids serve only to fill rows.
SkillIdResolver every_skill() {
    return
        [](const std::string& name) -> std::optional<std::int64_t> { return static_cast<std::int64_t>(name.size()); };
}

// The shared body of both benchmarks. The log is read and split before the timed loop, so file
// reading is not part of the result.
void run(benchmark::State& state, ChatStore& store, bool catching_up) {
    const auto lines = lines_of(chat_log());
    if (lines.empty()) {
        state.SkipWithError("no chat log: set QUILLANE_BENCH_CHATLOG");
        return;
    }
    EventBus bus;
    LineParser parser;
    for (auto _ : state) {
        // A new classifier for each pass keeps state gathered in one pass out of the next.
        MessageClassifier classifier(bus, store, true, every_skill());
        classifier.set_catching_up(catching_up);
        store.begin_batch();
        // One ParsedLine serves the whole pass; each line is classified before the next
        // parse_into() reuses it.
        ParsedLine line;
        std::int64_t number = 0;
        for (std::string_view raw : lines) {
            // The number goes up for rejected lines too, so it stays the line's position in the
            // log, counted from 1.
            if (parser.parse_into(raw, ++number, line)) classifier.classify_and_handle(line);
        }
        // Flushed before end_batch(), so that what the classifier still holds reaches the store
        // within the batch.
        classifier.flush();
        store.end_batch();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.counters["lines"] = static_cast<double>(lines.size());
}

void BM_ParseClassify(benchmark::State& state) {
    NullChatStore store;
    run(state, store, false);
}
BENCHMARK(BM_ParseClassify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseClassifyStore(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "quillane-bench-chat";
    // Clears what an interrupted run may have left, so the store starts out empty.
    std::filesystem::remove_all(folder);
    {
        // The block closes the database before its folder is removed.
        Database db((folder / "store.db").string());
        ChatTables store(db);
        run(state, store, true);
    }
    std::filesystem::remove_all(folder);
}
// A single iteration, since a second pass would write to a store already filled by the first.
BENCHMARK(BM_ParseClassifyStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace quillane
