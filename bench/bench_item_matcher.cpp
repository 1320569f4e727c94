// The item name matcher over a catalogue of 50,000 keys: one match on the capture thread (goal:
// under 5 ms per query), for a misread name, an exact name and a name far from any item; and the
// index build with its ambiguity groups (under 200 ms, on "item-index").
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "ocr/detectors/item_name_matcher.h"

namespace {

using namespace quillane;

// The first word changes with every index, so each run of 40 neighbours in the list shares its
// second and third parts.
constexpr std::array<const char*, 40> FIRST{
    "Aakas",    "Adjusted", "Alpha",   "Amber",    "Ancient", "Argonaut", "Armax",     "Atrox",   "Azure",   "Baron",
    "Blaster",  "Boreas",   "Calypso", "Carbon",   "Cobalt",  "Daikiba",  "Delta",     "Eudoria", "Feffoid", "Frost",
    "Gallard",  "Genesis",  "Herman",  "Imperium", "Isis",    "Jaguar",   "Kallous",   "Lancer",  "Maddox",  "Nemesis",
    "Omegaton", "Opalo",    "Pioneer", "Qaz",      "Regal",   "Shadow",   "Sollomate", "Tiarak",  "Vivo",    "Zephyr"};
constexpr std::array<const char*, 25> SECOND{
    "Rifle", "Pistol", "Carbine", "Shotgun", "Cannon",    "Blade",        "Sword",       "Knife",      "Axe",
    "Club",  "Helmet", "Harness", "Gloves",  "Boots",     "Thigh Guards", "Shin Guards", "Arm Guards", "Ring",
    "Amp",   "Scope",  "Sight",   "Finder",  "Extractor", "Refiner",      "Excavator"};
constexpr std::array<const char*, 40> THIRD{
    "(L)",      "Adjusted", "Improved", "Modified", "Perfected", "Tuned",   "Inferior", "Superior",
    "Ancient",  "Rusty",    "Polished", "Gilded",   "Shiny",     "Heavy",   "Light",    "Compact",
    "Extended", "Hardened", "Reforged", "Standard", "Deluxe",    "Elite",   "Hunter",   "Miner",
    "Crafter",  "Explorer", "Guardian", "Warden",   "Raider",    "Ranger",  "Scout",    "Sentinel",
    "Striker",  "Thunder",  "Storm",    "Blaze",    "Venom",     "Spectre", "Titan",    "Nova"};

// 50,000 distinct names; a fifth of them in series of ten ("... Mk 1" to "... Mk 10").
const Json& catalogue() {
    // Built on the first call and kept. C++ lets one thread initialise a local static while others
    // wait, so that first call may come from any thread.
    static const Json items = [] {
        Json list = Json::array();
        for (int i = 0; i < 50'000; ++i) {
            // The index is split by 40 first words and 25 second words, 1,000 pairs in all, and
            // each thousand takes the next third part. Index 46,476 gives 46,476 % 40 = 36
            // (Sollomate), 1,161 % 25 = 11 (Harness) and 46 (Mk 7). A shorter array needs smaller
            // divisors, or the lookups run past its end.
            const int third = i / 1000;
            std::string name = std::string(FIRST[i % 40]) + " " + SECOND[(i / 40) % 25] + " ";
            // Thousands 0 to 39 take a word from THIRD; 40 to 49 would be past its end and become
            // Mk 1 to Mk 10.
            name +=
                third < 40 ? std::string(THIRD[static_cast<std::size_t>(third)]) : "Mk " + std::to_string(third - 39);
            list.push_back({{"Name", name}});
        }
        return list;
    }();
    return items;
}

class CatalogueSource : public ItemSource {
public:
    // Returns by value, so each call copies the whole list and the shared one stays unchanged.
    Json get_items() override { return catalogue(); }
};

// One matcher serves the three match benchmarks; each fetches it before its timing loop, so
// loading is in none of their figures.
const ItemNameMatcher& loaded_matcher() {
    static const std::unique_ptr<ItemNameMatcher> matcher = [] {
        auto made = std::make_unique<ItemNameMatcher>(std::make_shared<CatalogueSource>());
        made->refresh_if_needed();
        // Without this wait the first matches could be timed before the index is there.
        made->wait_for_load_attempts(1);
        return made;
    }();
    return *matcher;
}

// The query is "Sollomate Harness Mk 7" with m read as rn and an s lost. Nine other names differ
// from the right one only in the number.
void BM_MatchMisread(benchmark::State& state) {
    const ItemNameMatcher& matcher = loaded_matcher();
    for (auto _ : state) benchmark::DoNotOptimize(matcher.match("Sollornate Harnes Mk 7"));
}
BENCHMARK(BM_MatchMisread)->Unit(benchmark::kMillisecond);

void BM_MatchExact(benchmark::State& state) {
    const ItemNameMatcher& matcher = loaded_matcher();
    for (auto _ : state) benchmark::DoNotOptimize(matcher.match("Sollomate Harness Mk 7"));
}
BENCHMARK(BM_MatchExact)->Unit(benchmark::kMillisecond);

void BM_MatchNothingClose(benchmark::State& state) {
    const ItemNameMatcher& matcher = loaded_matcher();
    for (auto _ : state) benchmark::DoNotOptimize(matcher.match("Qwxyz Plmnb Rtvcd"));
}
BENCHMARK(BM_MatchNothingClose)->Unit(benchmark::kMillisecond);

void BM_BuildIndex(benchmark::State& state) {
    // Fetched before the loop, so that making the list is not timed with the index build.
    const Json& items = catalogue();
    for (auto _ : state) benchmark::DoNotOptimize(build_item_index(items));
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

}  // namespace
