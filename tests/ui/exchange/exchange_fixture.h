/*
 * Feeds the exchange views a market that arrives over HTTP, and keeps their requests to the host
 * in vectors that a test can compare. The fixture's constructor points the configuration at the
 * fake service and sets its market reply. A test then calls load_market, builds a view over the
 * store, the favourites and the host, and waits for each fill before it reads the rows. The row
 * readers go through the view's model in display order, so their results can be set against the
 * store's sorted lists.
 */
#pragma once
// The exchange views' fixture: the real store and web client against a fake service on
// 127.0.0.1 that serves the store tests' market, and a host that records what the views ask.
#include <gtest/gtest.h>

#include <QLabel>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/exchange/browse_model.h"
#include "ui/exchange/browse_view.h"
#include "ui/exchange/exchange_host.h"

namespace quillane::testing {

// Read with stream buffer iterators, which keep whitespace, so the text is served exactly as
// stored. A missing file fails the test but does not stop it; the result is then empty text.
inline std::string exchange_market_text() {
    std::ifstream in(std::string(QUILLANE_EXCHANGE_DATA) + "/market.json");
    EXPECT_TRUE(in.good());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Nothing is opened or shown: each request becomes an entry in its vector, in call order, so a
// test can also see that a request was not made.
class RecordingHost : public ExchangeHost {
public:
    struct DialogAsk {
        std::string side;
        Json order;
        std::optional<std::int64_t> item_id;
    };
    struct TradeAsk {
        Json item;
        Json order;
        std::string side;
    };

    void set_tab(int index) override { tabs.push_back(index); }
    void show_order_book(std::int64_t item_id) override { books.push_back(item_id); }
    void open_order_dialog(const std::string& side, const Json& order, std::optional<std::int64_t> item_id) override {
        dialogs.push_back({side, order, item_id});
    }
    void open_quick_trade(const Json& item, const Json& order, const std::string& side) override {
        trades.push_back({item, order, side});
    }
    bool signed_in() const override { return signed_in_; }
    QWidget* parent_window() override { return nullptr; }
    void open_entity(const Json& entity) override { entities.push_back(entity); }

    // Tests start signed out; one that needs the other answer sets this before the view asks.
    bool signed_in_ = false;
    std::vector<int> tabs;
    std::vector<std::int64_t> books;
    std::vector<DialogAsk> dialogs;
    std::vector<TradeAsk> trades;
    std::vector<Json> entities;
};

class ExchangeViewTest : public ::testing::Test {
protected:
    ExchangeViewTest() {
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
        service_.reply("GET", "/api/market/exchange", 200, exchange_market_text());
    }

    void load_market() {
        bool loaded = false;
        QObject::connect(&store_, &ExchangeStore::items_changed, &store_, [&loaded] { loaded = true; });
        store_.load_items();
        // An assertion in a helper leaves only the helper, so after a timeout the calling test
        // runs on with the failure recorded.
        ASSERT_TRUE(run_events_until([&] { return loaded; }));
    }

    // Waits until the view's newest fill has reached its table.
    static bool wait_filled(const ExchangeBrowseView& view) {
        // The hidden flag also works for a view that was never shown. Call this after a fill has
        // begun, since an idle view meets the condition already.
        return run_events_until([&] { return view.loading_label()->isHidden(); });
    }

    static std::vector<std::string> names(const ExchangeBrowseView& view) {
        std::vector<std::string> out;
        const BrowseRows& rows = view.model()->rows();
        for (std::size_t row = 0; row < rows.size(); ++row) out.push_back(rows.keys(row).name);
        return out;
    }

    static std::vector<std::int64_t> ids(const ExchangeBrowseView& view) {
        std::vector<std::int64_t> out;
        const BrowseRows& rows = view.model()->rows();
        // A row without an id becomes -1 and is not skipped, so positions still match the rows.
        for (std::size_t row = 0; row < rows.size(); ++row) out.push_back(rows.keys(row).id.value_or(-1));
        return out;
    }

    // The order is needed: the client takes the configuration, tokens and bus declared before it,
    // and the store takes the client. Destruction runs in reverse, so the favourites go before the
    // temporary directory that holds their file.
    FakeService service_;
    SharedConfig config_;
    EventBus bus_;
    FakeTokenProvider auth_;
    QuillaneClient client_{config_, &auth_, &bus_};
    ExchangeStore store_{&client_, &bus_};
    TempDir dir_;
    FavouritesStore favourites_{nullptr, dir_.path() / "exchange_favourites.json"};
    RecordingHost host_;
};

}  // namespace quillane::testing
