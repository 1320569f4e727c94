#include <gtest/gtest.h>
#include <QUrl>

#include <chrono>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/shell/update_texts.h"
#include "ui/widgets/theme.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

Clock::time_point utc(int year, unsigned month, unsigned day, int hours, int minutes, int seconds) {
    return std::chrono::sys_days{std::chrono::year{year} / month / day} + std::chrono::hours(hours) +
           std::chrono::minutes(minutes) + std::chrono::seconds(seconds);
}

TEST(UpdateTexts, VersionsCompareByWholeNumbersAndUnparsableCountsAsZero) {
    struct Case {
        std::string version;
        std::string current;
        bool newer;
    };
    const std::vector<Case> cases{
        {"0.5.1", "0.5.0", true}, {"0.5.0", "0.5.0", false}, {"0.4.9", "0.5.0", false}, {"0.10.0", "0.9.9", true},
        {"0.5.0", "0.5", true},   {"0.5", "0.5.0", false},   {"0.0.1", "beta", true},   {"0.0.1", "", true},
        {"0", "beta", false},     {"1.x", "0.9", false},  // a text with a piece that is no number counts as 0 whole
        {"1..2", "0.1", false},   {"-1", "0", false},        {"0.5.0", "0.5.0 ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + " against " + c.current);
        EXPECT_EQ(is_newer_version(c.version, c.current), c.newer);
    }
    EXPECT_EQ(update_version_parts(""), std::vector<long long>{0});
    EXPECT_EQ(update_version_parts("1.x"), std::vector<long long>{0});
    EXPECT_EQ(update_version_parts("1.20.3"), (std::vector<long long>{1, 20, 3}));
}

TEST(UpdateTexts, OnlyNewerEntriesAreKeptInTheirOrder) {
    const Json changelog = Json::parse(R"([{"version": "0.4.9"}, {"version": "0.5.1"}, {"version": "0.5.0"},
        {"version": "not a version"}, "junk", {"date": "no version"}, {"version": "0.6"}])");
    const Json newer = newer_changelog_entries(changelog, "0.5.0");
    ASSERT_EQ(newer.size(), 2u);
    EXPECT_EQ(newer[0]["version"], "0.5.1");
    EXPECT_EQ(newer[1]["version"], "0.6");
    // With a current version that does not parse every entry above 0 is new.
    EXPECT_EQ(newer_changelog_entries(changelog, "dev").size(), 4u);
    EXPECT_TRUE(newer_changelog_entries(Json(), "0.5.0").empty());
}

TEST(UpdateTexts, ReminderTimesRoundTripAndNeedAnOffset) {
    const auto when = utc(2026, 3, 1, 12, 0, 0);
    EXPECT_EQ(format_remind_at(when), "2026-03-01T12:00:00+00:00");
    EXPECT_EQ(format_remind_at(when + 250ms), "2026-03-01T12:00:00.250000+00:00");
    struct Case {
        std::string text;
        std::optional<Clock::time_point> parsed;
    };
    const std::vector<Case> cases{
        {"2026-03-01T12:00:00+00:00", when},
        {"2026-03-01T12:00:00.250000+00:00", when + 250ms},
        {"2026-03-01T12:00:00.5Z", when + 500ms},
        {"2026-03-01T14:00:00+02:00", when},
        {"2026-03-01T11:30:00-00:30", when},
        {"2026-03-01 12:00:00Z", when},
        {"2026-03-01T12:00Z", when},
        {"2026-03-01T12:00:00", std::nullopt},  // no offset: ignored
        {"2026-03-01", std::nullopt},
        {"", std::nullopt},
        {"tomorrow", std::nullopt},
        {"2026-13-01T12:00:00Z", std::nullopt},
        {"2026-03-01T14:00:00+0200", when},
        {"2026-03-01T12:00:00.1234567890Z", std::nullopt},
        {"2026-03-01T12:00:00.Z", std::nullopt},
        {"2026-03-01T12:00:00+02:0", std::nullopt},
        {"2026-03-01T12:00:00Z ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_remind_at(c.text), c.parsed);
    }
}

TEST(UpdateTexts, EveryChangeTypeHasItsBadge) {
    struct Case {
        std::string type;
        const char* text;
        std::string color;
    };
    const std::vector<Case> cases{
        {"feat", "NEW", theme::ACCENT},          {"fix", "FIX", "#e8a838"},
        {"improve", "IMPROVED", theme::SUCCESS}, {"remove", "REMOVED", theme::ERROR},
        {"note", "NOTE", theme::TEXT_MUTED},     {"", "OTHER", theme::TEXT_MUTED},
        {"Perf", "PERF", theme::TEXT_MUTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const ChangeBadge badge = change_badge(c.type);
        EXPECT_EQ(badge.text, c.text);
        EXPECT_EQ(badge.color, c.color);
    }
}

TEST(UpdateTexts, ChangeTextKeepsOnlyTheWhitelistAndWebLinks) {
    struct Case {
        std::string text;
        QString html;
    };
    const std::vector<Case> cases{
        {"Plain & simple <3", "Plain &amp; simple &lt;3"},
        {"<b>bold</b> <i>it</i> <code>x</code><br>next<br/>", "<b>bold</b> <i>it</i> <code>x</code><br>next<br>"},
        {"line one\nline two", "line one<br>line two"},
        {R"(<a href="https://quillane.example/notes?a=1&b=2">notes</a>)",
         R"(<a href="https://quillane.example/notes?a=1&amp;b=2">notes</a>)"},
        {"<a href='http://x.example'>x</a>", R"(<a href="http://x.example">x</a>)"},
        // Local files, images, scripts and styles stay visible as text and do nothing.
        {R"(<img src="file:///etc/passwd">)", "&lt;img src=&quot;file:///etc/passwd&quot;&gt;"},
        {R"(<a href="file:///home/user/.ssh/id_rsa">key</a>)",
         "&lt;a href=&quot;file:///home/user/.ssh/id_rsa&quot;&gt;key"},
        {R"x(<a href="javascript:alert(1)">x</a>)x", "&lt;a href=&quot;javascript:alert(1)&quot;&gt;x"},
        {R"(<a href="https://x.example" onclick="y">x</a>)",
         "&lt;a href=&quot;https://x.example&quot; onclick=&quot;y&quot;&gt;x"},
        {R"(<b style="color:red">x</b>)", "&lt;b style=&quot;color:red&quot;&gt;x"},
        // Unclosed tags are closed, stray closings dropped, crossed ones nest.
        {"<b>open", "<b>open</b>"},
        {"stray</i>", "stray"},
        {"<b><i>both</b> after", "<b><i>both</i></b> after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(safe_change_html(c.text), c.html);
    }
}

TEST(UpdateTexts, OnlyWebAddressesOpen) {
    struct Case {
        const char* address;
        bool opens;
    };
    const std::vector<Case> cases{{"https://quillane.example/x", true},
                                  {"http://quillane.example", true},
                                  {"HTTPS://quillane.example", true},
                                  {"file:///etc/passwd", false},
                                  {"javascript:alert(1)", false},
                                  {"ftp://quillane.example", false},
                                  {"https://", false},
                                  {"relative/path", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_openable_link(QUrl(c.address)), c.opens);
    }
}

TEST(UpdateTexts, TrayTextsAreCutWithoutEllipsis) {
    const QString summary(250, QChar('n'));
    EXPECT_EQ(tray_text(summary), QString(200, QChar('n')));
    EXPECT_EQ(tray_text("short"), "short");
    EXPECT_EQ(tray_text(""), "");
    // An emoji is one character of two UTF-16 units: never cut in half.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    EXPECT_EQ(tray_text(QString(199, QChar('n')) + emoji + "tail"), QString(199, QChar('n')) + emoji);
    EXPECT_EQ(tray_text(emoji + emoji, 1), emoji);
}

}  // namespace
}  // namespace quillane
