#include "auth/token_set.h"

#include <regex>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/json.h"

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
    return time_point_cast<system_clock::duration>(sys_days(date) + hours(hour) + minutes(minute) + seconds(second) +
                                                   microseconds(micros));
}

std::string token_set_to_text(const TokenSet& tokens) {
    Json value = {{"access_token", tokens.access_token},
                  {"refresh_token", tokens.refresh_token},
                  {"expires_at", format_expiry(tokens.expires_at)},
                  {"scope", tokens.scope}};
    return value.dump();
}

std::optional<TokenSet> token_set_from_text(std::string_view text) {
    const Json value = Json::parse(text, nullptr, false);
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
