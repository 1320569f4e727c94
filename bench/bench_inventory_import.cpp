// An inventory import of the largest size accepted: 30,000 rows of the account site's table,
// parsed, resolved against 20,000 exchange items, combined and compared with a stored inventory of
// 10,000 entries (goal: under 150 ms; above 100 ms a Parse runs on a worker), and the body of its
// upload, the service's spaced ASCII JSON of 30,000 items compressed with gzip (under 100 ms).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "api/gzip.h"
#include "api/quillane_client.h"
#include "core/exchange_records.h"
#include "core/inventory_import.h"

namespace {

using namespace quillane;

struct Fixture {
    Json exchange = Json::array();
    std::vector<const Json*> items;
    std::string text;
    std::vector<Json> current;
};

const Fixture& fixture() {
    static const Fixture data = [] {
        Fixture out;
        const char* types[] = {"Weapon", "Material", "Armor", "Enhancer", "Clothing", "Blueprint"};
        for (int i = 1; i <= 20000; ++i) {
            out.exchange.push_back({{"i", i},
                                    {"n", "Item " + std::to_string(i)},
                                    {"t", types[i % 6]},
                                    {"g", i % 5 == 0 ? "Both" : "Male"}});
        }
        for (const Json& item : out.exchange) out.items.push_back(&item);
        const char* planets[] = {"Calypso", "Arkadia", "Cyrene", "Rocktropia"};
        out.text = "Item Name\tQty\tValue (PED)\tContainer\tID\tContainer Ref ID\n";
        for (int i = 1; i <= 30000; ++i) {
            // Every tenth row is a container of the next nine; a few names are not on the exchange.
            const bool container = i % 10 == 1;
            const std::string name = i % 97 == 0 ? "Unknown Thing " + std::to_string(i)
                                     : container ? "Backpack"
                                                 : "Item " + std::to_string(1 + (i * 7) % 20000);
            const int item = 1 + (i * 7) % 20000;
            const bool stackable = item % 6 == 1 || item % 6 == 3;  // Material, Enhancer
            const std::string quantity = stackable ? std::to_string(1 + i % 40) : "1";
            out.text += name + "\t" + quantity + "\t" + std::to_string(0.5 + i % 90) + "\t";
            out.text += container ? "STORAGE (" + std::string(planets[i % 4]) + ")" : "";
            out.text += "\t" + std::to_string(i) + "\t" + (container ? "" : std::to_string(i - (i - 1) % 10)) + "\n";
        }
        for (int i = 0; i < 10000; ++i) {
            out.current.push_back({{"item_id", 1 + (i * 7) % 20000},
                                   {"quantity", 1 + i % 30},
                                   {"instance_key", i % 2 ? Json("stack:Calypso:" + std::to_string(i)) : Json()},
                                   {"container", planets[i % 4]}});
        }
        return out;
    }();
    return data;
}

// One timed turn, its result dropped; out of line so that a profile can count the turns alone.
[[gnu::noinline]] std::optional<std::string> parse_turn(const Fixture& data) {
    ImportParse result = parse_inventory_import(data.text, data.items, data.current, true);
    benchmark::DoNotOptimize(result);
    return result.error;
}

void BM_ImportParse(benchmark::State& state) {
    const Fixture& data = fixture();
    for (auto _ : state) {
        if (const std::optional<std::string> error = parse_turn(data)) state.SkipWithError(error->c_str());
    }
}
BENCHMARK(BM_ImportParse)->Unit(benchmark::kMillisecond);

void BM_UploadBody(benchmark::State& state) {
    const Fixture& data = fixture();
    const ImportParse parsed = parse_inventory_import(data.text, data.items, data.current, true);
    Json items = Json::array();
    for (const Json* part : {&parsed.resolved, &parsed.unresolved}) {
        for (const Json& item : *part) items.push_back(without_client_members(item));
    }
    for (int i = static_cast<int>(items.size()); i < 30000; ++i)
        items.push_back(items[static_cast<std::size_t>(i % 1000)]);
    state.counters["items"] = static_cast<double>(items.size());
    const Json body{{"items", items}, {"sync", true}};
    for (auto _ : state) {
        const std::string text = QuillaneClient::spaced_ascii_json(body);
        benchmark::DoNotOptimize(gzip_compress(text));
    }
}
BENCHMARK(BM_UploadBody)->Unit(benchmark::kMillisecond);

}  // namespace
