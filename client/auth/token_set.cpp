#include "auth/token_set.h"

#include <regex>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/checked_number.h"
#include "core/json_parse.h"
#include "core/logging.h"

namespace quillane {

std::string format_expiry(std::chrono::system_clock::time_point when) {
    const auto micros = std::chrono::floor<std::chrono::microseconds>(when);
    const auto seconds = std::chrono::floor<std::chrono::seconds>(micros);
    std::string text = fmt::format("{:%Y-%m-%dT%H:%M:%S}", seconds);
    if (const auto fraction = (micros - seconds).count(); fraction != 0) {
        text += fmt::format(".{:06d}", static_cast<long long>(fraction));
    }
    return text;
}

std::optional<std::chrono::system_clock::time_point> parse_expiry(std::string_view text) {
    // No form of the pattern is longer: a longer text is refused before the pattern reads it.
    if (text.size() > 26) return std::nullopt;
    static const std::regex pattern(R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,6}))?)?$)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(text.begin(), text.end(), m, pattern)) return std::nullopt;
    auto number = [&](int group) { return m[group].matched ? std::stoi(m[group].str()) : 0; };
    using namespace std::chrono;
    const year_month_day date{year(number(1)), month(static_cast<unsigned>(number(2))),
                              day(static_cast<unsigned>(number(3)))};
    if (!date.ok()) return std::nullopt;
    const int hour = number(4);
    const int minute = number(5);
    const int second = number(6);
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    long long micros = 0;
    if (m[7].matched) {
        std::string digits = m[7].str();
        digits.resize(6, '0');
        micros = std::stoll(digits);
    }
    // Microseconds hold every date of the pattern; the system clock's own ticks may not (a
    // nanosecond clock ends in 2262).
    const auto when = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + microseconds(micros);
    const auto ticks = checked_duration<system_clock::duration, microseconds>(when.time_since_epoch().count());
    if (!ticks) return std::nullopt;
    return system_clock::time_point(*ticks);
}

std::optional<TokenSet> token_set_from_reply(const Json& reply, std::chrono::system_clock::time_point now,
                                             const std::string& default_scope) {
    if (!reply.is_object()) return std::nullopt;
    auto text = [&](const char* name) -> std::optional<std::string> {
        if (auto it = reply.find(name); it != reply.end() && it->is_string()) return it->get<std::string>();
        return std::nullopt;
    };
    const auto access = text("access_token");
    const auto refresh = text("refresh_token");
    const auto expires_in = reply.find("expires_in");
    if (!access || !refresh || expires_in == reply.end() || !expires_in->is_number()) return std::nullopt;
    TokenSet tokens;
    tokens.access_token = *access;
    tokens.refresh_token = *refresh;
    const auto lifetime = checked_duration<std::chrono::system_clock::duration>(expires_in->get<double>());
    const auto expires_at = lifetime ? checked_add(now, *lifetime) : std::nullopt;
    if (expires_at) {
        tokens.expires_at = *expires_at;
    } else {
        get_logger("OAuth").warning("Token reply expires_in {} is out of range; the token counts as expiring now",
                                    expires_in->dump());
        tokens.expires_at = now;
    }
    tokens.scope = text("scope").value_or(default_scope);
    return tokens;
}

std::string token_set_to_text(const TokenSet& tokens) {
    Json value = {{"access_token", tokens.access_token},
                  {"refresh_token", tokens.refresh_token},
                  {"expires_at", format_expiry(tokens.expires_at)},
                  {"scope", tokens.scope}};
    return value.dump();
}

std::optional<TokenSet> token_set_from_text(std::string_view text) {
    const Json value = parse_json(text);
    if (!value.is_object()) return std::nullopt;
    for (const char* key : {"access_token", "refresh_token", "expires_at"}) {
        if (!value.contains(key) || !value[key].is_string()) return std::nullopt;
    }
    const auto expires_at = parse_expiry(value["expires_at"].get<std::string>());
    if (!expires_at) return std::nullopt;
    TokenSet tokens;
    tokens.access_token = value["access_token"].get<std::string>();
    tokens.refresh_token = value["refresh_token"].get<std::string>();
    tokens.expires_at = *expires_at;
    if (value.contains("scope") && value["scope"].is_string()) tokens.scope = value["scope"].get<std::string>();
    return tokens;
}

}  // namespace quillane
