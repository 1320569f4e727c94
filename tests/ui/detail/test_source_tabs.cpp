// The Acquisition, Usage and Description tabs: sections with pills that scroll their page, the
// empty states with the exchange link, and a description whose waypoints copy and whose other
// links and images reach nothing but the web.
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include "tab_fixture.h"
#include "ui/detail/source_tabs.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane::card {
namespace {

using testing_tabs::button_texts;
using testing_tabs::button_with_text;
using testing_tabs::label_texts;

class SourceTabsTest : public testing_tabs::TabFixture {
protected:
    // The id of 7 matters: the exchange address checked below is computed from it, and the type
    // "Weapon" selects the offset added to it.
    CardContext weapon() {
        return context(Json{{"Name", "Opalo"}, {"Type", "Weapon"}}, shared(Json{{"Name", "Opalo"}, {"Id", 7}}),
                       "weapons");
    }
};

TEST_F(SourceTabsTest, TwoSectionsGetPillsAndLootScrollsToItsSection) {
    // Thirty vendors make the content taller than the 260 pixel page. Without that overflow the
    // scroll bar would have no range and the Loot pill could not move it.
    Json reply{{"VendorOffers", Json::array()}, {"Loots", Json::array()}};
    // Only vendor 0 is limited, so the " (Ltd)" label looked for below can come from that row
    // alone.
    for (int i = 0; i < 30; ++i)
        reply["VendorOffers"].push_back({{"Vendor", {{"Name", "Vendor " + std::to_string(i)}}}, {"IsLimited", i == 0}});
    reply["Loots"].push_back({{"Mob", {{"Name", "Atrox"}}}, {"Frequency", "Often"}});
    QScrollArea page;
    page.setWidgetResizable(true);
    page.resize(330, 260);
    // The scroll area takes ownership of the content, so no unique_ptr holds it here, unlike the
    // widgets built without a page.
    page.setWidget(build_acquisition_content(weapon(), reply));
    page.show();
    // The layout and the scroll range are settled while events run; a click before this would act
    // on a page that has no positions yet.
    QApplication::processEvents();
    EXPECT_EQ(button_texts(page.widget()), (std::vector<std::string>{"Vendors", "Loot"}));
    EXPECT_EQ(page.verticalScrollBar()->value(), 0);
    button_with_text(page.widget(), "Loot")->click();
    // The exact offset depends on fonts and style, so only a move away from the top is checked.
    EXPECT_GT(page.verticalScrollBar()->value(), 0);
    const auto texts = label_texts(page.widget());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "VENDORS"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), " (Ltd)"), texts.end());

    // One section alone has no pill bar.
    std::unique_ptr<QWidget> single(
        build_acquisition_content(weapon(), Json{{"VendorOffers", Json::array({reply["VendorOffers"][1]})}}));
    EXPECT_TRUE(button_texts(single.get()).empty());
}

TEST_F(SourceTabsTest, EmptyRepliesOfferTheExchangeWhenTheItemHasAnAddress) {
    std::unique_ptr<QWidget> acquisition(build_acquisition_content(weapon(), Json::object()));
    EXPECT_EQ(label_texts(acquisition.get()).front(), "No acquisition data");
    ASSERT_NE(button_with_text(acquisition.get(), "Create a sell order on the Exchange"), nullptr);
    // The offset for a weapon is 2000000, so id 7 becomes 2000007. The base is the fake service's
    // own address, which differs from run to run.
    EXPECT_EQ(exchange_url(weapon()), service.base_url() + "/market/exchange/listings/2000007");

    // The reply is not empty, but its one vendor has no prices. An offer that costs nothing is no
    // use of the item, so the section drops out and the tab counts as empty.
    std::unique_ptr<QWidget> usage(build_usage_content(
        weapon(), Json::parse(R"json({"VendorOffers": [{"Vendor": {"Name": "Bare"}, "Prices": []}]})json")));
    EXPECT_EQ(label_texts(usage.get()).front(), "No usage data");
    EXPECT_NE(button_with_text(usage.get(), "Create a buy order on the Exchange"), nullptr);

    // Before the record, or for a kind without an offset, there is no address and no link.
    const CardContext unloaded = context(Json{{"Name", "Opalo"}, {"Type", "Weapon"}});
    // Without a record there is no id to build the address from, so the empty state has no button
    // at all.
    std::unique_ptr<QWidget> bare(build_usage_content(unloaded, Json::object()));
    EXPECT_TRUE(button_texts(bare.get()).empty());
    // This context does have a record with an id; the type "Mob" is what leaves it without an
    // address.
    EXPECT_EQ(exchange_url(context(Json{{"Name", "X"}, {"Type", "Mob"}}, shared(Json{{"Id", 3}}))), std::nullopt);
}

TEST_F(SourceTabsTest, ADescriptionCopiesWaypointsOpensOnlyWebLinksAndLoadsNoImage) {
    // A text browser's setSource slot stands in for the system browser.
    QTextBrowser browser;
    // The local browser receives the refused schemes too, so a link that got through would show up
    // in its source and not start a program on the machine running the tests.
    for (const char* scheme : {"https", "http", "file", "smb"})
        QDesktopServices::setUrlHandler(scheme, &browser, "setSource");
    // The waypoint span is empty, so its visible text has to be made from the attribute. The image
    // points at a local file, to show that none is read.
    const std::string html =
        "<p>Go to <span data-waypoint=\"[Calypso, 61, 75, 100, Camp]\"></span> then "
        "<a href=\"https://example.org/guide\">guide</a> <a href=\"file:///etc/passwd\">f</a> "
        "<a href=\"smb://host/share\">s</a><img src=\"file:///etc/hosts\"></p>";
    std::unique_ptr<QWidget> content(build_description_content(weapon(), html));
    auto* view = content->findChild<DescriptionBrowser*>();
    ASSERT_NE(view, nullptr);
    // The view has to have taken a height from its document; one left without a size would hide
    // the text.
    EXPECT_GT(view->height(), 8);
    EXPECT_NE(view->toHtml().indexOf(QString::fromUtf8("\u29c9 [Calypso, 61, 75, 100, Camp]")), -1);
    // Kept so that the links handled below can be shown to leave the description itself in place.
    const QString before = view->toPlainText();

    // The signal is emitted directly, which tests the handling without finding the link's position
    // on screen. The scheme is cut off and "/wp " put in front for the clipboard.
    emit view->anchorClicked(QUrl("waypoint:[Calypso, 61, 75, 100, Camp]"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/wp [Calypso, 61, 75, 100, Camp]");
    struct Case {
        const char* link;
        bool opened;
    };
    for (const Case& c : {Case{"file:///etc/passwd", false}, Case{"smb://host/share", false},
                          Case{"https://example.org/guide", true}}) {
        // Each case starts from an empty source, so nothing from an earlier case can be taken for
        // this one's result.
        browser.setSource(QUrl());
        emit view->anchorClicked(QUrl(c.link));
        // The comparison works both ways: a web link must arrive unchanged, and a refused one must
        // leave the source different from the link.
        EXPECT_EQ(browser.source() == QUrl(c.link), c.opened) << c.link;
    }
    EXPECT_EQ(view->toPlainText(), before);
    // The image reads nothing.
    EXPECT_TRUE(view->document()->resource(QTextDocument::ImageResource, QUrl("file:///etc/hosts")).isNull());
    // The handlers are process-wide while the browser is a local object, so they are removed
    // before it goes out of scope.
    for (const char* scheme : {"https", "http", "file", "smb"}) QDesktopServices::unsetUrlHandler(scheme);

    // Text without a tag stays plain, "<" and all.
    std::unique_ptr<QWidget> plain(build_description_content(weapon(), "a < b, and no closing mark"));
    // A lone "<" without a closing mark is no tag, so a label takes the place of the browser and
    // the text comes through unaltered.
    EXPECT_EQ(plain->findChild<DescriptionBrowser*>(), nullptr);
    EXPECT_EQ(label_texts(plain.get(), "descriptionText"), (std::vector<std::string>{"a < b, and no closing mark"}));
}

}  // namespace
}  // namespace quillane::card
