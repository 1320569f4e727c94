// The exchange browse list on a market of 20,000 items. Goals: the worker's filter of the store's
// sorted list per keystroke under 5 ms; from the end of the search pause to the filled table on
// the GUI thread (the worker's filter, the hand-back and the table's refill and first paint)
// under 100 ms. The store loads the market from a fake service on 127.0.0.1 once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "api/quillane_client.h"
#include "bench_fixture.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "support/exchange_market.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/ui_wait.h"
#include "ui/exchange/browse_model.h"
#include "ui/exchange/browse_rows.h"
#include "ui/exchange/browse_view.h"
#include "ui/exchange/exchange_host.h"

namespace {

using namespace quillane;

class NoHost : public ExchangeHost {
public:
    void set_tab(int) override {}
    void show_order_book(std::int64_t) override {}
    void open_order_dialog(const std::string&, const Json&, std::optional<std::int64_t>) override {}
    void open_quick_trade(const Json&, const Json&, const std::string&) override {}
    bool signed_in() const override { return false; }
    QWidget* parent_window() override { return nullptr; }
    void open_entity(const Json&) override {}
};

// The application, the fake service and a store holding the generated market, made once.
struct Market {
    Market() {
        service.reply("GET", "/api/market/exchange", 200, testing::generated_exchange_market(20000).dump());
        config.set(&AppConfig::quillane_base_url, service.base_url());
        bool loaded = false;
        QObject::connect(&store, &ExchangeStore::items_changed, &store, [&loaded] { loaded = true; });
        store.load_items();
        testing::run_events_until([&] { return loaded; }, 60000);
    }

    testing::FakeService service;
    SharedConfig config;
    EventBus bus;
    testing::FakeTokenProvider auth;
    QuillaneClient client{config, &auth, &bus};
    ExchangeStore store{&client, &bus};
    // Read only: the fill never changes a favourite, so the file is never written.
    FavouritesStore favourites{nullptr, std::filesystem::temp_directory_path() / "bench_exchange_favourites.json"};
};

Market& market() {
    // The application is the shared benchmark main's, which tears the market down before it goes.
    return quillane::bench::shared_fixture<Market>();
}

void BM_BrowseFilter(benchmark::State& state, const char* search, int category) {
    Market& m = market();
    const BrowseFilter filter = browse_filter(search, category);
    const SortedItems list = m.store.get_sorted_items(SORT_UPDATED, true);
    for (auto _ : state) benchmark::DoNotOptimize(filter_browse_rows(list, filter));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}

BENCHMARK_CAPTURE(BM_BrowseFilter, empty, "", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowseFilter, word, "gun", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowseFilter, letter, "o", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowseFilter, category, "", 1)->Unit(benchmark::kMillisecond);

// One refill as the search pause ends: alternately the whole market and a narrowed list, so each
// fill replaces every row.
void BM_BrowseFill(benchmark::State& state, ExchangeLook look) {
    Market& m = market();
    NoHost host;
    ExchangeBrowseView view(m.store, m.favourites, host, look);
    view.resize(1000, 700);
    view.show();
    const auto fill = [&view] {
        view.filter_items();
        testing::run_events_until([&view] { return view.loading_label()->isHidden(); }, 60000);
        view.tree()->viewport()->repaint();
    };
    fill();
    bool narrow = false;
    for (auto _ : state) {
        state.PauseTiming();
        view.search_field()->blockSignals(true);
        view.search_field()->setText(narrow ? "" : "o");
        view.search_field()->blockSignals(false);
        narrow = !narrow;
        state.ResumeTiming();
        fill();
    }
    state.counters["rows"] = static_cast<double>(view.model()->rowCount());
}

BENCHMARK_CAPTURE(BM_BrowseFill, page, ExchangeLook::Page)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BrowseFill, overlay, ExchangeLook::Overlay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
