// The Favourites, My Orders and Inventory tabs over the real stores against the fake service: the
// favourites tree and its menus with a scripted prompter, the own orders' summary, sorting,
// grouping and state rules, "Bump All", the inventory's search and demand, and what the hosts do
// with them signed in and out.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "exchange_fixture.h"
#include "support/held_reply.h"
#include "support/temp_dir.h"
#include "ui/exchange/exchange_overlay.h"
#include "ui/exchange/exchange_page.h"
#include "ui/exchange/favourites_view.h"
#include "ui/exchange/inventory_view.h"
#include "ui/exchange/my_orders_view.h"
#include "ui/shell/app_signals.h"
#include "ui/widgets/background_populate.h"

namespace quillane {
namespace {

using testing::ExchangeViewTest;

// Exercises the three list tabs first alone, with a recording host, and then inside the real page
// and overlay. Each fixture loads its data from the fake service into the stores before a view is
// built; a view then shows them on refill(), and the helpers here read back its rows and menus as
// plain texts. The orders and inventory tabs fill in the background, so their checks wait for the
// loading label to be hidden. The favourites tab can be read right after a refill.
std::vector<std::string> texts(const QTreeWidget& tree, int column = 0) {
    std::vector<std::string> out;
    for (int row = 0; row < tree.topLevelItemCount(); ++row)
        out.push_back(tree.topLevelItem(row)->text(column).toStdString());
    return out;
}

std::vector<std::string> action_texts(const QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* action : menu.actions()) out.push_back(action->text().toStdString());
    return out;
}

// Finds an entry by its exact text, so an escaped "&&" has to be written that way. ADD_FAILURE is
// used because ASSERT cannot leave a function that returns a value.
QAction* action(const QMenu& menu, const QString& text) {
    for (QAction* found : menu.actions())
        if (found->text() == text) return found;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

// Favourites

class FavouritesViewTest : public ExchangeViewTest {
protected:
    // The views take item names from the store's list, so it is loaded before a view is made.
    FavouritesViewTest() { load_market(); }

    // Builds a shown and filled view whose questions for a name are answered by the test. The
    // prompter reads the answer member at the time of the question, so a test can change it after
    // the view exists; an empty optional means cancelled.
    std::unique_ptr<ExchangeFavouritesView> view(ExchangeLook look = ExchangeLook::Overlay) {
        auto made = std::make_unique<ExchangeFavouritesView>(
            store_, favourites_, host_, look,
            [this](QWidget*, const QString& title, const QString&, const QString& text) {
                // Records the title and the text offered for editing, so a test can check both.
                prompts.push_back({title, text});
                return answer;
            });
        made->resize(500, 400);
        made->show();
        made->refill();
        return made;
    }

    std::vector<std::pair<QString, QString>> prompts;
    std::optional<QString> answer;
};

TEST_F(FavouritesViewTest, NoFavouritesShowTheNoticeAnEmptyFolderShowsTheTree) {
    auto tab = view();
    EXPECT_FALSE(tab->tree()->isVisible());
    EXPECT_TRUE(tab->empty_notice()->isVisible());
    EXPECT_EQ(tab->empty_notice()->text(), "No favourites yet.\nStar items in the order book to add them.");
    favourites_.create_folder("Ores");
    // Nothing refills a view that stands alone; the hosts do that, so these tests call it after
    // each change they want to see.
    tab->refill();
    EXPECT_TRUE(tab->tree()->isVisible());
    EXPECT_FALSE(tab->empty_notice()->isVisible());
    EXPECT_EQ(texts(*tab->tree()), std::vector<std::string>{"\U0001F4C1 Ores"});
}

TEST_F(FavouritesViewTest, FoldersThenTheSeparatorThenTheUnfiledItems) {
    favourites_.add_favourite(1);
    auto tab = view();
    EXPECT_EQ(texts(*tab->tree()), std::vector<std::string>{"Shotgun"}) << "no separator without folders";

    // The ampersand and the tags show whether the name is kept as plain text in the tree and in
    // the menu.
    const std::string ores = favourites_.create_folder("Ores & <b>Gems</b>");
    favourites_.add_favourite(7, ores);
    favourites_.add_favourite(999, ores);
    favourites_.add_favourite(8);
    tab->refill();
    // Unfiled items keep the order in which they were added: 1 before 8.
    EXPECT_EQ(texts(*tab->tree()),
              (std::vector<std::string>{"\U0001F4C1 Ores & <b>Gems</b>", "\u2500\u2500 Unfiled \u2500\u2500", "Shotgun",
                                        "animal hide"}));
    QTreeWidgetItem* folder = tab->tree()->topLevelItem(0);
    EXPECT_TRUE(folder->isExpanded());
    EXPECT_TRUE(folder->font(0).bold());
    ASSERT_EQ(folder->childCount(), 2);
    EXPECT_EQ(folder->child(0)->text(0), "Animal Oil Residue");
    EXPECT_EQ(folder->child(1)->text(0), "Item #999") << "an id the item list lacks";
    QTreeWidgetItem* separator = tab->tree()->topLevelItem(1);
    // Without flags the row can be neither selected nor used, and it has no menu either.
    EXPECT_EQ(separator->flags(), Qt::NoItemFlags);
    EXPECT_EQ(tab->build_context_menu(separator), nullptr);

    // Menus: an item's entries, the folders with "&" shown as itself; a folder's entries.
    std::unique_ptr<QMenu> item_menu(tab->build_context_menu(tab->tree()->topLevelItem(2)));
    ASSERT_TRUE(item_menu);
    EXPECT_EQ(action_texts(*item_menu),
              (std::vector<std::string>{"View Order Book", "Remove from Favourites", "Move to Folder"}));
    QMenu* move = action(*item_menu, "Move to Folder")->menu();
    ASSERT_NE(move, nullptr);
    // Qt takes a single "&" in a menu text as the mark of a shortcut letter; doubled, it is shown
    // as one.
    EXPECT_EQ(action_texts(*move), std::vector<std::string>{"Ores && <b>Gems</b>"});
    move->actions().at(0)->trigger();
    // The moved item is added behind the two that were in the folder already.
    EXPECT_EQ(favourites_.get_folder_item_ids(ores), (std::vector<std::int64_t>{7, 999, 1}));
    std::unique_ptr<QMenu> folder_menu(tab->build_context_menu(tab->tree()->topLevelItem(0)));
    EXPECT_EQ(action_texts(*folder_menu), (std::vector<std::string>{"Rename", "Delete"}));

    // A double-click on an item opens its book in Browse.
    tab->refill();
    // Item 1 has moved into the folder, so after the refill row 2 holds item 8: the folder is row
    // 0 and the separator row 1.
    emit tab->tree()->itemDoubleClicked(tab->tree()->topLevelItem(2), 0);
    EXPECT_EQ(host_.tabs, std::vector<int>{0});
    EXPECT_EQ(host_.books, std::vector<std::int64_t>{8});
}

TEST_F(FavouritesViewTest, FolderActionsGoThroughTheStore) {
    auto tab = view();
    // The name is trimmed before it is tested, so blanks count as no name.
    answer = "   ";
    tab->add_folder_button()->click();
    EXPECT_TRUE(favourites_.get_folders().empty()) << "a blank name makes nothing";
    answer = std::nullopt;
    tab->add_folder();
    EXPECT_TRUE(favourites_.get_folders().empty()) << "cancelled";
    // The surrounding blanks are cut, and the stored name is "Ores".
    answer = "  Ores ";
    tab->add_folder();
    ASSERT_EQ(favourites_.get_folders().size(), 1u);
    EXPECT_EQ(prompts.back().first, "New Folder");
    const std::string ores = favourites_.get_folders()[0].id;
    EXPECT_EQ(favourites_.get_folders()[0].name, "Ores");

    favourites_.add_favourite(4, ores);
    favourites_.add_favourite(5, ores);
    favourites_.add_favourite(9);
    tab->refill();
    answer = " Metals ";
    std::unique_ptr<QMenu> menu(tab->build_context_menu(tab->tree()->topLevelItem(0)));
    action(*menu, "Rename")->trigger();
    // The row's text begins with the folder symbol. Offering that text would write the symbol into
    // the name on the next rename.
    EXPECT_EQ(prompts.back(), (std::pair<QString, QString>{"Rename Folder", "Ores"})) << "offered without the symbol";
    EXPECT_EQ(favourites_.get_folders()[0].name, "Metals");

    tab->refill();
    // The refill rebuilt the rows, so the menu is built again from the new one.
    menu.reset(tab->build_context_menu(tab->tree()->topLevelItem(0)));
    action(*menu, "Delete")->trigger();
    // Deleting a folder keeps its favourites: 4 and 5 move behind 9, which was unfiled already.
    EXPECT_EQ(favourites_.get_root_item_ids(), (std::vector<std::int64_t>{9, 4, 5}));
    tab->refill();
    EXPECT_EQ(texts(*tab->tree()), (std::vector<std::string>{"Calypso Land Deed", "A-101 Amp", "Ghost Armor Set"}))
        << "no folder left, so no separator";
    menu.reset(tab->build_context_menu(tab->tree()->topLevelItem(0)));
    // With no folder left there is nowhere to move an item, so that entry is left out.
    EXPECT_EQ(action_texts(*menu), (std::vector<std::string>{"View Order Book", "Remove from Favourites"}));
}

// My Orders

std::string days_ago(int days) {
    // Ages are counted back from now, so an order keeps its state whenever the tests run. The text
    // is in UTC, as the closing Z says.
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(24 * days);
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return text;
}

class MyOrdersTest : public ExchangeViewTest {
protected:
    MyOrdersTest() {
        host_.signed_in_ = true;
        load_market();
        // One order for each state. Those bumped 1, 4, 10 and 40 days ago come out as Active,
        // Stale, Expired and Terminated; the last two are closed, which outweighs their recent
        // dates. Gaps are deliberate as well: order 2 has no planet and order 3 a null markup, and
        // order 6 carries "updated" in place of "bumped_at".
        const Json orders = Json::array({
            Json{{"id", 1},
                 {"item_id", 7},
                 {"type", "SELL"},
                 {"quantity", 100},
                 {"markup", 101},
                 {"planet", "Calypso"},
                 {"state", "open"},
                 {"bumped_at", days_ago(1)}},
            Json{{"id", 2},
                 {"item_id", 8},
                 {"type", "SELL"},
                 {"quantity", 9},
                 {"markup", 95.5},
                 {"state", "open"},
                 {"bumped_at", days_ago(4)}},
            Json{{"id", 3},
                 {"item_id", 1},
                 {"type", "SELL"},
                 {"markup", nullptr},
                 {"state", "open"},
                 {"bumped_at", days_ago(10)}},
            Json{{"id", 4},
                 {"item_id", 1},
                 {"type", "BUY"},
                 {"markup", 5},
                 {"state", "open"},
                 {"bumped_at", days_ago(40)}},
            Json{{"id", 5},
                 {"item_id", 7},
                 {"type", "SELL"},
                 {"markup", 120},
                 {"state", "closed"},
                 {"bumped_at", days_ago(1)}},
            Json{{"id", 6},
                 {"item_id", 5},
                 {"type", "SELL"},
                 {"markup", 3},
                 {"state", "closed"},
                 {"updated", days_ago(2)}},
        });
        service_.reply("GET", "/api/market/exchange/orders", 200, orders.dump());
        bool loaded = false;
        QObject::connect(&store_, &ExchangeStore::my_orders_changed, &store_, [&] { loaded = true; });
        store_.load_my_orders();
        EXPECT_TRUE(testing::run_events_until([&] { return loaded; }));
    }

    // Returns a view that is already filled. The wait is needed because refill() only starts the
    // work, and the rows come through the event loop.
    std::unique_ptr<ExchangeMyOrdersView> view(ExchangeLook look) {
        auto made = std::make_unique<ExchangeMyOrdersView>(store_, host_, look);
        made->resize(700, 400);
        made->show();
        made->refill();
        EXPECT_TRUE(filled(*made));
        return made;
    }
    static bool filled(const ExchangeMyOrdersView& tab) {
        // isHidden() asks whether the label itself was hidden, so a hidden parent does not count
        // as a finished fill.
        return testing::run_events_until([&] { return tab.loading_label()->isHidden(); });
    }
    // Looks an order up by the id stored with its row, since grouping and sorting decide the row
    // number. Gives null when the order is not listed.
    static QTreeWidgetItem* row_of(const ExchangeMyOrdersView& tab, std::int64_t id) {
        for (int row = 0; row < tab.tree()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = tab.tree()->topLevelItem(row);
            if (item->data(0, ExchangeMyOrdersView::ORDER_ROLE).value<Json>()["id"] == id) return item;
        }
        return nullptr;
    }
};

TEST_F(MyOrdersTest, TheSummaryCountsOpenOrdersUnderEveryFilterAndTheButtonsShowTheFilter) {
    auto tab = view(ExchangeLook::Page);
    for (const char* filter : {"all", "BUY", "SELL"}) {
        tab->set_order_filter(filter);
        ASSERT_TRUE(filled(*tab));
        // Orders 1, 2 and 3 are open sales and 4 is the open purchase; the closed 5 and 6 are not
        // counted. The filter changes the rows but not this text.
        EXPECT_EQ(tab->summary_label()->text(), QString::fromUtf8("3 sell \u00b7 1 buy orders")) << filter;
        const int index = std::string(filter) == "all" ? 0 : std::string(filter) == "BUY" ? 1 : 2;
        for (int button = 0; button < 3; ++button)
            EXPECT_EQ(tab->filter_button(button)->isChecked(), button == index) << filter;
    }
    tab->filter_button(1)->click();
    ASSERT_TRUE(filled(*tab));
    // Column 1 holds the side, and order 4 is the one purchase.
    EXPECT_EQ(texts(*tab->tree(), 1), std::vector<std::string>{"BUY"});
    tab->filter_button(0)->click();
    ASSERT_TRUE(filled(*tab));
    EXPECT_EQ(tab->tree()->topLevelItemCount(), 6) << "All lists closed orders too";
}

TEST_F(MyOrdersTest, ThePageGroupsByStateThenCategory) {
    auto tab = view(ExchangeLook::Page);
    EXPECT_EQ(texts(*tab->tree(), 5),
              (std::vector<std::string>{"Active", "Stale", "Expired", "Terminated", "Closed", "Closed"}));
    // Among the closed ones the armour set comes before the material.
    EXPECT_EQ(tab->tree()->topLevelItem(4)->text(0), "Ghost Armor Set  [Set]");
    EXPECT_EQ(tab->tree()->topLevelItem(5)->text(0), "Animal Oil Residue");
    // Order 3 has a null markup, which is shown as a word instead of a number.
    EXPECT_EQ(tab->tree()->topLevelItem(2)->text(3), "Negotiable");
    // Order 2 names no planet.
    EXPECT_EQ(tab->tree()->topLevelItem(1)->text(4), "Any");
    EXPECT_EQ(tab->tree()->topLevelItem(0)->foreground(5).color(), QColor("#4ade80"));
}

TEST_F(MyOrdersTest, TheOverlaySortsNumbersByValue) {
    auto tab = view(ExchangeLook::Overlay);
    tab->tree()->sortByColumn(3, Qt::AscendingOrder);
    const std::vector<std::string> markups = texts(*tab->tree(), 3);
    const auto at = [&](const std::string& text) {
        return std::find(markups.begin(), markups.end(), text) - markups.begin();
    };
    // By text "101.00%" would come first, as '1' sorts before '9'; by value 95.5 is below 101.
    EXPECT_LT(at("95.50%"), at("101.00%"));
    tab->tree()->sortByColumn(5, Qt::AscendingOrder);
    // Sorting by the words would put Closed right after Active, so the column must sort by the
    // rank of the state.
    EXPECT_EQ(texts(*tab->tree(), 5),
              (std::vector<std::string>{"Active", "Stale", "Expired", "Terminated", "Closed", "Closed"}));
}

TEST_F(MyOrdersTest, EachStateHasItsActions) {
    auto tab = view(ExchangeLook::Page);
    // A double-click on a stale order opens it for editing, with its own side and item.
    emit tab->tree()->itemDoubleClicked(row_of(*tab, 2), 0);  // stale
    ASSERT_EQ(host_.dialogs.size(), 1u);
    EXPECT_EQ(host_.dialogs[0].side, "SELL");
    EXPECT_EQ(host_.dialogs[0].item_id, 8) << "the order's own item";
    EXPECT_EQ(host_.dialogs[0].order["id"], 2);
    // An expired order opens no dialog; its item's book is opened in Browse, which is tab 0.
    emit tab->tree()->itemDoubleClicked(row_of(*tab, 3), 0);  // expired
    EXPECT_EQ(host_.tabs, std::vector<int>{0});
    EXPECT_EQ(host_.books, std::vector<std::int64_t>{1});

    std::unique_ptr<QMenu> terminated(tab->build_context_menu(row_of(*tab, 4)));
    // The terminated order offers neither Edit nor Close, unlike the active one below.
    EXPECT_EQ(action_texts(*terminated), std::vector<std::string>{"View Order Book"});
    std::unique_ptr<QMenu> active(tab->build_context_menu(row_of(*tab, 1)));
    EXPECT_EQ(action_texts(*active), (std::vector<std::string>{"Edit", "View Order Book", "Close"}));
    // The reply has to be in place before the action sends its request.
    service_.reply("DELETE", "/api/market/exchange/orders/1", 200, "{}");
    action(*active, "Close")->trigger();
    ASSERT_TRUE(
        testing::run_events_until([&] { return service_.count("DELETE", "/api/market/exchange/orders/1") == 1; }));
}

TEST_F(MyOrdersTest, BumpAllRestoresItsTextAfterAFailure) {
    // The answer is held back so that the button can be looked at while the request is under way.
    testing::HeldReply held;
    service_.on("POST", "/api/market/exchange/orders/bump-all", held.handler(R"({"error": "no"})", "{}", 500));
    auto tab = view(ExchangeLook::Overlay);
    tab->bump_button()->click();
    EXPECT_EQ(tab->bump_button()->text(), "Bumping...");
    EXPECT_FALSE(tab->bump_button()->isEnabled());
    // Released after the request has arrived, so the busy look was checked before any answer could
    // come.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    held.release();
    ASSERT_TRUE(testing::run_events_until([&] { return tab->bump_button()->text() == "Bump All"; }));
    EXPECT_TRUE(tab->bump_button()->isEnabled());
    // One click sends one request, and the failure is not followed by another try.
    EXPECT_EQ(service_.count("POST", "/api/market/exchange/orders/bump-all"), 1u);
}

// Inventory

class InventoryTest : public ExchangeViewTest {
protected:
    InventoryTest() {
        host_.signed_in_ = true;
        // This item list takes the place of the fixture's own, so it has to be set before
        // load_market(). The entries differ in what demand they carry: a material and a weapon
        // with both b and bb, an amplifier with b alone, and a stone with neither.
        service_.reply(
            "GET", "/api/market/exchange", 200,
            Json::array(
                {
                    Json{{"i", 30}, {"n", "Laser Crystal"}, {"t", "Material"}, {"v", 0.1}, {"b", 3}, {"bb", 105}},
                    Json{{"i", 31}, {"n", "Laser Pistol LP-1"}, {"t", "Weapon"}, {"v", 20}, {"b", 3}, {"bb", 2.5}},
                    Json{{"i", 32}, {"n", "Big LASER Amp"}, {"t", "WeaponAmplifier"}, {"b", 2}},
                    Json{{"i", 33}, {"n", "Stone"}, {"t", "Material"}},
                })
                .dump());
        load_market();
        // Every entry but the first two strains a rule: 32 and 33 carry no name, 33 has a value
        // that is no number, 0 has a name but no item behind it, and 999 is missing from the item
        // list. Entry 31 leaves out its quantity and value.
        service_.reply(
            "GET", "/api/users/inventory", 200,
            Json::array({
                            Json{{"item_id", 30}, {"item_name", "Laser Crystal"}, {"quantity", 40}, {"value", 4}},
                            Json{{"item_id", 31}, {"item_name", "Laser Pistol LP-1"}},
                            Json{{"item_id", 32}, {"quantity", 1}, {"value", 12.5}},
                            Json{{"item_id", 33}, {"quantity", 3}, {"value", "n/a"}},
                            Json{{"item_id", 0}, {"item_name", "Mystery laser"}},
                            Json{{"item_id", 999}, {"quantity", 2}},
                        })
                .dump());
        bool loaded = false;
        QObject::connect(&store_, &ExchangeStore::inventory_changed, &store_, [&] { loaded = true; });
        store_.load_inventory();
        EXPECT_TRUE(testing::run_events_until([&] { return loaded; }));
    }
    std::unique_ptr<ExchangeInventoryView> view() {
        auto made = std::make_unique<ExchangeInventoryView>(store_, host_, ExchangeLook::Overlay);
        made->resize(600, 400);
        made->show();
        made->refill();
        EXPECT_TRUE(filled(*made));
        return made;
    }
    static bool filled(const ExchangeInventoryView& tab) {
        return testing::run_events_until([&] { return tab.loading_label()->isHidden(); });
    }
};

TEST_F(InventoryTest, NamesValuesAndDemand) {
    auto tab = view();
    // Names come from the item list, so 32 gets one although the import has none, and entry 0 is
    // shown as its id in spite of its imported name.
    EXPECT_EQ(texts(*tab->tree(), 0),
              (std::vector<std::string>{"Laser Crystal", "Laser Pistol LP-1", "Big LASER Amp", "Stone", "#0", "#999"}));
    // The material's 105 is shown as a percentage and the weapon's 2.5 as an amount on top, each
    // with its count of 3. The amplifier has a count but no price, so the 2 stands alone.
    EXPECT_EQ(texts(*tab->tree(), 4), (std::vector<std::string>{"105.00% (3)", "+2.50 (3)", "2", "", "", ""}));
    EXPECT_EQ(tab->tree()->topLevelItem(0)->foreground(4).color(), QColor("#4ade80"));
    // Values get two decimals; a missing one and the text "n/a" both leave the cell blank.
    EXPECT_EQ(texts(*tab->tree(), 3), (std::vector<std::string>{"4.00", "", "12.50", "", "", ""}));
    // A missing quantity counts as 1, as for entries 31 and 0.
    EXPECT_EQ(texts(*tab->tree(), 2), (std::vector<std::string>{"40", "1", "1", "3", "1", "2"}));
    EXPECT_EQ(texts(*tab->tree(), 1).at(5), "") << "an unknown item has no type";
}

TEST_F(InventoryTest, TheSearchWaitsForThePauseAndIgnoresCaseAndBlanks) {
    auto tab = view();
    // The counter shows whether a fill has started, which the rows alone would not tell at once.
    const int before = populate_version(tab.get(), ExchangeInventoryView::FILL_COUNTER);
    tab->search_field()->setText(" LASER ");
    EXPECT_TRUE(tab->search_timer()->isActive());
    EXPECT_EQ(tab->search_timer()->interval(), 300);
    EXPECT_EQ(populate_version(tab.get(), ExchangeInventoryView::FILL_COUNTER), before);
    // The timer is waited for first: the loading label is still hidden from the earlier fill, so
    // filled() alone would return before the search had begun.
    ASSERT_TRUE(testing::run_events_until([&] { return !tab->search_timer()->isActive(); }));
    ASSERT_TRUE(filled(*tab));
    // Entry 0 was imported as "Mystery laser" but is shown as "#0", so it does not match.
    EXPECT_EQ(texts(*tab->tree(), 0), (std::vector<std::string>{"Laser Crystal", "Laser Pistol LP-1", "Big LASER Amp"}))
        << "the exchange name is searched, not the imported one";
}

TEST_F(InventoryTest, OnlyKnownEntriesLeadToBooksAndSales) {
    auto tab = view();
    // An id of 0 leads to no book, and the row has no menu.
    emit tab->tree()->itemDoubleClicked(tab->tree()->topLevelItem(4), 0);  // item id 0
    EXPECT_TRUE(host_.books.empty());
    EXPECT_EQ(tab->build_context_menu(tab->tree()->topLevelItem(4)), nullptr);
    // Row 1 is item 31, and that id must reach both the sale and the book.
    std::unique_ptr<QMenu> menu(tab->build_context_menu(tab->tree()->topLevelItem(1)));
    EXPECT_EQ(action_texts(*menu), (std::vector<std::string>{"Sell", "View Order Book"}));
    action(*menu, "Sell")->trigger();
    ASSERT_EQ(host_.dialogs.size(), 1u);
    EXPECT_EQ(host_.dialogs[0].side, "SELL");
    EXPECT_EQ(host_.dialogs[0].item_id, 31);
    action(*menu, "View Order Book")->trigger();
    EXPECT_EQ(host_.books, std::vector<std::int64_t>{31});
}

// The hosts

class TabsHostTest : public InventoryTest {
protected:
    AppSignals signals_;
    QWidget window_;
};

TEST_F(TabsHostTest, ThePageFollowsTheSignInAndOpensNoSaleItCannotMake) {
    service_.reply("GET", "/api/market/exchange/orders", 200, "[]");
    ExchangePage page(signals_, store_, favourites_, &window_);
    page.resize(900, 600);
    page.show();
    page.set_tab(ExchangePage::TAB_INVENTORY);
    ExchangeInventoryView* inventory = page.inventory_view();
    ASSERT_NE(inventory, nullptr);
    ASSERT_TRUE(testing::run_events_until([&] { return inventory->tree()->topLevelItemCount() == 6; }));
    // Row 5 is item 999. The view offers Sell for any id but 0 in these rows, so it is up to the
    // page to refuse an item it cannot look up.
    std::unique_ptr<QMenu> unknown(inventory->build_context_menu(inventory->tree()->topLevelItem(5)));
    action(*unknown, "Sell")->trigger();
    EXPECT_EQ(page.order_dialog(), nullptr) << "an item the store does not know";

    page.set_tab(ExchangePage::TAB_MY_ORDERS);
    ExchangeMyOrdersView* orders = page.my_orders_view();
    ASSERT_NE(orders, nullptr);
    EXPECT_TRUE(orders->bump_button()->isEnabled());
    auth_.signed_in = false;
    // The signal carries an empty payload, so the page has to ask for the sign-in state itself;
    // that is why the flag is changed first.
    emit signals_.auth_state_changed(Payload());
    EXPECT_TRUE(orders->notice()->isVisible());
    EXPECT_EQ(orders->notice()->text(), "Log in to view your orders");
    EXPECT_FALSE(orders->tree()->isVisible());
    EXPECT_FALSE(orders->bump_button()->isEnabled());
    // The inventory is not the open tab, so isVisible() would be false for its notice in any case;
    // the view is asked for its state instead.
    EXPECT_TRUE(inventory->shows_notice());
    // The rows stay in the hidden tree, so a menu can still be built from them, and the page must
    // refuse the sale itself.
    std::unique_ptr<QMenu> known(inventory->build_context_menu(inventory->tree()->topLevelItem(0)));
    action(*known, "Sell")->trigger();
    EXPECT_EQ(page.order_dialog(), nullptr) << "signed out";

    auth_.signed_in = true;
    emit signals_.auth_state_changed(Payload());
    EXPECT_FALSE(orders->shows_notice());
    EXPECT_TRUE(orders->bump_button()->isEnabled());
    page.cleanup();
}

TEST_F(TabsHostTest, TheOverlayRefillsFavouritesWhileTheirTabIsActive) {
    testing::TempDir dir;
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    // No manager is passed and the overlay is never shown: following the favourites depends on the
    // active tab, not on visibility.
    ExchangeOverlay overlay(config, config.path(), store_, favourites_, nullptr, [](QPoint) { return QRect(); });
    overlay.set_tab(ExchangeOverlay::TAB_FAVOURITES);
    ExchangeFavouritesView* tab = overlay.favourites_view();
    // isVisible() would be false inside an overlay that is not shown; isVisibleTo() tells whether
    // the notice would appear with it.
    EXPECT_TRUE(tab->empty_notice()->isVisibleTo(&overlay));
    favourites_.add_favourite(30);
    // No refill is called here: the overlay follows the store's change by itself.
    EXPECT_EQ(texts(*tab->tree()), std::vector<std::string>{"Laser Crystal"});
    overlay.set_tab(ExchangeOverlay::TAB_BROWSE);
    favourites_.add_favourite(31);
    EXPECT_EQ(tab->tree()->topLevelItemCount(), 1) << "not the active tab";
    overlay.set_tab(ExchangeOverlay::TAB_FAVOURITES);
    // Opening the tab refills it, so the favourite added meanwhile is caught up.
    EXPECT_EQ(tab->tree()->topLevelItemCount(), 2);
    EXPECT_TRUE(overlay.my_orders_view()->filter_button(0)->isChecked());
}

}  // namespace
}  // namespace quillane
