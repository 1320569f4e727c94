/*
 * Finds the known nameplate that best fits a recognised text, using an index built from mob data.
 * A worker thread sleeps on request_ (0 idle, 1 load wanted, 2 stop), fetches the data, builds the
 * entries and swaps them in under mutex_. match asks for a refresh when one is due but does not
 * wait for it, so it works with the lists at hand, which are empty until the first successful
 * load. It copies the list pointers under the lock and scores outside it, trying the selected
 * planet before the whole index.
 */
#include "ocr/detectors/nameplate_matcher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "core/error_text.h"
#include "core/logging.h"
#include "core/threads.h"
#include "ocr/detectors/item_name_matcher.h"
#include "ocr/recogniser/crnn_pipeline.h"

namespace quillane {
namespace {

const Logger& nameplate_log() {
    static const Logger& logger = get_logger("NameplateMatcher");
    return logger;
}

// These tests cover ASCII only and ignore the locale, so bytes of multi-byte characters are
// neither letters nor digits.
bool nameplate_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool nameplate_digit(char c) { return c >= '0' && c <= '9'; }
bool nameplate_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Planet names from the mob data and from set_planet both pass through here, which lets them be
// compared with plain equality.
std::string lower_trimmed(std::string_view text) {
    std::string out = crnn::trim_blanks(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A record that is no object, a missing key and a value that is no string all give an empty
// string, so callers need only one check.
std::string text_of(const Json& record, std::string_view key) {
    if (!record.is_object()) return {};
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The level as a whole number, a fraction truncated towards zero; none for anything else.
std::optional<std::int64_t> level_of(const Json& maturity) {
    if (!maturity.is_object()) return std::nullopt;
    const auto properties = maturity.find("Properties");
    if (properties == maturity.end() || !properties->is_object()) return std::nullopt;
    const auto level = properties->find("Level");
    if (level == properties->end() || !level->is_number()) return std::nullopt;
    return json_whole<std::int64_t>(*level, Fraction::Truncate);
}

}  // namespace

// Index entries and recognised texts are both reduced this way, so blanks, punctuation and case
// cannot cause a mismatch: "Atrox Old-Alpha" becomes "atroxoldalpha". A text without ASCII letters
// or digits gives an empty key.
std::string compact_key(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || nameplate_digit(c)) out.push_back(c);
    }
    return out;
}

// Each closed parenthesis, with the blanks around it, becomes one blank: "Atrox (big)  Young"
// gives "Atrox Young". An opening one without a partner is kept. Nesting is not tracked; the first
// ")" ends the group.
std::string strip_paren(std::string_view name) {
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] == '(') {
            const std::size_t close = name.find(')', i + 1);
            if (close != std::string_view::npos) {
                while (!out.empty() && nameplate_space(out.back())) out.pop_back();
                out.push_back(' ');
                i = close + 1;
                while (i < name.size() && nameplate_space(name[i])) ++i;
                continue;
            }
        }
        out.push_back(name[i++]);
    }
    return crnn::trim_blanks(out);
}

// Splits a leading level from the name: "L12 Atrox Young" gives 12 and "Atrox Young". Characters
// before the first letter or digit are skipped in the search, but when no level is found the text
// comes back unchanged, including them.
std::pair<std::optional<std::int64_t>, std::string> parse_level(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && !nameplate_alnum(text[start])) ++start;
    // The letter (l, L, i or I), an optional blank and one to four digits, from position at.
    auto token_from = [&](std::size_t at) -> std::optional<std::pair<std::int64_t, std::size_t>> {
        if (at >= text.size() || std::string_view("lLiI").find(text[at]) == std::string_view::npos) return std::nullopt;
        ++at;
        if (at < text.size() && nameplate_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && end - at < 4 && nameplate_digit(text[end])) ++end;
        if (end == at) return std::nullopt;
        // Four digits at most, so stoll can neither overflow nor throw. A fifth digit stays in the
        // remaining text.
        return std::pair{std::stoll(std::string(text.substr(at, end - at))), end};
    };
    std::optional<std::pair<std::int64_t, std::size_t>> token;
    // A "1" in front of the level token is passed over, with or without a blank: "1 L25 Atrox"
    // gives level 25 and "Atrox".
    if (start < text.size() && text[start] == '1') {
        std::size_t after_one = start + 1;
        if (after_one < text.size() && nameplate_space(text[after_one])) ++after_one;
        token = token_from(after_one);
    }
    if (!token) token = token_from(start);
    if (!token) return {std::nullopt, std::string(text)};
    return {token->first, crnn::trim_blanks(text.substr(token->second))};
}

std::vector<NameplateEntry> build_nameplate_entries(const Json& mobs) {
    std::vector<NameplateEntry> entries;
    if (!mobs.is_array()) return entries;
    std::unordered_set<std::string> seen;
    auto add = [&](NameplateEntry entry) {
        if (entry.full.empty()) return;
        entry.compact = compact_key(entry.full);
        // The first entry with a given key wins and later ones are dropped, so the order of the
        // mob data decides whose level and planet are kept.
        if (entry.compact.empty() || !seen.insert(entry.compact).second) return;
        entries.push_back(std::move(entry));
    };
    for (const Json& mob : mobs) {
        const std::string mob_name = strip_paren(crnn::trim_blanks(text_of(mob, "Name")));
        // A non-empty name also proves that mob is an object, which the contains and [] lookups
        // below depend on.
        if (mob_name.empty()) continue;
        const std::string planet =
            mob.is_object() && mob.contains("Planet") ? lower_trimmed(text_of(mob["Planet"], "Name")) : "";
        const Json* maturities =
            mob.contains("Maturities") && mob["Maturities"].is_array() ? &mob["Maturities"] : nullptr;
        // A mob with no usable maturities still gets one entry under its bare name, without a
        // level.
        if (!maturities || maturities->empty()) {
            add({.full = mob_name, .mob_name = mob_name, .planet = planet});
            continue;
        }
        for (const Json& maturity : *maturities) {
            const std::string maturity_name = strip_paren(crnn::trim_blanks(text_of(maturity, "Name")));
            std::string mode = text_of(maturity, "NameMode");
            if (mode.empty()) mode = "Empty";
            NameplateEntry entry{.mob_name = mob_name, .level = level_of(maturity), .planet = planet};
            // For mob "Atrox" and maturity "Young", Suffix gives "Atrox Young" and Verbatim gives
            // "Young" with maturity_name left empty. Other modes give "Atrox"; several such
            // maturities share one key, so just the first one's level survives.
            if (mode == "Suffix") {
                entry.full = crnn::trim_blanks(mob_name + " " + maturity_name);
                entry.maturity_name = maturity_name;
            } else if (mode == "Verbatim") {
                entry.full = maturity_name;
            } else {
                entry.full = mob_name;
            }
            add(std::move(entry));
        }
    }
    return entries;
}

// Returns the index and score of the best entry, or nothing if none qualifies. The index refers to
// the list passed in, so the caller must use it with that same list.
std::optional<ScoredEntry> score_against(std::string_view text_key, const std::vector<NameplateEntry>& entries) {
    std::optional<ScoredEntry> best;
    const double t = static_cast<double>(text_key.size());
    // The text's start that an entry is measured against depends only on the entry's length, so
    // each start is prepared once for all entries of that length.
    std::vector<std::optional<EditDistancePattern>> windows(text_key.size() + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& key = entries[i].compact;
        const std::size_t n = key.size();
        // Very short keys would turn up inside many unrelated texts.
        if (n < 3) continue;
        double score = -1.0;
        if (text_key.find(key) != std::string_view::npos) {
            // The entry lies inside the text: 0.9 plus up to 0.1 for how much of the text it
            // covers. For the text "atroxyoung", the entry "atrox" scores 0.95 and "atroxyoung"
            // 1.0, so the fuller name wins.
            score = 0.9 + 0.1 * static_cast<double>(n) / std::max(static_cast<double>(n), t);
        } else if (key.find(text_key) != std::string::npos && t >= 0.6 * static_cast<double>(n)) {
            // The text is a fragment covering at least 60% of the entry: "atroxyou" against
            // "atroxyoung" gives 0.85 * 8 / 10 = 0.68. This stays below 0.85, under the scores for
            // contained entries.
            score = 0.85 * t / static_cast<double>(n);
        } else {
            // Tolerates one edit per six characters, but at least two: 2 for a key of 10, 4 for a
            // key of 24.
            const int limit = std::max(2, static_cast<int>(n / 6));
            // Text further than limit characters past the entry's length is ignored, so trailing
            // noise does not add to the distance. The length cannot exceed the text's size, which
            // keeps the index within windows.
            const std::size_t length = std::min(text_key.size(), n + static_cast<std::size_t>(limit));
            std::optional<EditDistancePattern>& window = windows[length];
            if (!window) window.emplace(text_key.substr(0, length));
            const int distance = window->distance(key, limit);
            // A distance of 1 on a key of 10 scores 0.9. Beyond the limit the score stays at -1
            // and the entry is no candidate.
            if (distance <= limit) score = 1.0 - static_cast<double>(distance) / static_cast<double>(n);
        }
        // Strictly greater, so on equal scores the earlier entry stays.
        if (score >= 0.0 && (!best || score > best->score)) best = ScoredEntry{i, score};
    }
    return best;
}

NameplateMatcher::NameplateMatcher(MobSource source) : NameplateMatcher(std::move(source), {}) {}

NameplateMatcher::NameplateMatcher(MobSource source, Options options)
    : source_(std::move(source)),
      options_(std::move(options)),
      all_(std::make_shared<const std::vector<NameplateEntry>>()),
      planet_list_(all_) {
    // Started once both lists point at an empty vector, so match can dereference them before
    // anything is loaded.
    thread_ = start_thread("mob-index", [this] { run(); });
}

NameplateMatcher::~NameplateMatcher() {
    // Overwrites even a pending request, and the worker's exchange from 1 to 0 cannot undo it. The
    // join below waits for a load that is still running.
    request_.store(2);
    request_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Runs on the matching thread and on the worker, so a clock given in the options must be callable
// from both.
double NameplateMatcher::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t NameplateMatcher::total_entries() const {
    std::lock_guard lock(mutex_);
    return all_->size();
}

// Call with mutex_ held, as it reads planet_. Without a planet the list is empty, which makes
// match go straight to the whole index.
NameplateMatcher::Entries NameplateMatcher::planet_entries(const std::vector<NameplateEntry>& all) const {
    auto list = std::make_shared<std::vector<NameplateEntry>>();
    if (!planet_.empty()) {
        std::copy_if(all.begin(), all.end(), std::back_inserter(*list),
                     [this](const NameplateEntry& e) { return e.planet == planet_; });
    }
    return list;
}

void NameplateMatcher::set_planet(const std::optional<std::string>& planet) {
    const std::string normalised = planet ? lower_trimmed(*planet) : std::string();
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        if (normalised == planet_) return;
        planet_ = normalised;
        // Rebuilt under the same lock as planet_, so a match cannot see the new planet with the
        // old list.
        planet_list_ = planet_entries(*all_);
        count = planet_list_->size();
    }
    nameplate_log().info("Planet filter set to '{}' ({} entries)", planet.value_or("None"), count);
}

void NameplateMatcher::refresh_if_needed() const {
    // A failed or empty load leaves both fields alone, so the next match asks again without
    // waiting for the refresh interval.
    if (loaded_.load() && now() - last_refresh_.load() < NAMEPLATE_REFRESH_SECONDS) return;
    int idle = 0;
    // Exchanging only from 0 avoids repeating a request already under way and cannot overwrite the
    // stop value.
    if (request_.compare_exchange_strong(idle, 1)) request_.notify_all();
}

void NameplateMatcher::wait_for_load_attempts(std::uint64_t count) const {
    // Counts attempts, failed ones included, and requests none itself. Waiting on the value just
    // seen means an increment between load and wait is not missed.
    for (std::uint64_t seen = attempts_.load(); seen < count; seen = attempts_.load()) attempts_.wait(seen);
}

void NameplateMatcher::run() {
    for (;;) {
        request_.wait(0);
        if (request_.load() == 2) return;
        load_once();
        int asked = 1;
        // Back to idle before the attempt is counted, so a thread woken by the count can request
        // another load at once. If the stop value arrived meanwhile, the exchange fails and the
        // next pass returns.
        request_.compare_exchange_strong(asked, 0);
        attempts_.fetch_add(1);
        attempts_.notify_all();
    }
}

void NameplateMatcher::load_once() {
    try {
        if (!source_) throw std::runtime_error("no mob source");
        // Fetching and building happen without the lock, so matches go on with the current index
        // meanwhile.
        const std::shared_ptr<const Json> mobs = source_();
        if (!mobs) throw std::runtime_error("no answer from the data API");
        if (!mobs->is_array() || mobs->empty()) return;  // the next match asks again
        auto entries = std::make_shared<const std::vector<NameplateEntry>>(build_nameplate_entries(*mobs));
        {
            std::lock_guard lock(mutex_);
            // Replaces the pointer, not the vector: a match in progress keeps its old list alive
            // through its own copy.
            all_ = entries;
            planet_list_ = planet_entries(*entries);
        }
        // Stored before loaded_, so a thread that sees loaded_ set also sees a valid refresh time.
        last_refresh_.store(now());
        loaded_.store(true);
        nameplate_log().info("Loaded {} nameplate entries from {} mobs", entries->size(), mobs->size());
    } catch (...) {
        nameplate_log().warning("Failed to refresh nameplate index: {}", current_error_text());
    }
}

std::optional<NameplateMatch> NameplateMatcher::match(const std::string& raw_text) const {
    if (raw_text.empty()) return std::nullopt;
    refresh_if_needed();
    const auto [parsed_level, rest] = parse_level(raw_text);
    const std::string key = compact_key(rest);
    // Fewer than three letters or digits after the level are too little to identify a name.
    if (key.size() < 3) return std::nullopt;
    Entries all;
    Entries planet;
    {
        std::lock_guard lock(mutex_);
        // Both pointers are taken under one lock and so come from the same load.
        all = all_;
        planet = planet_list_;
    }
    // A structured binding is copied in, not captured: clang before 16 cannot capture one.
    auto build = [&, read_level = parsed_level](const NameplateEntry& entry, double score) {
        // A level read from the text takes precedence over the one in the index.
        return NameplateMatch{.nameplate = entry.full,
                              .mob_name = entry.mob_name,
                              .maturity_name = entry.maturity_name,
                              .level = read_level ? read_level : entry.level,
                              .score = std::min(1.0, score),
                              .raw_ocr = raw_text};
    };
    std::optional<ScoredEntry> planet_best;
    if (!planet->empty()) {
        planet_best = score_against(key, *planet);
        // A good enough planet entry is accepted without consulting the whole index, even if an
        // entry of another planet would score higher.
        if (planet_best && planet_best->score >= options_.min_score)
            return build((*planet)[planet_best->entry], planet_best->score);
    }
    const auto full_best = score_against(key, *all);
    if (full_best && full_best->score >= options_.min_score) return build((*all)[full_best->entry], full_best->score);
    // Last resort for a near miss: a lower threshold applies to the planet's best. The planet list
    // is a subset of the whole one, so this holds just when no entry elsewhere scores better.
    if (planet_best && (!full_best || full_best->score <= planet_best->score) &&
        planet_best->score >= PLANET_FALLBACK_FACTOR * options_.min_score)
        return build((*planet)[planet_best->entry], planet_best->score);
    return std::nullopt;
}

}  // namespace quillane
