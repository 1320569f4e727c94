// The browse list of both looks over the real store: filtering on a worker, the header's sort
// rules over the store's sorted lists, the cells of each look and the double-click.
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include "exchange/constants.h"
#include "exchange_fixture.h"
#include "ui/exchange/browse_rows.h"
#include "ui/exchange/sell_buy_delegate.h"
#include "ui/widgets/background_populate.h"

namespace quillane {
namespace {

using testing::ExchangeViewTest;

// The result holds only for the present order: a sort or a new fill moves the rows, so callers
// look the name up again afterwards. It is -1 when the current filter leaves the name out.
int row_of(const ExchangeBrowseView& view, const std::string& name) {
    const BrowseRows& rows = view.model()->rows();
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows.keys(row).name == name) return static_cast<int>(row);
    return -1;
}

// An exact match with case, unlike the view's own search: "animal hide" has to be written as the
// market writes it.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class BrowseViewTest : public ExchangeViewTest {
protected:
    // A shown view of a look over the loaded market, filled once.
    std::unique_ptr<ExchangeBrowseView> shown_view(ExchangeLook look) {
        // The market is loaded before the view exists, so its first fill already has the items.
        load_market();
        auto view = std::make_unique<ExchangeBrowseView>(store_, favourites_, host_, look);
        view->resize(900, 600);
        view->show();
        view->populate_item_tree();
        // This function returns a value, so it cannot use the ASSERT form; a timeout is recorded
        // and the view is returned all the same.
        EXPECT_TRUE(wait_filled(*view));
        return view;
    }

    // Clicks a header section as the user does.
    static void click_header(ExchangeBrowseView& view, int column) {
        QHeaderView* header = view.tree()->header();
        // The middle of the section keeps the click off the edges, where a header starts a resize
        // and not a sort. The position is in viewport coordinates, and the viewport is the widget
        // that receives the mouse.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        // A click starts a new fill, so the rows can be read only once it has ended.
        ASSERT_TRUE(wait_filled(view));
    }
};

TEST(BrowseFilter, SearchTextAndCategoryBox) {
    // The text is trimmed and put in lower case, tabs included, so "  GuN \t" is searched as "gun"
    // and three spaces count as no search.
    EXPECT_EQ(browse_filter("  GuN \t", 0).search, "gun");
    EXPECT_EQ(browse_filter("   ", 0).search, "");
    // Index 0 means every category. Indices 1 to 13 name one each, and 14, one past the end, gives
    // none again and does not read beyond the list.
    EXPECT_FALSE(browse_filter("x", 0).category);
    EXPECT_EQ(browse_filter("", 1).category, "Weapons");
    EXPECT_EQ(browse_filter("", 13).category, "Strongboxes");
    EXPECT_FALSE(browse_filter("", 14).category);
}

TEST_F(BrowseViewTest, SearchAndCategoryNarrowTheList) {
    auto view = shown_view(ExchangeLook::Page);
    ASSERT_EQ(view->model()->rowCount(), 21);
    // Text and category apply together: category 7 alone leaves 5 rows, and "OIL" within it leaves
    // 1, while "animal hide" from the same category drops out. The search finds text inside a
    // name, as "gun" in "Shotgun".
    const struct {
        const char* search;
        int category;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        int rows;
    } cases[] = {
        {"gun", 0, {"Shotgun"}, {"Opalo"}, 1},
        {"   ", 0, {"Shotgun", "Strange Gizmo", "Untyped"}, {}, 21},
        // "All Categories" shows the items of no top category; every other entry hides them.
        {"", 0, {"Strange Gizmo", "Untyped"}, {}, 21},
        {"", 7, {"Animal Oil Residue", "Explosive Projectiles"}, {"Strange Gizmo", "Untyped", "Shotgun"}, 5},
        {"OIL", 7, {"Animal Oil Residue"}, {"animal hide"}, 1},
        {"", 3, {"Medical Tool X", "Mining Amp"}, {"Strange Gizmo"}, 2},
        {"zzz", 0, {}, {"Shotgun"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.search) + " / " + std::to_string(c.category));
        view->search_field()->setText(c.search);
        view->category_box()->setCurrentIndex(c.category);
        // Called outright, so a case gets its fill even where the box keeps its index, as from the
        // first case to the second, and without waiting out the typing pause.
        view->filter_items();
        ASSERT_TRUE(wait_filled(*view));
        const auto shown = names(*view);
        // The exact count catches surplus rows that neither list of names mentions.
        EXPECT_EQ(static_cast<int>(shown.size()), c.rows);
        for (const auto& name : c.present) EXPECT_TRUE(contains(shown, name)) << name;
        for (const auto& name : c.absent) EXPECT_FALSE(contains(shown, name)) << name;
    }
}

TEST_F(BrowseViewTest, TypingRefillsAfterThePauseACategoryAtOnce) {
    auto view = shown_view(ExchangeLook::Page);
    // The counter goes up by one for each fill begun, so differences from this value count the
    // fills without depending on how many the setup made.
    const int before = populate_version(view.get(), ExchangeBrowseView::FILL_COUNTER);
    QTest::keyClicks(view->search_field(), "opa");
    // Each keystroke restarts the one pause; nothing is filled yet.
    EXPECT_TRUE(view->search_timer()->isActive());
    EXPECT_TRUE(view->search_timer()->isSingleShot());
    EXPECT_EQ(view->search_timer()->interval(), 200);
    EXPECT_EQ(populate_version(view.get(), ExchangeBrowseView::FILL_COUNTER), before);
    // Once the pause has run out, three keystrokes have led to a single fill: the counter stands
    // at before + 1, not before + 3.
    ASSERT_TRUE(testing::run_events_until([&] { return !view->search_timer()->isActive(); }));
    EXPECT_EQ(populate_version(view.get(), ExchangeBrowseView::FILL_COUNTER), before + 1);
    ASSERT_TRUE(wait_filled(*view));
    EXPECT_EQ(view->model()->rowCount(), 4);

    view->category_box()->setCurrentIndex(6);  // Blueprints
    // Counted with no event loop in between, so choosing a category starts its fill within the
    // call. The text "opa" is still in force, which is why only the two Opalo blueprints remain.
    EXPECT_EQ(populate_version(view.get(), ExchangeBrowseView::FILL_COUNTER), before + 2);
    // While rows are being prepared the loading label takes the table's place, so old rows are not
    // shown under the new filter.
    EXPECT_FALSE(view->loading_label()->isHidden());
    EXPECT_TRUE(view->tree()->isHidden());
    ASSERT_TRUE(wait_filled(*view));
    EXPECT_EQ(names(*view), (std::vector<std::string>{"Opalo Blueprint", "Opalo Blueprint (L)"}));

    // Two fills in a row: whichever rows arrive first, only the newer fill's reach the table.
    view->category_box()->setCurrentIndex(0);
    // The category change has just started a fill for "opa", which would give four rows. The
    // second fill overtakes it, and those rows have to be dropped even if they arrive last.
    view->search_field()->setText("shotgun");
    view->filter_items();
    ASSERT_TRUE(wait_filled(*view));
    EXPECT_EQ(names(*view), std::vector<std::string>{"Shotgun"});
}

TEST_F(BrowseViewTest, HeaderClicksFollowTheSortRulesOverTheStoresLists) {
    auto view = shown_view(ExchangeLook::Page);
    // The first view: Updated, descending; items with orders first, newest first.
    EXPECT_EQ(view->sort_column(), 5);
    EXPECT_TRUE(view->sort_descending());
    EXPECT_EQ(view->tree()->header()->sortIndicatorSection(), 5);
    EXPECT_EQ(view->tree()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    const auto first = names(*view);
    EXPECT_EQ(first.front(), "Explosive Projectiles");
    EXPECT_EQ(first[1], "animal hide");
    EXPECT_EQ(first.back(), "Armor Plating Mk. 5B");
    // Compares the whole view with the store's own list for the key and direction, ties included.
    // Rows without an id count as -1 on both sides. It holds only while no filter is set, because
    // the store's list has every item.
    const auto expect_store_order = [&](std::string_view key, bool descending) {
        std::vector<std::int64_t> expected;
        const SortedItems list = store_.get_sorted_items(key, descending);
        for (std::size_t at = 0; at < list.size(); ++at) expected.push_back(list.keys(at).id.value_or(-1));
        EXPECT_EQ(ids(*view), expected) << key << (descending ? " descending" : " ascending");
    };
    expect_store_order(SORT_UPDATED, true);

    // The entries form a sequence, since each click's direction depends on the column sorted
    // before it. Name turns to descending only because the click before was on Name, and Sell
    // starts descending because it follows Markup.
    const struct {
        int column;
        std::string_view key;
        bool descending;
    } clicks[] = {
        {0, SORT_NAME, false},   // a new text column starts ascending
        {0, SORT_NAME, true},    // the same column again turns round
        {4, SORT_MARKUP, true},  // a new number column starts descending
        {2, SORT_SELL, true},    // ties in reverse service order
        {2, SORT_SELL, false},   // and in service order ascending
        {1, SORT_TYPE, false},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.column);
        click_header(*view, click.column);
        EXPECT_EQ(view->sort_column(), click.column);
        EXPECT_EQ(view->sort_descending(), click.descending);
        EXPECT_EQ(view->tree()->header()->sortIndicatorSection(), click.column);
        EXPECT_EQ(view->tree()->header()->sortIndicatorOrder(),
                  click.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        expect_store_order(click.key, click.descending);
    }
    // Equal sell counts of 0: service order ascending.
    click_header(*view, 2);
    // The list was last sorted by type, so the first click gives Sell descending and this second
    // one ascending, which brings the zeros to the front.
    click_header(*view, 2);
    const auto sells = ids(*view);
    // Nine items have no sell orders. The -1 between 8 and 11 is the item without an id, which
    // keeps its place among the ties and is not moved to an end.
    const std::vector<std::int64_t> zero_sells(sells.begin(), sells.begin() + 9);
    EXPECT_EQ(zero_sells, (std::vector<std::int64_t>{3, 6, 8, -1, 11, 13, 15, 18, 20}));
}

TEST_F(BrowseViewTest, PageCellsShowCountsInColourAndMarkupTexts) {
    auto view = shown_view(ExchangeLook::Page);
    BrowseModel& model = *view->model();
    int shotgun = row_of(*view, "Shotgun");
    ASSERT_GE(shotgun, 0);
    EXPECT_EQ(model.index(shotgun, 2).data().toString(), "3");
    EXPECT_EQ(model.index(shotgun, 2).data(Qt::ForegroundRole).value<QColor>(), QColor("#ef4444"));
    // On the page a count of zero is an empty cell with no colour of its own, whereas the overlay
    // writes it out, as in "3/0".
    EXPECT_EQ(model.index(shotgun, 3).data().toString(), "");
    EXPECT_FALSE(model.index(shotgun, 3).data(Qt::ForegroundRole).isValid());
    const int hide = row_of(*view, "animal hide");
    EXPECT_EQ(model.index(hide, 3).data(Qt::ForegroundRole).value<QColor>(), QColor("#4ade80"));
    // An unlimited weapon's markup is in PED.
    EXPECT_EQ(model.index(shotgun, 4).data().toString(), "+110.00");
    // Stackable goods such as the residue show a percentage, where the weapon above shows an added
    // amount with a sign.
    EXPECT_EQ(model.index(row_of(*view, "Animal Oil Residue"), 4).data().toString(), "101.25%");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Sell");

    // Negotiable without a markup; neither: an empty cell that sorts as markup 0.
    EXPECT_EQ(model.index(row_of(*view, "Ghost Armor Set"), 4).data().toString(), "Negotiable");
    EXPECT_EQ(model.index(row_of(*view, "Mining Amp"), 4).data().toString(), "");
    // The view still sorts by Updated, so this first click gives markup descending and only the
    // second turns it round.
    click_header(*view, 4);
    click_header(*view, 4);  // markup ascending: the zeros first
    EXPECT_EQ(view->sort_column(), 4);
    EXPECT_FALSE(view->sort_descending());
    const auto ascending = names(*view);
    // Several items share a markup of 0, so a range is checked and not a fixed row. A name that is
    // missing would give the list's length, 21, and fail as well.
    const auto at = std::find(ascending.begin(), ascending.end(), "Mining Amp") - ascending.begin();
    EXPECT_LT(at, 8);
    EXPECT_EQ(ascending.back(), "Elegant Chair");

    // The item id travels on the first cell; a row without one opens nothing.
    shotgun = row_of(*view, "Shotgun");
    EXPECT_EQ(model.index(shotgun, 0).data(BrowseModel::ITEM_ID_ROLE).toLongLong(), 1);
    const int nameless = row_of(*view, "Nameless Stone");
    EXPECT_FALSE(model.index(nameless, 0).data(BrowseModel::ITEM_ID_ROLE).isValid());
    const auto double_click = [&](int row) {
        QTreeView* tree = view->tree();
        // A row outside the visible part has a rectangle outside the viewport, where the clicks
        // would hit nothing.
        tree->scrollTo(model.index(row, 1));
        // The clicks land on column 1 while the id is on column 0, so the view has to go from the
        // clicked cell to the first cell of its row.
        const QRect rect = tree->visualRect(model.index(row, 1));
        // A double-click follows a press on the same row.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    };
    double_click(nameless);
    EXPECT_TRUE(host_.books.empty());
    double_click(row_of(*view, "Shotgun"));
    // Exactly one entry: the single click sent before the double-click must not open a book of its
    // own.
    EXPECT_EQ(host_.books, std::vector<std::int64_t>{1});
}

// The brightest red and green painted over black by the red and the green counts. A count drawn
// in full reaches its colour's channel (0xef red, 0xde green); a faded one 77 / 255 of it.
struct CountChannels {
    // Each value is a maximum over the cell, so 0 means that no pixel of that kind was painted.
    int red = 0;
    int green = 0;
    int grey = 0;  // the "/"
};

// Runs the column's delegate on an image off screen, so selection, hover and the table's
// background cannot alter the pixels being measured.
CountChannels paint_cell(const ExchangeBrowseView& view, int row) {
    QTreeView* tree = view.tree();
    const QModelIndex index = view.model()->index(row, 2);
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = QRect(0, 0, 70, 24);
    option.font = tree->font();
    // Set after initFrom, which copies the tree's state; focus or mouse-over would otherwise
    // depend on where the window and pointer happen to be.
    option.state = QStyle::State_Enabled;
    option.widget = nullptr;
    QImage image(70, 24, QImage::Format_RGB32);
    // Over black a faded colour is simply the colour times its alpha, so the brightest channel
    // tells how strongly a count was drawn.
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        tree->itemDelegateForColumn(2)->paint(&painter, option, index);
    }
    CountChannels channels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int r = pixel.red();
            const int g = pixel.green();
            // The test is a ratio, because fading and smoothed edges scale both channels alike.
            // With the page's red, 239 against 68 is red since 239 > 140, and faded to about 72
            // against 20 it still is, since 72 > 44. The added 4 keeps nearly black pixels out of
            // both colours.
            if (r > 2 * g + 4) {
                channels.red = std::max(channels.red, r);
            } else if (g > 2 * r + 4) {
                channels.green = std::max(channels.green, g);
            } else {
                // The smaller channel is taken, so a pixel counts as grey only as far as red and
                // green are both present.
                channels.grey = std::max(channels.grey, std::min(r, g));
            }
        }
    }
    return channels;
}

TEST_F(BrowseViewTest, OverlayCellsPaintSellAndBuyWithZerosFaded) {
    auto view = shown_view(ExchangeLook::Overlay);
    BrowseModel& model = *view->model();
    // The overlay puts both counts into column 2, so it has one column fewer than the page and its
    // Updated column, again the first sort, is number 4.
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_EQ(view->sort_column(), 4);
    const int shotgun = row_of(*view, "Shotgun");
    EXPECT_EQ(model.index(shotgun, 2).data().toString(), "3/0");
    ASSERT_NE(dynamic_cast<SellBuyDelegate*>(view->tree()->itemDelegateForColumn(2)), nullptr);

    constexpr int FULL_RED = 0xef;
    constexpr int FULL_GREEN = 0xde;
    // Multiplied before dividing, as these are integers: with an alpha of 77, 239 * 77 / 255 gives
    // 72 for red, and 222 * 77 / 255 gives 67 for green.
    constexpr int FADED_RED = FULL_RED * SellBuyDelegate::ZERO_ALPHA / 255;
    constexpr int FADED_GREEN = FULL_GREEN * SellBuyDelegate::ZERO_ALPHA / 255;
    const CountChannels three_none = paint_cell(*view, shotgun);
    // Smoothed strokes may not cover a pixel fully, hence the slack of 8 below the full colour.
    EXPECT_GE(three_none.red, FULL_RED - 8);
    // The lower limit shows that the zero is drawn at all, the upper one that it is faded: a full
    // green would reach about 222, far above the 69 allowed.
    EXPECT_GT(three_none.green, 10);
    EXPECT_LE(three_none.green, FADED_GREEN + 2);
    EXPECT_GE(three_none.grey, 0x99 / 2);
    // With both counts at zero, both halves have to fade. The residue below has both kinds of
    // order, so neither may.
    const CountChannels none = paint_cell(*view, row_of(*view, "Untyped"));
    EXPECT_GT(none.red, 10);
    EXPECT_LE(none.red, FADED_RED + 2);
    EXPECT_LE(none.green, FADED_GREEN + 2);
    const CountChannels both = paint_cell(*view, row_of(*view, "Animal Oil Residue"));
    EXPECT_GE(both.red, FULL_RED - 8);
    EXPECT_GE(both.green, FULL_GREEN - 8);
    EXPECT_EQ(model.index(row_of(*view, "Animal Oil Residue"), 3).data(Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
}

TEST_F(ExchangeViewTest, AnEmptyStoreSaysWhyAndTheListFillsWhenItemsArrive) {
    // Built on the plain fixture because the store has to be empty; the other fixture's shown_view
    // loads the market first.
    ExchangeBrowseView view(store_, favourites_, host_, ExchangeLook::Page);
    view.populate_item_tree();
    // An empty store still goes through a whole fill, and the notice is settled once that has
    // ended.
    ASSERT_TRUE(wait_filled(view));
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_FALSE(view.empty_notice()->isHidden());
    EXPECT_TRUE(view.empty_notice()->text().startsWith("No market items."));
    EXPECT_EQ(view.empty_notice()->textFormat(), Qt::PlainText);

    // A failed fetch: the notice says so again once the load has ended.
    service_.reply("GET", "/api/market/exchange", 502, "<html>down</html>");
    store_.load_items();
    // Read straight after the call, before events run, so the notice must change as the load
    // starts and not when the answer comes.
    EXPECT_EQ(view.empty_notice()->text(), QStringLiteral("Loading the market\u2026"));
    // The end of this load is taken from the store's own flag, as load_market's wait is for a load
    // that brings items.
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.loading(); }));
    EXPECT_TRUE(view.empty_notice()->text().startsWith("No market items."));

    service_.reply("GET", "/api/market/exchange", 200, testing::exchange_market_text());
    load_market();
    // The notice is gone as soon as the items are in, but the rows come from a fill that the view
    // starts by itself, so the next line still has to wait for all 21.
    EXPECT_TRUE(view.empty_notice()->isHidden());
    ASSERT_TRUE(testing::run_events_until([&] { return view.model()->rowCount() == 21; }));
}

}  // namespace
}  // namespace quillane
