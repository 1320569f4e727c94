// The in-game search bar over a fake game (FakeBackend records the foreground and focus requests)
// and a fake data API on 127.0.0.1 whose replies the test holds and releases, under the offscreen
// Qt platform. Searches really wait for their debounce; the test waits on conditions, never for a
// duration.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/data_client.h"
#include "core/config.h"
#include "gui_base/search_ranking.h"
#include "overlay/category_picker_dialog.h"
#include "overlay/overlay_manager.h"
#include "overlay/search_overlay_widget.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/label_text.h"
#include "support/overlay_poll.h"
#include "support/overlay_test_application.h"
#include "support/search_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"

namespace quillane {
namespace {

using testing::FakeBackend;

// Drives the search bar with synthetic keys and clicks, then checks the rows it lists, the signals
// it emits and the focus requests that reach the backend. The fixture joins a scripted search
// service, a data client pointed at it, an overlay manager on the fake backend and the bar itself.
// Typed text passes the debounce, goes through the client to the service, and comes back as a
// counted reply. A test scripts its answer before typing and waits for a reply or an arrival
// before it looks at the rows. Holding a reply lets a test choose the order in which answers
// return.
constexpr WindowId SEARCH_GAME = 1000;
constexpr WindowId SEARCH_EDITOR = 2000;

// No DisplayName is set, so rows made from these items fall back to Name.
Json search_item(const std::string& name, const std::string& type = "Weapon") {
    return Json{{"Name", name}, {"Type", type}};
}

// The signal's first argument is a QVariant that holds the chosen item as Json. An item without a
// Name gives an empty string. QSignalSpy::at needs a valid index, so callers assert the spy's
// count first.
std::string selected_name(const QSignalSpy& spy, int index = 0) {
    return spy.at(index).at(0).value<Json>().value("Name", std::string());
}

class SearchOverlayTest : public ::testing::Test {
protected:
    // config_ takes its path from dir_, which therefore has to be declared before it. The
    // application must exist before the first widget, so the bar is a pointer filled at the end of
    // this body and not a plain member.
    SearchOverlayTest() : config_(AppConfig{}, dir_.file("config.json")) {
        testing::overlay_test_application();
        config_.set(&AppConfig::api_base_url, search_.service.base_url());
        config_.set(&AppConfig::quillane_base_url, std::string("https://site.test"));
        // The client's cache goes into the test's own temporary directory, next to its config
        // file.
        DataClient::Options options;
        options.cache_dir = dir_.path();
        client_ = std::make_unique<DataClient>(config_, options);
        backend_.set_window(SEARCH_GAME, {"Entropia Universe Client (64 bit)", {0, 0, 1280, 720}});
        backend_.set_window(SEARCH_EDITOR, {"Editor", {0, 0, 1280, 720}, true, false, 0});
        // The game has to be in front before make_bar polls, because that poll decides whether the
        // bar shows, and the tests expect a visible bar from their first line.
        backend_.set_foreground(SEARCH_GAME);
        manager_ = std::make_unique<OverlayManager>(config_, nullptr, nullptr, &backend_);
        make_bar(true);
    }
    ~SearchOverlayTest() override {
        // Held searches end first, so the bar's workers can be joined.
        search_.release_all();
        bar_.reset();
    }

    // The old bar goes before the new one is built, so two bars never share manager_ at the same
    // time. A failed assertion leaves only this function: GoogleTest skips the test body if it
    // happened in the constructor, but a test that calls make_bar itself would run on.
    void make_bar(bool dev_build) {
        bar_.reset();
        bar_ = std::make_unique<SearchOverlayWidget>(config_, dir_.file("config.json"), client_.get(), manager_.get(),
                                                     dev_build);
        ASSERT_TRUE(testing::poll_overlays(*manager_));
    }
    // Moves the cursor to the end without selecting, so a second call appends: "a" and then "rm"
    // gives "arm". The keys are sent straight to the field, which needs no keyboard focus for
    // them.
    void type(const char* text) {
        bar_->search_field()->end(false);
        QTest::keyClicks(bar_->search_field(), text);
    }
    void key(Qt::Key k) { QTest::keyClick(bar_->search_field(), k); }
    // The count is the bar's running total, not the number of new replies. Dropped and failed
    // replies count as well, which gives a test something to wait for when nothing is going to be
    // listed.
    bool wait_for_replies(std::uint64_t count) {
        return testing::run_events_until([&] { return bar_->replies_received() >= count; });
    }
    // Counts requests that have reached the service, held ones included. Waiting here proves that
    // a search has left the bar while its reply is still outstanding.
    bool wait_for_arrivals(std::size_t count) {
        return testing::run_events_until([&] { return search_.arrived().size() >= count; });
    }
    // Types the query and waits for its results to be listed.
    void search_for(const char* query, const Json& results) {
        search_.answer(query, results);
        // Read before the keys are sent, so the wait covers exactly the reply to this query. With
        // one reply already in, it waits for a total of two.
        const std::uint64_t before = bar_->replies_received();
        type(query);
        ASSERT_TRUE(wait_for_replies(before + 1));
    }

    // Members are destroyed in reverse order: the bar goes before the manager and client it points
    // to, and the manager before the backend whose address it was given.
    testing::SearchService search_;
    testing::TempDir dir_;
    SharedConfig config_;
    std::unique_ptr<DataClient> client_;
    FakeBackend backend_;
    std::unique_ptr<OverlayManager> manager_;
    std::unique_ptr<SearchOverlayWidget> bar_;
};

// No waiting is needed here, since make_bar has already polled the manager once. With nothing
// typed, the results area must take no part in the visible bar.
TEST_F(SearchOverlayTest, ShowsWithTheGameAtItsWidthAndPlaceholder) {
    EXPECT_TRUE(bar_->wants_visible());
    EXPECT_TRUE(bar_->isVisible());
    EXPECT_EQ(bar_->width(), SEARCH_WIDTH);
    EXPECT_EQ(bar_->sizeHint().width(), SEARCH_WIDTH);
    EXPECT_EQ(bar_->search_field()->placeholderText(), "Search...");
    EXPECT_FALSE(bar_->results_area()->isVisible());
    QSignalSpy logo(bar_.get(), &SearchOverlayWidget::logo_clicked);
    QTest::mouseClick(bar_->logo_button(), Qt::LeftButton);
    EXPECT_EQ(logo.count(), 1);
}

TEST_F(SearchOverlayTest, OneCharacterNeverSearchesAndTwoSearchOnceAfterTheDebounce) {
    type("a");
    EXPECT_EQ(bar_->search_version(), 0u) << "one character starts nothing";
    search_.answer("arm", Json::array({search_item("Armor"), search_item("Arm Guard")}));
    // The "r" makes "ar", which is long enough to search, and the "m" follows at once. Only "arm"
    // may reach the service, so the second key has to replace the pending search and not add
    // another.
    type("rm");
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_EQ(search_.arrived(), std::vector<std::string>{"arm"}) << "keys within the debounce make one search";
    EXPECT_EQ(bar_->search_version(), 1u);
    EXPECT_TRUE(bar_->results_area()->isVisible());
    EXPECT_EQ(bar_->row_texts(), (QStringList{"Armor", "Arm Guard"}));

    // Cutting the text below two characters clears the list.
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    // The two keys cut "arm" to "ar" and then to "a". The checks follow directly, so the clearing
    // must happen with the key and not wait for a debounce or a reply.
    EXPECT_FALSE(bar_->results_area()->isVisible());
    EXPECT_TRUE(bar_->row_texts().isEmpty());
}

// Waiting for the arrival of "arm" before typing "o" makes two separate searches; without it the
// debounce would merge them into one. As "arm" is held, the first reply can only be the one for
// "armo".
TEST_F(SearchOverlayTest, AReplyForAnOlderQueryNeverReplacesANewerOne) {
    search_.answer("arm", Json::array({search_item("Arm Stale")}));
    search_.answer("armo", Json::array({search_item("Armor Fresh")}));
    search_.hold("arm");
    type("arm");
    ASSERT_TRUE(wait_for_arrivals(1));
    type("o");
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_EQ(bar_->row_texts(), QStringList{"Armor Fresh"});

    search_.release("arm");
    // The late reply raises the total to two even though its rows are thrown away. Without this
    // wait the next check could pass simply because the reply had not come yet.
    ASSERT_TRUE(wait_for_replies(2));
    EXPECT_EQ(bar_->row_texts(), QStringList{"Armor Fresh"}) << "the late reply of the first search is dropped";
    EXPECT_EQ(bar_->search_version(), 2u);
}

// The search is already at the service when Escape is pressed, so stopping the debounce is not
// enough: the bar must also discard a reply to a query that it has given up.
TEST_F(SearchOverlayTest, ALateReplyAfterEscapeShowsNothing) {
    search_.answer("arm", Json::array({search_item("Armor")}));
    search_.hold("arm");
    type("arm");
    ASSERT_TRUE(wait_for_arrivals(1));
    key(Qt::Key_Escape);
    search_.release("arm");
    ASSERT_TRUE(wait_for_replies(1));
    EXPECT_FALSE(bar_->results_area()->isVisible());
    EXPECT_TRUE(bar_->row_texts().isEmpty());
}

TEST_F(SearchOverlayTest, ListsTheTenBestWithTheirDisplayNamesAndTypes) {
    Json results = Json::array();
    // Sixteen results in all, of which fifteen contain "ar". The cap therefore has to drop
    // matching rows too, and the exact match can lead only if the bar ranks the results itself and
    // ignores the order of the reply.
    for (int i = 1; i <= 14; ++i) results.push_back(search_item(fmt::format("Armour Piece {:02}", i)));
    results.push_back(search_item("zzz unrelated"));
    // The exact match comes last from the API and first in the list; DisplayName wins over Name.
    results.push_back(Json{{"Name", "ar"}, {"DisplayName", "AR (shown)"}, {"Type", "Consumable"}});
    search_for("ar", results);

    const QStringList rows = bar_->row_texts();
    ASSERT_EQ(rows.size(), MAX_VISIBLE_RESULTS);
    EXPECT_EQ(rows.front(), "AR (shown)");
    EXPECT_FALSE(rows.contains("zzz unrelated"));
    // A row holds two labels, the name and then the badge. findChildren returns them in the order
    // they were added, so index 1 is the badge. The item's type "Consumable" appears there under
    // another word.
    const auto labels = bar_->row_widget(0)->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[1]->text(), "Stimulant") << "the badge shows the display type";
}

// Names and types are outside text, and so is the query: shown as written, never as markup.
TEST_F(SearchOverlayTest, OutsideTextIsShownAsWrittenNeverAsMarkup) {
    search_for("gh", Json::array({search_item("<i>Gh</i>ost", "<u>Relic</u>")}));
    ASSERT_EQ(bar_->row_texts(), QStringList{"<i>Gh</i>ost"});
    for (const char* needle : {"<i>Gh</i>ost", "<u>Relic</u>"}) {
        // Some label must hold the text first; otherwise the next check would pass on an empty
        // bar.
        EXPECT_GT(testing::labels_holding(bar_.get(), needle), 0) << needle;
        EXPECT_TRUE(testing::labels_showing_markup(bar_.get(), needle).isEmpty()) << needle;
    }
    // type appends, so without clearing the query would become "gh<b>zz</b>".
    bar_->search_field()->clear();
    search_for("<b>zz</b>", Json::array());
    ASSERT_NE(bar_->empty_message(), nullptr);
    EXPECT_EQ(bar_->empty_message()->text(), "Can't find \"<b>zz</b>\"?");
    EXPECT_TRUE(testing::shows_literally(bar_->empty_message()));
}

// A failed search looked for nothing: no "Can't find", no add-to-wiki link, but why.
TEST_F(SearchOverlayTest, AFailedSearchSaysItNeedsTheService) {
    // search_for registers an empty answer for the same query afterwards, and the failure has to
    // win over it. An empty but successful reply would bring the "Can't find" line and the link
    // instead.
    search_.fail("xyz");
    search_for("xyz", Json::array());
    EXPECT_TRUE(bar_->row_texts().isEmpty());
    ASSERT_NE(bar_->empty_message(), nullptr);
    EXPECT_EQ(bar_->empty_message()->text(), SEARCH_NEEDS_SERVICE_TEXT);
    EXPECT_TRUE(bar_->empty_message()->isVisible());
    EXPECT_EQ(bar_->add_link(), nullptr);
}

// The highlight starts on no row, so the first Down picks row 0 and a second one row 1. Five Downs
// over three rows stop at index 2, "Armor CCC". Return and the keypad's Enter must act alike.
TEST_F(SearchOverlayTest, KeysMoveTheHighlightAndEnterActsOnlyAfterAnArrow) {
    struct Case {
        const char* name;
        std::vector<Qt::Key> keys;
        const char* selected;  // nullptr: nothing is chosen
    };
    const Case cases[] = {
        {"enter alone", {Qt::Key_Return}, nullptr},
        {"up from no highlight", {Qt::Key_Up, Qt::Key_Return}, nullptr},
        {"down enter", {Qt::Key_Down, Qt::Key_Return}, "Armor A"},
        {"down down enter", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, "Armor BB"},
        {"up stops at the first row", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, "Armor A"},
        {"down stops at the last row",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return},
         "Armor CCC"},
    };
    const Json results = Json::array({search_item("Armor A"), search_item("Armor BB"), search_item("Armor CCC")});
    std::uint64_t replies = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without a choice leave "armo" in the field, and typing on top of it would search
        // for "armoarmo".
        bar_->search_field()->clear();
        search_.answer("armo", results);
        type("armo");
        // One bar serves all six cases, so the total keeps growing: the first case waits for 1 and
        // the last for 6.
        ASSERT_TRUE(wait_for_replies(++replies));
        ASSERT_EQ(bar_->row_texts().size(), 3);
        const std::size_t released = backend_.focus_released_to().size();
        QSignalSpy selected(bar_.get(), &SearchOverlayWidget::result_selected);
        for (Qt::Key k : c.keys) key(k);
        // With no highlight, Enter must leave everything alone: no signal, no focus handed to the
        // game, and the list still open.
        if (c.selected == nullptr) {
            EXPECT_EQ(selected.count(), 0);
            EXPECT_EQ(backend_.focus_released_to().size(), released);
            EXPECT_TRUE(bar_->results_area()->isVisible());
            continue;
        }
        ASSERT_EQ(selected.count(), 1);
        EXPECT_EQ(selected_name(selected), c.selected);
        // The items sent by the service carry no "_score". The bar's ranking adds it, and it
        // travels with the chosen item.
        EXPECT_GT(selected.at(0).at(0).value<Json>().value("_score", 0), 0);
        EXPECT_FALSE(bar_->results_area()->isVisible());
        ASSERT_EQ(backend_.focus_released_to().size(), released + 1);
        EXPECT_EQ(backend_.focus_released_to().back(), GAME_TITLE_PREFIX);
    }
}

TEST_F(SearchOverlayTest, EscapeEmptiesTheFieldAndGivesTheKeyboardBack) {
    search_for("arm", Json::array({search_item("Armor")}));
    key(Qt::Key_Escape);
    EXPECT_TRUE(bar_->search_field()->text().isEmpty());
    EXPECT_FALSE(bar_->results_area()->isVisible());
    EXPECT_TRUE(bar_->row_texts().isEmpty());
    // Comparing the whole list proves that one Escape makes exactly one request.
    EXPECT_EQ(backend_.focus_released_to(), std::vector<std::string>{GAME_TITLE_PREFIX});
}

TEST_F(SearchOverlayTest, PressingAResultRowChoosesIt) {
    search_for("arm", Json::array({search_item("Armor"), search_item("Arm Guard")}));
    QSignalSpy selected(bar_.get(), &SearchOverlayWidget::result_selected);
    QTest::mouseMove(bar_->row_widget(1));
    // Only a press is sent, with no release, so the row has to act on the button going down.
    QTest::mousePress(bar_->row_widget(1), Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected_name(selected), "Arm Guard");
    EXPECT_EQ(backend_.focus_released_to(), std::vector<std::string>{GAME_TITLE_PREFIX});
}

TEST_F(SearchOverlayTest, NoMatchOffersTheCategoryPickerAndOpensItsAddress) {
    // The service does answer, with an item that does not match the query. Ranking removes it, and
    // the bar must then behave as if nothing had been found.
    search_for("xyz", Json::array({search_item("Armor")}));
    EXPECT_TRUE(bar_->row_texts().isEmpty());
    ASSERT_NE(bar_->empty_message(), nullptr);
    EXPECT_EQ(bar_->empty_message()->text(), "Can't find \"xyz\"?");
    ASSERT_NE(bar_->add_link(), nullptr);
    EXPECT_EQ(bar_->add_link()->text(), "Add it to the wiki");
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(bar_->highlighted_index(), -1) << "the message lines are not rows";

    std::vector<QString> asked;
    std::vector<QUrl> opened;
    // Stands in for the real dialog, so no modal window blocks the test. It receives the
    // configured site address as its base and returns the full address to open.
    bar_->set_category_chooser([&](const QString& base, QWidget*) -> std::optional<QString> {
        asked.push_back(base);
        return base + "/information/mobs?mode=create";
    });
    bar_->set_url_opener([&](const QUrl& url) { opened.push_back(url); });
    QTest::mousePress(bar_->add_link(), Qt::LeftButton);
    // The press may be handled later from the event loop, so the test waits for the opener before
    // reading opened.front().
    ASSERT_TRUE(testing::run_events_until([&] { return !opened.empty(); }));
    EXPECT_EQ(asked, std::vector<QString>{"https://site.test"});
    EXPECT_EQ(opened.front().toString(), "https://site.test/information/mobs?mode=create");

    // A picker closed without a choice opens nothing.
    bar_->set_category_chooser([](const QString&, QWidget*) { return std::optional<QString>(); });
    bar_->open_category_picker();
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(SearchOverlayTest, CategoryPickerGivesTheCreationAddressOfThePickedRow) {
    CategoryPickerDialog dialog("https://site.test");
    EXPECT_EQ(dialog.windowTitle(), "Select a Category");
    EXPECT_FALSE(dialog.chosen_url().has_value());
    QWidget* mob = nullptr;
    // The row is looked up by its first label and not by position, so reordering the categories
    // does not break the test.
    for (QWidget* row : dialog.category_rows()) {
        const auto labels = row->findChildren<QLabel*>();
        if (!labels.isEmpty() && labels.front()->text() == "Mob") mob = row;
    }
    ASSERT_NE(mob, nullptr);
    // The dialog is never run with exec; the press alone must accept it and fix the address.
    QTest::mousePress(mob, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen_url(), std::optional<QString>("https://site.test/information/mobs?mode=create"));
}

TEST_F(SearchOverlayTest, MenuListsTheOverlaysAndTypingClosesIt) {
    struct Case {
        bool dev_build;
        QStringList labels;
    };
    const QStringList release{"Map", "Exchange", "Notifications", "Recording", "Gallery", "Streams"};
    // The development build appends its extra entry at the end, so the indexes used below, 1 for
    // Exchange and 5 for Streams, hold for both builds.
    const Case cases[] = {{false, release}, {true, release + QStringList{"Custom Grid"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dev_build);
        make_bar(c.dev_build);
        QTest::mouseClick(bar_->menu_button(), Qt::LeftButton);
        EXPECT_TRUE(bar_->menu_open());
        // The menu uses the same rows as the results, which is why row_texts and the arrow keys
        // work on it too.
        EXPECT_EQ(bar_->row_texts(), c.labels);
        const auto badge = bar_->row_widget(0)->findChildren<QLabel*>();
        ASSERT_EQ(badge.size(), 2);
        EXPECT_EQ(badge[1]->text(), "Ctrl+M");

        QSignalSpy action(bar_.get(), &SearchOverlayWidget::menu_action);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        ASSERT_EQ(action.count(), 1);
        EXPECT_EQ(action.at(0).at(0).toString(), "exchange");
        EXPECT_FALSE(bar_->menu_open());
        // The backend outlives the bars and keeps adding to this list over both cases, so only the
        // latest entry is compared.
        EXPECT_EQ(backend_.focus_released_to().back(), GAME_TITLE_PREFIX);

        // A press on a row, and the button again, which closes an open menu.
        QTest::mouseClick(bar_->menu_button(), Qt::LeftButton);
        QTest::mousePress(bar_->row_widget(5), Qt::LeftButton);
        ASSERT_EQ(action.count(), 2);
        EXPECT_EQ(action.at(1).at(0).toString(), "streams");
        QTest::mouseClick(bar_->menu_button(), Qt::LeftButton);
        QTest::mouseClick(bar_->menu_button(), Qt::LeftButton);
        EXPECT_FALSE(bar_->menu_open());

        QTest::mouseClick(bar_->menu_button(), Qt::LeftButton);
        // One character is too short to search, so closing the menu must leave no rows behind.
        type("x");
        EXPECT_FALSE(bar_->menu_open()) << "typing closes the menu";
        EXPECT_TRUE(bar_->row_texts().isEmpty());
        bar_->search_field()->clear();
    }
}

TEST_F(SearchOverlayTest, TheSearchHotkeyFocusesTheFieldOnlyWhileTheBarShows) {
    ASSERT_TRUE(manager_->hotkey_registered());
    const auto wid = static_cast<WindowId>(bar_->winId());
    // A press names a single key, so the held Ctrl has to be set on the backend beforehand.
    backend_.set_held({.ctrl = true});
    EXPECT_FALSE(backend_.press("f", "down", 33)) << "ctrl+f is the program's";
    backend_.press("f", "up", 33);
    ASSERT_TRUE(testing::run_events_until([&] { return bar_->search_field()->hasFocus(); }));
    EXPECT_EQ(backend_.brought_to_front(), std::vector<WindowId>{wid});

    // The editor covers the game: the bar hides, and the hotkey signal does nothing.
    bar_->search_field()->clearFocus();
    backend_.set_window(SEARCH_GAME, {"Entropia Universe Client (64 bit)", {0, 0, 1280, 720}, true, true, 0});
    backend_.set_foreground(SEARCH_EDITOR);
    ASSERT_TRUE(testing::poll_overlays(*manager_));
    ASSERT_FALSE(bar_->isVisible());
    // Emitted by hand, past the manager's own key handling, to show that the bar itself ignores
    // the request while it is hidden.
    emit manager_->hotkey_pressed("search");
    QCoreApplication::processEvents();
    // The one entry is left over from the first half of the test; a second would mean that the
    // hidden bar had asked for the foreground.
    EXPECT_EQ(backend_.brought_to_front().size(), 1u);
    EXPECT_FALSE(bar_->search_field()->hasFocus());
}

TEST_F(SearchOverlayTest, PressingTheFieldAsksForTheForeground) {
    // The game holds the foreground at this point, and real keystrokes go to the foreground
    // window, so the bar has to ask for its own window before anyone can type.
    QTest::mousePress(bar_->search_field(), Qt::LeftButton);
    EXPECT_EQ(backend_.brought_to_front(), std::vector<WindowId>{static_cast<WindowId>(bar_->winId())});
}

TEST_F(SearchOverlayTest, FocusOutHidesTheListAndFocusInBringsItBack) {
    // Real focus is needed here, unlike in the other typing tests: clearFocus does nothing on a
    // field that has none, and the list would never be told to hide.
    bar_->search_field()->setFocus();
    ASSERT_TRUE(testing::run_events_until([&] { return bar_->search_field()->hasFocus(); }));
    search_for("arm", Json::array({search_item("Armor")}));
    ASSERT_TRUE(bar_->results_area()->isVisible());
    bar_->search_field()->clearFocus();
    EXPECT_FALSE(bar_->results_area()->isVisible());
    EXPECT_EQ(bar_->row_texts(), QStringList{"Armor"}) << "hiding keeps the rows";
    bar_->search_field()->setFocus();
    ASSERT_TRUE(testing::run_events_until([&] { return bar_->search_field()->hasFocus(); }));
    EXPECT_TRUE(bar_->results_area()->isVisible());
}

TEST_F(SearchOverlayTest, UnreadCountDrawsTheRedDot) {
    struct Case {
        int count;
        bool dot;
    };
    // The same bar goes from 3 to 0 to 1, so the dot must disappear again and not merely appear
    // once.
    for (const Case& c : {Case{3, true}, Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.count);
        bar_->set_unread_count(c.count);
        EXPECT_EQ(bar_->logo_button()->dot(), c.dot);
        QImage image(bar_->logo_button()->size(), QImage::Format_ARGB32);
        // A new QImage is uninitialised, and rendering with DrawChildren alone leaves out the
        // window background, so pixels that nothing paints keep this black.
        image.fill(Qt::black);
        bar_->logo_button()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The dot's centre: 8 pixels across, 1 from the top and 1 from the right.
        const QColor centre = image.pixelColor(bar_->logo_button()->width() - 5, 5);
        EXPECT_EQ(centre == QColor("#e53935"), c.dot) << centre.name().toStdString();
    }
}

}  // namespace
}  // namespace quillane
