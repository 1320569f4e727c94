// The grid widget contract: the base operations, the subscription forwarder's delivery on the GUI
// thread and its end at teardown, and the font helpers.
#include <gtest/gtest.h>

#include <QThread>
#include <QWidget>

#include <stdexcept>
#include <thread>
#include <vector>

#include "core/event_bus.h"
#include "core/main_thread.h"
#include "overlay/grids/grid_widget.h"
#include "support/log_capture.h"
#include "support/overlay_test_application.h"
#include "support/ui_wait.h"
#include "ui/shell/main_thread_invoker.h"

namespace quillane {
namespace {

// Records every "ping" payload it receives and on which thread.
class PingWidget : public GridWidget {
public:
    using GridWidget::GridWidget;
    // The base class setup runs first because _subscribe() throws std::logic_error on a widget
    // that has no context yet.
    void setup(const WidgetContext& context) override {
        GridWidget::setup(context);
        // The returned handle is kept so that a test can end this one subscription through
        // _unsubscribe().
        ping = _subscribe("ping", [this](const Payload& p) {
            // The throw comes before either vector is touched, so a failed delivery leaves no
            // record behind.
            if (p.get<int>() && *p.get<int>() < 0) throw std::runtime_error("negative ping");
            // A payload that holds no int is recorded as -1. A real int can't produce that entry,
            // because negative ones have already thrown.
            values.push_back(p.get<int>() ? *p.get<int>() : -1);
            // Grows in step with values, so the same index in both vectors describes the same
            // delivery.
            on_gui.push_back(QThread::currentThread() == qApp->thread());
        });
    }
    WidgetSubscription ping = 0;
    std::vector<int> values;
    std::vector<bool> on_gui;
};

class GridWidgetTest : public ::testing::Test {
protected:
    // The application has to exist before any delivery, since the ping callback compares its
    // thread with that of qApp.
    GridWidgetTest() {
        testing::overlay_test_application();
        MainThreadInvoker::install();
    }

    // Publishes the values on a worker thread, which is joined before this returns.
    void publish_on_worker(const std::vector<int>& values) {
        // The lambda borrows values by reference, which holds because the thread is joined before
        // the function returns.
        std::thread worker([&] {
            for (int v : values) bus_.publish("ping", v);
        });
        // The GUI thread blocks here and runs no events, so whatever the worker queued is still
        // pending when the test goes on.
        worker.join();
    }

    // Runs the GUI thread's queue up to a marker posted behind everything queued so far.
    static void drain_gui_queue() {
        // A plain bool is enough: the marker sets it on the GUI thread, the same thread that polls
        // it below.
        bool reached = false;
        std::thread poster([&] { invoke_on_main([&] { reached = true; }); });
        poster.join();
        // A failed ASSERT in this helper leaves only the helper; the calling test carries on with
        // its own checks.
        ASSERT_TRUE(testing::run_events_until([&] { return reached; }));
    }

    // A fixture member outlives the widgets, which are locals of the test bodies, so a widget can
    // still leave the bus while it is being destroyed.
    EventBus bus_;
};

TEST_F(GridWidgetTest, WorkerEventsReachTheCallbackOnTheGuiThreadInOrderUntilTeardown) {
    PingWidget widget;
    widget.setup(WidgetContext{bus_});
    EXPECT_EQ(bus_.subscriber_count("ping"), 1u);

    publish_on_worker({1, 2, 3});
    EXPECT_TRUE(widget.values.empty()) << "the worker only queues the deliveries";
    ASSERT_TRUE(testing::run_events_until([&] { return widget.values.size() == 3; }));
    EXPECT_EQ(widget.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(widget.on_gui, (std::vector<bool>{true, true, true}));

    // Events still queued when the widget is torn down never reach it.
    publish_on_worker({4, 5});
    // Teardown happens while 4 and 5 are still queued. Draining past them afterwards shows that
    // they were dropped and are not merely late.
    widget.teardown();
    drain_gui_queue();
    EXPECT_EQ(widget.values.size(), 3u);
    EXPECT_EQ(bus_.subscriber_count("ping"), 0u) << "teardown removes the forwarder from the bus";
    EXPECT_EQ(widget.context(), nullptr);

    widget.teardown();  // the second call of a grid's deletion does nothing
    EXPECT_EQ(widget.subscription_count(), 0u);
}

TEST_F(GridWidgetTest, UnsubscribeDropsQueuedDeliveriesAndLeavesOtherSubscriptions) {
    PingWidget widget;
    widget.setup(WidgetContext{bus_});
    std::vector<int> other;
    // Reads the payload without a null check, so this test may publish nothing but ints on "ping".
    widget._subscribe("ping", [&](const Payload& p) { other.push_back(*p.get<int>()); });
    publish_on_worker({7});
    // The 7 is already queued for both subscriptions here. Ending one must drop its own delivery
    // and let the other's through.
    widget._unsubscribe("ping", widget.ping);
    drain_gui_queue();
    EXPECT_TRUE(widget.values.empty());
    EXPECT_EQ(other, (std::vector<int>{7}));
    EXPECT_EQ(bus_.subscriber_count("ping"), 1u);
    widget._unsubscribe("pong", 12345);  // unknown: ignored
    EXPECT_EQ(widget.subscription_count(), 1u);
}

TEST_F(GridWidgetTest, GuiThreadPublicationsArriveAtOnceAndAFailingCallbackIsLoggedAndSkipped) {
    testing::LogCapture logs;
    PingWidget widget;
    widget.setup(WidgetContext{bus_});
    // The callback throws for -1. The exception must not reach the publisher, or the 9 on the next
    // line would never be sent.
    bus_.publish("ping", -1);
    bus_.publish("ping", 9);
    EXPECT_EQ(widget.values, (std::vector<int>{9})) << "delivered before publish returned, the failure skipped";
    EXPECT_TRUE(logs.contains("Error in callback for 'ping': negative ping"));
}

TEST_F(GridWidgetTest, AGuiThreadPublicationWaitsBehindWorkerPublicationsStillQueued) {
    PingWidget widget;
    widget.setup(WidgetContext{bus_});
    publish_on_worker({1, 2});
    // Delivered directly, the 3 would overtake the 1 and 2 that the GUI thread has not run yet, so
    // it has to queue behind them.
    bus_.publish("ping", 3);
    EXPECT_TRUE(widget.values.empty()) << "earlier publications are still on their way";
    ASSERT_TRUE(testing::run_events_until([&] { return widget.values.size() == 3; }));
    EXPECT_EQ(widget.values, (std::vector<int>{1, 2, 3}));

    // Once the queue is empty again, the GUI thread's publications arrive at once.
    bus_.publish("ping", 4);
    EXPECT_EQ(widget.values, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(GridWidgetTest, SubscribingWithoutAContextFails) {
    GridWidget widget;
    try {
        widget._subscribe("ping", [](const Payload&) {});
        FAIL() << "expected a programming error";
    } catch (const std::logic_error& e) {
        // rfind with position 0 returns 0 only when the text starts with this prefix, so the rest
        // of the message may change freely.
        EXPECT_EQ(std::string(e.what()).rfind("_subscribe() called before setup()", 0), 0u) << e.what();
    }
    // A full setup and teardown brings the widget back to having no context, which must fail in
    // the same way.
    widget.setup(WidgetContext{bus_});
    widget.teardown();
    EXPECT_THROW(widget._subscribe("ping", [](const Payload&) {}), std::logic_error) << "after teardown too";
    EXPECT_EQ(bus_.subscriber_count("ping"), 0u) << "a failed subscription subscribes nothing";
}

TEST_F(GridWidgetTest, BaseOperations) {
    GridWidget widget(Json{{"a", 1}, {"b", "x"}});
    try {
        widget.create_widget(nullptr);
        FAIL() << "the base builds no widget";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "GridWidget.create_widget() not implemented");
    }
    widget.on_config_changed(Json{{"b", "y"}, {"c", true}});
    // The change is merged key by key: "a" is kept, "b" is replaced and "c" is added.
    EXPECT_EQ(widget.get_config(), (Json{{"a", 1}, {"b", "y"}, {"c", true}})) << "keys not mentioned are kept";
    EXPECT_FALSE(widget.configure(nullptr, GridSlotHints{}).has_value()) << "no dialog by default";
    EXPECT_EQ(GridWidget(Json::array({1})).get_config(), Json::object()) << "settings are always an object";
}

TEST_F(GridWidgetTest, DestroyingAnInstanceWithoutTeardownLeavesNoForwarder) {
    {
        PingWidget widget;
        widget.setup(WidgetContext{bus_});
        // The delivery is still queued when the scope ends and destroys the widget, so the drain
        // below runs it with its target gone.
        publish_on_worker({1});
    }
    drain_gui_queue();  // the queued delivery finds its subscription ended
    EXPECT_EQ(bus_.subscriber_count("ping"), 0u);
}

TEST(GridFontHelpers, EachBoundaryFallsInTheBandAbove) {
    struct Row {
        int height, label, value, big, title;
    };
    // The heights come in pairs around the limits 50, 80 and 120: 49 still gets label size 8,
    // while 50 already gets 9. The rows for 0 and 400 cover both ends.
    const Row rows[] = {
        {0, 8, 10, 14, 9},    {49, 8, 10, 14, 9},    {50, 9, 11, 18, 10},   {79, 9, 11, 18, 10},
        {80, 10, 13, 24, 11}, {119, 10, 13, 24, 11}, {120, 11, 15, 32, 12}, {400, 11, 15, 32, 12},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(font_label(r.height), r.label) << r.height;
        EXPECT_EQ(font_value(r.height), r.value) << r.height;
        EXPECT_EQ(font_big(r.height), r.big) << r.height;
        EXPECT_EQ(font_title(r.height), r.title) << r.height;
    }
}

}  // namespace
}  // namespace quillane
