// The value rules the formulas rely on: reads, coercion, conditions, defaults, arithmetic,
// comparisons, rounding, text building, collections and the cleaned result form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "loadout/script_runtime.h"
#include "loadout/value.h"
#include "loadout/value_functions.h"
#include "loadout/value_storage.h"

using namespace quillane;
using namespace quillane::loadout;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Lets the tests write nested records as JSON text, where null stays distinct from a key that is
// left out.
Value value_parse(const char* json) { return Value::from_json(Json::parse(json)); }

}  // namespace

// Reading a missing key gives absent, and reading from absent, null or a number gives absent
// again, so a chain of reads needs no check between its steps.
TEST(Value, ReadsNeverFailAndTellAbsentFromNull) {
    Value weapon = value_parse(R"({"Properties": {"Range": null, "Damage": {"Impact": 10}}, "Tags": ["a", "b"]})");
    EXPECT_TRUE(weapon["Properties"]["Range"].is_null());
    EXPECT_TRUE(weapon["Properties"]["Reach"].is_absent());
    EXPECT_TRUE(weapon["Nope"]["Deeper"]["Still"].is_absent());
    EXPECT_TRUE(weapon["Properties"]["Damage"]["Impact"]["x"].is_absent());  // read of a number
    EXPECT_TRUE(weapon["Properties"]["Range"]["x"].is_absent());             // read of null
    EXPECT_EQ(weapon["Tags"].length().num(), 2);
    EXPECT_EQ(weapon.get("Tags").get("length").num(), 2);
    EXPECT_EQ(weapon["Tags"].at(1).text(), "b");
    EXPECT_TRUE(weapon["Tags"].at(2).is_absent());
    // A negative index does not count from the end, unlike the negative positions that slices
    // accept.
    EXPECT_TRUE(weapon["Tags"].at(-1).is_absent());
    EXPECT_EQ(Value("abc").get(1).text(), "b");
    EXPECT_EQ(Value("abc").get("length").num(), 3);
    // A temporary can be read through without dangling.
    Value range = value_parse(R"({"a": {"b": 5}})")["a"]["b"];
    EXPECT_EQ(range.num(), 5);
    // The range edge case: null counts 0 in arithmetic, absent makes NaN.
    EXPECT_EQ((weapon["Properties"]["Range"] * 1.05).num(), 0);
    EXPECT_TRUE(std::isnan((weapon["Properties"]["Reach"] * 1.05).num()));
}

// Blank text counts as 0, and text must be a number as a whole, so "12px" and "1e" give NaN. Two
// rows differ from JavaScript's own conversion, which gives 16 for "0x10" and 0 for an empty list.
TEST(Value, NumberCoercionTable) {
    struct Case {
        Value input;
        double expected;  // NaN means NaN
    } cases[] = {
        {Value(), NaN},
        {nullptr, 0},
        {true, 1},
        {false, 0},
        {"12", 12},
        {" 7 ", 7},
        {"", 0},
        {"   ", 0},
        {"abc", NaN},
        {"-2.5e2", -250},
        {"+3", 3},
        {".5", 0.5},
        {"5.", 5},
        {"1e", NaN},
        {"12px", NaN},
        {"0x10", NaN},
        {Value::list(), NaN},
        {Value::record(), NaN},
        {4.25, 4.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_text(c.input));
        // NaN is unequal to itself, so an ordinary comparison would fail even when the result is
        // right.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(c.input.num()));
        else EXPECT_DOUBLE_EQ(c.input.num(), c.expected);
    }
}

// The falsy values are absent, null, false, 0, NaN and empty text. Text is judged by its length
// and not its meaning, so "0" and "false" hold, and so do empty lists and records.
TEST(Value, TruthinessTable) {
    struct Case {
        Value input;
        bool truthy;
    } cases[] = {
        {Value(), false},
        {nullptr, false},
        {false, false},
        {0, false},
        {NaN, false},
        {"", false},
        {true, true},
        {-1, true},
        {"0", true},
        {INF, true},
        {"false", true},
        {Value::list(), true},
        {Value::record(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_text(c.input));
        EXPECT_EQ(c.input.truthy(), c.truthy);
        EXPECT_EQ(static_cast<bool>(c.input), c.truthy);
    }
}

TEST(Value, DefaultingForms) {
    // Defaulting 0 to 5: the or-form replaces it, the missing-default form keeps it.
    EXPECT_EQ(or_form(0, 5).num(), 5);
    EXPECT_EQ(Value(0).truthy_or(5).num(), 5);
    EXPECT_EQ(missing_or(0, 5).num(), 0);
    EXPECT_EQ(Value(0).value_or(5).num(), 0);
    // NaN is a value and not a missing one, so it is kept. Only null and absent take the default.
    EXPECT_TRUE(std::isnan(Value(NaN).value_or(5).num()));
    EXPECT_EQ(Value(nullptr).value_or(5).num(), 5);
    EXPECT_EQ(Value().value_or(5).num(), 5);
    EXPECT_EQ(or_form("", "x").text(), "x");
    // When no operand is truthy the last one comes back unchanged, not a plain false, so the
    // result can still be absent.
    EXPECT_EQ(or_form(false, Value()).is_absent(), true);  // else the last operand
    EXPECT_EQ(and_form(1, "y").text(), "y");
    // The and-form stops at its first falsy operand and returns that operand itself: 0 here,
    // absent in the next line.
    EXPECT_EQ(and_form(0, "y").num(), 0);
    EXPECT_TRUE(and_form(Value(), "y").is_absent());
}

TEST(Value, ArithmeticAndDivisionByZero) {
    // Null counts as 0 and absent as NaN, so a missing key spoils a sum that an explicit null
    // leaves intact.
    EXPECT_EQ((Value(nullptr) + 3).num(), 3);
    EXPECT_TRUE(std::isnan((Value() + 3).num()));
    EXPECT_EQ((Value("2") * 3).num(), 6);
    EXPECT_EQ((Value(true) + 1).num(), 2);
    EXPECT_EQ((1 + Value(2) * 0.5).num(), 2);
    EXPECT_EQ((-Value("4")).num(), -4);
    EXPECT_EQ((Value(7) % 3).num(), 1);
    // Division by zero: the sign of the dividend, never of the zero divisor.
    EXPECT_EQ((Value(5) / 0).num(), INF);
    // JavaScript gives -Infinity here. Ignoring the sign of the zero keeps a negative zero from an
    // earlier step from turning the result around.
    EXPECT_EQ((Value(5) / -0.0).num(), INF);
    EXPECT_EQ((Value(-5) / 0).num(), -INF);
    EXPECT_TRUE(std::isnan((Value(0) / 0).num()));
    EXPECT_TRUE(std::isnan((Value(NaN) / 0).num()));
    // + with a text operand joins texts.
    EXPECT_EQ((Value("Dmg::") + 5).text(), "Dmg::5");
    EXPECT_EQ((Value(2.5) + "x").text(), "2.5x");
    EXPECT_EQ((Value() + "x").text(), "undefinedx");
    // The compound forms run in turn: 0 + 2 = 2, 2 * 3 = 6, 6 - 1 = 5, 5 / 2 = 2.5.
    Value total = 0;
    total += 2;
    total *= 3;
    total -= 1;
    total /= 2;
    EXPECT_EQ(total.num(), 2.5);
}

TEST(Value, EqualityAndOrderedComparisons) {
    EXPECT_TRUE(Value(nullptr) < 1);
    // Absent becomes NaN, which fails both orderings. A false `<` therefore does not imply `>=`,
    // and a condition must not be rewritten as its opposite.
    EXPECT_FALSE(Value() < 1);
    EXPECT_FALSE(Value() > 1);
    EXPECT_FALSE(Value() == 1);
    EXPECT_FALSE(Value(NaN) == Value(NaN));
    EXPECT_TRUE(Value("5") >= 5);     // ordered comparisons coerce
    EXPECT_FALSE(Value("5") == 5);    // equality does not
    EXPECT_TRUE(Value() == nullptr);  // the null test is the missing test
    EXPECT_TRUE(Value(nullptr) == Value());
    EXPECT_FALSE(Value(0) == nullptr);
    EXPECT_TRUE(Value("Melee") == "Melee");
    EXPECT_FALSE(Value("melee") == "Melee");
    EXPECT_TRUE(Value(true) == true);
    // Equality needs the same kind on both sides, although true converts to 1 in arithmetic.
    EXPECT_FALSE(Value(true) == 1);
    EXPECT_TRUE(Value::list() < 1);     // an empty list compares as 0
    EXPECT_TRUE(Value::list({3}) > 2);  // one element compares as that element
    // A list of two has no single number to stand for it, so the comparison is false. Note that
    // num() gives NaN for lists of no elements too, while the ordering above treats an empty one
    // as 0.
    EXPECT_FALSE(Value::list({3, 4}) > 2);
    Value list = Value::list();
    Value same = list;
    EXPECT_TRUE(list == same);  // lists by identity
    // Two separately made lists differ even when both are empty; only handles to the same list are
    // equal.
    EXPECT_FALSE(list == Value::list());
}

TEST(Value, MathFunctions) {
    EXPECT_EQ(math_round(2.5).num(), 3);
    // Halves go up towards positive infinity, so -2.5 gives -2. std::round goes away from zero and
    // would give -3.
    EXPECT_EQ(math_round(-2.5).num(), -2);
    EXPECT_EQ(math_floor(-2.5).num(), -3);
    EXPECT_EQ(math_floor(INF).num(), INF);
    EXPECT_TRUE(std::isnan(math_floor(NaN).num()));
    EXPECT_TRUE(std::isnan(math_sqrt(-1).num()));
    EXPECT_EQ(math_abs("-3").num(), 3);
    // One absent or NaN term makes the whole result NaN, wherever it stands. A plain std::min
    // would depend on the order of its arguments, since comparisons with NaN are false.
    EXPECT_TRUE(std::isnan(math_min({1, Value(), 3}).num()));
    EXPECT_TRUE(std::isnan(math_max({1, NaN}).num()));
    EXPECT_EQ(math_min({INF, 50}).num(), 50);  // an infinite term can still give a finite result
    EXPECT_EQ(math_min({1, nullptr}).num(), 0);
    // With no terms the result is the start value of a maximum, below any number that could
    // follow.
    EXPECT_EQ(math_max({}).num(), -INF);
    EXPECT_EQ(math_pow(2, 10).num(), 1024);
}

// Unlike arithmetic, this test does not convert: "12" and null are refused although num() gives 12
// and 0 for them.
TEST(Value, FiniteTest) {
    EXPECT_TRUE(Value(1.5).is_finite());
    EXPECT_FALSE(Value(INF).is_finite());
    EXPECT_FALSE(Value(NaN).is_finite());
    EXPECT_FALSE(Value("12").is_finite());
    EXPECT_FALSE(Value(nullptr).is_finite());
}

// Numbers print as in JavaScript: the shortest digits that read back as the same double, so 0.1 +
// 0.2 shows its rounding error. Plain digits last up to 1e20 and down to 0.000001, with an
// exponent beyond. Negative zero loses its sign, and null inside a list joins as empty text though
// alone it prints "null".
TEST(Value, TextBuildingTable) {
    struct Case {
        Value input;
        const char* text;
    } cases[] = {
        {Value(), "undefined"},
        {nullptr, "null"},
        {true, "true"},
        {false, "false"},
        {NaN, "NaN"},
        {INF, "Infinity"},
        {-INF, "-Infinity"},
        {5, "5"},
        {5.0, "5"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"},
        {123456.789, "123456.789"},
        {-42, "-42"},
        {"as is", "as is"},
        {Value::list({1, nullptr, "a"}), "1,,a"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_text(c.input), c.text);
}

TEST(Value, TextOperations) {
    EXPECT_TRUE(starts_with("Mining Laser (L)", "Mining Laser"));
    EXPECT_FALSE(starts_with("mining laser", "Mining Laser"));
    // Absent matches no prefix; it is not turned into the text "undefined" first.
    EXPECT_FALSE(starts_with(Value(), "x"));
    EXPECT_TRUE(ends_with("Damage Done Increased", " Increased"));
    EXPECT_EQ(trim_text("  a b \n").text(), "a b");
    EXPECT_EQ(slice_text("Penetration", 0, 3).text(), "Pen");
    // A negative end counts back from the length: 9 - 4 = 5, which leaves the first five
    // characters.
    EXPECT_EQ(slice_text("Rifle (L)", 0, -4).text(), "Rifle");
    EXPECT_EQ(slice_text("abc", 1).text(), "bc");
}

// Lengths, positions and slices count characters, not bytes of UTF-8.
TEST(Value, TextPositionsCountCharacters) {
    // The two accented letters take two bytes each, so this text has 7 characters in 9 bytes. A
    // byte count would show up at once in the length.
    const Value oil("Brännöl");
    EXPECT_EQ(oil.length().num(), 7);
    EXPECT_EQ(oil.get("length").num(), 7);
    EXPECT_EQ(oil.get(Value(2)).text(), "ä");
    EXPECT_EQ(oil.get(Value(6)).text(), "l");
    EXPECT_TRUE(oil.get(Value(7)).is_absent());
    EXPECT_EQ(slice_text(oil, 2, 5).text(), "änn");
    EXPECT_EQ(slice_text(oil, -3).text(), "nöl");
    EXPECT_EQ(rt::call_method(oil, "charAt", {Value(5)}).text(), "ö");
    // The character before this point that takes two bytes would make a byte offset 6 instead of
    // 5.
    EXPECT_EQ(rt::call_method(oil, "indexOf", {Value("öl")}).num(), 5);
    // The letter stands at 3 and 4; the start position is included in the search, so 4 is found
    // and 3 is passed over.
    EXPECT_EQ(rt::call_method(oil, "indexOf", {Value("n"), Value(4)}).num(), 4);
    EXPECT_EQ(rt::call_method(oil, "slice", {Value(0), Value(-2)}).text(), "Bränn");
    // The three characters take 1, 2 and 3 bytes. Splitting on empty text must cut between
    // characters, or it would yield 6 broken pieces.
    EXPECT_EQ(rt::call_method(Value("Aé€"), "split", {Value("")}).length().num(), 3);
    EXPECT_EQ(rt::call_method(Value("€"), "split", {Value("")}).get(Value(0)).text(), "€");
}

TEST(Value, CollectionOperations) {
    Value list = Value::list({3, 1, 2});
    EXPECT_EQ(find(list, [](const Value& v) { return v > 1; }).num(), 3);
    EXPECT_TRUE(find(list, [](const Value& v) { return v > 5; }).is_absent());
    EXPECT_EQ(find_index(list, [](const Value& v) { return v == 2; }), 2);
    EXPECT_EQ(find_index(list, [](const Value& v) { return v == 9; }), -1);
    EXPECT_EQ(join(filter(list, [](const Value& v) { return v != 1; })), "3,2");
    EXPECT_EQ(join(map_items(list, [](const Value& v) { return v * 2; }), "/"), "6/2/4");
    EXPECT_TRUE(some(list, [](const Value& v) { return v == 1; }));
    // A missing list counts as empty.
    EXPECT_FALSE(some(Value(), [](const Value&) { return true; }));
    EXPECT_EQ(join(slice_list(Value::list({1, 2, 3, 4}), 1, -1)), "2,3");
    // Lists and sets are opened up, a plain value stays as one item, and absent adds nothing. The
    // set has already dropped its second 4.
    EXPECT_EQ(join(spread({Value::list({1, 2}), Value(), 3, Value::ordered_set({4, 4, 5})})), "1,2,3,4,5");
    // Absent and null join as empty text but keep their places, so four items still give three
    // separators.
    EXPECT_EQ(join(Value::list({1, Value(), nullptr, "x"}), "-"), "1---x");

    // Stable sort by a comparison; NaN or a non-number keeps the two as equal.
    Value pairs =
        Value::list({Value::list({"a", 2}), Value::list({"b", 1}), Value::list({"c", 2}), Value::list({"d", 3})});
    // Subtracting x from y sorts the larger number first: d with 3, then a and c with 2, then b
    // with 1. a stays ahead of c because equal items keep their order.
    sort_in_place(pairs, [](const Value& x, const Value& y) { return y.at(1) - x.at(1); });
    EXPECT_EQ(join(map_items(pairs, [](const Value& p) { return p.at(0); })), "d,a,c,b");
    Value keep = Value::list({3, 1, 2});
    sort_in_place(keep, [](const Value&, const Value&) { return Value("x"); });
    EXPECT_EQ(join(keep), "3,1,2");

    // Later records win, but a key keeps the place where it first appeared, so b stays second with
    // the value 3. The absent record in between is skipped.
    Value merged = merge_records({value_parse(R"({"a": 1, "b": 2})"), Value(), value_parse(R"({"b": 3, "c": 4})")});
    EXPECT_EQ(merged.to_json().dump(), R"({"a":1,"b":3,"c":4})");
    Value entries =
        record_from_entries(Value::list({Value::list({"x", 1}), Value::list({"y", 2}), Value::list({"x", 3})}));
    EXPECT_EQ(entries.to_json().dump(), R"({"x":3,"y":2})");
}

TEST(Value, OrderedMapAndSetKeepFirstInsertionPlace) {
    Value map = Value::ordered_map();
    map.as_map()->set("b", 1);
    map.as_map()->set("a", 2);
    map.as_map()->set("b", 3);
    ASSERT_EQ(map.as_map()->entries.size(), 2u);
    EXPECT_EQ(map.as_map()->entries[0].first.text(), "b");
    EXPECT_EQ(map.as_map()->entries[0].second.num(), 3);
    EXPECT_EQ(map.as_map()->find("zzz"), nullptr);
    // Of the five values three remain: 2, 1 and a single NaN. Membership treats NaN as equal to
    // itself, which `==` does not.
    Value set = Value::ordered_set({2, 1, 2, NaN, NaN});
    EXPECT_EQ(set.as_set()->items.size(), 3u);
    EXPECT_TRUE(set_has(set, 1));
    // Membership does not convert either, so the text "1" is not the number 1.
    EXPECT_FALSE(set_has(set, "1"));
}

// Copying such a value copies the handle and not the contents, so a change through one handle
// shows through the others. Code that needs its own copy has to build one.
TEST(Value, ListsAndRecordsAreSharedHandles) {
    Value record = Value::record();
    Value alias = record;
    alias.set("Name", "Opalo");
    EXPECT_EQ(record["Name"].text(), "Opalo");
    Value list = Value::list();
    record.set("Items", list);
    // The list is filled after it was stored in the record, and the record still sees the item
    // because both hold the same list.
    list.push(1);
    EXPECT_EQ(record["Items"].size(), 1u);
}

TEST(Value, NameIndexKeepsFirstAndIsDroppedOnChange) {
    Value list = value_parse(R"([{"Name": "A", "n": 1}, {"Name": "B"}, {"Name": "A", "n": 2}])");
    list.build_name_index();
    ASSERT_NE(list.name_index(), nullptr);
    // Of two records named "A" the index keeps the first, with n = 1, which is also what a search
    // from the front would find.
    EXPECT_EQ(find_named(list, "A")["n"].num(), 1);
    EXPECT_TRUE(find_named(list, "C").is_absent());
    // An index kept across this push would not know "C" and the lookup would miss it. Dropping it
    // leaves find_named to work without a prepared index.
    list.push(value_parse(R"({"Name": "C"})"));
    EXPECT_EQ(list.name_index(), nullptr);
    EXPECT_EQ(find_named(list, "C")["Name"].text(), "C");
}

// JSON has no infinity or NaN, so both become null, at any depth. An absent entry also becomes
// null and its key stays. Cleaning belongs at the end: the infinite term in "min" must still be
// infinite when compared with 50.
TEST(Value, ResultFormCleansEveryDepth) {
    Value result = Value::record({
        {"uses", Value(5) / 0},
        {"nan", Value() + 1},
        {"absent", Value()},
        {"nested", Value::list({NaN, 2.5, Value::record({{"x", -INF}})})},
        {"whole", 7.0},
        {"min", math_min({Value(5) / 0, 50})},
    });
    EXPECT_EQ(result.to_json().dump(),
              R"({"uses":null,"nan":null,"absent":null,"nested":[null,2.5,{"x":null}],"whole":7,"min":50})");
}

// Byte order would put "Banana" before "apple" and "A" before "a". Here case only breaks ties,
// with the small letter first; a prefix comes before the longer text, and digits come before
// letters.
TEST(Value, LocaleOrderIgnoresCaseFirst) {
    EXPECT_LT(locale_compare("apple", "Banana"), 0);
    EXPECT_LT(locale_compare("Critical Damage Added", "Critical Damage Added (Harlequin)"), 0);
    EXPECT_LT(locale_compare("a", "A"), 0);
    EXPECT_EQ(locale_compare("Same", "Same"), 0);
    EXPECT_LT(locale_compare("Item 2", "Item A"), 0);
}

TEST(Value, RegularExpressionsOfScripts) {
    const Value name("Opalo (L)");
    const Value tier = rt::new_regexp(Value("\\((\\w)\\)$"));
    const Value groups = rt::call_method(name, "match", {tier});
    // The whole match is item 0 and the captured groups follow, so one group gives a length of 2.
    ASSERT_EQ(groups.length().num(), 2);
    EXPECT_EQ(groups.get(Value(0)).text(), "(L)");
    EXPECT_EQ(groups.get(Value(1)).text(), "L");
    // A failed match gives null, not absent and not an empty list, so callers can test the result
    // as a condition.
    EXPECT_TRUE(rt::call_method(name, "match", {rt::new_regexp(Value("x"))}).is_null());
    EXPECT_TRUE(rt::call_method(tier, "test", {name}).truthy());
    EXPECT_FALSE(rt::call_method(rt::new_regexp(Value("opalo")), "test", {name}).truthy());
    EXPECT_TRUE(rt::call_method(rt::new_regexp(Value("opalo"), Value("i")), "test", {name}).truthy());

    const Value every = rt::new_regexp(Value("a"), Value("g"));
    // With the g flag the list holds every match, not one match and its groups.
    EXPECT_EQ(rt::call_method(Value("banana"), "match", {every}).length().num(), 3);
    EXPECT_EQ(rt::call_method(Value("banana"), "replace", {every, Value("[$&]")}).text(), "b[a]n[a]n[a]");
    // Without the g flag only the first "na" is replaced: $2 gives "a", $1 gives "n" and $$ a
    // single dollar sign, so "ba" + "an$" + "na".
    EXPECT_EQ(rt::call_method(Value("banana"), "replace", {rt::new_regexp(Value("(n)(a)")), Value("$2$1$$")}).text(),
              "baan$na");
    // An empty pattern matches before each character and once at the end. The search has to step
    // on by one after an empty match, or it would stay in place for ever.
    EXPECT_EQ(rt::call_method(Value("ab"), "replace", {rt::new_regexp(Value(""), Value("g")), Value("-")}).text(),
              "-a-b-");
    // There is no group 9, so $9 stays as written. The text before the match is "x" and the text
    // after it is empty.
    EXPECT_EQ(rt::call_method(Value("x1"), "replace", {rt::new_regexp(Value("(\\d)")), Value("$9<$`|$'>")}).text(),
              "x$9<x|>");

    // A pattern that backtracks without bound gives up at the limit on a long name instead of
    // running for minutes or overflowing the stack.
    const std::string long_name = std::string(100'000, 'a') + "!";
    // The closing "!" rules out a match, so false is also the true answer. What matters is that
    // the call returns in reasonable time.
    EXPECT_FALSE(rt::call_method(rt::new_regexp(Value("^(a+)+$")), "test", {Value(long_name)}).truthy());
    EXPECT_FALSE(rt::call_method(rt::new_regexp(Value("(a|aa)*b")), "test", {Value(long_name)}).truthy());
    // A malformed pattern fails when it is built, not at its first use.
    EXPECT_THROW(rt::new_regexp(Value("(")), std::runtime_error);
}
