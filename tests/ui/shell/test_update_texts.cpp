/*
 * Checks how update data turns into what the user sees: version order, changelog filtering,
 * reminder times, badges, change text as HTML, links and tray texts. Most tests walk a table of
 * cases and trace the input, so a failure shows which row it came from. Change text is checked by
 * fixed rows, by comparing short random texts with the pattern-based reader in the nested
 * namespace, and by long broken texts.
 */
#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QUrl>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "gui_base/theme.h"
#include "ui/shell/update_texts.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// sys_days counts from the Unix epoch without a time zone, so the result does not depend on the
// machine's local time. The parts are simply added: 24 hours would give midnight of the next day.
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
    // Pieces compare as numbers from the left, so 0.10.0 beats 0.9.9 because 10 > 9. When one list
    // is the start of the other, the longer is newer: {0, 5, 0} beats {0, 5}. In the last row the
    // trailing blank makes the current version unparsable, hence 0.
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
    // The offset is subtracted to reach UTC: 14:00 at +02:00 and 11:30 at -00:30 are both 12:00.
    // Seconds and the colon in the offset may be left out, but a fraction needs at least one digit
    // and ten are too many.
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
    // A type outside the known ones shows its own name in capitals with the muted colour, so Perf
    // becomes PERF; an empty type has no name to show and becomes OTHER.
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
    // When an opening tag is refused, its closing tag has nothing to close and is dropped, which
    // is why the row with the key file ends right after the word.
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
        // A link without its address is text, as any other tag that is not kept.
        {"< a>notes</a>", "&lt; a&gt;notes"},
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

// The change text as it was first read, with patterns: short texts must come out of the linear
// reading exactly as they came out of it.
namespace before {

// Returns the lower-case name, then whether it is a closing tag, then the address, which is filled
// only for an opening link. nullopt means the tag is not kept and the caller must print it as
// text.
std::optional<std::pair<QString, std::pair<bool, QString>>> read_change_tag(const QString& tag_text) {
    // Blanks may surround the slash and the name, but attributes make the match fail. For br the
    // alternative b is tried first, fails on the r, and the search moves on to br. A slash before
    // the end is ignored, so a self-closed b still opens.
    static const QRegularExpression plain(R"(^<\s*(/?)\s*(b|i|code|br|a)\s*/?\s*>$)",
                                          QRegularExpression::CaseInsensitiveOption);
    // The delimiter re is needed because the pattern contains a bracket followed by a quote, which
    // would end a plain raw string. href must be the only attribute.
    static const QRegularExpression anchor(R"re(^<\s*a\s+href\s*=\s*(?:"([^"<>]*)"|'([^'<>]*)')\s*>$)re",
                                           QRegularExpression::CaseInsensitiveOption);
    if (const auto match = plain.match(tag_text); match.hasMatch()) {
        // Since the one-pass rewrite an opening "a" without its address is text (it came out as a
        // link to nothing; found by fuzz_change_html).
        if (match.captured(2).toLower() == "a" && match.captured(1).isEmpty()) return std::nullopt;
        return std::make_pair(match.captured(2).toLower(), std::make_pair(!match.captured(1).isEmpty(), QString()));
    }
    if (const auto match = anchor.match(tag_text); match.hasMatch()) {
        const QString href = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        // The trimmed text is both checked and returned, so the address written out is the one
        // that passed. StrictMode keeps QUrl from repairing a malformed address before the check.
        if (!is_openable_link(QUrl(href.trimmed(), QUrl::StrictMode))) return std::nullopt;
        return std::make_pair(QStringLiteral("a"), std::make_pair(false, href.trimmed()));
    }
    return std::nullopt;
}

QString safe_change_html(const std::string& text) {
    // Escaping comes first; the other way round the inserted line breaks would be escaped
    // themselves.
    const auto escape = [](const QString& part) { return part.toHtmlEscaped().replace('\n', "<br>"); };
    const QString source = QString::fromStdString(text);
    // No opening bracket may stand inside a tag, so of two in a row the first stays text and the
    // match starts at the second.
    static const QRegularExpression tags("<[^<>]*>");
    QString html;
    // Names of the tags still open, innermost last. The output stays well nested because tags are
    // closed only from the end.
    QStringList open;
    qsizetype done = 0;
    for (auto it = tags.globalMatch(source); it.hasNext();) {
        const auto match = it.next();
        html += escape(source.mid(done, match.capturedStart() - done));
        done = match.capturedEnd();
        const auto tag = read_change_tag(match.captured());
        if (!tag) {
            // Escaped without the newline replacement, so a line break inside a refused tag stays
            // a newline character.
            html += match.captured().toHtmlEscaped();
            continue;
        }
        const auto& [name, rest] = *tag;
        // Handled before the closing flag is looked at: a closing br gives a line break too, and
        // br never enters the open list.
        if (name == "br") {
            html += "<br>";
        } else if (!rest.first) {
            html +=
                name == "a" ? QString("<a href=\"%1\">").arg(rest.second.toHtmlEscaped()) : QString("<%1>").arg(name);
            // The closing branch below pops down to the last tag of this name. With b and i open,
            // a closing b finds index 0, so i is closed first and then b. If the name is not open
            // the index is -1 and nothing is written.
            open.append(name);
        } else if (const qsizetype at = open.lastIndexOf(name); at >= 0) {
            while (open.size() > at) html += QString("</%1>").arg(open.takeLast());
        }
    }
    html += escape(source.mid(done));
    while (!open.isEmpty()) html += QString("</%1>").arg(open.takeLast());
    return html;
}

}  // namespace before

TEST(UpdateTexts, ChangeTextsComeOutAsTheyDidWithPatterns) {
    // Loose characters build broken or odd tags, the whole tags build nesting. The é is one piece,
    // so its two UTF-8 bytes are never split.
    const std::vector<std::string> pieces{"<",
                                          ">",
                                          "/",
                                          " ",
                                          "\t",
                                          "\n",
                                          "b",
                                          "B",
                                          "i",
                                          "code",
                                          "br",
                                          "a",
                                          "x",
                                          "href",
                                          "=",
                                          "\"",
                                          "'",
                                          "https://q.example/",
                                          "javascript:",
                                          "&",
                                          "<b>",
                                          "</b>",
                                          "<a href=\"https://q.example\">",
                                          "</a>",
                                          "<br/>",
                                          "<<",
                                          "é"};
    // The fixed seed lets a failure be repeated with the same standard library.
    std::mt19937 random(209);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 14);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string text;
        for (int k = count(random); k > 0; --k) text += pieces[pick(random)];
        ASSERT_EQ(safe_change_html(text).toStdString(), before::safe_change_html(text).toStdString()) << text;
    }
}

TEST(UpdateTexts, LongBrokenChangeTextsTakeLinearTime) {
    // Shapes that made the patterns search again from every "<" or backtrack over blanks; each is
    // escaped as text (or its tags kept) at 100 KB and 1 MB.
    struct Shape {
        const char* repeated;
        const char* expected_start;
    };
    const Shape shapes[] = {
        {"<", "&lt;&lt;"},
        {"< ", "&lt; &lt; "},
        {"<b", "&lt;b&lt;b"},
        {"<b>x", "<b>x<b>x"},
    };
    for (const Shape& shape : shapes) {
        // Ten times the length costs a linear reading about ten times the work but a quadratic one
        // about a hundred times, which shows as a very long run.
        for (const std::size_t size : {std::size_t{100'000}, std::size_t{1'000'000}}) {
            std::string text;
            while (text.size() < size) text += shape.repeated;
            const QString html = safe_change_html(text);
            EXPECT_TRUE(html.startsWith(QString::fromUtf8(shape.expected_start))) << shape.repeated;
        }
    }
    // A tag of blanks: the plain-tag pattern backtracked over them.
    const std::string blanks = "<" + std::string(1'000'000, ' ') + "x>";
    EXPECT_TRUE(safe_change_html(blanks).startsWith("&lt;    "));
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
    // 199 letters and the emoji are 200 characters but 201 UTF-16 units, so the limit counts
    // characters and only the tail is cut.
    EXPECT_EQ(tray_text(QString(199, QChar('n')) + emoji + "tail"), QString(199, QChar('n')) + emoji);
    EXPECT_EQ(tray_text(emoji + emoji, 1), emoji);
}

}  // namespace
}  // namespace quillane
