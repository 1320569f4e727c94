/*
 * Checks conversions that give an empty result instead of a wrapped or undefined value when a
 * number does not fit. The tests start with plain numbers, go on to durations and time points, and
 * end with JSON values and the fields of a JSON record. Most inputs sit right at a limit or one
 * step past it. The record test shows the difference at the top: there, a number out of range
 * throws instead of giving an empty result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/checked_number.h"
#include "core/json.h"

namespace quillane {
namespace {

using namespace std::chrono;

constexpr double INF = std::numeric_limits<double>::infinity();

TEST(CheckedWhole, RealValuesAtTheEdgesOfEachType) {
    // 2^63 is the first real past int64's maximum; the largest real below it converts.
    EXPECT_EQ(checked_whole<std::int64_t>(9223372036854775808.0), std::nullopt);
    // Doubles just below 2^63 are 1024 apart, so the nearest one is 2^63 - 1024 =
    // 9223372036854774784.
    EXPECT_EQ(checked_whole<std::int64_t>(std::nextafter(9223372036854775808.0, 0.0)),
              std::int64_t{9223372036854774784});
    // The lower limit is a power of two and exact as a double, so it is accepted itself; the next
    // double below it is refused.
    EXPECT_EQ(checked_whole<std::int64_t>(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(checked_whole<std::int64_t>(std::nextafter(-9223372036854775808.0, -INF)), std::nullopt);
    EXPECT_EQ(checked_whole<std::uint64_t>(18446744073709551616.0), std::nullopt);
    EXPECT_EQ(checked_whole<std::uint64_t>(-1.0), std::nullopt);
    // The fraction is dropped before the range is checked: -0.5 becomes 0 and fits, though it lies
    // below the unsigned minimum.
    EXPECT_EQ(checked_whole<std::uint64_t>(-0.5, Fraction::Truncate), std::uint64_t{0});
    EXPECT_EQ(checked_whole<int>(2147483647.0), 2147483647);
    EXPECT_EQ(checked_whole<int>(2147483648.0), std::nullopt);
    // Above the maximum as given, but within it once truncated.
    EXPECT_EQ(checked_whole<int>(2147483647.9, Fraction::Truncate), 2147483647);
    EXPECT_EQ(checked_whole<std::uint8_t>(255.0), std::uint8_t{255});
    EXPECT_EQ(checked_whole<std::uint8_t>(256.0), std::nullopt);
    // Truncation does not rescue these. NaN compares false with both limits, so a check that
    // merely looks for values outside the range would let it through.
    for (double odd : {1e300, -1e300, INF, -INF, std::nan("")}) {
        EXPECT_EQ(checked_whole<std::int64_t>(odd, Fraction::Truncate), std::nullopt) << odd;
    }
}

// Refusing is the default. Truncation goes toward zero, so -1.5 gives -1 and not -2.
TEST(CheckedWhole, FractionsAreRefusedOrTruncated) {
    EXPECT_EQ(checked_whole<int>(1.5), std::nullopt);
    EXPECT_EQ(checked_whole<int>(1.5, Fraction::Truncate), 1);
    EXPECT_EQ(checked_whole<int>(-1.5, Fraction::Truncate), -1);
    EXPECT_EQ(checked_whole<int>(3.0), 3);
}

// A plain cast would turn the first value into -1 and the second into 4294967295; comparing signed
// with unsigned directly would go wrong in the same way.
TEST(CheckedWhole, WholeNumbersOfOtherTypes) {
    EXPECT_EQ(checked_whole<std::int64_t>(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
    EXPECT_EQ(checked_whole<std::uint32_t>(std::int64_t{-1}), std::nullopt);
    EXPECT_EQ(checked_whole<std::int16_t>(std::int64_t{-32768}), std::int16_t{-32768});
    EXPECT_EQ(checked_whole<std::int16_t>(std::int64_t{32768}), std::nullopt);
}

// A bare number counts as seconds: 1.5 gives 1500 ms. The second template argument names another
// unit for the input, as with 2999 ms giving 2 s.
TEST(CheckedDuration, ScalesAndRefusesWhatTheDurationCannotHold) {
    EXPECT_EQ(checked_duration<milliseconds>(1.5), milliseconds(1500));
    EXPECT_EQ(checked_duration<milliseconds>(-2), milliseconds(-2000));
    EXPECT_EQ((checked_duration<seconds, milliseconds>(2999)), seconds(2)) << "part of a tick is dropped";
    // 9.3e9 seconds are 9.3e18 ns, above the int64 maximum of about 9.22e18; the 9.1e18 ns of the
    // next line still fit.
    EXPECT_EQ(checked_duration<nanoseconds>(9.3e9), std::nullopt) << "past 292 years of nanoseconds";
    EXPECT_EQ(checked_duration<nanoseconds>(9.1e9), nanoseconds(std::int64_t{9100000000} * 1000000000));
    // Fits as a count of seconds but overflows when multiplied by 1000.
    EXPECT_EQ(checked_duration<milliseconds>(std::numeric_limits<std::int64_t>::max()), std::nullopt);
    EXPECT_EQ(checked_duration<milliseconds>(1e300), std::nullopt);
    EXPECT_EQ(checked_duration<milliseconds>(-INF), std::nullopt);
}

TEST(CheckedAdd, RefusesTimePointsPastTheClock) {
    const auto latest = system_clock::time_point::max();
    // Landing exactly on the last time point is allowed; the sum has to be checked before it is
    // made, as signed overflow is undefined.
    EXPECT_EQ(checked_add(latest - hours(1), system_clock::duration(hours(1))), latest);
    EXPECT_EQ(checked_add(latest - hours(1), system_clock::duration(hours(2))), std::nullopt);
    EXPECT_EQ(checked_add(system_clock::time_point::min() + hours(1), system_clock::duration(-hours(2))), std::nullopt);
}

TEST(JsonWhole, ReadsEveryKindOfJsonNumber) {
    EXPECT_EQ(json_whole<std::int64_t>(Json(7)), 7);
    EXPECT_EQ(json_whole<std::int64_t>(Json(7.0)), 7);
    EXPECT_EQ(json_whole<std::int64_t>(Json(7.5)), std::nullopt);
    EXPECT_EQ(json_whole<std::int64_t>(Json(7.5), Fraction::Truncate), 7);
    // 2^64 - 1 is parsed as an unsigned number and must not turn into -1 on its way to a signed
    // type.
    EXPECT_EQ(json_whole<std::int64_t>(Json::parse("18446744073709551615")), std::nullopt);
    EXPECT_EQ(json_whole<std::uint64_t>(Json::parse("18446744073709551615")), 18446744073709551615ULL);
    // Text and booleans are not numbers, even where a conversion would be possible.
    EXPECT_EQ(json_whole<std::int64_t>(Json("7")), std::nullopt);
    EXPECT_EQ(json_whole<std::int64_t>(Json(true)), std::nullopt);
}

struct NumberSample {
    std::int64_t count = 0;
    int small = 0;
    std::optional<std::int64_t> maybe;
    double real = 0;
};
// Names the members that are read from the JSON object, under keys equal to the member names.
QUILLANE_JSON_FIELDS(NumberSample, count, small, maybe, real)

TEST(JsonFields, WholeNumberFieldsAreRangeChecked) {
    const NumberSample read =
        Json::parse(R"({"count": 3.9, "small": -2, "maybe": null, "real": 1e300})").get<NumberSample>();
    EXPECT_EQ(read.count, 3) << "fractions are dropped, as before";
    EXPECT_EQ(read.small, -2);
    EXPECT_EQ(read.maybe, std::nullopt);
    EXPECT_EQ(read.real, 1e300);
    EXPECT_EQ(Json::parse(R"({"count": 1, "small": 1, "maybe": 12, "real": 0})").get<NumberSample>().maybe, 12);

    // Each text has one number too large for its field and the others valid, covering a real, an
    // unsigned, an int field and an optional one.
    for (const char* text : {R"({"count": 1e300, "small": 0, "maybe": null, "real": 0})",
                             R"({"count": 18446744073709551615, "small": 0, "maybe": null, "real": 0})",
                             R"({"count": 0, "small": 2147483648, "maybe": null, "real": 0})",
                             R"({"count": 0, "small": 0, "maybe": -1e19, "real": 0})"}) {
        EXPECT_THROW(Json::parse(text).get<NumberSample>(), Json::out_of_range) << text;
    }
    // A value of the wrong kind throws another type than a number out of range, so callers can
    // tell the two apart.
    EXPECT_THROW(Json::parse(R"({"count": "1", "small": 0, "maybe": null, "real": 0})").get<NumberSample>(),
                 Json::type_error);
}

}  // namespace
}  // namespace quillane
