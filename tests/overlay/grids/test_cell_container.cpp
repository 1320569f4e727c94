// The cell container: its content or error box, the edit-mode chrome and the mouse in edit mode.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "overlay/grids/cell_container.h"
#include "overlay/grids/grid_widget.h"
#include "support/overlay_test_application.h"

namespace quillane {
namespace {

// The container rendered over black, children included.
QImage render_cell(CellContainer& cell) {
    QImage image(cell.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels. The same black start makes two renderings comparable
    // pixel by pixel, since DrawChildren alone paints no window background.
    image.fill(Qt::black);
    cell.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(CellContainer, HoldsTheWidgetOrTheErrorBox) {
    testing::overlay_test_application();
    auto widget = std::make_shared<GridWidget>();
    // Created without a parent: the container adopts the label, and with it the duty to delete it.
    auto* content = new QLabel("content");
    CellContainer cell(widget, content, "Clock");
    EXPECT_EQ(cell.grid_widget(), widget.get());
    EXPECT_EQ(cell.content(), content);
    EXPECT_EQ(content->parent(), &cell);
    cell.resize(90, 50);
    cell.show();
    EXPECT_EQ(content->geometry(), QRect(0, 0, 90, 50)) << "the content fills the container without margins";

    // A null content makes the container build a label of its own from the display name.
    CellContainer failed(widget, nullptr, "Clock");
    auto* box = dynamic_cast<QLabel*>(failed.content());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Error: Clock");
    EXPECT_TRUE(box->wordWrap());
    EXPECT_EQ(box->alignment(), Qt::AlignCenter);
}

TEST(CellContainer, EditModeDrawsTheChromeOverTheContentAndTakesNoClicks) {
    testing::overlay_test_application();
    QWidget canvas;
    canvas.resize(200, 120);
    auto* button = new QPushButton("press");
    // Black content without a border, so that any blue in the later picture must come from the
    // chrome.
    button->setStyleSheet("background: rgb(0, 0, 0); border: none;");
    // The canvas is the Qt parent and deletes the cell, and the cell its button, which is why
    // neither is deleted here.
    auto* cell = new CellContainer(std::make_shared<GridWidget>(), button, "Button", &canvas);
    // One pixel more than 100 x 60, so the last pixel of the cell lies at (100, 60) and the probe
    // points work out evenly.
    cell->setGeometry(10, 10, 101, 61);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    QSignalSpy clicks(button, &QPushButton::clicked);

    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(clicks.count(), 1) << "outside edit mode the tile's own buttons work";
    const QImage plain = render_cell(*cell);

    cell->set_edit_mode(true);
    EXPECT_TRUE(cell->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Sent to the window instead of the button, because a click aimed at a widget skips the search
    // for the widget under the mouse. Canvas point (60, 40) is the cell's offset (10, 10) plus the
    // (50, 30) clicked before.
    QTest::mouseClick(canvas.windowHandle(), Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(clicks.count(), 1) << "in edit mode the click goes to the canvas";

    const QImage edit = render_cell(*cell);
    // w = 100, h = 60: a handle centred on (50, 0), the strip below the border, a corner handle.
    struct Probe {
        QPoint at;
        bool chrome;
    };
    // Points in the cell's own coordinates. The last two lie inside, away from border, strip and
    // handles, and must look the same in both modes.
    const Probe probes[] = {{{50, 1}, true}, {{25, 4}, true},   {{99, 59}, true},
                            {{2, 30}, true}, {{50, 30}, false}, {{25, 20}, false}};
    for (const Probe& p : probes) {
        const QColor before = plain.pixelColor(p.at);
        const QColor after = edit.pixelColor(p.at);
        EXPECT_EQ(after != before, p.chrome) << p.at.x() << "," << p.at.y();
        if (p.chrome) {
            EXPECT_GT(after.blue(), after.red()) << "the chrome is blue";
        }
    }
    cell->set_edit_mode(false);
    EXPECT_FALSE(cell->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Leaving edit mode must restore the picture exactly, with no trace of the chrome.
    EXPECT_EQ(render_cell(*cell), plain);
}

}  // namespace
}  // namespace quillane
