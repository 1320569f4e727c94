// The graph tile offscreen: its charts painted into images and sampled, its settings dialog, the
// widget in a grid with a bus source, and the file, HTTP (a fake service) and WebSocket (a server of
// the test's own) sources on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>

#include "core/event_bus.h"
#include "overlay/grids/builtin_grid_widgets.h"
#include "overlay/grids/event_explorer_dialog.h"
#include "overlay/grids/graph_config_dialog.h"
#include "overlay/grids/graph_render.h"
#include "overlay/grids/graph_sources.h"
#include "overlay/grids/graph_widget.h"
#include "support/fake_service.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/main_thread_invoker.h"

namespace quillane {
namespace {

// GoogleTest builds a new fixture for every test, so both calls run before each test body. The
// application comes first because Qt needs one before any widget is built.
class GraphTest : public ::testing::Test {
protected:
    GraphTest() {
        testing::overlay_test_application();
        MainThreadInvoker::install();
    }
};

// The white fill differs from the chart's background, so a pixel that paint_graph leaves untouched
// shows up in the background checks.
QImage graph_image(const std::vector<double>& values, const Json& settings, int w = 200, int h = 120,
                   const QString& message = {}) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint_graph(painter, image.rect(), values, graph_style(settings), message);
    return image;
}

QColor graph_pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// The pixel of column x between rows y1 and y2 that stands out most from the background (where
// an antialiased line crosses the column).
QColor strongest(const QImage& image, int x, int y1, int y2) {
    // Starting from the background means that a column with nothing brighter in it returns
    // GRAPH_BACKGROUND. Brightness is the plain sum of the three channels.
    QColor best = GRAPH_BACKGROUND;
    for (int y = y1; y <= y2; ++y) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue()) best = c;
    }
    return best;
}

// The comparison is exact, so even one faint antialiased pixel makes this false.
bool only_background(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != GRAPH_BACKGROUND) return false;
    return true;
}

TEST_F(GraphTest, LineChartNeedsTwoValuesAndDrawsThroughThem) {
    EXPECT_TRUE(only_background(graph_image({}, Json::object())));
    EXPECT_TRUE(only_background(graph_image({5}, Json::object())));
    // The fill is turned off so that the line stands alone. The lowest value 1 lies at the bottom
    // of the box and the highest value 3 at the top.
    const QImage line = graph_image({1, 3, 2}, Json{{"fill_alpha", 0}});
    // The box is 6..194 by 6..114: the first segment climbs from (6, 114) to (100, 6) in the line
    // colour, crossing x 53 near y 60.
    const QColor crossing = strongest(line, 53, 55, 65);
    EXPECT_GT(crossing.green(), 200) << crossing.name().toStdString();
    // At x 150 the second segment passes near y 35, so nothing but a fill could colour y 100.
    EXPECT_EQ(graph_pixel(line, 150, 100), GRAPH_BACKGROUND) << "no fill";
    const QImage filled = graph_image({1, 3, 2}, Json::object());
    EXPECT_NE(graph_pixel(filled, 100, 100), GRAPH_BACKGROUND) << "the area under the line is filled";
}

TEST_F(GraphTest, BarsWithNegativesHangFromTheirZeroLine) {
    // 5, -5: zero line at y 60, one bar up in the line colour, one down in the negative colour.
    const QImage bars = graph_image({5, -5}, Json{{"chart_type", "bar_v"}});
    EXPECT_EQ(graph_pixel(bars, 50, 30), QColor("#00ff88"));
    EXPECT_EQ(graph_pixel(bars, 150, 90), QColor("#cc2244"));
    EXPECT_EQ(graph_pixel(bars, 150, 30), GRAPH_BACKGROUND);
    // The two bars share the 188 pixel width, 94 each, so their border lies at x 100 and x 99
    // falls in the space between them.
    EXPECT_EQ(graph_pixel(bars, 99, 30), GRAPH_BACKGROUND) << "the gap between the bars";
    EXPECT_NE(graph_pixel(bars, 99, 60), GRAPH_BACKGROUND) << "the zero line crosses the gap";

    // -4, -2: the zero line at the top edge, the -4 bar down to the bottom edge.
    const QImage hanging = graph_image({-4, -2}, Json{{"chart_type", "bar_v"}});
    EXPECT_EQ(graph_pixel(hanging, 50, 112), QColor("#cc2244"));
    EXPECT_EQ(graph_pixel(hanging, 150, 40), QColor("#cc2244"));
    // Zero is at y 6 and -4 at y 114, so the -2 bar ends halfway, near y 60, and y 80 stays empty.
    EXPECT_EQ(graph_pixel(hanging, 150, 80), GRAPH_BACKGROUND);

    // Horizontal 2, -1: the first from the left over the full width, the second from the right
    // over half of it.
    const QImage across = graph_image({2, -1}, Json{{"chart_type", "bar_h"}});
    EXPECT_EQ(graph_pixel(across, 20, 30), QColor("#00ff88"));
    EXPECT_EQ(graph_pixel(across, 190, 30), QColor("#00ff88"));
    EXPECT_EQ(graph_pixel(across, 170, 90), QColor("#cc2244"));
    // The larger magnitude, 2, takes the full 188 pixels and -1 takes 94 from the right edge. The
    // second bar therefore ends near x 100, well short of x 60.
    EXPECT_EQ(graph_pixel(across, 60, 90), GRAPH_BACKGROUND);
}

// The baseline is 100 when the settings give none. The value furthest from it sets an equal range
// on both sides: 110 is 10 away, so the range is 90 to 110 and the baseline lies in the middle.
TEST_F(GraphTest, ReturnsColourTheirSegmentsAndCandlesByTheBaseline) {
    const QImage line = graph_image({95, 110}, Json{{"chart_type", "returns"}});
    // mn 90, mx 110: the segment runs from (6, 87) to (194, 6); its middle is above the baseline.
    const QColor middle = strongest(line, 100, 40, 52);
    // The middle of the segment stands for 102.5, above the baseline, so it must be greenish.
    // Comparing channels instead of an exact colour allows for antialiasing.
    EXPECT_GT(middle.green(), middle.red()) << middle.name().toStdString();
    const QImage candles = graph_image({95, 110}, Json{{"chart_type", "returns"}, {"candle_mode", true}});
    // The baseline 100 lies at y 60; the 95 bar hangs below it to y 87.
    EXPECT_EQ(graph_pixel(candles, 50, 75), QColor("#cc2244"));
    // The 110 bar rises from the baseline at y 60 to the top of the box, so y 30 is inside it.
    EXPECT_EQ(graph_pixel(candles, 150, 30), QColor("#00cc44"));
    EXPECT_EQ(graph_pixel(candles, 50, 40), GRAPH_BACKGROUND);
}

// The total is 4, so 1 takes 90 degrees and 3 takes the other 270. The 0 draws nothing but still
// uses up its colour, which is why the last slice has colours[2] and not colours[1].
TEST_F(GraphTest, PieSlicesTakeTheColourOfTheirPosition) {
    const QImage pie = graph_image({1, 0, 3}, Json{{"chart_type", "pie"}}, 200, 200);
    const std::vector<QColor>& colours = graph_pie_colours();
    // Samples a point 50 pixels from the centre, with degrees counted anticlockwise from the
    // right. The sine is subtracted because image rows grow downwards.
    auto at = [&](double degrees) {
        const double r = degrees * std::numbers::pi / 180.0;
        return graph_pixel(pie, static_cast<int>(100 + 50 * std::cos(r)), static_cast<int>(100 - 50 * std::sin(r)));
    };
    EXPECT_EQ(at(45), colours[0]);
    EXPECT_EQ(at(135), colours[2]);
    EXPECT_EQ(at(270), colours[2]);
    EXPECT_EQ(graph_pixel(pie, 2, 2), GRAPH_BACKGROUND);
    // With no positive value there is no total to divide by, so no slice is drawn.
    EXPECT_TRUE(only_background(graph_image({0, -2}, Json{{"chart_type", "pie"}}, 60, 60)));
    EXPECT_TRUE(only_background(graph_image({}, Json{{"chart_type", "pie"}}, 60, 60)));
    const QImage refused = graph_image({1, 0, 3}, Json{{"chart_type", "pie"}}, 200, 200, "Not read");
    // The point (135, 65) lies on the 45 degree line, inside the first slice of the pie drawn
    // above from the same values.
    EXPECT_NE(graph_pixel(refused, 135, 65), colours[0]) << "a message replaces the chart";
}

TEST_F(GraphTest, RegistryOffersTheGraphWithItsMetadata) {
    for (const GridWidgetClassPtr& cls : builtin_grid_widget_classes()) {
        if (cls->widget_id != "com.quillane.graph") continue;
        EXPECT_EQ(cls->display_name, "Graph");
        EXPECT_EQ(cls->description,
                  "Configurable chart (line/bar/returns/pie) from EventBus, file, WebSocket, or HTTP.");
        EXPECT_EQ(std::make_pair(cls->default_colspan, cls->default_rowspan), std::make_pair(6, 4));
        EXPECT_EQ(std::make_pair(cls->min_colspan, cls->min_rowspan), std::make_pair(3, 3));
        // The factory returns a plain pointer, and the unique_ptr takes ownership of it so that
        // the widget is deleted before the test returns.
        std::unique_ptr<GridWidget> made(cls->factory(Json::object()));
        EXPECT_TRUE(dynamic_cast<GraphWidget*>(made.get()));
        // Returning at the match means that the failure after the loop is reached when no class
        // has this id.
        return;
    }
    FAIL() << "no graph class";
}

TEST_F(GraphTest, EventSourcePlotsAFieldOnTheGuiThreadAndRestartsOnEveryChange) {
    // Declared before the widgets so that it outlives them and their subscriptions.
    EventBus bus;
    GraphWidget idle;
    idle.setup(WidgetContext{bus});
    EXPECT_EQ(bus.subscriber_count("hunt_session_updated"), 0u) << "empty settings subscribe to nothing";
    idle.teardown();

    GraphWidget graph(
        Json{{"title", "Kills"},
             {"data_source", {{"type", "event"}, {"event", "hunt_session_updated"}, {"field", "kills"}}}});
    graph.setup(WidgetContext{bus});
    QWidget cell;
    graph.create_widget(&cell);
    EXPECT_EQ(graph.title_label()->text(), "Kills");
    // Publishing from another thread checks that values cross over to the GUI thread, which is why
    // the test must run events after the join. Of the five records "lots" and "inf" give no point.
    // The 4 is published last, so a size of 3 means that all of them have been handled.
    std::thread worker([&] {
        bus.publish("hunt_session_updated", Payload::of(Json{{"kills", 3}}));
        bus.publish("hunt_session_updated", Payload::of(Json{{"loot", 1.5}}));
        bus.publish("hunt_session_updated", Payload::of(Json{{"kills", "lots"}}));
        bus.publish("hunt_session_updated", Payload::of(Json{{"kills", "inf"}}));
        bus.publish("hunt_session_updated", Payload::of(Json{{"kills", 4}}));
    });
    worker.join();
    ASSERT_TRUE(testing::run_events_until([&] { return graph.buffer().size() == 3; }));
    EXPECT_EQ(graph.buffer().values(), (std::vector<double>{3, 0, 4})) << "a missing field is 0, no number no point";

    // Sixty more values push out the first three, and the new capacity of 10 then keeps 50 to 59.
    for (int i = 0; i < 60; ++i) bus.publish("hunt_session_updated", Payload::of(Json{{"kills", i}}));
    graph.on_config_changed(Json{{"max_points", 10}, {"title", ""}});
    EXPECT_EQ(graph.buffer().values(), (std::vector<double>{50, 51, 52, 53, 54, 55, 56, 57, 58, 59}));
    // The change names no data source, so the old one stays in the settings. A count of 1 shows
    // that its earlier subscription was removed and not doubled.
    EXPECT_EQ(bus.subscriber_count("hunt_session_updated"), 1u) << "the same source started again";

    graph.on_config_changed(Json{{"data_source", {{"type", "event"}, {"event", "global"}}}});
    // Changing the source drops the old subscription, while the points already plotted stay in the
    // buffer.
    EXPECT_EQ(bus.subscriber_count("hunt_session_updated"), 0u);
    bus.publish("global", Payload::of(Json{{"value", 52.0}}));
    EXPECT_EQ(graph.buffer().size(), 10u) << "a record without a field is dropped";
    bus.publish("global", Payload());
    EXPECT_EQ(graph.buffer().values().back(), 0.0) << "no payload and no field plots 0";
    // The teardown must end the subscription, or the bus would keep calling a widget that is no
    // longer in use.
    graph.teardown();
    EXPECT_EQ(bus.subscriber_count("global"), 0u);
}

TEST_F(GraphTest, RefusedAddressesPlotNothingAndSayWhy) {
    EventBus bus;
    // Each entry breaks a different rule: a file scheme, a resource scheme, a web scheme on a
    // WebSocket source, and a relative path.
    const Json sources[] = {
        {{"type", "http"}, {"url", "file:///etc/passwd"}, {"json_path", "a"}},
        {{"type", "websocket"}, {"url", "qrc:/assets/feed"}},
        {{"type", "websocket"}, {"url", "https://example.com/feed"}},
        {{"type", "file"}, {"path", "prices.csv"}},
    };
    for (const Json& source : sources) {
        GraphWidget graph(Json{{"data_source", source}});
        graph.setup(WidgetContext{bus});
        QWidget cell;
        graph.create_widget(&cell);
        EXPECT_TRUE(graph.message().startsWith("Not read: ")) << source.dump();
        // The cast gives null for the other kinds of source, so the count is checked just where it
        // applies. The message check above covers all four.
        if (auto* http = dynamic_cast<GraphHttpSource*>(graph.source())) {
            EXPECT_EQ(http->requests_sent(), 0);
        }
        if (auto* ws = dynamic_cast<GraphWsSource*>(graph.source())) {
            EXPECT_EQ(ws->attempts(), 0);
        }
        graph.teardown();
    }
}

TEST_F(GraphTest, FileSourcePollsAtLeastEveryHalfSecondAndKeepsPlottingARotatedFile) {
    testing::TempDir dir;
    const std::string path = dir.file("prices.csv");
    // Reads column 1. The interval asked for, 100, is below the least one and becomes 500.
    GraphFileSource source(path, 1, 100);
    EXPECT_EQ(source.interval_ms(), 500);
    std::vector<double> got;
    source.start([&](double v) { got.push_back(v); });
    // The test calls tick itself instead of waiting for the timer. At this point there is no file
    // yet, and the tick must pass without a point or an error.
    source.tick();
    testing::write_file(path, "1,2,3\n4,5,6\n");
    source.tick();
    { std::ofstream(path, std::ios::app) << "7,8,9\n10, 11, 12\n"; }
    source.tick();
    // Nothing was appended since the last tick, so this one must not plot 11 a second time.
    source.tick();
    testing::write_file(path, "0,1\n");
    source.tick();
    { std::ofstream(path, std::ios::app) << "x,nope\n"; }
    source.tick();
    // From "4,5,6" comes 5, from "10, 11, 12" comes 11 and from the rotated "0,1" comes 1. The
    // text "nope" is no number and adds nothing.
    EXPECT_EQ(got, (std::vector<double>{5, 11, 1}));
    source.stop();
    { std::ofstream(path, std::ios::app) << "0,2\n"; }
    // A fresh line "0,2" is waiting in the file, so it is the stop alone that keeps the value out.
    source.tick();
    EXPECT_EQ(got.size(), 3u) << "nothing after stop";
    EXPECT_EQ(GraphHttpSource("http://127.0.0.1:1/", "", 100).interval_ms(), 1000);
}

// Lets the test hold a server reply back until it chooses to let it go. The flag is guarded by the
// mutex and remembers a release that comes before the handler starts to wait, so the notification
// cannot be missed.
struct SlowReply {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        released_cv.notify_all();
    }
};

TEST_F(GraphTest, HttpSourceFollowsTheDotPathWithOneRequestInFlight) {
    // Declared before the service, so it is destroyed after it: the service's handler uses this
    // mutex by reference.
    SlowReply slow;
    testing::FakeService service;
    service.reply("GET", "/price", 200, R"({"data":{"price":12.5}})");
    service.reply("GET", "/list", 200, R"({"data":[1,2]})");
    // The status does not drop the point. The body is read all the same, and the missing path in
    // "{}" gives 0.
    service.reply("GET", "/empty", 404, "{}");
    service.reply("GET", "/text", 200, "not json");
    // This is valid JSON with a readable price, so its size, over 4000 bytes against a limit of
    // 1000, is what drops it.
    service.reply("GET", "/big", 200, R"({"data":{"price":2.0},"pad":")" + std::string(4000, 'x') + "\"}");
    service.on("GET", "/slow", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(slow.mutex);
        // The predicate covers both an early release and a spurious wake-up. The 20 second bound
        // keeps the handler from waiting forever if the test ends before it releases the reply.
        slow.released_cv.wait_for(lock, std::chrono::seconds(20), [&] { return slow.released; });
        res.set_content(R"({"data":{"price":1.0}})", "application/json");
    });
    struct Case {
        const char* path;
        std::vector<double> expected;
    };
    const Case cases[] = {{"/price", {12.5}}, {"/list", {}}, {"/empty", {0.0}}, {"/text", {}}, {"/big", {}}};
    for (const Case& c : cases) {
        // The interval of 60000 keeps a second tick from falling into the test, so the request
        // count stays exact. The limits are the transfer time in milliseconds and the body size in
        // bytes.
        GraphHttpSource source(service.base_url() + c.path, "data.price", 60000, GraphHttpLimits{5000, 1000});
        std::vector<double> got;
        source.start([&](double v) { got.push_back(v); });
        EXPECT_EQ(source.requests_sent(), 1) << "the first fetch leaves at once";
        // Waits for the end of the request and not for a value, because three of the five replies
        // plot nothing.
        ASSERT_TRUE(testing::run_events_until([&] { return !source.in_flight(); })) << c.path;
        EXPECT_EQ(got, c.expected) << c.path;
        source.stop();
    }

    // The 150 millisecond limit runs out while the handler is still holding its reply.
    GraphHttpSource stalled(service.base_url() + "/slow", "data.price", 60000, GraphHttpLimits{150, 1000});
    std::vector<double> got;
    stalled.start([&](double v) { got.push_back(v); });
    // These calls act as ticks that come due while the first request is still open. They are
    // dropped, not queued, as the service's count of 1 at the end confirms.
    stalled.fetch();
    stalled.fetch();
    EXPECT_EQ(stalled.requests_sent(), 1) << "a pending request holds the next ticks back";
    ASSERT_TRUE(testing::run_events_until([&] { return !stalled.in_flight(); }));
    EXPECT_TRUE(got.empty()) << "the stalled transfer timed out";
    stalled.stop();
    // Frees the handler now, so that shutting the service down need not wait for its 20 seconds.
    slow.release();
    EXPECT_EQ(service.count("GET", "/slow"), 1u);
}

TEST_F(GraphTest, WebSocketSourceReconnectsAfterEachCloseAndNeverAfterStop) {
    QWebSocketServer server(QStringLiteral("graph-test"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system choose a free port, which the URL below asks the server for.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
        QWebSocket* peer = server.nextPendingConnection();
        ++connections;
        // Before the close, which may say "disconnected" at once (the peer would stay, LeakSanitizer).
        QObject::connect(peer, &QWebSocket::disconnected, peer, &QObject::deleteLater);
        // The first connection sends the field and later ones a record without it, so the second
        // point can come from a reconnect alone. The binary "7" must add no point.
        peer->sendTextMessage(connections == 1 ? R"({"v": 4.5})" : R"({"w": 1})");
        peer->sendBinaryMessage("7");
        peer->close();
    });
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.serverPort()) + "/feed";
    // Building a source opens no connection; that begins with start.
    EXPECT_EQ(GraphWsSource(url, "v").attempts(), 0);
    GraphWsSource source(url, "v", 20);
    std::vector<double> got;
    source.start([&](double v) { got.push_back(v); });
    ASSERT_TRUE(testing::run_events_until([&] { return got.size() >= 2; }));
    EXPECT_EQ(got[0], 4.5);
    EXPECT_EQ(got[1], 0.0) << "a message without the field plots 0";
    EXPECT_GE(source.attempts(), 2);
    // Waits until a reconnect is scheduled, so that stop has something to cancel. Stopping at any
    // other moment would not test this.
    ASSERT_TRUE(testing::run_events_until([&] { return source.reconnect_pending(); }));
    source.stop();
    EXPECT_FALSE(source.reconnect_pending());
    const int attempts = source.attempts();
    // Gives a leftover timer or socket event the chance to run before the attempts are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(source.attempts(), attempts) << "stop reopens nothing";
}

TEST_F(GraphTest, SettingsDialogWritesOnlyTheChosenSourcePage) {
    EventBus bus;
    // The span hints fill the slot fields: 6 by 4 is the current size, which comes back under
    // "__slot__", and the 8 limits the column span.
    GraphConfigDialog dialog(
        Json{{"chart_type", "bar_h"},
             {"title", "Price"},
             {"data_source", {{"type", "http"}, {"url", "https://a.example/p"}, {"json_path", "data.price"}}},
             {"line_color", "#112233"}},
        nullptr, &bus, GridSlotHints{6, 4, 8, 6}, 0, 0);
    EXPECT_EQ(dialog.windowTitle(), "Configure Graph");
    EXPECT_EQ(dialog.chart_type()->currentText(), "Bar (Horizontal)");
    EXPECT_EQ(dialog.source_kind()->currentText(), "HTTP API");
    EXPECT_EQ(dialog.pages()->currentIndex(), 3);
    EXPECT_EQ(dialog.ws_url()->text(), "https://a.example/p") << "the URL serves both network pages";
    // The settings hold no interval, so the box shows the default for HTTP.
    EXPECT_EQ(dialog.http_interval()->value(), 30000);
    EXPECT_EQ(dialog.colspan()->maximum(), 8);
    EXPECT_TRUE(dialog.line_colour().swatch->styleSheet().contains("#112233"));
    // A text that is no colour leaves the swatch at the last good one.
    dialog.line_colour().text->setText("bogus");
    EXPECT_TRUE(dialog.line_colour().swatch->styleSheet().contains("#112233"));

    // The pages follow the order of the source list: 0 event, 1 file, 3 HTTP. After the switch the
    // result holds file keys only, and the URL and JSON path of the old source are gone.
    dialog.source_kind()->setCurrentIndex(1);
    EXPECT_EQ(dialog.pages()->currentIndex(), 1);
    dialog.file_path()->setText("  /var/log/prices.csv ");
    // The spaces are trimmed and a whole number is stored as a number, so " 2 " becomes 2, while
    // "price" below stays a text key.
    dialog.file_column()->setText(" 2 ");
    // An emptied title or colour falls back to its default in the result.
    dialog.title()->setText("");
    dialog.line_colour().text->setText("");
    Json result = dialog.get_result();
    EXPECT_EQ(result["data_source"],
              (Json{{"type", "file"}, {"path", "/var/log/prices.csv"}, {"column", 2}, {"interval_ms", 5000}}));
    EXPECT_EQ(result["title"], "Graph");
    EXPECT_EQ(result["line_color"], "#00ff88");
    EXPECT_EQ(result["chart_type"], "bar_h");
    EXPECT_EQ(result["__slot__"], (Json{{"colspan", 6}, {"rowspan", 4}}));
    dialog.file_column()->setText("price");
    EXPECT_EQ(dialog.get_result()["data_source"]["column"], "price");

    dialog.source_kind()->setCurrentIndex(0);
    // The click below opens a modal dialog and does not return until that closes. The choice must
    // therefore be queued first; it then runs inside the dialog's own event loop, fills in the
    // selection and accepts.
    QTimer::singleShot(0, [] {
        auto* explorer = dynamic_cast<EventExplorerDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(explorer);
        explorer->selected_event = "hunt_session_updated";
        explorer->selected_field = "kills";
        explorer->accept();
    });
    QTest::mouseClick(dialog.browse_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.get_result()["data_source"],
              (Json{{"type", "event"}, {"event", "hunt_session_updated"}, {"field", "kills"}}));
    // Without a bus there are no events to explore, so the button is not made.
    EXPECT_EQ(GraphConfigDialog(Json::object()).browse_button(), nullptr);
}

TEST_F(GraphTest, ReturnsOptionsShowOnlyForTheReturnsChart) {
    GraphConfigDialog dialog(Json{{"baseline", 105.5}, {"candle_mode", true}});
    // Shown first so that the layout is active and the heights compared below are real ones.
    dialog.show();
    // Asks isHidden and not isVisible, since it tells whether the group itself was hidden,
    // whatever the state of its parent.
    EXPECT_TRUE(dialog.returns_group()->isHidden());
    const int short_height = dialog.height();
    dialog.chart_type()->setCurrentIndex(dialog.chart_type()->findText("Returns"));
    EXPECT_FALSE(dialog.returns_group()->isHidden());
    EXPECT_GT(dialog.height(), short_height);
    EXPECT_EQ(dialog.baseline()->value(), 105.5);
    // Edited while the group can be seen, then hidden by the change to Pie. The result must keep
    // this value and the other returns options, so that switching charts loses no settings.
    dialog.negative_colour().text->setText("#ff0000");
    dialog.chart_type()->setCurrentIndex(dialog.chart_type()->findText("Pie"));
    EXPECT_TRUE(dialog.returns_group()->isHidden());
    EXPECT_EQ(dialog.height(), short_height) << "the dialog shrinks back";
    const Json result = dialog.get_result();
    EXPECT_EQ(result["negative_color"], "#ff0000") << "saved while hidden";
    EXPECT_EQ(result["candle_mode"], true);
    EXPECT_EQ(result["baseline"], 105.5);
    EXPECT_EQ(result["chart_type"], "pie");
}

}  // namespace
}  // namespace quillane
