/*
 * Exercises the keyring store directly and then underneath a TokenStore. SetUp opens the store
 * anew for each test, but the entries live in the keyring and can outlast the fixture. Each test
 * therefore removes what it wrote before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "auth/secret_service_store.h"
#include "auth/token_store.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// Runs against a real Secret Service only where the test environment provides one: the CTest
// entry "auth_secret_service" starts a private session bus and keyring daemon for it.
class SecretServiceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns from SetUp at once and GoogleTest then leaves out the test body, so the
        // null store_ is not used.
        if (!std::getenv("QUILLANE_SECRET_SERVICE_TEST")) GTEST_SKIP() << "no private keyring for this run";
        store_ = SecretServiceStore::open();
        ASSERT_TRUE(store_) << "the keyring daemon did not answer";
    }
    std::shared_ptr<SecretServiceStore> store_;
};

TEST_F(SecretServiceStoreTest, StoresReadsAndDeletesSecrets) {
    // An entry left by an interrupted run would break the next check; whether there was one does
    // not matter, so the result is ignored.
    store_->remove("QuillaneClientTest", "k");
    EXPECT_EQ(store_->get("QuillaneClientTest", "k"), std::nullopt);
    store_->set("QuillaneClientTest", "k", "first");
    store_->set("QuillaneClientTest", "k", "second");
    store_->set("QuillaneClientTest", "other", "x");
    EXPECT_EQ(store_->get("QuillaneClientTest", "k"), "second");
    EXPECT_TRUE(store_->remove("QuillaneClientTest", "k"));
    EXPECT_FALSE(store_->remove("QuillaneClientTest", "k"));
    EXPECT_EQ(store_->get("QuillaneClientTest", "other"), "x");
    store_->remove("QuillaneClientTest", "other");
}

TEST_F(SecretServiceStoreTest, TokenStoreRoundTrip) {
    testing::TempDir dir;
    TokenStore tokens(store_, dir.path() / "tokens.json");
    const TokenSet set{"acc", "ref",
                       std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                           std::chrono::sys_days(std::chrono::year(2027) / 1 / 1)),
                       "profile:read"};
    tokens.save(set);
    EXPECT_EQ(tokens.load(), set);
    tokens.clear();
    EXPECT_EQ(tokens.load(), std::nullopt);
    // Clearing when nothing is stored must not throw.
    tokens.clear();
}

}  // namespace
}  // namespace quillane
