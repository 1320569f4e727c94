/*
 * Pins down the unpadded URL-safe Base64 behind the PKCE challenge, the length and variety of
 * random tokens, and the escaping of error text on the login page.
 */
#include <gtest/gtest.h>

#include <set>

#include "auth/login_callback_server.h"
#include "auth/pkce.h"

namespace quillane {
namespace {

TEST(Pkce, ChallengeIsTheBase64UrlSha256OfTheVerifier) {
    // The worked example of RFC 7636, appendix B.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(base64url(""), "");
    EXPECT_EQ(base64url("f"), "Zg");
    EXPECT_EQ(base64url("fo"), "Zm8");
    EXPECT_EQ(base64url("foo"), "Zm9v");
    // FB FF splits into the 6-bit values 62, 63 and 60. The first two are where this alphabet has
    // - and _ in place of + and /.
    EXPECT_EQ(base64url("\xfb\xff"), "-_8");
}

TEST(Pkce, RandomTokensAre43UrlSafeCharactersAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = random_token();
        // 43 is the unpadded Base64 length of 32 bytes, and the shortest verifier RFC 7636 allows.
        EXPECT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(LoginPage, ErrorTextIsEscaped) {
    const std::string page = login_failed_page("<script>alert('x')</script>&");
    EXPECT_NE(page.find("<h2>Login failed: &lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt;&amp;</h2>"),
              std::string::npos);
    EXPECT_NE(page.find("<p>You can close this tab.</p>"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace quillane
