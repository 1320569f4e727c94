/*
 * The tests check the number, money and time texts of the detail cards, then the small widget
 * builders that use a callback to open entities, maps or links. The builders return widgets
 * without a parent, so each test owns them through a `unique_ptr`, finds their labels by position
 * and sends mouse presses to them. Recorders take the place of the real targets: `Opened` collects
 * entity references, and a replaced opener collects web addresses. Effects that arrive later, such
 * as an icon changing back or a deferred deletion, are waited for with a time limit.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include "core/iso_time.h"
#include "ui/detail/card_blocks.h"
#include "ui/detail/elided_label.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane::card {
namespace {

// Ties exist only where the binary value is exact: 0.125 goes to 0.12 and 0.375 to 0.38. The
// number 1.005 is stored slightly below its decimal form, so it gives 1.00 without being a tie.
TEST(CardFormats, FixedDecimalsRoundTiesToEven) {
    struct Case {
        Json value;
        int decimals;
        const char* text;
    };
    // Null and text, even text that looks like a number, give "-". A small negative keeps its sign
    // as "-0.00".
    const std::vector<Case> cases = {
        {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {2.5, 0, "2"}, {1.5, 0, "2"},        {3.5, 0, "4"},
        {12, 2, "12.00"},   {Json(), 2, "-"},   {"7", 2, "-"}, {-0.004, 2, "-0.00"}, {1.005, 2, "1.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(fv(c.value, c.decimals), c.text) << c.value.dump();
}

TEST(CardFormats, GlobalsPedAmounts) {
    // The range is chosen before rounding: 999.999 is below 1000 and becomes "1000.00", while 1000
    // becomes "1.0K". Null gives a bare "0", and -0.001 loses its sign, unlike in `fv`.
    const std::vector<std::pair<Json, const char*>> cases = {
        {999.999, "1000.00"}, {1000, "1.0K"}, {1234.5, "1.2K"}, {0, "0.00"},
        {12.3, "12.30"},      {Json(), "0"},  {-0.001, "0.00"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(overlay_format_ped(value), text) << value.dump();
}

TEST(CardFormats, TimeAgoOnAGivenClock) {
    // The clock is passed in as a fixed moment, which makes the exact boundaries testable. The
    // optional is dereferenced unchecked, so the literal must be a valid time with a zone.
    const std::int64_t now = *parse_iso_zoned_seconds("2026-03-02T12:00:00Z");
    // Ages are cut down to whole units, never rounded up: 59 min 59 s is still "59m". Times that
    // cannot be read give an empty text.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2026-03-02T11:59:01Z", "now"},  // 59 s
        {"2026-03-02T11:59:00Z", "1m"},   // 60 s
        {"2026-03-02T11:00:01Z", "59m"},  // 59 min 59 s
        {"2026-03-02T11:00:00Z", "1h"},
        {"2026-03-01T12:00:01Z", "23h"},  // 23 h 59 min 59 s
        {"2026-03-01T12:00:00Z", "1d"},
        {"2026-03-02T13:00:00+01:00", "now"},  // the same moment, by its offset
        {"2026-03-02T12:30:00Z", "now"},       // in the future
        {"2026-03-02T11:00:00", ""},           // no zone
        {"", ""},
        {"yesterday", ""},
    };
    for (auto [time, text] : cases) EXPECT_EQ(overlay_time_ago(time, now), text) << time;
}

// Integers and floating-point values stay apart, so 12 and 12.0 give different texts. Null gives
// an empty text here, not the "-" of `fv`.
TEST(CardFormats, NumbersInDataFormKeepTheirForm) {
    EXPECT_EQ(data_number_text(Json(12)), "12");
    EXPECT_EQ(data_number_text(Json(12.0)), "12.0");
    EXPECT_EQ(data_number_text(Json(0.1)), "0.1");
    EXPECT_EQ(data_number_text(Json()), "");
}

// Collects what the blocks open.
struct Opened {
    std::vector<EntityRef> refs;
    // The returned callback points at this object, so the recorder must outlive every widget or
    // handler that may still call it.
    EntityClick callback() {
        return [this](const EntityRef& ref) { refs.push_back(ref); };
    }
};

// The presses run middle, left, right, middle on purpose. If the mark were written into the held
// reference, the left press after the first middle one would carry `_force_new` too. A right press
// counts as a plain one.
TEST(CardBlocks, AMiddlePressMarksACopyAndTheHeldReferenceStaysPlain) {
    Opened opened;
    PressHandler handler = entity_click_handler(Json{{"Name", "Atrox"}, {"Type", "Mob"}}, opened.callback());
    handler(Qt::MiddleButton);
    handler(Qt::LeftButton);
    handler(Qt::RightButton);
    handler(Qt::MiddleButton);
    ASSERT_EQ(opened.refs.size(), 4u);
    EXPECT_EQ(opened.refs[0], (Json{{"Name", "Atrox"}, {"Type", "Mob"}, {"_force_new", true}}));
    EXPECT_EQ(opened.refs[1], (Json{{"Name", "Atrox"}, {"Type", "Mob"}}));
    EXPECT_EQ(opened.refs[2], opened.refs[1]);
    EXPECT_EQ(opened.refs[3], opened.refs[0]);
}

// `value(0)` returns a null pointer when the row has no label, where indexing an empty list would
// be invalid; callers check for null.
QLabel* first_label(QWidget* row) { return row->findChildren<QLabel*>().value(0); }

TEST(CardBlocks, RowsLinkTheirNameOnlyWithAnEntityAndACallback) {
    Opened opened;
    const EntityRef ref{{"Name", "Opalo"}, {"Type", "Weapon"}};
    struct Case {
        const char* what;
        std::unique_ptr<QWidget> row;
        bool linked;
    };
    // The cases are added one by one because each owns its widget through a `unique_ptr`, and an
    // initializer list could only copy them.
    std::vector<Case> cases;
    cases.push_back(
        {"stat row with both",
         std::unique_ptr<QWidget>(stat_row("Weapon", "Opalo", {.entity = ref, .on_click = opened.callback()})), true});
    cases.push_back(
        {"stat row without callback", std::unique_ptr<QWidget>(stat_row("Weapon", "Opalo", {.entity = ref})), false});
    cases.push_back({"acquisition row with both",
                     std::unique_ptr<QWidget>(acq_row("Opalo", "info", ref, opened.callback())), true});
    // A null JSON value means that there is no entity, so the name stays plain although a callback
    // is given.
    cases.push_back({"acquisition row without entity",
                     std::unique_ptr<QWidget>(acq_row("Opalo", "info", Json(), opened.callback())), false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        opened.refs.clear();
        QLabel* name = first_label(c.row.get());
        ASSERT_NE(name, nullptr);
        // Both buttons are pressed in every case. A linked name reports two references, the first
        // marked `_force_new`; an unlinked one must report none.
        QTest::mousePress(name, Qt::MiddleButton);
        QTest::mousePress(name, Qt::LeftButton);
        if (c.linked) {
            ASSERT_EQ(opened.refs.size(), 2u);
            EXPECT_TRUE(opened.refs[0].value("_force_new", false));
            EXPECT_FALSE(opened.refs[1].contains("_force_new"));
            EXPECT_NE(name->styleSheet().indexOf(ACCENT), -1);
        } else {
            EXPECT_TRUE(opened.refs.empty());
        }
    }
}

// The label at index 0 is the caption and index 1 the value; the highlight option changes the
// colour of the value.
TEST(CardBlocks, AStatRowHighlightsItsValue) {
    std::unique_ptr<QWidget> plain(stat_row("DPS", "12.3"));
    std::unique_ptr<QWidget> best(stat_row("DPS", "12.3", {.highlight = true}));
    EXPECT_NE(plain->findChildren<QLabel*>().value(1)->styleSheet().indexOf(TEXT_BRIGHT), -1);
    EXPECT_NE(best->findChildren<QLabel*>().value(1)->styleSheet().indexOf(HIGHLIGHT_COLOR), -1);
}

// The three ingredients cover an ordinary entry with an amount, a name full of markup characters
// without an amount, and one that repeats the product's name with an amount of zero.
const Json RECIPE = {
    {"Product", {{"Name", "Lysterium Ingot"}, {"Properties", {{"Type", "Material"}}}}},
    {"Amount", 2},
    {"Ingredients",
     {{{"Item", {{"Name", "Lysterium Stone"}, {"Properties", {{"Type", "Material"}}}}}, {"Amount", 3}},
      {{"Item", {{"Name", "<b>Odd & Name</b>"}, {"Properties", {{"Type", "Gem"}}}}}},
      {{"Item", {{"Name", "Lysterium Ingot"}}}, {"Amount", 0}}}},
};

// The last argument names the entity whose card is open. The same recipe is built twice, first
// with the product as that entity and then with an ingredient, to show that only the matching name
// loses its link.
TEST(CardBlocks, ARecipeLinksNamesButNeverTheEntityShown) {
    Opened opened;
    std::unique_ptr<QWidget> shown_product(recipe_card(RECIPE, opened.callback(), true, true, "Lysterium Ingot"));
    const QList<QLabel*> lines = shown_product->findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 2);
    QTest::mousePress(lines[0], Qt::LeftButton);
    EXPECT_TRUE(opened.refs.empty()) << "the product is the entity shown";
    // Names are escaped, and the ingredient named like the entity shown stays plain text.
    EXPECT_NE(lines[1]->text().indexOf("&lt;b&gt;Odd &amp; Name&lt;/b&gt;"), -1);
    // Of the three ingredients, the one named like the entity shown has no link, which leaves two.
    EXPECT_EQ(lines[1]->text().count("<a "), 2);
    EXPECT_NE(lines[1]->text().indexOf("3x Lysterium Stone"), -1);
    // Emitting the signal stands in for a click on the link. The target is the percent-encoded
    // name, which must be decoded and matched to its ingredient again to find the type "Gem".
    emit lines[1]->linkActivated(QString(QUrl::toPercentEncoding("<b>Odd & Name</b>")));
    ASSERT_EQ(opened.refs.size(), 1u);
    EXPECT_EQ(opened.refs[0], (Json{{"Name", "<b>Odd & Name</b>"}, {"Type", "Gem"}}));

    opened.refs.clear();
    // Now the product is not the entity shown, so its line reacts to the mouse, and a middle press
    // adds the mark.
    std::unique_ptr<QWidget> elsewhere(recipe_card(RECIPE, opened.callback(), true, true, "Lysterium Stone"));
    QLabel* output = elsewhere->findChildren<QLabel*>()[0];
    EXPECT_NE(output->text().indexOf("2x "), -1);
    QTest::mousePress(output, Qt::MiddleButton);
    ASSERT_EQ(opened.refs.size(), 1u);
    EXPECT_EQ(opened.refs[0], (Json{{"Name", "Lysterium Ingot"}, {"Type", "Material"}, {"_force_new", true}}));
}

// A null product becomes "?" between the tags, and without ingredients there is no second line.
// The empty callback must be accepted.
TEST(CardBlocks, ARecipeWithoutNamesOrIngredients) {
    std::unique_ptr<QWidget> card(recipe_card(Json{{"Product", nullptr}}, {}));
    const QList<QLabel*> lines = card->findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_NE(lines[0]->text().indexOf(">?<"), -1);
}

TEST(CardBlocks, TheMapButtonNeedsAPlanetAndALocation) {
    struct Case {
        std::string planet;
        std::optional<std::int64_t> id;
        bool opens;
    };
    // A location id of 0 counts as none, just like a missing one, and an empty planet blocks the
    // call even with a valid id.
    const std::vector<Case> cases = {
        {"Calypso", 42, true}, {"Calypso", 0, false}, {"Calypso", std::nullopt, false}, {"", 42, false}};
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::int64_t>> asked;
        std::unique_ptr<QPushButton> button(overlay_map_btn(
            c.planet, c.id, [&asked](const std::string& planet, std::int64_t id) { asked.emplace_back(planet, id); }));
        EXPECT_EQ(button->toolTip(), "Open on map");
        // The button is built and clicked in all cases; without a full target the click simply
        // asks for nothing.
        button->click();
        EXPECT_EQ(asked.size(), c.opens ? 1u : 0u) << c.planet;
        if (c.opens) {
            EXPECT_EQ(asked[0], (std::pair<std::string, std::int64_t>{"Calypso", 42}));
        }
    }
}

TEST(CardBlocks, TheWaypointButtonCopiesItsWaypoint) {
    std::unique_ptr<QPushButton> button(
        overlay_waypoint_btn("Calypso", Json{{"Longitude", 61234.4}, {"Latitude", 75012.6}}, Json("Atrox, Young")));
    EXPECT_EQ(button->toolTip(), "/wp [Calypso, 61234, 75013, 100, Atrox Young]");
    // The cache key identifies the icon's content, so the test can see it change on the click and
    // later return to the very same icon.
    const qint64 before = button->icon().cacheKey();
    button->click();
    if (QGuiApplication::clipboard() != nullptr) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "/wp [Calypso, 61234, 75013, 100, Atrox Young]");
    }
    EXPECT_NE(button->icon().cacheKey(), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->icon().cacheKey() == before; }, 5000));
}

// The order is technical name, then plain name, then empty text. Null properties and a null planet
// both have to be tolerated on the way.
TEST(CardBlocks, WaypointPlanetPrefersTheTechnicalName) {
    EXPECT_EQ(wp_planet(Json{{"Planet", {{"Name", "Calypso"}, {"Properties", {{"TechnicalName", "Planet_Calypso"}}}}}}),
              "Planet_Calypso");
    EXPECT_EQ(wp_planet(Json{{"Planet", {{"Name", "Calypso"}, {"Properties", nullptr}}}}), "Calypso");
    EXPECT_EQ(wp_planet(Json{{"Planet", nullptr}}), "");
}

TEST(CardBlocks, ExchangeLinksOpenOnlyWebAddresses) {
    std::vector<QUrl> opened;
    // The opener is shared by all links and holds a reference to the local vector, so it is reset
    // before the assertions: a failing ASSERT would otherwise leave it pointing at a dead object.
    set_detail_browser_opener([&opened](const QUrl& url) { opened.push_back(url); });
    for (const char* url : {"https://example.test/x", "http://example.test/y", "file:///etc/passwd",
                            "javascript:alert(1)", "not an address"}) {
        std::unique_ptr<QPushButton> link(make_exchange_link("Exchange", url));
        link->click();
    }
    set_detail_browser_opener(nullptr);
    // Only the http and https addresses get through, in click order; the file, script and
    // malformed ones are dropped at the click.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), "https://example.test/x");
    EXPECT_EQ(opened[1].toString(), "http://example.test/y");
}

TEST(CardBlocks, ClearLayoutEmptiesItAndDeletesTheWidgetsLater) {
    auto [widget, layout] = details_container();
    std::unique_ptr<QWidget> owner(widget);
    // A `QPointer` turns null when its widget is destroyed, which lets the test watch the deletion
    // without touching freed memory.
    QPointer<QWidget> row = stat_row("a", "b");
    layout->addWidget(row);
    // A stretch is a layout item without a widget, so clearing also has to cope with items that
    // have nothing to delete.
    layout->addStretch(1);
    layout->addWidget(make_centered_label("Loading..."));
    clear_layout(layout);
    EXPECT_EQ(layout->count(), 0);
    // The layout is empty at once, but the row lives on until events run. Code that clears a
    // layout from within a row's own handler relies on this delay.
    EXPECT_TRUE(row);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row.isNull(); }, 5000));
}

// `text()` is what is displayed and may be shortened, while `full_text()` always holds the whole
// string.
TEST(CardBlocks, AnElidedLabelKeepsItsFullText) {
    ElidedLabel label("A rather long weapon name (L)");
    EXPECT_EQ(label.text(), "A rather long weapon name (L)");
    // A minimum width of zero lets a layout make the label narrower than its text, without which
    // it would never need to be shortened.
    EXPECT_EQ(label.minimumWidth(), 0);
    label.resize(40, 20);
    label.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return label.text() != label.full_text(); }, 5000));
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    // The new text replaces the full one, and at a width of 400 it fits, so the displayed text
    // must become whole again.
    label.set_text("Short");
    label.resize(400, 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label.text() == "Short"; }, 5000));
    EXPECT_EQ(label.full_text(), "Short");
}

}  // namespace
}  // namespace quillane::card
