/*
 * Checks how token sets become text and come back, and how TokenStore keeps them. The first two
 * tests feed tables to the functions that read expiry texts and token replies. The later ones
 * drive TokenStore over an in-memory credential store, whose raw entry they read or plant
 * themselves, and at last without a credential store, where only a leftover file can supply a
 * sign-in.
 */
#include <gtest/gtest.h>

#include "auth/memory_credential_store.h"
#include "auth/token_set.h"
#include "auth/token_store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono;
using testing::LogCapture;

// Builds a clock time from calendar parts. The sum counts in microseconds, so the cast brings it
// to the clock's own duration. us is the whole part below a second: 250000 is .25 s.
system_clock::time_point at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int us = 0) {
    return time_point_cast<system_clock::duration>(sys_days(year(y) / m / d) + hours(hh) + minutes(mm) + seconds(ss) +
                                                   microseconds(us));
}

TEST(TokenSet, ExpiryTextTable) {
    struct Case {
        std::string text;
        std::optional<system_clock::time_point> parsed;
    };
    // A fraction is read as a decimal, so .5 means 500000 microseconds; seven digits, or a dot
    // with none, are refused. A zone suffix is refused even when it means UTC, and so is a date
    // the calendar lacks, such as 30 February.
    const std::vector<Case> cases = {
        {"2026-01-02T03:04:05", at(2026, 1, 2, 3, 4, 5)},
        {"2026-01-02T03:04:05.250000", at(2026, 1, 2, 3, 4, 5, 250000)},
        {"2026-01-02T03:04:05.5", at(2026, 1, 2, 3, 4, 5, 500000)},
        {"2026-01-02 03:04", at(2026, 1, 2, 3, 4, 0)},
        {"2026-01-02T03:04:05+00:00", std::nullopt},
        {"2026-01-02T03:04:05Z", std::nullopt},
        {"2026-02-30T03:04:05", std::nullopt},
        {"2026-01-02T25:00:00", std::nullopt},
        {"tomorrow", std::nullopt},
        {"2026-01-02T03:04:05.1234567", std::nullopt},
        {"2026-01-02T03:04:05.", std::nullopt},
        {"2026-01-02T03:04:5", std::nullopt},
        {"2026-01-02x03:04:05", std::nullopt},
        // The system clock's nanoseconds end in April 2262 and begin in September 1677.
        {"2262-04-11T23:47:16", at(2262, 4, 11, 23, 47, 16)},
        {"2262-04-11T23:47:17", std::nullopt},
        {"9999-12-31T23:59:59.999999", std::nullopt},
        {"1677-09-21T00:12:43", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_expiry(c.text), c.parsed) << c.text;
    // A whole second is written without a fraction; otherwise six digits are needed, or 7
    // microseconds would read back as .7 s.
    EXPECT_EQ(format_expiry(at(2026, 1, 2, 3, 4, 5)), "2026-01-02T03:04:05");
    EXPECT_EQ(format_expiry(at(2026, 1, 2, 3, 4, 5, 7)), "2026-01-02T03:04:05.000007");
}

TEST(TokenSet, ReplyLifetimeNoClockCanHoldExpiresNow) {
    // A fixed now makes the difference expires_at - now exact.
    const auto now = at(2026, 1, 2, 3, 4, 5);
    struct Case {
        const char* expires_in;
        std::optional<system_clock::duration> lifetime;  // absent: no token set
    };
    // A negative lifetime within range is kept and gives a time already past; only values the
    // clock cannot hold become zero. A number written as a JSON string yields no token set.
    const std::vector<Case> cases = {
        {"3600", hours(1)},
        {"1.5", milliseconds(1500)},
        {"-30", -seconds(30)},
        {"1e300", system_clock::duration::zero()},
        {"-1e300", system_clock::duration::zero()},
        {"18446744073709551615", system_clock::duration::zero()},
        {"9e9", system_clock::duration::zero()},  // 285 years: past the clock's end
        {"\"3600\"", std::nullopt},
    };
    LogCapture logs;
    for (const auto& c : cases) {
        // The value is spliced in as raw JSON, so a row can hold any number form or a quoted
        // string.
        const Json reply = Json::parse(std::string(R"({"access_token": "a", "refresh_token": "r", "expires_in": )") +
                                       c.expires_in + "}");
        const auto tokens = token_set_from_reply(reply, now, "scope-x");
        // Must stop the test on a mismatch, because *c.lifetime below needs a value.
        ASSERT_EQ(tokens.has_value(), c.lifetime.has_value()) << c.expires_in;
        if (!tokens) continue;
        EXPECT_EQ(tokens->expires_at - now, *c.lifetime) << c.expires_in;
        EXPECT_EQ(tokens->scope, "scope-x");
    }
    // The four are 1e300, -1e300, 18446744073709551615 and 9e9; the -30 row must not log this.
    EXPECT_EQ(logs.count("out of range; the token counts as expiring now"), 4u);
    // A reply without a refresh token gives no token set.
    EXPECT_FALSE(token_set_from_reply(Json::parse(R"({"access_token": "a", "expires_in": 1})"), now, ""));
}

TEST(TokenStore, SavesLoadsAndClearsThroughTheCredentialStore) {
    auto credentials = std::make_shared<MemoryCredentialStore>();
    TokenStore store(credentials, testing::TempDir().path() / "tokens.json");
    const TokenSet tokens{"acc", "ref", at(2026, 5, 1, 10, 0, 0, 120), "profile:read skills:read"};
    store.save(tokens);
    // Compares the exact stored text, key order included. The expiry carries six fraction digits
    // because 120 microseconds are not zero.
    EXPECT_EQ(
        credentials->get("QuillaneClient", "oauth_tokens"),
        R"({"access_token":"acc","refresh_token":"ref","expires_at":"2026-05-01T10:00:00.000120","scope":"profile:read skills:read"})");
    EXPECT_EQ(store.load(), tokens);
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_NO_THROW(store.clear());  // nothing stored is no error
}

TEST(TokenStore, UnusableStoredValuesLoadAsAbsent) {
    auto credentials = std::make_shared<MemoryCredentialStore>();
    TokenStore store(credentials, testing::TempDir().path() / "tokens.json");
    struct Case {
        std::string stored;
        bool loads;
    };
    // These values are planted behind the TokenStore's back. The first row lacks only the scope,
    // which loads as empty text; a missing refresh token makes the whole entry unusable.
    const std::vector<Case> cases = {
        {R"({"access_token":"a","refresh_token":"r","expires_at":"2026-05-01T10:00:00"})", true},
        {R"({"access_token":"a","refresh_token":"r","expires_at":"2026-05-01T10:00:00+00:00"})", false},
        {R"({"access_token":"a","refresh_token":"r","expires_at":"soon"})", false},
        {R"({"access_token":"a","expires_at":"2026-05-01T10:00:00"})", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        credentials->set("QuillaneClient", "oauth_tokens", c.stored);
        const auto loaded = store.load();
        EXPECT_EQ(loaded.has_value(), c.loads) << c.stored;
        if (loaded) {
            EXPECT_EQ(loaded->scope, "");
        }
    }
    // With a failing credential store, load answers as if signed out, while save and clear throw,
    // so the caller learns that the tokens were not kept or not removed.
    credentials->set_failing(true);
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_THROW(store.save(TokenSet{}), CredentialStoreError);
    EXPECT_THROW(store.clear(), CredentialStoreError);
}

TEST(TokenStore, WithoutACredentialStoreALeftoverFileSignsInOnceAndIsGone) {
    testing::TempDir dir;
    const auto file = dir.path() / "tokens.json";
    testing::write_file(file,
                        R"({"access_token":"a","refresh_token":"r","expires_at":"2026-05-01T10:00:00","scope":"s"})");
    TokenStore store(nullptr, file);
    const auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->access_token, "a");
    EXPECT_FALSE(std::filesystem::exists(file));
    // A second TokenStore is used so that nothing the first one holds in memory could answer.
    EXPECT_EQ(TokenStore(nullptr, file).load(), std::nullopt);
    // Saving never writes tokens to disk in the clear.
    store.save(*loaded);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Also catches a file written under some other name.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // clear deletes the leftover file without needing usable tokens in it.
    testing::write_file(file, "{}");
    store.clear();
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace quillane
