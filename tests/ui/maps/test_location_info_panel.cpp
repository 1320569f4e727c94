/*
 * Drives the location info panel inside a real maps window and checks what a user would see or
 * trigger: label texts, bar fills and colours, signals, the clipboard and the panel's height. Each
 * test picks a location by id through the fixture, then finds widgets in the panel's content by
 * object name. Picking replaces that content, so a widget pointer holds only until the next pick
 * and has to be looked up again after it. Deletion of old content, the copy button's restored text
 * and the fitted height arrive through the event loop, so those checks wait for events first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "core/waypoint.h"
#include "maps/mob_area.h"
#include "support/maps_window.h"
#include "support/ui_wait.h"
#include "ui/maps/elided_label.h"

namespace quillane {
namespace {

using testing::MapsWindow;

// Gives an empty list when no label has the name, so a test can check that a block is absent as
// well as what it says.
QStringList texts(QWidget* root, const char* name) {
    QStringList out;
    for (auto* label : root->findChildren<QLabel*>(name)) {
        // An elided label is compared by its full text, so the expected strings do not depend on
        // how wide the panel is.
        auto* elided = qobject_cast<ElidedLabel*>(label);
        out << (elided ? elided->full_text() : label->text());
    }
    return out;
}

// The colour of a bar's pixel at a fraction of its width, in the middle row.
QColor bar_pixel(QProgressBar* bar, double fraction) {
    const QImage image = bar->grab().toImage();
    // The clamp keeps a fraction of 1.0 inside the image: at 200 pixels wide it gives 200, one
    // past the last column, and becomes 199.
    const int x = std::clamp(static_cast<int>(fraction * image.width()), 0, image.width() - 1);
    return image.pixelColor(x, image.height() / 2);
}

// The tolerance applies to each channel on its own, not to their sum.
bool near_colour(const QColor& c, const Rgb& expected, int tolerance = 12) {
    return std::abs(c.red() - expected.r) <= tolerance && std::abs(c.green() - expected.g) <= tolerance &&
           std::abs(c.blue() - expected.b) <= tolerance;
}

class LocationInfoPanelTest : public ::testing::Test {
protected:
    void SetUp() override { maps.window.show(); }
    // The returned content is good until the next call, which puts another in its place.
    QWidget* show(std::int64_t id) {
        maps.pick(maps.location(id));
        return maps.panel->content();
    }
    // The bars of the content by the label of their row, in order.
    QList<QProgressBar*> bars() const { return maps.panel->content()->findChildren<QProgressBar*>("statBar"); }
    // Null when the content has no such button, as for a location without coordinates.
    QPushButton* copy_button() const { return maps.panel->content()->findChild<QPushButton*>("copyWaypoint"); }
    MapsWindow maps;
};

TEST_F(LocationInfoPanelTest, ClosestTeleportersRoundAndNeverListTheLocationItself) {
    QWidget* content = show(100);
    EXPECT_EQ(texts(content, "teleporterName"), QStringList({"Near TP", "Kilo TP", "Far TP"}));
    // These pin the change of unit: a distance that reads 1000 can still be in metres, while the
    // next one is already in kilometres with one decimal.
    EXPECT_EQ(texts(content, "teleporterDistance"), QStringList({"1000 m", "1.0 km", "14.1 km"}));
    EXPECT_EQ(texts(content, "sectionTitle"), QStringList({"CLOSEST TELEPORTERS"}));
    EXPECT_EQ(texts(content, "locationCoordinates"), QStringList({"Long: 10000   Lat: 10000"}));
    // Without coordinates neither block is there.
    content = show(120);
    EXPECT_TRUE(texts(content, "teleporterName").isEmpty());
    EXPECT_EQ(copy_button(), nullptr);
}

TEST_F(LocationInfoPanelTest, TeleporterRowsReportHoverAndPress) {
    show(100);
    QSignalSpy hovered(maps.panel, &LocationInfoPanel::teleporter_hovered);
    QSignalSpy clicked(maps.panel, &LocationInfoPanel::teleporter_clicked);
    auto* row = maps.panel->content()->findChildren<QFrame*>("teleporterRow").at(1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Enter and leave are sent straight to the row, so the result does not hang on where the real
    // pointer is.
    QApplication::sendEvent(row, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    ASSERT_EQ(hovered.count(), 2);
    EXPECT_EQ(hovered.at(0).at(0).value<const MapLocation*>()->id, 102);
    // Leaving reports through the same signal with a null location, so whoever receives it must
    // expect null.
    EXPECT_EQ(hovered.at(1).at(0).value<const MapLocation*>(), nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    const MapLocation* teleporter = clicked.at(0).at(0).value<const MapLocation*>();
    EXPECT_EQ(teleporter->id, 102);
    // The host goes there: the panel rebuilt from the row's own press is safe.
    maps.pick(*teleporter);
    EXPECT_EQ(texts(maps.panel->content(), "locationName"), QStringList({"Kilo TP"}));
}

TEST_F(LocationInfoPanelTest, DensityFillsAndFlags) {
    // Fractions are cut, not rounded: 3.9 fills 55 like a density of 3, where rounding would give
    // the 80 of 4. Values below 1 stay at 5 and values above 5 stay at 100.
    const std::pair<Json, int> fills[] = {{0, 5}, {1, 5}, {2, 30}, {3.9, 55}, {4, 80}, {5, 100}, {7, 100}, {-3, 5}};
    for (const auto& [density, fill] : fills) EXPECT_EQ(density_fill(density), fill) << density.dump();
    // A missing density gives no fill at all, which differs from the lowest fill of 5.
    EXPECT_EQ(density_fill(nullptr), std::nullopt);

    show(111);  // density 7, event
    ASSERT_EQ(bars().size(), 2);
    EXPECT_EQ(bars()[1]->value(), 100);
    EXPECT_EQ(texts(maps.panel->content(), "statLabel"), QStringList({"Difficulty", "Density", "Event"}));
    // Only the event row has a value label here; difficulty and density are shown as bars.
    EXPECT_EQ(texts(maps.panel->content(), "statValue"), QStringList({"Yes"}));
    show(110);  // density 0, shared, not event
    EXPECT_EQ(bars()[1]->value(), 5);
    // The first value is the shared row, which location 111 does not have, and the second is the
    // event row.
    EXPECT_EQ(texts(maps.panel->content(), "statValue"), QStringList({"Yes", "No"}));
}

TEST_F(LocationInfoPanelTest, DifficultyBarsByBand) {
    show(110);  // band 0: a solid green bar at 5 %
    QProgressBar* bar = bars()[0];
    EXPECT_EQ(bar->value(), 5);
    // With 5 % filled, a sample at 2 % of the width falls inside the fill and one at 50 % falls on
    // the track.
    EXPECT_TRUE(near_colour(bar_pixel(bar, 0.02), difficulty_color(0)));
    EXPECT_FALSE(near_colour(bar_pixel(bar, 0.5), difficulty_color(0)));  // the track

    show(111);  // band 4: the five stops across a full bar
    // The bar fetched for location 110 belongs to the replaced content, so it is fetched again.
    bar = bars()[0];
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(difficulty_bar_fill(4),
              "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0.000 rgb(100, 230, 50), stop:0.250 "
              "rgb(200, 230, 0), stop:0.500 rgb(255, 200, 0), stop:0.750 rgb(255, 120, 0), "
              "stop:1.000 rgb(255, 50, 30))");
    // The gradient spans the filled part: green at its start, the band-2 yellow at its middle,
    // red at its end.
    EXPECT_TRUE(near_colour(bar_pixel(bar, 0.02), difficulty_color(0), 30));
    EXPECT_TRUE(near_colour(bar_pixel(bar, 0.50), difficulty_color(2), 30));
    // At 0.98 the sample is 92 % of the way from the 0.750 stop to the last, about rgb(255, 56,
    // 28), so it comes close to the end colour without equalling it.
    EXPECT_TRUE(near_colour(bar_pixel(bar, 0.98), difficulty_color(4), 30));
    EXPECT_EQ(difficulty_fill(3), 80);
    // Band n has n + 1 stops spread evenly from 0 to 1, so band 3 has four, a third apart, and the
    // second is at 0.333.
    EXPECT_EQ(difficulty_bar_fill(3).count("stop:"), 4);
    EXPECT_TRUE(difficulty_bar_fill(3).contains("stop:0.333"));
}

TEST_F(LocationInfoPanelTest, AllBossesShowTheBossBadgeOnAFullPurpleBarAndAPurpleTitle) {
    QWidget* content = show(112);
    EXPECT_EQ(texts(content, "statBadge"), QStringList({"Boss"}));
    QProgressBar* bar = bars()[0];
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(near_colour(bar_pixel(bar, 0.5), BOSS_COLOR));
    // Together with the sample at the middle, this shows one solid colour up to the end, not a
    // gradient.
    EXPECT_TRUE(near_colour(bar_pixel(bar, 0.97), BOSS_COLOR));
    EXPECT_TRUE(content->findChild<QLabel*>("locationName")->styleSheet().contains("rgb(180, 80, 220)"));
    EXPECT_EQ(texts(content, "mobLink"), QStringList({"Eomon"}));
    EXPECT_EQ(texts(content, "mobMaturities"), QStringList({"Stalker, Prowler"}));
}

TEST_F(LocationInfoPanelTest, WaypointsNameTheMobsOrTheLocation) {
    struct Case {
        std::int64_t id;
        const char* name;
        const char* coordinates;
    };
    const Case cases[] = {
        {110, "Exarosaur Puny-Mature", "Long: 10100   Lat: 10102"},  // halves to even
        {130, "<img src=x> Outpost", "Long: 12000   Lat: 9000"},
    };
    for (const Case& c : cases) {
        QWidget* content = show(c.id);
        EXPECT_EQ(texts(content, "locationCoordinates"), QStringList({c.coordinates}));
        // The waypoint is built from the record's own coordinates, not from the rounded ones in
        // the label.
        const Json& coordinates = maps.location(c.id).record["Properties"]["Coordinates"];
        const QString expected = QString::fromStdString(format_waypoint(
            maps.planet, coordinates["Longitude"], coordinates["Latitude"], coordinates["Altitude"], Json(c.name)));
        QTest::mouseClick(copy_button(), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected.toStdString());
        EXPECT_EQ(copy_button()->text(), "Copied!");
    }
    // The clipboard still holds the last case. Spelling the string out checks the format itself,
    // which the comparison above takes from format_waypoint.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "/wp [TestPlanet, 12000, 9000, 100, <img src=x> Outpost]");
}

TEST_F(LocationInfoPanelTest, CopiedReadsCopyWaypointAgainAfterTheLastClick) {
    show(100);
    QTest::mouseClick(copy_button(), Qt::LeftButton);
    // The second click comes while "Copied!" is still showing, and the text must still return to
    // normal afterwards.
    QTest::mouseClick(copy_button(), Qt::LeftButton);
    EXPECT_EQ(copy_button()->text(), "Copied!");
    ASSERT_TRUE(testing::run_events_until([&] { return copy_button()->text() == "Copy Waypoint"; }));
    // Rebuilt while "Copied!" shows: the old button goes, its restore with it, and the new one is
    // left alone.
    QTest::mouseClick(copy_button(), Qt::LeftButton);
    // The guarded pointer turns null when the button is destroyed, which is how the wait below
    // sees the deletion.
    QPointer<QPushButton> old = copy_button();
    show(101);
    ASSERT_TRUE(testing::run_events_until([&] {
        // Deferred deletions can be held back while events are merely processed, so they are
        // dispatched explicitly; without this the wait could run out with the old button still
        // alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return old.isNull();
    }));
    bool due = false;
    // Waits past the moment the old button's restore would have fired, so a leftover one would
    // have run before the final check.
    QTimer::singleShot(COPIED_RESTORE_MS + 100, [&] { due = true; });
    ASSERT_TRUE(testing::run_events_until([&] { return due; }));
    EXPECT_EQ(copy_button()->text(), "Copy Waypoint");
}

TEST_F(LocationInfoPanelTest, LandAreaTaxesAndTheDescription) {
    QWidget* content = show(120);
    // The list is exact: this location has no coordinates, so no teleporter section may stand
    // beside the land area.
    EXPECT_EQ(texts(content, "sectionTitle"), QStringList({"LAND AREA"}));
    EXPECT_EQ(texts(content, "statLabel"), QStringList({"Hunting Tax"}));
    EXPECT_EQ(texts(content, "statValue"), QStringList({"5%"}));
    EXPECT_EQ(texts(content, "locationDescription"), QStringList({"A land area owned by a society."}));
    EXPECT_EQ(texts(content, "locationKind"),
              QStringList({QString::fromStdString(format_area_type(maps.location(120).record))}));
}

TEST_F(LocationInfoPanelTest, ServiceTextIsShownAsWritten) {
    QWidget* content = show(130);
    auto* name = content->findChild<QLabel*>("locationName");
    EXPECT_EQ(name->text(), "<img src=x> Outpost");
    // The text alone proves little, since a label returns its markup unchanged even when it
    // renders it; the format decides whether tags are interpreted.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    content = show(110);
    auto* notes = content->findChild<QLabel*>("mobNotes");
    EXPECT_EQ(notes->text(), "<b>Bring</b> armour");
    // A label left at Qt's default format, which guesses whether text is rich, fails here and is
    // named in the message.
    for (QLabel* label : content->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(LocationInfoPanelTest, MobLinksAndCloseReport) {
    show(110);
    QSignalSpy mobs(maps.panel, &LocationInfoPanel::mob_clicked);
    QSignalSpy closed(maps.panel, &LocationInfoPanel::close_clicked);
    QTest::mouseClick(maps.panel->content()->findChild<QLabel*>("mobLink"), Qt::LeftButton);
    QTest::mouseClick(maps.panel->content()->findChild<QPushButton*>("locationClose"), Qt::LeftButton);
    ASSERT_EQ(mobs.count(), 1);
    EXPECT_EQ(mobs.at(0).at(0).toString(), "Exarosaur");
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(LocationInfoPanelTest, HeightFitsTheContentWithinTheParent) {
    show(110);
    // The fitted height is reached through the event loop, so it is awaited, not read at once.
    ASSERT_TRUE(testing::run_events_until(
        [&] { return maps.panel->height() == maps.panel->preferred_height(INFO_PANEL_WIDTH); }));
    const int preferred = maps.panel->preferred_height(INFO_PANEL_WIDTH);
    EXPECT_GT(preferred, 200);
    // Fitted, the whole content shows: nothing is left to scroll.
    ASSERT_TRUE(testing::run_events_until(
        [&] { return maps.panel->findChild<QScrollArea*>()->widget() == maps.panel->content(); }));
    EXPECT_EQ(maps.panel->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
    // Narrower, the wrapped notes need more lines.
    EXPECT_GE(maps.panel->preferred_height(200), preferred);
    maps.window.resize(1100, 180);
    maps.panel->fit_height();
    // The content wants more than 200, but a window 180 high leaves the panel only 160, so the
    // parent's limit wins.
    EXPECT_EQ(maps.panel->height(), 160);
    // A hidden panel is left alone.
    maps.panel->hide();
    maps.window.resize(1100, 720);
    maps.panel->fit_height();
    // At 720 there is room for the preferred height again, so a height still at 160 shows that
    // fitting skipped the hidden panel.
    EXPECT_EQ(maps.panel->height(), 160);
}

}  // namespace
}  // namespace quillane
