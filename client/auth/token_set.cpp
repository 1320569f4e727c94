/*
 * Builds token sets from the service's JSON reply and converts them to and from the JSON text that
 * is stored. The reply gives a lifetime, which is added to the caller's current time; the stored
 * text holds the resulting moment, so loading it later does not extend the token. A required field
 * that is missing or of the wrong type yields no token set at all, never a partial one.
 */
#include "auth/token_set.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/checked_number.h"
#include "core/json_parse.h"
#include "core/logging.h"

namespace quillane {

// Writes UTC without a zone suffix. Flooring keeps the fraction between 0 and 999999 even before
// 1970, and drops ticks finer than a microsecond. A quarter second is written as ".250000", a
// whole second without a fraction.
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
    // The form is YYYY-MM-DD, "T" or a space, HH:MM, then optionally :SS and up to six fraction
    // digits; it is read left to right once, so no text costs more than its length.
    if (text.size() > 26) return std::nullopt;
    // The longest form has 26 characters: 10 for the date, 1 separator, 8 for the time, 1 dot and
    // 6 digits. This position is shared by both helpers, which advance it only on a match, so
    // after a failed literal another one can be tried at the same place.
    std::size_t at = 0;
    // Takes exactly count digits; signs and blanks are refused. The position never passes the end,
    // so the subtraction cannot wrap.
    const auto digits = [&](std::size_t count, int& out) {
        if (text.size() - at < count) return false;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text[at + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        at += count;
        out = value;
        return true;
    };
    const auto literal = [&](char wanted) {
        if (at >= text.size() || text[at] != wanted) return false;
        ++at;
        return true;
    };
    int year_number = 0, month_number = 0, day_number = 0, hour = 0, minute = 0, second = 0;
    if (!digits(4, year_number) || !literal('-') || !digits(2, month_number) || !literal('-') || !digits(2, day_number))
        return std::nullopt;
    if (!literal('T') && !literal(' ')) return std::nullopt;
    if (!digits(2, hour) || !literal(':') || !digits(2, minute)) return std::nullopt;
    long long micros = 0;
    // Without seconds, "10:30" reads as 10:30:00.
    if (literal(':')) {
        if (!digits(2, second)) return std::nullopt;
        if (literal('.')) {
            std::string fraction;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9' && fraction.size() < 6)
                fraction += text[at++];
            if (fraction.empty()) return std::nullopt;
            // Pads on the right because the digits are decimal places: "5" becomes "500000", half
            // a second, not 5 microseconds.
            fraction.resize(6, '0');
            micros = std::stoll(fraction);
        }
    }
    // Anything left over, such as a "Z" or an offset, makes the text invalid.
    if (at != text.size()) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year(year_number), month(static_cast<unsigned>(month_number)),
                              day(static_cast<unsigned>(day_number))};
    // Refuses days the calendar lacks, such as 30 February.
    if (!date.ok()) return std::nullopt;
    // A leap second written as 60 is refused too.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // Microseconds hold every date of the form; the system clock's own ticks may not (a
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
    // The refresh token is required as well, and expires_in must be a JSON number: the string
    // "3600" is refused.
    if (!access || !refresh || expires_in == reply.end() || !expires_in->is_number()) return std::nullopt;
    TokenSet tokens;
    tokens.access_token = *access;
    tokens.refresh_token = *refresh;
    const auto lifetime = checked_duration<std::chrono::system_clock::duration>(expires_in->get<double>());
    // Both the conversion and the addition can leave the clock's range; either failure ends in the
    // fallback below, which still returns the set, so the refresh token is kept.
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

// The names written here must stay the ones token_set_from_text reads, or stored sign-ins no
// longer load.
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
    // Checked up front so that the reads below only meet strings. The scope is optional and is
    // handled separately.
    for (const char* key : {"access_token", "refresh_token", "expires_at"}) {
        if (!value.contains(key) || !value[key].is_string()) return std::nullopt;
    }
    const auto expires_at = parse_expiry(value["expires_at"].get<std::string>());
    if (!expires_at) return std::nullopt;
    TokenSet tokens;
    tokens.access_token = value["access_token"].get<std::string>();
    tokens.refresh_token = value["refresh_token"].get<std::string>();
    tokens.expires_at = *expires_at;
    // A missing scope does not reject the set; the field then keeps its initial value.
    if (value.contains("scope") && value["scope"].is_string()) tokens.scope = value["scope"].get<std::string>();
    return tokens;
}

}  // namespace quillane
