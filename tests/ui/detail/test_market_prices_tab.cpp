// The Market Prices tab against the real web client and a fake service on 127.0.0.1 whose price
// replies are held and let go out of order: an armor set's piece and gender choice across tier
// changes, the rows of a snapshot on a fixed clock, and a late answer for a tier left behind.
#include <string>

#include <QPushButton>

#include "support/wiki_views.h"
#include "tab_fixture.h"
#include "ui/detail/market_prices_tab.h"

namespace quillane::card {

using testing::run_events_until;
using testing_tabs::button_with_text;
using testing_tabs::label_texts;

namespace {

// Given to the tab as its clock, so the age it shows does not depend on when the test runs.
constexpr std::int64_t NOW = 1'700'000'000;  // 2023-11-14T22:13:20Z

class MarketPricesTabTest : public testing_tabs::TabFixture {
protected:
    MarketPricesTabTest() {
        service.on("GET", "/api/market/prices/snapshots/latest",
                   [this](const httplib::Request& r, httplib::Response& out) {
                       // The key tells how the tab asked: "Ghost Helmet (M)|0" for a request by
                       // name, "#5|0" for one by item number, each with the tier after the bar.
                       // The tests hold, release and count requests under these keys.
                       const std::string key =
                           (r.has_param("name") ? r.get_param_value("name") : "#" + r.get_param_value("itemIds")) +
                           "|" + r.get_param_value("tier");
                       held.pass(key);
                       // The markup is 100 plus the key's length, so "#5|0" with four characters
                       // gives 104. Only the one-day figures are filled in, which leaves the other
                       // periods without data. The sales are a string with a fraction, and the
                       // confidence lies on or just below one half.
                       Json snapshot{{"item_name", key},
                                     {"markup_1d", 100 + static_cast<int>(key.size())},
                                     {"sales_1d", "12345.7"},
                                     {"recorded_at", "2023-11-14T20:43:20Z"},
                                     {"confidence", key.find("Harness") != std::string::npos ? 0.49 : 0.5}};
                       out.set_content(Json::array({snapshot}).dump(), "application/json");
                   });
    }

    // Without a record the tab gets a null pointer, as in the material case, and has no item
    // number to ask with.
    std::unique_ptr<MarketPricesTab> tab(const Json& item, std::shared_ptr<const Json> record = nullptr) {
        auto made = std::make_unique<MarketPricesTab>(context(item, std::move(record)),
                                                      MarketPricesOptions{[] { return NOW; }});
        made->resize(330, 270);
        made->show();
        return made;
    }
    // A condition for the waits that also cleans up: once there is a result, rows replaced by it
    // are deleted, so that later label counts see the new ones alone. Waits after a changed choice
    // count on has_result() being false until the new answer is in.
    static bool shown(const MarketPricesTab& t) {
        if (!t.has_result()) return false;
        testing_tabs::flush_deletes();
        return true;
    }
    static std::string markup(const MarketPricesTab& t) {
        const auto texts = label_texts(&t, "mpsMarkup");
        return texts.empty() ? "" : texts.front();
    }

    testing::HeldReplies held;
};

// Each inner list is one slot with its variants: the head has a male and a female helmet, the
// torso one harness without a Gender. The pieces have no Id, so they are asked for by name.
const Json GHOST = Json::parse(R"json({"Name": "Ghost", "Id": 4, "Armors": [
    [{"Name": "Ghost Helmet (M)", "Properties": {"Slot": "Head", "Gender": "Male"}},
     {"Name": "Ghost Helmet (F)", "Properties": {"Slot": "Head", "Gender": "Female"}}],
    [{"Name": "Ghost Harness", "Properties": {"Slot": "Torso"}}]]})json");

TEST_F(MarketPricesTabTest, AnArmorSetPricesItsPiecesAndKeepsTheChoiceAcrossTiers) {
    auto shown_tab = tab(Json{{"Name", "Ghost"}, {"Type", "ArmorSet"}}, shared(GHOST));
    ASSERT_TRUE(run_events_until([&] { return shown(*shown_tab); }));
    // The first slot, the male piece and tier 0 are the starting choice.
    EXPECT_EQ(held.arrived("Ghost Helmet (M)|0"), 1);
    EXPECT_EQ(shown_tab->selected_slot(), "Head");
    EXPECT_EQ(shown_tab->selected_gender(), "male");
    EXPECT_NE(shown_tab->findChild<QWidget*>("mpsGenderRow"), nullptr);

    // Female, then tier 3: the female helmet at tier 3.
    shown_tab->select_gender("female");
    ASSERT_TRUE(run_events_until([&] { return shown(*shown_tab); }));
    button_with_text(shown_tab->findChild<QWidget*>("mpsTierRow"), "3")->click();
    ASSERT_TRUE(run_events_until([&] { return shown(*shown_tab); }));
    EXPECT_EQ(held.arrived("Ghost Helmet (F)|3"), 1);
    EXPECT_EQ(shown_tab->selected_gender(), "female");

    // Another slot resets the gender; a piece of gender "Both" has no gender row.
    button_with_text(shown_tab->findChild<QWidget*>("mpsSlotRow"), "Torso")->click();
    ASSERT_TRUE(run_events_until([&] { return shown(*shown_tab); }));
    // The tier stays at 3 when the slot changes, although the gender goes back to male.
    EXPECT_EQ(held.arrived("Ghost Harness|3"), 1);
    EXPECT_EQ(shown_tab->selected_gender(), "male");
    EXPECT_EQ(shown_tab->findChild<QWidget*>("mpsGenderRow"), nullptr);
    // The service gives the harness a confidence of 0.49, just under the limit.
    EXPECT_EQ(label_texts(shown_tab.get(), "mpsLowConfidence"), (std::vector<std::string>{"Low confidence"}));
}

TEST_F(MarketPricesTabTest, ASnapshotShowsFivePeriodsItsAgeAndNoWarningAtOneHalf) {
    auto shown_tab = tab(Json{{"Name", "Opalo"}, {"Type", "Weapon"}}, shared(Json{{"Name", "Opalo"}, {"Id", 5}}));
    ASSERT_TRUE(run_events_until([&] { return shown(*shown_tab); }));
    EXPECT_EQ(held.arrived("#5|0"), 1);  // by number, at tier 0: a weapon is sold per tier
    EXPECT_EQ(label_texts(shown_tab.get(), "mpsMarkup"),
              (std::vector<std::string>{"104.00%", "\u2014", "\u2014", "\u2014", "\u2014"}));
    // The fraction is cut, not rounded: 12345.7 shows as 12,345.
    EXPECT_EQ(label_texts(shown_tab.get(), "mpsSales").front(), "12,345");
    // The snapshot was recorded at 20:43:20 and the clock reads 22:13:20; the 90 minutes between
    // count as one full hour.
    EXPECT_EQ(label_texts(shown_tab.get(), "mpsAge"), (std::vector<std::string>{"Updated 1h ago"}));
    // A confidence of exactly 0.5 is not low.
    EXPECT_TRUE(label_texts(shown_tab.get(), "mpsLowConfidence").empty());
    EXPECT_NE(shown_tab->findChild<QWidget*>("mpsTierRow"), nullptr);

    // A material has no tier row; without a number nothing is asked and the tab says so.
    auto material = tab(Json{{"Name", "Oil"}, {"Type", "Material"}});
    // The tab counts as having a result even when there was nothing to ask.
    ASSERT_TRUE(run_events_until([&] { return shown(*material); }));
    EXPECT_EQ(material->findChild<QWidget*>("mpsTierRow"), nullptr);
    EXPECT_NE(material->findChild<QWidget*>("mpsEmpty"), nullptr);
}

TEST_F(MarketPricesTabTest, TwoTierFetchesAnsweringInReverseShowTheNewerTier) {
    // Only tier 1 is held, so the opening fetch for tier 0 and the later one for tier 2 pass.
    held.hold("#5|1");
    auto shown_tab =
        tab(Json{{"Name", "Opalo (L)"}, {"Type", "Weapon"}}, shared(Json{{"Name", "Opalo (L)"}, {"Id", 5}}));
    ASSERT_TRUE(run_events_until([&] { return shown(*shown_tab); }));
    shown_tab->select_tier(1);
    // The tier 1 request has to be waiting at the service before tier 2 is chosen, or the answers
    // would not arrive in reverse.
    ASSERT_TRUE(testing::poll_events_until([&] { return held.arrived("#5|1") == 1; }));
    shown_tab->select_tier(2);
    ASSERT_TRUE(run_events_until([&] { return shown(*shown_tab); }));
    const std::string newer = markup(*shown_tab);
    held.release("#5|1");
    // Lets the worker finish with the old reply and then runs the events it may have posted, so
    // that the checks come after the late answer.
    ASSERT_TRUE(testing::poll_events_until([] { return card_workers()->load() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(markup(*shown_tab), newer);
    EXPECT_EQ(shown_tab->selected_tier(), 2);
    EXPECT_TRUE(button_with_text(shown_tab->findChild<QWidget*>("mpsTierRow"), "2")->property("active").toBool());
}

TEST_F(MarketPricesTabTest, WithoutAWebClientTheTabSaysThereIsNoData) {
    // Taken away before the tab is built. The tab then has its result at once, without events
    // being run, and sends no request.
    services.quillane_client = nullptr;
    auto shown_tab = tab(Json{{"Name", "Opalo"}, {"Type", "Weapon"}}, shared(Json{{"Name", "Opalo"}, {"Id", 5}}));
    EXPECT_TRUE(shown_tab->has_result());
    EXPECT_NE(shown_tab->findChild<QWidget*>("mpsEmpty"), nullptr);
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace quillane::card
