/*
 * Checks helpers for building requests: three ways to encode text, the rule for which URLs may
 * carry credentials, gzip packing, and the version in the user agent. The encoding and credential
 * tests walk tables and print the input that failed; the version test writes real manifest files
 * into temporary folders.
 */
#include <gtest/gtest.h>

#include "api/gzip.h"
#include "api/url_encoding.h"
#include "api/user_agent.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

TEST(UrlEncoding, PercentEncodesEveryByteButUnreserved) {
    struct Case {
        // In these cases the three encodings differ only in the space: %20 in general, ~ in a path
        // name and + in a form.
        std::string text, encoded, path_name, form;
    };
    const std::vector<Case> cases = {
        {"Abc-1_2.3~", "Abc-1_2.3~", "Abc-1_2.3~", "Abc-1_2.3~"},
        {"a b", "a%20b", "a~b", "a+b"},
        {"A&B/C", "A%26B%2FC", "A%26B%2FC", "A%26B%2FC"},
        {"Foo Bar/Baz", "Foo%20Bar%2FBaz", "Foo~Bar%2FBaz", "Foo+Bar%2FBaz"},
        {"x+y=z?#", "x%2By%3Dz%3F%23", "x%2By%3Dz%3F%23", "x%2By%3Dz%3F%23"},
        {"\xC3\xA9", "%C3%A9", "%C3%A9", "%C3%A9"},  // é as UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
        EXPECT_EQ(encode_path_name(c.text), c.path_name) << c.text;
        EXPECT_EQ(form_encode({{"k", c.text}}), "k=" + c.form) << c.text;
    }
}

TEST(UrlEncoding, FormLeavesOutAbsentValuesAndRepeatsNames) {
    // An absent value drops its name as well, while a repeated name stays, in the order given.
    EXPECT_EQ(form_encode({{"skill", "A"}, {"from", std::nullopt}, {"skill", "B C"}}), "skill=A&skill=B+C");
    EXPECT_EQ(form_encode({}), "");
}

TEST(UrlEncoding, CredentialsOnlyOverHttpsOrLoopback) {
    struct Case {
        std::string url;
        bool safe;
    };
    // The scheme is compared without regard to case, and the host as a whole: "127.0.0.1.evil.com"
    // only begins like a loopback address. Loopback does not help a scheme such as ftp.
    const std::vector<Case> cases = {
        {"https://quillane.app", true},
        {"HTTPS://quillane.app", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost/x", true},
        {"http://[::1]:1", true},
        {"http://quillane.app", false},
        {"http://127.0.0.1.evil.com", false},
        {"http://localhost.evil.com", false},
        {"ftp://127.0.0.1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_safe_for_credentials(c.url), c.safe) << c.url;
}

TEST(Gzip, RoundTripsAndIsAGzipMember) {
    const std::string text(100000, 'q');
    const std::string packed = gzip_compress(text);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
    // 100,000 equal bytes must pack into fewer than 10,000, so the data is really compressed, not
    // just wrapped.
    EXPECT_LT(packed.size(), text.size() / 10);
    EXPECT_EQ(gzip_decompress(packed), text);
    // Empty text must survive the round trip as well.
    EXPECT_EQ(gzip_decompress(gzip_compress("")), "");
    EXPECT_THROW(gzip_decompress("not gzip"), std::runtime_error);
}

TEST(UserAgent, VersionFromTheFirstReadableManifest) {
    testing::TempDir empty;
    testing::TempDir broken;
    testing::TempDir good;
    testing::write_file(broken.path() / "manifest.json", "{not json");
    testing::write_file(good.path() / "manifest.json", R"({"version": "2.4.1", "files": []})");
    EXPECT_EQ(manifest_version({}), "0.0.0");
    // A folder without a manifest and one with broken JSON are both passed over; "0.0.0" is left
    // when none can be read.
    EXPECT_EQ(manifest_version({empty.path(), broken.path()}), "0.0.0");
    EXPECT_EQ(manifest_version({empty.path(), broken.path(), good.path()}), "2.4.1");
    // The test binary has no manifest beside it.
    EXPECT_EQ(user_agent(), "QuillaneClient/0.0.0");
}

}  // namespace
}  // namespace quillane
