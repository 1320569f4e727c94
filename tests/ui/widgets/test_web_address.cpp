/*
 * Runs web_address over a table of link texts with one fixed base address, expecting either no
 * value or the exact text of the resulting URL.
 */
#include "ui/widgets/web_address.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillane {
namespace {

TEST(WebAddress, OnlyWebAddressesOpenAndRelativeOnesTakeTheBase) {
    const QString base = QStringLiteral("https://q.example");
    struct Case {
        const char* address;
        const char* opened;  // nullptr: refused
    };
    const std::vector<Case> cases{
        {"https://other.example/a?b=1", "https://other.example/a?b=1"},
        {"http://other.example/", "http://other.example/"},
        {"/news/3", "https://q.example/news/3"},
        {"news/3", "https://q.example/news/3"},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"steam://run/1", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto url = web_address(QString::fromUtf8(c.address), base);
        if (c.opened == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.address;
        } else {
            // ASSERT rather than EXPECT, because the next check dereferences the optional.
            ASSERT_TRUE(url.has_value()) << c.address;
            EXPECT_EQ(url->toString(), QString::fromUtf8(c.opened)) << c.address;
        }
    }
}

}  // namespace
}  // namespace quillane
