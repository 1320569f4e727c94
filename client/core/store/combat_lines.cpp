// The packing of an encounter's combat lines (combat_lines.h).
//
// A packing is a format byte, then the lines in order. Most lines of a hunt differ from the line
// before only in their time, type and amount: such a line is one byte of kinds, then its fields.
//
//   a short line:  1 | amount (1 bit) | time (2) | type (4)
//                  the id the line before's plus one; tool, source and confidence the line before's
//   a long line:   0 | id (2) | time (2) | amount (2) | 0,  type (4) | tool (2) | source (2),  confidence (2)
//                  (three bytes), then its fields in column order, each in the form its kind says
//
//   id:          0 the line before's id plus one, 1 plus a number, 2 sixteen bytes, 3 text
//   time:        0 the line before's, 1 later by a number of whole seconds, 2 later or earlier by a
//                signed number of microseconds, 3 text
//   type:        1 to 13 a known type, 0 text (long lines only)
//   numbers:     0 zero, 1 k / 10^d (k * 4 + d as a number), 2 eight bytes, 3 null; a short line's
//                amount is 0 or 1 of these
//   tool/source: 0 null, 1 the line before's, 2 a text named before in the packing (its number), 3 text
//
// "a number" is an unsigned LEB128, a signed one zigzag-coded first; "text" is its length as a
// number, then its bytes. An id in the short forms is a canonical UUID text (lower-case,
// hyphenated) read as a 128-bit number; a time in the short forms is one whose ISO text is exactly
// what combat_line_time_text writes for it, and the time steps from the last such time (from 0 before
// the first). The line before starts as "none": no id, no tool or source, no confidence (so the first
// line is a long one).
#include "core/store/combat_lines.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/uuid.h"

namespace quillane {
namespace {

constexpr unsigned char FORMAT = 1;

constexpr std::array<std::string_view, 13> KNOWN_TYPES = {
    "damage_dealt", "critical_hit", "damage_received", "block",      "self_heal", "player_evade", "player_dodge",
    "player_jam",   "target_evade", "target_dodge",    "target_jam", "mob_miss",  "deflect"};

unsigned type_code(std::string_view type) {
    for (std::size_t i = 0; i < KNOWN_TYPES.size(); ++i)
        if (KNOWN_TYPES[i] == type) return static_cast<unsigned>(i + 1);
    return 0;
}

// ---- numbers -----------------------------------------------------------------------------------

void put_number(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void put_text(std::string& out, std::string_view text) {
    put_number(out, text.size());
    out.append(text);
}

class Reader {
public:
    explicit Reader(std::string_view data) : at_(data.data()), end_(data.data() + data.size()) {}
    bool done() const { return at_ == end_; }
    unsigned char byte() {
        need(1);
        return static_cast<unsigned char>(*at_++);
    }
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned char b = byte();
            value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return value;
        }
        throw std::invalid_argument("combat lines: a number runs on");
    }
    std::string_view bytes(std::size_t n) {
        need(n);
        const std::string_view out(at_, n);
        at_ += n;
        return out;
    }
    std::string_view text() {
        const std::uint64_t n = number();
        if (n > static_cast<std::uint64_t>(end_ - at_)) throw std::invalid_argument("combat lines: cut short");
        return bytes(static_cast<std::size_t>(n));
    }

private:
    void need(std::size_t n) const {
        if (static_cast<std::size_t>(end_ - at_) < n) throw std::invalid_argument("combat lines: cut short");
    }
    const char* at_;
    const char* end_;
};

constexpr double POWERS[] = {1.0, 10.0, 100.0, 1000.0};
constexpr double DECIMAL_LIMIT = 1125899906842624.0;  // 2^50: k * 4 + d stays exact

enum NumberKind : unsigned { NUMBER_ZERO = 0, NUMBER_DECIMAL = 1, NUMBER_RAW = 2, NUMBER_NONE = 3 };

// The kind of a number and, for a decimal, its code k * 4 + d: the number is k / 10^d exactly.
NumberKind number_kind(const std::optional<double>& value, std::uint64_t& code) {
    // The engine stores a NaN as null: so does the packing.
    if (!value || std::isnan(*value)) return NUMBER_NONE;
    const double v = *value;
    if (std::bit_cast<std::uint64_t>(v) == 0) return NUMBER_ZERO;
    if (v > 0 && v < DECIMAL_LIMIT) {
        for (unsigned d = 0; d < 4; ++d) {
            const double k = std::nearbyint(v * POWERS[d]);
            if (k < DECIMAL_LIMIT && k / POWERS[d] == v) {
                code = static_cast<std::uint64_t>(k) * 4 + d;
                return NUMBER_DECIMAL;
            }
        }
    }
    return NUMBER_RAW;
}

void put_number_value(std::string& out, NumberKind kind, std::uint64_t code, const std::optional<double>& value) {
    if (kind == NUMBER_DECIMAL) {
        put_number(out, code);
    } else if (kind == NUMBER_RAW) {
        const auto bits = std::bit_cast<std::uint64_t>(*value);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
}

std::optional<double> read_number_value(Reader& in, unsigned kind) {
    switch (kind) {
        case NUMBER_ZERO: return 0.0;
        case NUMBER_DECIMAL: {
            const std::uint64_t code = in.number();
            return static_cast<double>(code >> 2) / POWERS[code & 3];
        }
        case NUMBER_RAW: {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in.byte()) << (8 * i);
            return std::bit_cast<double>(bits);
        }
        default: return std::nullopt;
    }
}

// ---- ids ---------------------------------------------------------------------------------------

struct Id128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

// A canonical UUID text (36 characters, lower-case, hyphens at 8, 13, 18 and 23) as a number.
bool read_id(std::string_view text, Id128& out) { return read_uuid(text, out.hi, out.lo); }

void write_id(const Id128& id, std::string& out) { out = uuid_text(id.hi, id.lo); }

// b - a when b is above a by less than 2^64; 0 otherwise.
std::uint64_t id_step(const Id128& a, const Id128& b) {
    if (b.hi == a.hi) return b.lo > a.lo ? b.lo - a.lo : 0;
    if (b.hi == a.hi + 1 && b.lo < a.lo) return b.lo - a.lo;  // wraps through 2^64 once
    return 0;
}

Id128 id_plus(const Id128& a, std::uint64_t step) {
    Id128 out{a.hi, a.lo + step};
    if (out.lo < a.lo) ++out.hi;
    return out;
}

// ---- times -------------------------------------------------------------------------------------

void put_digits(char* at, std::int64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// The time of an ISO text exactly as combat_line_time_text writes it, if it is one.
std::optional<CombatLineTime> read_time(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != 19 && text.size() != 26) return std::nullopt;
    auto digits = [&](std::size_t at, std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, micros = 0;
    if (!digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi) ||
        !digits(17, 2, s))
        return std::nullopt;
    if (text.size() == 26 && (text[19] != '.' || !digits(20, 6, micros))) return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const CombatLineTime time =
        CombatLineTime{sys_days{date}} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
    // The separators and a zero fraction written out: only the writer's own text is read.
    if (combat_line_time_text(time) != text) return std::nullopt;
    return time;
}

// ---- tools and sources -------------------------------------------------------------------------

enum TextKind : unsigned { NO_TEXT = 0, SAME = 1, NAMED = 2, NEW_TEXT = 3 };

// The texts of tools and sources named so far in a packing, in order.
class Names {
public:
    TextKind kind_of(const std::optional<std::string>& text, const std::optional<std::string_view>& before,
                     std::uint64_t& index) {
        if (!text) return NO_TEXT;
        if (before && *before == *text) return SAME;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == *text) {
                index = i;
                return NAMED;
            }
        }
        names_.emplace_back(*text);
        return NEW_TEXT;
    }
    std::optional<std::string_view> read(Reader& in, unsigned kind, const std::optional<std::string_view>& before) {
        switch (kind) {
            case NO_TEXT: return std::nullopt;
            case SAME:
                if (!before) throw std::invalid_argument("combat lines: no text before");
                return before;
            case NAMED: {
                const std::uint64_t index = in.number();
                if (index >= names_.size()) throw std::invalid_argument("combat lines: no such text");
                return names_[static_cast<std::size_t>(index)];
            }
            default: {
                const std::string_view text = in.text();
                names_.push_back(text);
                return text;
            }
        }
    }

private:
    std::vector<std::string_view> names_;
};

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

// What the line before left for the next one.
struct Before {
    Id128 id;
    bool has_id = false;
    std::int64_t micros = 0;  // the time of the last line whose time is one (0 before the first)
    std::optional<std::string_view> tool;
    std::optional<std::string_view> source;
    std::optional<double> confidence;  // as stored
    bool confidence_known = false;     // there was a line before
};

constexpr std::int64_t MICROS_A_SECOND = 1000000;

std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// A number as the packing stores it: a NaN is null.
std::optional<double> stored(const std::optional<double>& value) {
    return value && !std::isnan(*value) ? value : std::nullopt;
}

bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return !a && !b;
    return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// Reads one line's kinds and fields into the given parts; the texts it hands out view the packing.
template <class OnLine>
void read_lines(std::string_view packed, OnLine&& on_line) {
    Reader in(packed);
    if (in.byte() != FORMAT) throw std::invalid_argument("combat lines: unknown format");
    Before before;
    Names names;
    std::string id_text;
    while (!in.done()) {
        const unsigned b0 = in.byte();
        const bool short_line = (b0 & 0x80) != 0;
        unsigned id_kind = 0, time_kind = 0, amount_kind = 0, type_code = 0, tool_kind = 0, source_kind = 0;
        unsigned confidence_kind = 0;
        if (short_line) {
            type_code = b0 & 15;
            time_kind = (b0 >> 4) & 3;
            amount_kind = (b0 >> 6) & 1;
            if (type_code == 0) throw std::invalid_argument("combat lines: a short line of no known type");
            if (!before.confidence_known) throw std::invalid_argument("combat lines: no line before");
        } else {
            if ((b0 & 1) != 0) throw std::invalid_argument("combat lines: unknown kinds");
            id_kind = (b0 >> 5) & 3;
            time_kind = (b0 >> 3) & 3;
            amount_kind = (b0 >> 1) & 3;
            const unsigned b1 = in.byte();
            type_code = b1 & 15;
            tool_kind = (b1 >> 4) & 3;
            source_kind = (b1 >> 6) & 3;
            const unsigned b2 = in.byte();
            if (b2 > 3) throw std::invalid_argument("combat lines: unknown kinds");
            confidence_kind = b2;
        }
        // id
        std::string_view id_view;
        switch (id_kind) {
            case 0:
            case 1: {
                if (!before.has_id) throw std::invalid_argument("combat lines: no id before");
                const std::uint64_t step = id_kind == 0 ? 1 : in.number();
                before.id = id_plus(before.id, step);
                write_id(before.id, id_text);
                id_view = id_text;
                break;
            }
            case 2: {
                const std::string_view raw = in.bytes(16);
                Id128 id;
                for (int i = 0; i < 8; ++i) id.hi = (id.hi << 8) | static_cast<unsigned char>(raw[i]);
                for (int i = 8; i < 16; ++i) id.lo = (id.lo << 8) | static_cast<unsigned char>(raw[i]);
                before.id = id;
                before.has_id = true;
                write_id(id, id_text);
                id_view = id_text;
                break;
            }
            default:
                id_view = in.text();
                before.has_id = false;
                break;
        }
        // time (in unsigned arithmetic: a damaged packing wraps, it does not overflow)
        std::optional<std::int64_t> micros;
        std::string_view time_text;
        switch (time_kind) {
            case 0: micros = before.micros; break;
            case 1:
                micros = static_cast<std::int64_t>(static_cast<std::uint64_t>(before.micros) +
                                                   in.number() * static_cast<std::uint64_t>(MICROS_A_SECOND));
                break;
            case 2:
                micros = static_cast<std::int64_t>(static_cast<std::uint64_t>(before.micros) +
                                                   static_cast<std::uint64_t>(unzigzag(in.number())));
                break;
            default:
                time_text = in.text();
                if (const auto time = read_time(time_text)) before.micros = time->time_since_epoch().count();
                break;
        }
        if (micros) before.micros = *micros;
        // type
        std::string_view type;
        if (type_code == 0) {
            type = in.text();
        } else if (type_code <= KNOWN_TYPES.size()) {
            type = KNOWN_TYPES[type_code - 1];
        } else {
            throw std::invalid_argument("combat lines: unknown type");
        }
        const std::optional<double> amount = read_number_value(in, amount_kind);
        if (!short_line) {
            before.tool = names.read(in, tool_kind, before.tool);
            before.source = names.read(in, source_kind, before.source);
            before.confidence = read_number_value(in, confidence_kind);
        }
        before.confidence_known = true;
        on_line(id_view, micros, time_text, type, amount, before.tool, before.source, before.confidence);
    }
}

}  // namespace

std::string combat_line_time_text(CombatLineTime time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    const auto micros = clock.subseconds().count();
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        char text[64];
        int n =
            std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", year, static_cast<unsigned>(date.month()),
                          static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                          static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
        if (micros != 0)
            n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%06lld",
                               static_cast<long long>(micros));
        return std::string(text, static_cast<std::size_t>(n));
    }
    char text[26];
    put_digits(text, year, 4);
    text[4] = '-';
    put_digits(text + 5, static_cast<unsigned>(date.month()), 2);
    text[7] = '-';
    put_digits(text + 8, static_cast<unsigned>(date.day()), 2);
    text[10] = 'T';
    put_digits(text + 11, clock.hours().count(), 2);
    text[13] = ':';
    put_digits(text + 14, clock.minutes().count(), 2);
    text[16] = ':';
    put_digits(text + 17, clock.seconds().count(), 2);
    if (micros == 0) return std::string(text, 19);
    text[19] = '.';
    put_digits(text + 20, micros, 6);
    return std::string(text, 26);
}

std::string CombatLine::time_text() const { return time ? combat_line_time_text(*time) : timestamp; }

bool CombatLine::operator==(const CombatLine& other) const {
    return id == other.id && time_text() == other.time_text() && event_type == other.event_type &&
           amount == other.amount && tool_name == other.tool_name && tool_source == other.tool_source &&
           confidence == other.confidence;
}

std::string pack_combat_lines(const std::vector<CombatLine>& lines) {
    std::string out;
    out.reserve(1 + lines.size() * 5);
    out.push_back(static_cast<char>(FORMAT));
    Before before;
    Names names;
    std::string fields;  // a line's fields, after its kinds
    for (const CombatLine& line : lines) {
        fields.clear();
        // id
        unsigned id_kind = 3;
        Id128 id;
        if (read_id(line.id, id)) {
            const std::uint64_t step = before.has_id ? id_step(before.id, id) : 0;
            if (step == 1) {
                id_kind = 0;
            } else if (step > 1) {
                id_kind = 1;
                put_number(fields, step);
            } else {
                id_kind = 2;
                for (int i = 7; i >= 0; --i) fields.push_back(static_cast<char>((id.hi >> (8 * i)) & 0xFF));
                for (int i = 7; i >= 0; --i) fields.push_back(static_cast<char>((id.lo >> (8 * i)) & 0xFF));
            }
            before.id = id;
            before.has_id = true;
        } else {
            put_text(fields, line.id);
            before.has_id = false;
        }
        // time: a step from the line before's, unless there is none or it is too far
        unsigned time_kind = 3;
        std::optional<CombatLineTime> time = line.time;
        if (!time) time = read_time(line.timestamp);
        std::int64_t step = 0;
        const std::int64_t micros = time ? time->time_since_epoch().count() : 0;
        if (time && !__builtin_sub_overflow(micros, before.micros, &step) && step != INT64_MIN) {
            if (step == 0) {
                time_kind = 0;
            } else if (step > 0 && step % MICROS_A_SECOND == 0) {
                time_kind = 1;
                put_number(fields, static_cast<std::uint64_t>(step / MICROS_A_SECOND));
            } else {
                time_kind = 2;
                put_number(fields, zigzag(step));
            }
            before.micros = micros;
        } else {
            const std::string text = time ? combat_line_time_text(*time) : line.timestamp;
            put_text(fields, text);
            if (const auto read = read_time(text)) before.micros = read->time_since_epoch().count();
        }
        // type
        const unsigned code = type_code(line.event_type);
        if (code == 0) put_text(fields, line.event_type);
        // amount
        std::uint64_t amount_code = 0;
        const NumberKind amount_kind = number_kind(line.amount, amount_code);
        put_number_value(fields, amount_kind, amount_code, line.amount);
        // tool, source and confidence: most often the line before's
        const std::optional<double> confidence = stored(line.confidence);
        const auto same_text = [](const std::optional<std::string>& text, const std::optional<std::string_view>& was) {
            return text ? was && *was == *text : !was;
        };
        const bool short_line =
            id_kind == 0 && code != 0 && (amount_kind == NUMBER_ZERO || amount_kind == NUMBER_DECIMAL) &&
            before.confidence_known && same_text(line.tool_name, before.tool) &&
            same_text(line.tool_source, before.source) && same_number(confidence, before.confidence);
        if (short_line) {
            out.push_back(static_cast<char>(0x80 | (amount_kind == NUMBER_DECIMAL ? 0x40 : 0) | time_kind << 4 | code));
            out += fields;
        } else {
            std::uint64_t index = 0;
            const TextKind tool_kind = names.kind_of(line.tool_name, before.tool, index);
            if (tool_kind == NAMED) put_number(fields, index);
            if (tool_kind == NEW_TEXT) put_text(fields, *line.tool_name);
            const TextKind source_kind = names.kind_of(line.tool_source, before.source, index);
            if (source_kind == NAMED) put_number(fields, index);
            if (source_kind == NEW_TEXT) put_text(fields, *line.tool_source);
            std::uint64_t confidence_code = 0;
            const NumberKind confidence_kind = number_kind(confidence, confidence_code);
            put_number_value(fields, confidence_kind, confidence_code, confidence);
            out.push_back(static_cast<char>(id_kind << 5 | time_kind << 3 | amount_kind << 1));
            out.push_back(static_cast<char>(code | tool_kind << 4 | source_kind << 6));
            out.push_back(static_cast<char>(confidence_kind));
            out += fields;
        }
        before.tool = line.tool_name ? std::optional<std::string_view>(*line.tool_name) : std::nullopt;
        before.source = line.tool_source ? std::optional<std::string_view>(*line.tool_source) : std::nullopt;
        before.confidence = confidence;
        before.confidence_known = true;
    }
    return out;
}

std::vector<CombatLine> unpack_combat_lines(std::string_view packed) {
    std::vector<CombatLine> lines;
    read_lines(packed, [&lines](std::string_view id, std::optional<std::int64_t> micros, std::string_view time_text,
                                std::string_view type, std::optional<double> amount,
                                const std::optional<std::string_view>& tool,
                                const std::optional<std::string_view>& source, std::optional<double> confidence) {
        CombatLine& line = lines.emplace_back();
        line.id = id;
        line.timestamp =
            micros ? combat_line_time_text(CombatLineTime(std::chrono::microseconds(*micros))) : std::string(time_text);
        line.event_type = type;
        line.amount = amount;
        line.tool_name = owned(tool);
        line.tool_source = owned(source);
        line.confidence = confidence;
    });
    return lines;
}

void unpack_combat_shots(std::string_view packed, std::vector<CombatShotLine>& out) {
    read_lines(packed, [&out](std::string_view, std::optional<std::int64_t>, std::string_view, std::string_view type,
                              std::optional<double> amount, const std::optional<std::string_view>& tool,
                              const std::optional<std::string_view>&, std::optional<double>) {
        const bool critical = type == KNOWN_TYPES[1];
        if (!critical && type != KNOWN_TYPES[0]) return;
        out.push_back(CombatShotLine{critical, amount, owned(tool)});
    });
}

}  // namespace quillane
