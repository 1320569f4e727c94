// Chat-log lines: each line of the input is parsed and routed through the classifier and its
// handlers, as the watcher does, into a store that only records.
#include <cstdint>
#include <string_view>

#include "chat_parser/chat_time.h"
#include "chat_parser/fake_chat_store.h"
#include "chat_parser/line_parser.h"
#include "chat_parser/message_classifier.h"
#include "core/event_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    quillane::EventBus bus;
    quillane::testing::FakeChatStore store;
    quillane::MessageClassifier classifier(
        bus, store, true, [](const std::string& name) { return std::optional<std::int64_t>(name.size()); },
        [] { return quillane::ChatTime(std::chrono::seconds(1740852000)); });
    classifier.set_item_resolver([](const std::string& name) { return std::optional<std::int64_t>(name.size()); });
    const quillane::LineParser parser;
    std::int64_t number = 0;
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        if (auto line = parser.parse(input.substr(start, end - start), ++number)) classifier.classify_and_handle(*line);
        start = end + 1;
    }
    classifier.flush();
    return 0;
}
