/*
 * Checks the terms of use: which stored versions ask again, the HTML built for a given site
 * address, and the dialog in its two modes, one that asks for acceptance and one that is for
 * reading only. Most tests run a table of cases with a new dialog or document for each. A dialog's
 * outcome is taken from its finished signal while the event loop runs. The link test replaces the
 * desktop's URL handlers, which the whole process shares, and so has to remove them again.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "gui_base/theme.h"
#include "support/ui_wait.h"
#include "ui/shell/tos_dialog.h"

namespace quillane {
namespace {

using testing::run_events_until;

// The stored version is compared as exact text. "1.10" is neither cut to 1.1 nor accepted as
// newer, and the space in " 1.1" is not trimmed, so both ask again.
TEST(TosDialog, OnlyTheCurrentVersionCountsAsAccepted) {
    struct Case {
        const char* stored;
        bool asks;
    };
    const std::vector<Case> cases{{"", true}, {"1.1", false}, {"1.0", true}, {"1.10", true}, {" 1.1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(needs_terms_acceptance(c.stored), c.asks);
    }
}

TEST(TosDialog, TheModesDifferInTitleHintAndButtons) {
    struct Case {
        bool read_only;
        const char* title;
        const char* accept_text;
    };
    const std::vector<Case> cases{
        {false, "Terms of Use & Privacy - Please Review", "I Accept"},
        {true, "Terms of Use & Privacy", "Close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TosDialog dialog(c.read_only);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(dialog.minimumSize(), QSize(540, 420));
        EXPECT_EQ(dialog.size(), QSize(580, 540));
        // The button is used right below, so a null pointer must end the test here.
        ASSERT_NE(dialog.accept_button(), nullptr);
        EXPECT_EQ(dialog.accept_button()->text(), c.accept_text);
        // Acceptance never waits for scrolling.
        EXPECT_TRUE(dialog.accept_button()->isEnabled());
        // In read-only mode the decline button and the hint do not exist at all, so code that uses
        // these accessors must check for null first.
        EXPECT_EQ(dialog.decline_button() == nullptr, c.read_only);
        EXPECT_EQ(dialog.hint_label() == nullptr, c.read_only);
        if (!c.read_only) {
            EXPECT_TRUE(dialog.decline_button()->isEnabled());
            EXPECT_EQ(dialog.hint_label()->text(),
                      "Please read the following terms carefully before using the software.");
        }
        // The heading and the version are looked for among the texts of all labels, so the test
        // does not depend on where they sit.
        std::vector<QString> labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) labels.push_back(label->text());
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Terms of Use, Disclaimer & Privacy"), labels.end());
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Version 1.1"), labels.end());
        const QLabel* shield = dialog.findChild<QLabel*>("tosShield");
        ASSERT_NE(shield, nullptr);
        EXPECT_FALSE(shield->pixmap().isNull());
        // Counts the buttons in the whole dialog, so an extra one that no accessor returns is
        // noticed as well.
        EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), c.read_only ? 1 : 2);
    }
}

TEST(TosDialog, AcceptingAndDecliningGiveTheDialogResult) {
    struct Case {
        const char* name;
        bool read_only;
        std::function<void(TosDialog&)> act;
        int result;
    };
    // Leaving by Escape or the window's close control gives Rejected, in read-only mode too for
    // Escape. The read-only "Close" gives Accepted because it is the accept button under another
    // text, so a caller cannot take Accepted as consent without knowing the mode.
    const std::vector<Case> cases{
        {"I Accept", false, [](TosDialog& d) { QTest::mouseClick(d.accept_button(), Qt::LeftButton); },
         QDialog::Accepted},
        {"Decline", false, [](TosDialog& d) { QTest::mouseClick(d.decline_button(), Qt::LeftButton); },
         QDialog::Rejected},
        {"Escape", false, [](TosDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"window close control", false, [](TosDialog& d) { d.close(); }, QDialog::Rejected},
        {"read-only Close", true, [](TosDialog& d) { QTest::mouseClick(d.accept_button(), Qt::LeftButton); },
         QDialog::Accepted},
        {"read-only Escape", true, [](TosDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TosDialog dialog(c.read_only);
        // Lies outside both results, as Rejected is 0 and Accepted is 1, so it means that the
        // dialog has not finished yet.
        int finished = -1;
        QObject::connect(&dialog, &QDialog::finished, [&finished](int result) { finished = result; });
        // open() returns at once, which lets the test act on the dialog; exec() would block here
        // until it closed.
        dialog.open();
        c.act(dialog);
        ASSERT_TRUE(run_events_until([&] { return finished != -1; }));
        EXPECT_EQ(finished, c.result);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// Returns the first capture group of each match, in text order. The pattern therefore needs a
// group: without one, each entry would be an empty string. The results are copies, so a temporary
// regex may be passed.
std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

TEST(TosDialog, TheDocumentHasItsTitleDateRuleAndElevenSections) {
    const std::string document = terms_document("https://quillane.example/");
    EXPECT_NE(document.find("<h2>Quillane Client - Terms of Use, Disclaimer &amp; Privacy</h2>"), std::string::npos);
    const auto updated = document.find(std::string("color: ") + theme::TEXT_MUTED + ";\">Last updated: March 12, 2026");
    const auto rule = document.find("<hr>");
    const auto first = document.find("<h3>");
    // find() gives npos, the largest value, for missing text. A missing rule fails the comparison
    // with the first heading; a missing heading passes here but fails the list of sections below.
    EXPECT_NE(updated, std::string::npos);
    EXPECT_LT(updated, rule);
    EXPECT_LT(rule, first);

    const std::vector<std::string> expected{"1. Nature of the Software",
                                            "2. Screen Capture &amp; OCR",
                                            "3. Data Stored Locally",
                                            "4. Data Sent to Servers",
                                            "5. Overlays",
                                            "6. Auto-Updates",
                                            "7. Intellectual Property",
                                            "8. Disclaimer of Liability",
                                            "9. Acceptable Use",
                                            "10. Changes to These Terms",
                                            "11. Contact"};
    // Comparing whole lists fixes the number, the wording and the order of the sections. A heading
    // with a tag inside would not match and would show up as missing.
    EXPECT_EQ(all_matches(document, std::regex("<h3>([^<]*)</h3>")), expected);
}

TEST(TosDialog, LinksShowTheirAddressWithoutSchemeInTheLinkColour) {
    // With and without a trailing slash on the site's address.
    for (const char* site : {"https://quillane.example", "https://quillane.example/"}) {
        SCOPED_TRACE(site);
        const std::string document = terms_document(site);
        // The groups are the target, the colour and the shown text. The pattern contains a bracket
        // followed by a quote, which would end a plain raw string, hence the "re" delimiter.
        const std::regex anchor(R"re(<a href="([^"]*)" style="color: ([^;]*);">([^<]*)</a>)re");
        std::vector<std::string> texts;
        std::vector<std::string> targets;
        int anchors = 0;
        for (auto it = std::sregex_iterator(document.begin(), document.end(), anchor); it != std::sregex_iterator();
             ++it) {
            ++anchors;
            EXPECT_EQ((*it)[2].str(), theme::ACCENT);
            targets.push_back((*it)[1].str());
            texts.push_back((*it)[3].str());
        }
        // Counts each opening anchor tag in any form. A link written without the expected style
        // escapes the strict pattern above and makes the two counts differ.
        EXPECT_EQ(anchors, static_cast<int>(all_matches(document, std::regex("(<a )")).size()));
        for (const char* shown :
             {"quillane.example/legal/terms", "quillane.example/legal/privacy", "discord.gg/quillane"}) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end()) << shown;
            EXPECT_NE(std::find(targets.begin(), targets.end(), std::string("https://") + shown), targets.end())
                << shown;
        }
    }
}

TEST(TosDialog, ALinkClickOpensTheSystemBrowserAndTheTermsStay) {
    // A text browser's setSource slot stands in for the system browser.
    QTextBrowser system_browser;
    QDesktopServices::setUrlHandler("https", &system_browser, "setSource");
    // File addresses are caught as well; otherwise one that was wrongly handed over would leave no
    // trace in this test.
    QDesktopServices::setUrlHandler("file", &system_browser, "setSource");
    TosDialog dialog(true);
    const QString before = dialog.browser()->toHtml();
    struct Case {
        QUrl url;
        bool opened;
    };
    const std::vector<Case> cases{
        {QUrl("https://quillane.app/legal/privacy"), true},
        {QUrl("file:///etc/passwd"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // Clears what the last case left, so a match below can come from this case alone.
        system_browser.setSource(QUrl());
        emit dialog.browser()->anchorClicked(c.url);
        EXPECT_EQ(system_browser.source() == c.url, c.opened);
        // Following the link inside the dialog would replace the terms with another page.
        EXPECT_EQ(dialog.browser()->toHtml(), before);
    }
    // The handlers outlive this test unless removed, and they point at a local object.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

}  // namespace
}  // namespace quillane
