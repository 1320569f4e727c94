// The tool-overlay frame on a bare overlay: the kept size against the minimum and the screen, the
// grip's bounds and its save, the title click that minifies (and a drag that does not), and the
// card's style reaching no page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <optional>
#include <vector>

#include "core/config.h"
#include "overlay/overlay_resize_grip.h"
#include "overlay/overlay_widget.h"
#include "overlay/tool_frame.h"
#include "support/fake_backend.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

void frame_mouse(QWidget* widget, QEvent::Type type, QPoint global, Qt::MouseButtons held) {
    const QPoint local = widget->mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void frame_drag(QWidget* widget, QPoint from, QPoint by) {
    const QPoint start = widget->mapToGlobal(from);
    frame_mouse(widget, QEvent::MouseButtonPress, start, Qt::LeftButton);
    frame_mouse(widget, QEvent::MouseMove, start + by, Qt::LeftButton);
    frame_mouse(widget, QEvent::MouseButtonRelease, start + by, Qt::NoButton);
}

ToolFrameLook plain_look() {
    ToolFrameLook look;
    look.card_name = "testCard";
    look.title_name = "testTitle";
    look.card_ground = "rgba(20, 20, 30, 180)";
    look.title_ground = "rgba(30, 30, 45, 200)";
    look.title_height = 28;
    return look;
}

class ToolFrameTest : public ::testing::Test {
protected:
    ToolFrameTest() { testing::overlay_test_application(); }

    OverlayWidget& make(QPoint place) {
        config.set(&AppConfig::exchange_overlay_position, IntPair{place.x(), place.y()});
        window.emplace(config, "exchange_overlay_position", nullptr, &backend);
        return *window;
    }
    ToolFrame& kept(QSize stored, QRect area) {
        frame = new ToolFrame(*window, plain_look());
        frame->keep_size(
            {QSize(500, 400), stored, [area](QPoint) { return area; }, [this](QSize size) { saved.push_back(size); }});
        return *frame;
    }

    testing::TempDir dir;
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    testing::FakeBackend backend;
    std::optional<OverlayWidget> window;
    ToolFrame* frame = nullptr;
    std::vector<QSize> saved;
};

TEST_F(ToolFrameTest, TheKeptSizeAndTheGripStayWithinTheMinimumAndTheScreen) {
    struct Case {
        QSize stored;
        QRect area;
        QSize size;
        QPoint place;
    };
    const Case cases[] = {
        {{300, 200}, QRect(0, 0, 1920, 1080), {500, 400}, {100, 100}},
        {{900, 650}, QRect(0, 0, 1920, 1080), {900, 650}, {100, 100}},
        // Saved on a bigger screen: cut to this one and moved onto it.
        {{5000, 4000}, QRect(0, 0, 1280, 720), {1280, 720}, {0, 0}},
        // A screen smaller than the minimum: the minimum wins.
        {{700, 500}, QRect(0, 0, 400, 300), {500, 400}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        OverlayWidget& w = make({100, 100});
        ToolFrame& f = kept(c.stored, c.area);
        EXPECT_EQ(w.size(), c.size);
        EXPECT_EQ(f.expanded_size(), c.size);
        EXPECT_EQ(w.pos(), c.place);
    }

    OverlayWidget& w = make({100, 100});
    ToolFrame& f = kept({700, 500}, QRect(0, 0, 1280, 720));
    w.show();
    OverlayResizeGrip* grip = f.grip();
    EXPECT_EQ(grip->geometry(), QRect(700 - 18, 500 - 18, 16, 16));
    frame_drag(grip, QPoint(8, 8), QPoint(-2000, -2000));
    EXPECT_EQ(w.size(), QSize(500, 400));
    frame_drag(grip, QPoint(8, 8), QPoint(4000, 4000));
    EXPECT_EQ(w.size(), QSize(1280 - 100, 720 - 100)) << "the corner stops at the screen's edge";
    EXPECT_EQ(grip->geometry().bottomRight(), QPoint(w.width() - 3, w.height() - 3));
    EXPECT_EQ(saved, (std::vector<QSize>{{500, 400}, {1180, 620}}));
    EXPECT_EQ(f.expanded_size(), QSize(1180, 620));
}

TEST_F(ToolFrameTest, ATitleClickMinifiesToTheBarAndADragMovesInstead) {
    OverlayWidget& w = make({100, 100});
    ToolFrame& f = kept({700, 500}, QRect(0, 0, 1920, 1080));
    w.show();
    QWidget* bar = f.title_bar();
    frame_drag(bar, QPoint(60, 10), QPoint(2, 2));
    EXPECT_TRUE(f.minified());
    EXPECT_TRUE(f.body()->isHidden());
    EXPECT_FALSE(f.grip()->isVisible());
    EXPECT_EQ(w.size(), QSize(700, 28));
    frame_drag(bar, QPoint(60, 10), QPoint(0, 0));
    EXPECT_FALSE(f.minified());
    EXPECT_EQ(w.size(), QSize(700, 500));
    EXPECT_TRUE(f.grip()->isVisible());

    const QPoint before = w.pos();
    frame_drag(bar, QPoint(60, 10), QPoint(40, 0));
    EXPECT_FALSE(f.minified()) << "a drag is no click";
    EXPECT_EQ(w.pos(), before + QPoint(40, 0));
    // A press on the body, released on the spot, is no title click either.
    frame_drag(&w, QPoint(300, 300), QPoint(0, 0));
    EXPECT_FALSE(f.minified());

    // An overlay that minifies its own way takes the click; one without a kept size hears of it.
    OverlayWidget& other = make({100, 100});
    auto* own = new ToolFrame(other, plain_look());
    int clicks = 0;
    own->on_title_click([&] { ++clicks; });
    other.show();
    frame_drag(own->title_bar(), QPoint(60, 10), QPoint(0, 0));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(own->minified());
    std::vector<bool> heard;
    QObject::connect(own, &ToolFrame::minified_changed, [&](bool m) { heard.push_back(m); });
    own->set_minified(true);
    own->set_minified(true);
    own->set_minified(false);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST_F(ToolFrameTest, TheCardsStyleReachesNoPage) {
    OverlayWidget& w = make({100, 100});
    auto* f = new ToolFrame(w, plain_look());
    auto* column = new QVBoxLayout(f->body());
    // A page with a style of its own, made after the frame: the base overlay's container style
    // (8 px padding for the container and all beneath it) must not pad it.
    auto* label = new QLabel("DPS", f->body());
    label->setStyleSheet("color: #999999; font-size: 12px;");
    column->addWidget(label);
    w.show();
    QLabel alone("DPS");
    alone.setStyleSheet("color: #999999; font-size: 12px;");
    alone.ensurePolished();
    label->ensurePolished();
    EXPECT_EQ(label->sizeHint(), alone.sizeHint());
    EXPECT_EQ(f->title_bar()->styleSheet().indexOf("#testTitle"), 0);
    EXPECT_TRUE(w.container()->styleSheet().startsWith("#testCard {"));
}

}  // namespace
}  // namespace quillane
