/*
 * Converts recognised cell texts to numbers and condenses the cells' confidences into one figure
 * for the window. A text is first checked for the empty and overflow forms, then stripped of its
 * sign, unit or percent marks and handed to a strict decimal parser. apply_window_confidence comes
 * last in a window's reading, because it uses the values, cells and markup mode already stored in
 * the record.
 */
#include "ocr/detectors/market_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/text_trim.h"
#include "ocr/common/ocr_tracer.h"
#include "ocr/detectors/market_consistency.h"

namespace quillane {
namespace {

std::string market_upper(std::string_view text) {
    std::string out(text);
    // The cast matters: toupper is undefined for negative char values, which bytes above 127 can
    // be.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string without_commas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ',') out += c;
    return out;
}

}  // namespace

bool is_market_na_text(std::string_view text) {
    const std::string upper = market_upper(trim_blanks(text));
    return upper == "N/A" || upper == "NA" || upper == "N" || upper == "-";
}

std::optional<double> parse_market_decimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
        return i - from;
    };
    const std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    // Everything must be consumed and at least one digit seen: "5." and ".5" pass, "." and "+" do
    // not. Past this check the text is non-empty, so front() below is valid.
    if (i != text.size() || whole + fraction == 0) return std::nullopt;
    // Plain decimal notation now; from_chars reads it whatever the process locale (a Qt program
    // takes the user's) and takes no "+".
    const bool negative = text.front() == '-';
    if (text.front() == '+' || negative) text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> parse_cell_value(std::string_view text) {
    const std::string_view trimmed = trim_blanks(text);
    if (trimmed.empty() || is_market_na_text(trimmed)) return std::nullopt;
    // Digits after the ">" are not looked at; ">5" gives the overflow value too.
    if (trimmed.front() == '>') return MARKUP_OVERFLOW;

    std::string s(trimmed);
    // With every comma turned into a point, "1,5" reads as 1.5, while "1,234.5" becomes "1.234.5"
    // and is absent.
    std::replace(s.begin(), s.end(), ',', '.');
    // For a text of plus signs alone the search gives npos, which erases the whole string, and the
    // parser then reports no value.
    s.erase(0, s.find_first_not_of('+'));
    const auto positive_zero = [](std::optional<double> v) -> std::optional<double> {
        // Negative zero compares equal to 0.0, so this replaces "-0" by a zero without the sign.
        if (v && *v == 0.0) return 0.0;
        return v;
    };

    // The first suffix that fits decides, even if its number then fails to parse. "2.00 kPED" must
    // meet "kPED" before "PED", which would leave "2.00 k"; it gives 2.00 * 1000 = 2000.
    for (const auto& [suffix, factor] : MARKET_SALES_SUFFIXES) {
        if (s.size() < suffix.size() || std::string_view(s).substr(s.size() - suffix.size()) != suffix) continue;
        const auto number = parse_market_decimal(trim_blanks(std::string_view(s).substr(0, s.size() - suffix.size())));
        if (!number) return std::nullopt;
        return positive_zero(*number * factor);
    }
    while (!s.empty() && s.back() == '%') s.pop_back();
    return positive_zero(parse_market_decimal(trim_blanks(s)));
}

bool markup_format_ok(std::string_view text) {
    const std::string_view trimmed = trim_blanks(text);
    if (is_market_na_text(trimmed)) return true;
    if (!trimmed.empty() && (trimmed.front() == '+' || trimmed.front() == '>' || trimmed.back() == '%')) return true;
    // Commas are removed here, not read as decimal points, since only the shape counts. An empty
    // text gets this far and fails.
    return parse_market_decimal(without_commas(trimmed)).has_value();
}

double aggregate_confidence(std::vector<double> confidences) {
    if (confidences.empty()) return 0.0;
    if (confidences.size() == 1) return confidences.front();
    std::sort(confidences.begin(), confidences.end());
    // The others share an exponent of 0.5, so all exponents add up to 1. For 0.64, 1.0 and 1.0 the
    // share is 0.25 and the result 0.8 * 1 * 1 = 0.8. Negative inputs count as 0, which keeps the
    // roots defined.
    const double share = 0.5 / static_cast<double>(confidences.size() - 1);
    double result = std::sqrt(std::max(confidences.front(), 0.0));
    for (std::size_t i = 1; i < confidences.size(); ++i) result *= std::pow(std::max(confidences[i], 0.0), share);
    return std::clamp(result, 0.0, 1.0);
}

double round_decimals(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // Relies on the default floating-point rounding mode: 0.125 to two decimals is 12.5, then 12,
    // then 0.12.
    return std::nearbyint(value * scale) / scale;
}

void apply_window_confidence(MarketPriceScan& scan, const std::vector<double>& cell_confs, OcrTracer* tracer) {
    const double aggregate = aggregate_confidence(cell_confs);
    const double p = heuristic_confidence_penalty(scan);
    // Stored unrounded, unlike the other figures below, so later comparisons see the full
    // precision.
    scan.ocr_confidence = aggregate * p;
    scan.heuristic_penalty.reset();
    if (p < 1.0) scan.heuristic_penalty = round_decimals(p, 3);
    scan.agg_raw = round_decimals(aggregate, 4);
    scan.hp_raw = round_decimals(p, 4);
    std::vector<double> rounded;
    rounded.reserve(cell_confs.size());
    for (double c : cell_confs) rounded.push_back(round_decimals(c, 3));
    scan.cell_confs = std::move(rounded);

    if (!scan.markup_mode || *scan.ocr_confidence <= 0.0) return;
    const bool percent = *scan.markup_mode == MarkupMode::Percent;
    for (std::size_t p_index = 0; p_index < MARKET_PERIOD_COUNT; ++p_index) {
        const auto& cell = scan.sales_cells[p_index];
        // Cells without a reading say nothing about the mode and cannot contradict it.
        if (!cell || cell->raw.empty() || is_market_na_text(cell->raw)) continue;
        // In upper case "kPED" and "mPEC" also end in PED or PEC, while a bare "M" or "k" counts
        // as having no unit.
        const std::string upper = market_upper(trim_blanks(cell->raw));
        const bool unit = upper.ends_with("PED") || upper.ends_with("PEC");
        // Percent markup goes with sales that carry a unit, absolute markup with sales that carry
        // none. With absolute markup, "1.50 MPED" is therefore a contradiction.
        if (unit == percent) continue;
        scan.ocr_confidence = 0.0;
        if (tracer && tracer->enabled()) {
            tracer->log("MARKET_CELL",
                        percent ? fmt::format("mode mismatch: % markup but sales_{} has no unit suffix: '{}'",
                                              MARKET_PERIODS[p_index], cell->raw)
                                : fmt::format("mode mismatch: + markup but sales_{} has unit suffix: '{}'",
                                              MARKET_PERIODS[p_index], cell->raw));
        }
        return;
    }
}

}  // namespace quillane
