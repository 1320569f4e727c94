#pragma once
// The texts of table cells and detail rows: each formatter takes one raw value and never fails.
// An absent value, and a value of a kind the formatter does not take (a text where a number
// belongs, a list, a map), shows as "-" (the export level shows "No").
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane::wiki {

using Formatter = std::function<std::string(const Json& raw)>;

// A number's plain text: whole numbers in decimal digits, reals in the shortest digits that read
// back as the same double, positional from 1e-4 up to below 1e16 with ".0" on whole values (15.0,
// 100000.0, 0.0001) and with an exponent beyond (1e+16). Yes/no values read "True" and "False".
// Empty for anything else.
std::optional<std::string> plain_number_text(const Json& raw);

// Exactly `decimals` decimals, rounded from the exact binary value with halves to the even digit
// (1.005, held as slightly less, gives "1.00"); true writes as 1.
std::string fmt_fixed(const Json& raw, int decimals);
Formatter fmt(int decimals);
// The plain text, unchanged: 12, 2.5, 3.0.
std::string fmt_int(const Json& raw);
// "-" also for false, 0, "" and an empty list; otherwise the text, or a number's plain text.
std::string fmt_str(const Json& raw);
// "Yes" for true or a number equal to 1, "No" for false or a number equal to 0, else "-".
std::string fmt_bool(const Json& raw);
// 0 gives "0"; otherwise `decimals` decimals without trailing zeros and point ("2", "2.2", "0").
std::string fmt_trim_text(const Json& raw, int decimals);
Formatter fmt_trim(int decimals);
// The plain text and "s": 2.5s, 3s.
std::string fmt_cooldown(const Json& raw);
// "Lvl " and the plain text above 0; "No" for 0, below and absent.
std::string fmt_exportable(const Json& raw);
// The value / 100 with two decimals and " PED": 2500 gives "25.00 PED".
std::string fmt_nutrio(const Json& raw);
// The value × 100 rounded to a whole number (halves to even) and "%": 0.15 gives "15%".
std::string fmt_percent(const Json& raw);
// One decimal and "x": 4 gives "4.0x".
std::string fmt_zoom(const Json& raw);
// The plain text and "%": 5%, 2.5%.
std::string fmt_skill_pct(const Json& raw);
// The plain text, "-" when absent.
std::string fmt_plain(const Json& raw);

}  // namespace quillane::wiki
