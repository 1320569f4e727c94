// The breadcrumb bar: its parts for each kind of path, its links, and Copy Link.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "support/label_text.h"
#include "support/ui_wait.h"
#include "ui/wiki/wiki_breadcrumb_bar.h"

namespace quillane {

using testing::run_events_until;

namespace {

// Copied links begin with this host as it stands, with no scheme in front.
constexpr const char* HOST = "short.example";

QStringList path_of(const std::vector<std::string>& parts) {
    QStringList out;
    for (const auto& part : parts) out << QString::fromStdString(part);
    return out;
}

// Sends a press and a release straight to the widget, so the whole click is handled before this
// returns. The release names the left button as its cause but lists no button as still down, as Qt
// reports a real one. The point must lie inside the widget.
void click(QWidget* widget) {
    const QPoint at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// Runs events until a single-shot timer started now with the given delay has fired: the timers
// of the same delay started before it have fired too.
void run_past(int delay_ms) {
    bool fired = false;
    QTimer::singleShot(delay_ms, [&] { fired = true; });
    ASSERT_TRUE(run_events_until([&] { return fired; }));
}

TEST(WikiBreadcrumbBar, ShowsWhereAPathSitsWithLinksUpTheTree) {
    WikiBreadcrumbBar bar(HOST);
    bar.show();
    // The last part contains markup characters, which must appear as typed and not be rendered.
    bar.update_breadcrumbs({"Attachments", "Weapon Amplifiers", "Amp <b>A</b>"});
    EXPECT_TRUE(bar.isVisible());
    // The bar puts Wiki and the Items section in front of the given path, and the copy button's
    // text counts as a part.
    EXPECT_EQ(bar.part_texts(), (QStringList{"Wiki", "\u203a", "Items", "\u203a", "Attachments", "\u203a",
                                             "Weapon Amplifiers", "\u203a", "Amp <b>A</b>", "Copy Link"}));
    EXPECT_TRUE(testing::labels_showing_markup(&bar, "Amp").isEmpty());
    // Nine texts before the button are five names and four separators; the last name is the
    // current page and gets no link.
    ASSERT_EQ(bar.links().size(), 4u);
    // Each link carries the path it leads to, growing by one part per level. Wiki and Items both
    // lead to the empty path.
    EXPECT_TRUE(bar.links()[0].second.empty());  // Wiki
    EXPECT_TRUE(bar.links()[1].second.empty());  // Items
    EXPECT_EQ(bar.links()[2].second, std::vector<std::string>{"Attachments"});
    EXPECT_EQ(bar.links()[3].second, (std::vector<std::string>{"Attachments", "Weapon Amplifiers"}));
    ASSERT_NE(bar.copy_button(), nullptr);
    // In the link the category is lowercased without its space, a space in the name becomes a
    // tilde and the markup is percent-encoded. The slash turns into %2F, so it cannot be taken for
    // another path level.
    EXPECT_EQ(bar.copy_button()->toolTip(), "short.example/ij/weaponamplifiers/Amp~%3Cb%3EA%3C%2Fb%3E");
    const auto labels = bar.findChildren<QLabel*>();
    const auto last = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Amp <b>A</b>"; });
    ASSERT_NE(last, labels.end());
    EXPECT_TRUE((*last)->styleSheet().contains("bold"));

    // Attached before the rebuilding handler further down, so the spy records the second click as
    // well.
    QSignalSpy navigate(&bar, &WikiBreadcrumbBar::navigate);
    click(bar.links()[2].first);
    ASSERT_EQ(navigate.size(), 1);
    EXPECT_EQ(navigate[0][0].toStringList(), path_of({"Attachments"}));
    // A link that rebuilds the bar from its own click is deleted only after the click.
    QObject::connect(&bar, &WikiBreadcrumbBar::navigate, &bar,
                     [&](const QStringList&) { bar.update_breadcrumbs({"Weapons"}); });
    click(bar.links()[1].first);
    EXPECT_EQ(navigate.size(), 2);
    EXPECT_TRUE(navigate[1][0].toStringList().isEmpty());
    // The rebuild has replaced the old parts completely: the separators and links of the longer
    // path are gone.
    EXPECT_EQ(bar.part_texts(), (QStringList{"Wiki", "\u203a", "Items", "\u203a", "Weapons", "Copy Link"}));
}

TEST(WikiBreadcrumbBar, SearchHasNoSectionAndNoLinkAndTheOverviewNoBar) {
    WikiBreadcrumbBar bar(HOST);
    bar.show();
    bar.update_breadcrumbs({"Search"});
    // The same bar is reused for each path here, so every update must also clear what the one
    // before it had added.
    EXPECT_EQ(bar.part_texts(), (QStringList{"Wiki", "\u203a", "Search"}));
    EXPECT_EQ(bar.copy_button(), nullptr);
    bar.update_breadcrumbs({"Guides"});
    EXPECT_NE(bar.copy_button(), nullptr);  // a placeholder page still has its link
    bar.update_breadcrumbs({});
    EXPECT_FALSE(bar.isVisible());
}

TEST(WikiBreadcrumbBar, CopyLinkSaysCopiedUntilTheLastClickHasRested) {
    WikiBreadcrumbBar bar(HOST);
    bar.show();
    bar.update_breadcrumbs({"Weapons"});
    QPushButton* button = bar.copy_button();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "short.example/iw");
    EXPECT_EQ(button->text(), "Copied!");
    // A second click while the text already says "Copied!" must start the wait anew, and must not
    // take "Copied!" for the text to restore.
    button->click();
    // Started after the second click, this wait ends after that click's restore is due.
    run_past(WikiBreadcrumbBar::COPY_RESTORE_MS);
    EXPECT_EQ(button->text(), "Copy Link");

    // A rebuild while the button says "Copied!" leaves nothing for the restore to touch.
    bar.copy_button()->click();
    // The bar is rebuilt while the restore is still due. The earlier button pointer must not be
    // used from here on, which is why the new one is fetched.
    bar.update_breadcrumbs({"Mobs", "Atrox"});
    QPushButton* fresh = bar.copy_button();
    ASSERT_NE(fresh, nullptr);
    // Passes the moment at which the old button's restore would have run.
    run_past(WikiBreadcrumbBar::COPY_RESTORE_MS);
    EXPECT_EQ(fresh->text(), "Copy Link");
    // The rebuild changes the bar only; the clipboard keeps the link from the last click, not the
    // new page's.
    EXPECT_EQ(QApplication::clipboard()->text(), "short.example/iw");
}

}  // namespace
}  // namespace quillane
