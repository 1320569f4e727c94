#pragma once
// Text forms that messages and files rely on: numbers, and excerpts of outside text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

// The shortest text that reads back as the same double, always with a fraction or an exponent:
// 1.0, 0.85, 1e+20, nan, inf.
std::string format_real(double value);

// A whole number with a comma between groups of three digits: 12,345.
std::string format_thousands(std::int64_t value);

// A fixed number of decimals, rounded from the exact binary value with halves to the even digit
// (0.125 with two decimals is 0.12): 3.14, 0.5000, 1000.00.
std::string format_fixed(double value, int decimals);

// format_fixed with a comma between groups of three digits of the whole part: 12,345.7.
std::string format_grouped(double value, int decimals);

// A value as the service's own tools print it: texts unchanged, whole numbers in decimal digits,
// reals in their shortest round-trip form with ".0" on whole values (scientific from 1e16 and
// below 1e-4: 1e+16, 1.5e-05), yes/no as "True" or "False", null as "None", lists and objects
// as [1, 'a'] and {'k': 2}.
std::string value_text(const Json& value);

// How much of an outside text a message quotes.
inline constexpr std::size_t EXCERPT_CHARACTERS = 200;

// An outside text (a file's value, a pattern, a name) as a message may quote it: whole when it has
// at most max_characters characters, else its first max_characters characters, "…" and its length
// ("abc… (52,428,800 characters)"). A message never grows with what it quotes. Characters are
// counted as UTF-8 sequences and never cut in half.
std::string excerpt(std::string_view text, std::size_t max_characters = EXCERPT_CHARACTERS);

// "&", "<", ">", the double and the single quote as character references, for text put into HTML.
std::string escape_html(std::string_view text);

}  // namespace quillane
