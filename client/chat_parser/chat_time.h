#pragma once
// The time printed at the start of a chat line: the game's local wall-clock time, whole seconds,
// without a time zone. Records keep it as the game wrote it; only the skill-gain store converts it
// to Unix seconds through the computer's time zone.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

using ChatTime = std::chrono::local_seconds;

// A chat time from its six calendar parts; absent when they form no valid date and time of day.
std::optional<ChatTime> make_chat_time(int year, int month, int day, int hour, int minute, int second);

// "2025-03-01T18:04:11": the form in which chat times are stored.
std::string format_chat_time(ChatTime time);

// Reads the stored form back; absent when the text is not one.
std::optional<ChatTime> parse_chat_time(std::string_view text);

// The chat time taken as the computer's local time, in whole Unix seconds.
std::int64_t chat_time_to_unix(ChatTime time);

// The computer's current local wall-clock time, whole seconds.
ChatTime local_now();

}  // namespace quillane

// Chat times appear in payloads and rows as their stored text.
namespace nlohmann {
template <>
struct adl_serializer<quillane::ChatTime> {
    template <class BasicJson>
    static void to_json(BasicJson& j, const quillane::ChatTime& time) {
        j = quillane::format_chat_time(time);
    }
    template <class BasicJson>
    static void from_json(const BasicJson& j, quillane::ChatTime& time) {
        if (auto parsed = quillane::parse_chat_time(j.template get<std::string>())) time = *parsed;
    }
};
}  // namespace nlohmann
