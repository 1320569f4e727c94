/*
 * Renders SVG fragments and the logo to pixels and checks what comes out: sizes, colours, painted
 * area and cache identity. Shapes go through svg_icon and svg_pixmap, whose results are keyed by
 * shape, colour and size. The logo is looked up in an assets folder, which each logo test creates
 * as its own temporary directory, so the outcome depends on what that test puts there.
 */
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include "gui_base/icons.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

TEST(Icons, SameArgumentsAreServedFromTheCache) {
    // Qt gives copies that share their data the same cacheKey, so equal keys show that the second
    // call did not draw again.
    const QIcon first = svg_icon(icons::BELL, "#60b0ff", 20);
    EXPECT_EQ(first.cacheKey(), svg_icon(icons::BELL, "#60b0ff", 20).cacheKey());
    EXPECT_NE(first.cacheKey(), svg_icon(icons::BELL, "#60b0ff", 24).cacheKey());
    EXPECT_NE(first.cacheKey(), svg_icon(icons::BELL, "#aaaaaa", 20).cacheKey());

    const QPixmap pixmap = svg_pixmap(icons::BELL, "#60b0ff", 20);
    EXPECT_EQ(pixmap.cacheKey(), svg_pixmap(icons::BELL, "#60b0ff", 20).cacheKey());
    EXPECT_EQ(pixmap.size(), QSize(20, 20));
}

TEST(Icons, FragmentIsTintedAndCurrentColorStrokesTakeTheTint) {
    // A filled square in the top half and a stroked line in the bottom half.
    const std::string fragment = R"(<rect x="0" y="0" width="24" height="8"/>)"
                                 R"(<path d="M0 18h24" fill="none" stroke="currentColor" stroke-width="4"/>)";
    // At 48 pixels one unit of the shape covers two: the square fills rows 0 to 15 and the line, 4
    // units wide around 18, rows 32 to 39. Row 26 lies in the gap.
    const QImage image = svg_pixmap(fragment, "#ff0000", 48).toImage();
    EXPECT_EQ(image.pixelColor(24, 8), QColor("#ff0000"));   // fill
    EXPECT_EQ(image.pixelColor(24, 36), QColor("#ff0000"));  // stroke
    EXPECT_EQ(image.pixelColor(24, 26).alpha(), 0);          // nothing drawn between them
}

TEST(Icons, EveryNamedShapeDrawsSomething) {
    for (std::string_view shape : {icons::DASHBOARD, icons::SKILLS, icons::WIKI, icons::MAPS, icons::TOOLS,
                                   icons::INVENTORY, icons::EXCHANGE, icons::TRACKER, icons::HUNT, icons::GALLERY,
                                   icons::SETTINGS, icons::BELL, icons::USER, icons::SCREENSHOT, icons::GLOBE}) {
        const QImage image = svg_pixmap(shape, "#ffffff", 24).toImage();
        int painted = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) painted += image.pixelColor(x, y).alpha() > 0;
        // The threshold of 20 out of 576 pixels catches a shape that fails to draw without tying
        // the test to its exact form.
        EXPECT_GT(painted, 20) << shape;
    }
    EXPECT_EQ(icons::CAMERA, icons::SCREENSHOT);
}

TEST(Icons, LogoMissingGivesEmptyIconAndNullPixmap) {
    testing::TempDir assets;
    EXPECT_TRUE(quillane_logo_icon(assets.path()).isNull());
    EXPECT_TRUE(quillane_logo_pixmap(assets.path(), 16).isNull());
}

TEST(Icons, LogoFromPngOffersSevenSizesAndKeepsAspectRatio) {
    testing::TempDir assets;
    // The 2:1 shape makes the aspect ratio visible: width 16 gives height 8, 256 gives 128 and 18
    // gives 9.
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(QColor("#60b0ff"));
    // Without the saved file the checks below would fail as if the logo were absent, so the test
    // stops here.
    ASSERT_TRUE(wide.save(QString::fromStdString(assets.file("logo.png"))));

    const QIcon icon = quillane_logo_icon(assets.path());
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_EQ(sizes.size(), 7);
    EXPECT_TRUE(sizes.contains(QSize(16, 8)));
    EXPECT_TRUE(sizes.contains(QSize(256, 128)));

    EXPECT_EQ(quillane_logo_pixmap(assets.path(), 18).size(), QSize(18, 9));
}

}  // namespace
}  // namespace quillane
