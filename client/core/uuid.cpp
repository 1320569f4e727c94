#include "core/uuid.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "core/secure_random.h"

namespace quillane {

namespace {

// Random bits from the secure source, drawn a block at a time: one draw costs about as much for
// 512 bytes as for 16, and a live hunt makes a time-ordered id a combat line. Ids are made on
// several threads.
class RandomWords {
public:
    RandomWords() {
#ifndef _WIN32
        // A forked child must not hand out the words its parent still holds.
        ::pthread_atfork(nullptr, nullptr, [] { instance().next_ = WORDS; });
#endif
    }

    static RandomWords& instance() {
        static RandomWords words;
        return words;
    }

    std::mutex& mutex() { return mutex_; }

    // Two words: every id takes two, so a block holds 32 whole ids. Caller holds mutex().
    std::array<std::uint64_t, 2> take_pair() {
        if (next_ == WORDS) {
            secure_random_bytes(std::span(reinterpret_cast<unsigned char*>(words_.data()), sizeof words_));
            next_ = 0;
        }
        next_ += 2;
        return {words_[next_ - 2], words_[next_ - 1]};
    }

private:
    static constexpr std::size_t WORDS = 64;
    std::mutex mutex_;  // guards words_, next_ and the time-ordered ids' clock and counter
    std::array<std::uint64_t, WORDS> words_{};
    std::size_t next_ = WORDS;
};

// 8-4-4-4-12 lower-case hex digits, written a byte (two digits) at a time into the text's own
// buffer: a live hunt makes one a combat line.
std::string canonical(std::uint64_t high, std::uint64_t low) {
    static constexpr auto PAIRS = [] {
        std::array<char, 512> pairs{};
        constexpr char HEX[] = "0123456789abcdef";
        for (std::size_t byte = 0; byte < 256; ++byte) {
            pairs[2 * byte] = HEX[byte >> 4];
            pairs[2 * byte + 1] = HEX[byte & 0xF];
        }
        return pairs;
    }();
    std::string text(36, '-');
    char* out = text.data();
    auto put = [&out](std::uint64_t bits, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            const std::size_t byte = (bits >> (8 * i)) & 0xFF;
            *out++ = PAIRS[2 * byte];
            *out++ = PAIRS[2 * byte + 1];
        }
        ++out;  // over the dash
    };
    put(high >> 32, 4);
    put((high >> 16) & 0xFFFF, 2);
    put(high & 0xFFFF, 2);
    put(low >> 48, 2);
    put(low & 0xFFFFFFFFFFFFULL, 6);
    return text;
}

// RFC 4122 variant bits in the low half.
std::uint64_t with_variant(std::uint64_t low) { return (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL; }

// The value of each byte as a hex digit of the canonical form, -1 for any other byte.
constexpr auto HEX_VALUES = [] {
    std::array<signed char, 256> values{};
    for (auto& v : values) v = -1;
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
    return values;
}();

}  // namespace

std::string uuid_text(std::uint64_t high, std::uint64_t low) { return canonical(high, low); }

bool read_uuid(std::string_view text, std::uint64_t& high, std::uint64_t& low) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    int bad = 0;  // negative once a byte is no digit
    auto digits = [&](std::uint64_t value, std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i) {
            const int v = HEX_VALUES[static_cast<unsigned char>(text[i])];
            bad |= v;
            value = value << 4 | static_cast<std::uint64_t>(v & 0xF);
        }
        return value;
    };
    const std::uint64_t h = digits(digits(digits(0, 0, 8), 9, 4), 14, 4);
    const std::uint64_t l = digits(digits(0, 19, 4), 24, 12);
    if (bad < 0) return false;
    high = h;
    low = l;
    return true;
}

std::string new_random_uuid() {
    RandomWords& random = RandomWords::instance();
    std::array<std::uint64_t, 2> bits{};
    {
        std::lock_guard lock(random.mutex());
        bits = random.take_pair();
    }
    return canonical((bits[0] & ~0xF000ULL) | 0x4000ULL, with_variant(bits[1]));
}

std::string new_time_ordered_uuid() {
    static std::uint64_t last_ms = 0;
    static std::uint64_t counter = 0;
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    RandomWords& random = RandomWords::instance();
    std::array<std::uint64_t, 2> bits{};
    {
        std::lock_guard lock(random.mutex());
        const std::array<std::uint64_t, 2> words = random.take_pair();
        if (now_ms > last_ms) {
            last_ms = now_ms;
            counter = words[1] & 0x3FF;  // a random start leaves room for 3,000 more ids in this millisecond
        } else if (++counter > 0xFFF) {  // the counter ran out: borrow the next millisecond
            ++last_ms;
            counter = 0;
        }
        bits = {(last_ms & 0xFFFFFFFFFFFFULL) << 16 | 0x7000ULL | counter, words[0]};
    }
    return canonical(bits[0], with_variant(bits[1]));
}

}  // namespace quillane
