/*
 * Feeds the two dashboard tickers, one for globals and one for trade chat, and checks what ends up
 * in their text documents. Globals come in as the app's own typed events, as JSON passed on from
 * the service, or from a history load; trade lines come from chat or history. Ingested globals and
 * trade lines are queued and drawn in later turns of the event loop, so the tests wait until the
 * queue counters are zero before they read the text. Counters for redraws and edits show how a row
 * was drawn, not just that it is there. The clock stands still, so ages are exact.
 */
#include "ui/dashboard/dashboard_tickers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <atomic>
#include <string>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "ingestion/ingestion_events.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

using testing::run_events_until;

// 2026-03-10T12:00:00Z
const std::chrono::system_clock::time_point TICKER_NOW{std::chrono::seconds(1773144000)};

std::string ticker_stamp(std::chrono::seconds ago) { return format_utc_stamp(TICKER_NOW - ago); }

// Builds a global in the JSON form the service uses. It is five seconds old unless told otherwise,
// recent enough to be accepted.
Json ingested(const std::string& type, const std::string& player, const std::string& target, double value,
              std::chrono::seconds ago = std::chrono::seconds(5)) {
    return Json{
        {"type", type}, {"player", player}, {"target", target}, {"value", value}, {"timestamp", ticker_stamp(ago)}};
}

// A typed global as the app's signals carry it. It starts as a kill; a test that needs another
// kind changes the field afterwards.
GlobalEvent own_global(const std::string& player, const std::string& target, double value) {
    GlobalEvent global;
    global.global_type = GlobalType::KILL;
    global.player_name = player;
    global.target_name = target;
    global.value = value;
    global.value_unit = "PED";
    return global;
}

class DashboardTickersTest : public ::testing::Test {
protected:
    // Item links are built from this address. It is fixed so that a test can compare a whole link,
    // and no request goes to it here.
    DashboardTickersTest() { config.set(&AppConfig::quillane_base_url, std::string("https://q.example")); }

    // Without clients the tickers have no service to load from, so a test sees just the rows it
    // hands in itself. The history test passes both.
    std::unique_ptr<DashboardTickers> make(QuillaneClient* client = nullptr, DataClient* data = nullptr) {
        auto tickers = std::make_unique<DashboardTickers>(app_signals, config, client, data, [] { return TICKER_NOW; });
        tickers->resize(900, 300);
        return tickers;
    }

    QString globals_text(const DashboardTickers& tickers) const { return tickers.globals_view()->toPlainText(); }

    // Belongs to the fixture and so outlives the tickers, which each test holds as a local.
    SharedConfig config;
    AppSignals app_signals;
};

TEST_F(DashboardTickersTest, OwnGlobalAndItsFeedCopyShowOnce) {
    auto tickers = make();
    emit app_signals.global_event(Payload::of(own_global("Jo Doe", "Atrox Young", 4.999)));
    // An own global is drawn within the signal call, so no wait is needed before this check.
    EXPECT_EQ(tickers->global_lines(), 1u);
    // The receiver brings it back from the service: other case, value 5.0.
    tickers->on_ingested_global(ingested("kill", "jo doe", "ATROX YOUNG", 5.0));
    // Same target and value but another player, so this is no copy and has to be kept. Without it,
    // a check that compared too little would pass unnoticed.
    tickers->on_ingested_global(ingested("kill", "Ann", "Atrox Young", 5.0));
    ASSERT_TRUE(run_events_until([&] { return tickers->pending_ingested() == 0; }));
    // This count is the one that shows the copy was dropped. QString::count() below is
    // case-sensitive and would pass over a row reading "ATROX YOUNG".
    EXPECT_EQ(tickers->stored_globals(), 2u);
    EXPECT_EQ(globals_text(*tickers).count(QStringLiteral("Atrox Young")), 2);
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("Ann")));
}

TEST_F(DashboardTickersTest, IngestedGlobalsAreAgedCheckedAndABatchIsAppendedWithoutARedraw) {
    auto tickers = make();
    // Three reasons to refuse a global: eleven minutes is too old, the type is unknown, and the
    // timestamp cannot be read. All are refused on arrival, which is why the queue is still empty
    // without any events having run.
    tickers->on_ingested_global(ingested("kill", "Old", "Atrox", 10, std::chrono::minutes(11)));
    tickers->on_ingested_global(ingested("jackpot", "Odd", "Atrox", 10));
    tickers->on_ingested_global(Json{{"type", "kill"}, {"player", "Undated"}, {"timestamp", "later"}});
    EXPECT_EQ(tickers->pending_ingested(), 0u);

    const std::size_t redraws = tickers->global_redraws();
    for (int i = 0; i < 5; ++i) tickers->on_ingested_global(ingested("kill", "P" + std::to_string(i), "Atrox", 10 + i));
    // Two stages have to run dry: globals taken in but not yet looked at, and rows accepted but
    // not yet drawn. Waiting for the first alone could read the text before the batch is complete.
    ASSERT_TRUE(run_events_until([&] { return tickers->pending_ingested() == 0 && tickers->rows_to_append() == 0; }));
    // An unchanged count proves that the five rows were added to the document as it stood, without
    // building it anew.
    EXPECT_EQ(tickers->global_redraws(), redraws);
    EXPECT_EQ(tickers->global_lines(), 5u);
    EXPECT_EQ(globals_text(*tickers).count(QStringLiteral("Atrox")), 5);

    // A single one is appended at once.
    tickers->on_ingested_global(ingested("kill", "Single", "Atrox", 3));
    // Unlike for the batch, the first counter is enough here: a single row is in the document by
    // the time its global has been taken in.
    ASSERT_TRUE(run_events_until([&] { return tickers->pending_ingested() == 0; }));
    EXPECT_EQ(tickers->global_redraws(), redraws);
    EXPECT_EQ(tickers->global_lines(), 6u);
    EXPECT_FALSE(globals_text(*tickers).contains(QStringLiteral("Old")));
}

TEST_F(DashboardTickersTest, FiltersApplyToStoredGlobalsOnAConfigurationChange) {
    auto tickers = make();
    GlobalEvent mining = own_global("Miner", "Lysterium", 60);
    mining.global_type = GlobalType::DEPOSIT;
    tickers->accept_global(mining, true);
    // 49.99 and 50.0 lie on either side of the minimum set below; a value equal to the minimum
    // still passes.
    tickers->accept_global(own_global("Hunter", "Atrox", 49.99), true);
    tickers->accept_global(own_global("Hunter", "Daikiba", 50.0), true);
    EXPECT_EQ(tickers->global_lines(), 3u);

    // Setting the values changes nothing on screen yet; the tickers apply them when config_changed
    // is emitted.
    config.set(&AppConfig::dashboard_globals_blocked_types, TextList{"deposit"});
    config.set(&AppConfig::dashboard_globals_min_value, 50.0);
    emit app_signals.config_changed(Payload());
    // The deposit is worth 60, above the minimum, and is hidden for its type. The kill at 49.99 is
    // hidden for its value.
    EXPECT_EQ(tickers->global_lines(), 1u);
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("Daikiba")));

    config.set(&AppConfig::dashboard_globals_blocked_types, TextList{});
    config.set(&AppConfig::dashboard_globals_min_value, 0.0);
    emit app_signals.config_changed(Payload());
    // Filtered rows were hidden and not forgotten, so lifting the filters brings back all three
    // without a new load.
    EXPECT_EQ(tickers->global_lines(), 3u);
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("Miner")));
}

TEST_F(DashboardTickersTest, TickersKeepTheNewestRowsByDroppingTheOldestWithoutARedraw) {
    auto tickers = make();
    // Has to come first: trade lines sent before the catch-up is complete are not shown.
    emit app_signals.catchup_complete(Payload());
    const std::size_t redraws = tickers->global_redraws();
    for (int i = 0; i < 200; ++i) {
        tickers->accept_global(own_global("P" + std::to_string(i), "Atrox", 1), true);
        emit app_signals.trade_chat(Payload::of(TradeChatMessage{{}, "Trade", "U", "line " + std::to_string(i)}));
    }
    // A full ticker: each new row drops the oldest, and the rows between stay the objects they were.
    const QList<QTextFrame*> before = tickers->globals_view()->document()->rootFrame()->childFrames();
    // Each row is a table, and Qt counts a table as a child frame of the root, so this list holds
    // the rows from oldest to newest.
    ASSERT_EQ(before.size(), 200);
    // 31 more rows on a full ticker, so the rows 0 to 30 have to go and 31 becomes the oldest.
    for (int i = 200; i < 231; ++i) {
        tickers->accept_global(own_global("P" + std::to_string(i), "Atrox", 1), true);
        emit app_signals.trade_chat(Payload::of(TradeChatMessage{{}, "Trade", "U", "line " + std::to_string(i)}));
    }
    EXPECT_EQ(tickers->global_redraws(), redraws);
    EXPECT_EQ(tickers->global_lines(), MAX_TICKER_LINES);
    // Trade lines are drawn in a later turn, while accept_global() has already drawn its rows.
    ASSERT_TRUE(run_events_until([&] { return tickers->trades_to_append() == 0; }));
    EXPECT_EQ(tickers->trade_lines(), MAX_TICKER_LINES);
    const QList<QTextFrame*> after = tickers->globals_view()->document()->rootFrame()->childFrames();
    ASSERT_EQ(after.size(), 200);
    // Compares objects, not texts. Old row 31 is now the first, and old row 199 has moved to 199 -
    // 31 = 168. A redraw would have made new frames.
    EXPECT_EQ(after.front(), before[31]);
    EXPECT_EQ(after[168], before.back());
    // The line breaks tie the match to the complete name, so a longer name that begins the same
    // cannot satisfy it.
    EXPECT_FALSE(globals_text(*tickers).contains(QStringLiteral("\nP30\n")));
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("P31")));
    const QString trade = tickers->trade_view()->toPlainText();
    EXPECT_FALSE(trade.contains(QStringLiteral("line 30\n")));
    EXPECT_TRUE(trade.startsWith(QStringLiteral("[Trade:U] line 31")));
    EXPECT_TRUE(trade.contains(QStringLiteral("line 230")));
    // A trade line is one text block, so the block count also shows that dropping old lines leaves
    // no empty block behind.
    EXPECT_EQ(tickers->trade_view()->document()->blockCount(), 200);

    // A configuration change still redraws the stored rows in full, one table a row.
    emit app_signals.config_changed(Payload());
    EXPECT_EQ(tickers->global_redraws(), redraws + 1);
    EXPECT_EQ(tickers->globals_view()->document()->rootFrame()->childFrames().size(), 200);
    // Appending has to go on working on the freshly drawn document: P231 comes in, P31 goes out,
    // and the number of rows stays the same.
    tickers->accept_global(own_global("P231", "Atrox", 1), true);
    EXPECT_EQ(tickers->globals_view()->document()->rootFrame()->childFrames().size(), 200);
    EXPECT_FALSE(globals_text(*tickers).contains(QStringLiteral("\nP31\n")));
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("P231")));
}

TEST_F(DashboardTickersTest, ALongRunOfGlobalsKeepsTheDocumentFromGrowing) {
    auto tickers = make();
    const QTextDocument* document = tickers->globals_view()->document();
    int shown = 0;
    // The counter runs on across calls, so each row gets a name of its own and the names tell how
    // many rows have been shown in all.
    const auto show = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++shown)
            tickers->accept_global(own_global("P" + std::to_string(shown), "Atrox", 1), true);
    };
    // Two points at the same place of the redraw cycle, two cycles apart: a document that only
    // appended and dropped rows holds the formats of every row it ever showed.
    show(GLOBAL_ROWS_PER_REDRAW + 100);
    // Taken 100 rows after a redraw. The next reading is 100 rows after a later one, so the two
    // documents have the same history behind them and their sizes can be compared.
    const qsizetype formats = document->allFormats().size();
    show(2 * GLOBAL_ROWS_PER_REDRAW);
    EXPECT_LE(document->allFormats().size(), formats + 10);
    // Undo steps would keep the dropped rows in memory, so the document must not record any.
    EXPECT_EQ(document->availableUndoSteps(), 0);
    // The names below fit a redraw every 1000 rows: 3 * 1000 + 100 = 3100 rows shown, P0 to P3099,
    // with redraws at 1000, 2000 and 3000. The newest 200 are P2900 to P3099.
    EXPECT_EQ(tickers->global_redraws(), 3u);
    EXPECT_EQ(tickers->global_lines(), MAX_TICKER_LINES);
    EXPECT_EQ(document->rootFrame()->childFrames().size(), static_cast<qsizetype>(MAX_TICKER_LINES));
    EXPECT_FALSE(globals_text(*tickers).contains(QStringLiteral("P2899\n")));
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("P2900")));
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("P3099")));

    // A burst drawn in turns that reaches a redraw on its way still shows its newest rows once.
    show(GLOBAL_ROWS_PER_REDRAW - 150 - 100);
    // At this point 3850 rows have been shown, 150 short of the next redraw. The burst is cut to
    // its newest 200 rows, which cross that mark once, hence four redraws. Drawing all 1200 would
    // have passed 5000 as well and made a fifth.
    for (int i = 0; i < 1200; ++i) tickers->on_ingested_global(ingested("kill", "B" + std::to_string(i), "Atrox", i));
    ASSERT_TRUE(run_events_until([&] { return tickers->pending_ingested() == 0 && tickers->rows_to_append() == 0; }));
    EXPECT_EQ(tickers->global_redraws(), 4u);
    EXPECT_EQ(tickers->global_lines(), MAX_TICKER_LINES);
    EXPECT_EQ(document->rootFrame()->childFrames().size(), static_cast<qsizetype>(MAX_TICKER_LINES));
    EXPECT_FALSE(globals_text(*tickers).contains(QStringLiteral("P3849")));
    EXPECT_FALSE(globals_text(*tickers).contains(QStringLiteral("B999\n")));
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("B1000")));
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("B1199")));
}

TEST_F(DashboardTickersTest, ABurstLargerThanTheTickerShowsItsNewestRowsInTurns) {
    auto tickers = make();
    // 250 rows for 200 places: B0 to B49 must not show, and B50 to B249 remain.
    for (int i = 0; i < 250; ++i) tickers->on_ingested_global(ingested("kill", "B" + std::to_string(i), "Atrox", i));
    ASSERT_TRUE(run_events_until([&] { return tickers->pending_ingested() == 0 && tickers->rows_to_append() == 0; }));
    // Even a burst that fills the whole ticker is appended, not redrawn.
    EXPECT_EQ(tickers->global_redraws(), 0u);
    EXPECT_EQ(tickers->global_lines(), MAX_TICKER_LINES);
    EXPECT_FALSE(globals_text(*tickers).contains(QStringLiteral("\nB49\n")));
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("B50")));
    EXPECT_TRUE(globals_text(*tickers).contains(QStringLiteral("B249")));
}

TEST_F(DashboardTickersTest, OwnTradeLinesWaitForTheCatchUp) {
    auto tickers = make();
    // A line from before the catch-up is dropped, not held back for later: it is still absent at
    // the end, after the tickers have gone live.
    emit app_signals.trade_chat(Payload::of(TradeChatMessage{{}, "Trade", "Jo", "before"}));
    EXPECT_EQ(tickers->trade_lines(), 0u);
    emit app_signals.catchup_complete(Payload());
    emit app_signals.trade_chat(Payload::of(TradeChatMessage{{}, "Trade", "Jo", "after"}));
    ASSERT_TRUE(run_events_until([&] { return tickers->trades_to_append() == 0; }));
    EXPECT_EQ(tickers->trade_lines(), 1u);
    EXPECT_FALSE(tickers->trade_view()->toPlainText().contains(QStringLiteral("before")));
}

TEST_F(DashboardTickersTest, ABurstOfTradeLinesIsDrawnInOneEditAsLineByLineDrawingWould) {
    // The item name in brackets gives each line some formatting, so the comparison of the HTML
    // covers more than plain words.
    const auto line = [](int i) { return TradeChatMessage{{}, "Trade", "U", "WTS [Opalo] " + std::to_string(i)}; };
    const int first = 20;
    // 20 + 3 * 200 = 620 lines: a part that fits the ticker, then three times as many as it can
    // hold.
    const int total = first + static_cast<int>(MAX_TICKER_LINES) * 3;
    // Drawn line by line, one turn each: the reference rows.
    QString first_rows, last_rows;
    {
        auto by_line = make();
        by_line->set_live();
        for (int i = 0; i < total; ++i) {
            by_line->on_trade_chat(line(i));
            // Waiting after each line forces an edit of its own, so the reference never benefits
            // from batching.
            ASSERT_TRUE(run_events_until([&] { return by_line->trades_to_append() == 0; }));
            // Taken after the 20th line, at the point where the burst ticker below is compared for
            // the first time.
            if (i == first - 1) first_rows = by_line->trade_view()->toHtml();
        }
        last_rows = by_line->trade_view()->toHtml();
    }

    auto burst = make();
    burst->set_live();
    for (int i = 0; i < first; ++i) burst->on_trade_chat(line(i));
    ASSERT_TRUE(run_events_until([&] { return burst->trades_to_append() == 0; }));
    // No events ran between the 20 lines, so they were queued together and drawn as one edit.
    EXPECT_EQ(burst->trade_edits(), 1u);
    EXPECT_EQ(burst->trade_view()->toHtml(), first_rows);

    // Past the limit, in one turn: one edit of the document, the newest rows in order.
    int changes = 0;
    QObject::connect(burst->trade_view()->document(), &QTextDocument::contentsChanged, [&] { ++changes; });
    for (int i = first; i < total; ++i) burst->on_trade_chat(line(i));
    // 600 lines came in, but the queue keeps just the newest 200: older ones would be pushed out
    // again in the same edit.
    EXPECT_EQ(burst->trades_to_append(), MAX_TICKER_LINES);
    ASSERT_TRUE(run_events_until([&] { return burst->trades_to_append() == 0; }));
    // Qt reports one change for a whole edit block, so this also proves that adding the new lines
    // and removing the old ones happen together.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(burst->trade_edits(), 2u);
    EXPECT_EQ(burst->trade_lines(), MAX_TICKER_LINES);
    EXPECT_EQ(burst->trade_view()->document()->blockCount(), static_cast<int>(MAX_TICKER_LINES));
    EXPECT_EQ(burst->trade_view()->toHtml(), last_rows);
    const QString text = burst->trade_view()->toPlainText();
    // 620 - 200 = 420 is the oldest line left, and 619 the newest. The message prints the start of
    // the text if this fails.
    EXPECT_TRUE(text.startsWith(QString("[Trade:U] WTS [Opalo] %1\n").arg(total - MAX_TICKER_LINES)))
        << text.left(40).toStdString();
    EXPECT_TRUE(text.endsWith(QString("[Trade:U] WTS [Opalo] %1").arg(total - 1)));
}

// Catches what the tickers open in the system browser.
struct OpenedLinks : QObject {
    Q_OBJECT

public:
    // Same arrangement as a browser would have: Qt finds the slot by the text "open", so renaming
    // the slot has to be done here too.
    OpenedLinks() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    // Gives both schemes back, since the handlers are shared by the whole process.
    ~OpenedLinks() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << QString::fromUtf8(url.toEncoded()); }
};

TEST_F(DashboardTickersTest, WaypointLinksCopyAndItemLinksOpen) {
    OpenedLinks browser;
    auto tickers = make();
    // Maps an item's name to its type; the type decides which section of the site the link leads
    // to.
    tickers->set_item_lookup({{"Shadow Plate (L)", "ArmorPlating"}});
    tickers->set_live();
    // The message writes (M,L) where the list has (L). The link must lead to the listed name, with
    // spaces turned into ~ and the brackets percent-encoded.
    tickers->on_trade_chat(
        TradeChatMessage{{}, "Trade", "Jo", "WTS [Shadow Plate (M,L)] at [Calypso, 61000, 75000, 100, Waypoint]"});
    ASSERT_TRUE(run_events_until([&] { return tickers->trades_to_append() == 0; }));
    const QString html = tickers->trade_view()->toHtml();
    EXPECT_TRUE(
        html.contains(QStringLiteral("https://q.example/items/attachments/armorplatings/Shadow~Plate~%28L%29")));

    // The click hands the view's address over as the browser reads it from the document.
    QApplication::clipboard()->clear();
    // A waypoint goes to the clipboard and not to the browser. The prefix is cut off and the
    // square brackets are put back, giving the form used in chat.
    tickers->on_trade_link(QUrl(QStringLiteral("wp:Calypso, 61000, 75000, 100, Waypoint")));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("[Calypso, 61000, 75000, 100, Waypoint]"));
    EXPECT_TRUE(browser.opened.isEmpty());

    tickers->on_trade_link(QUrl(QStringLiteral("https://q.example/search?q=Opalo")));
    tickers->on_trade_link(QUrl(QStringLiteral("javascript:alert(1)")));
    // Holding just the search address, the list shows that the javascript: link was refused.
    EXPECT_EQ(browser.opened, QStringList{QStringLiteral("https://q.example/search?q=Opalo")});
}

TEST_F(DashboardTickersTest, HistoryAndItemListLoadFromTheServices) {
    testing::FakeService web;
    testing::TempDir dir;
    // Replaces the fixture's address before the clients are built, so that their requests reach
    // the local service.
    config.set(&AppConfig::quillane_base_url, web.base_url());
    config.set(&AppConfig::api_base_url, web.base_url());
    EventBus bus;
    testing::FakeTokenProvider auth;
    QuillaneClient::Options options;
    options.transport.wait = [](std::chrono::milliseconds) {};
    QuillaneClient client(config, &auth, &bus, options);
    DataClient::Options data_options;
    // An empty cache directory of its own, so the item list has to come from the service and not
    // from an earlier run.
    data_options.cache_dir = dir.path();
    DataClient data(config, data_options);

    // The reply lists the newest first, 10 seconds before 200 seconds, and ends with a type the
    // ticker does not know.
    const Json globals{{"globals", Json::array({ingested("kill", "Late", "Atrox", 7, std::chrono::seconds(10)),
                                                ingested("kill", "Early", "Atrox", 8, std::chrono::seconds(200)),
                                                ingested("treasure", "Odd", "Atrox", 9)})}};
    web.reply("GET", "/api/globals", 200, globals.dump());
    web.reply("GET", "/api/ingestion/trade", 200,
              Json{{"trades", Json::array({Json{{"timestamp", ticker_stamp(std::chrono::seconds(30))},
                                                {"username", "Ann"},
                                                {"message", "WTB [Opalo]"}}})}}
                  .dump());
    // The second item has no type. It must not keep the rest of the list from loading.
    web.reply("GET", "/items", 200,
              Json::array({Json{{"Name", "Opalo"}, {"Type", "Weapon"}}, Json{{"Name", "x"}}}).dump());

    // Created after both clients and therefore destroyed before them.
    auto tickers = make(&client, &data);
    int history = 0;
    int items = 0;
    // Connected before the loads start, so neither signal can be missed; the loads are independent
    // and may finish in either order.
    QObject::connect(tickers.get(), &DashboardTickers::history_loaded, [&] { ++history; });
    QObject::connect(tickers.get(), &DashboardTickers::items_loaded, [&] { ++items; });
    tickers->start_loads();
    ASSERT_TRUE(run_events_until([&] { return history == 1 && items == 1; }));

    // History is asked for from five minutes before the clock, 11:55 UTC, and in a single request.
    EXPECT_EQ(web.params_sent("GET", "/api/globals", "since"),
              std::vector<std::string>{format_utc_stamp(TICKER_NOW - std::chrono::minutes(5))});
    const QString text = globals_text(*tickers);
    // The earlier global comes first in the text: history is shown oldest to newest, the reverse
    // of the reply's order.
    EXPECT_LT(text.indexOf(QStringLiteral("Early")), text.indexOf(QStringLiteral("Late")));
    EXPECT_FALSE(text.contains(QStringLiteral("Odd")));
    // History trade lines show before any catch-up.
    EXPECT_TRUE(tickers->trade_view()->toPlainText().contains(QStringLiteral("[Trade:Ann] WTB [Opalo]")));
    tickers->set_live();
    tickers->on_trade_chat(TradeChatMessage{{}, "Trade", "Jo", "WTS [Opalo]"});
    ASSERT_TRUE(run_events_until([&] { return tickers->trades_to_append() == 0; }));
    // The link can be made only from the loaded item list: type Weapon leads to the weapons
    // section.
    EXPECT_TRUE(tickers->trade_view()->toHtml().contains(QStringLiteral("/items/weapons/Opalo")));
    tickers->cleanup();
}

}  // namespace
}  // namespace quillane

#include "test_dashboard_tickers.moc"
