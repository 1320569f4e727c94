// The Credential Manager store of Windows (also under Wine): the sign-in and the OBS password are
// written, read back, replaced and deleted, and their text reaches no file.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "auth/credential_store.h"
#include "auth/token_store.h"
#include "support/temp_dir.h"
#include "support/windows/standin_window.h"

namespace quillane {
namespace {

using namespace std::chrono;

bool holds(const std::vector<BYTE>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Whether any value under the key (or its subkeys) holds the text in the clear, as bytes or as
// UTF-16; the Credential Manager of Wine keeps its credentials there.
bool registry_holds(HKEY parent, const wchar_t* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    std::string wide;
    for (char c : text) {
        wide += c;
        wide += '\0';
    }
    bool found = false;
    for (DWORD i = 0; !found; ++i) {
        wchar_t value_name[256];
        DWORD name_length = 256;
        DWORD size = 0;
        if (RegEnumValueW(key, i, value_name, &name_length, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        name_length = 256;
        if (RegEnumValueW(key, i, value_name, &name_length, nullptr, nullptr, data.data(), &size) == ERROR_SUCCESS)
            found = holds(data, text) || holds(data, wide);
    }
    for (DWORD i = 0; !found; ++i) {
        wchar_t sub[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        found = registry_holds(key, sub, text);
    }
    RegCloseKey(key);
    return found;
}

TEST(WindowsCredentialStore, TheSignInAndTheObsPasswordAreWrittenReadReplacedAndDeletedNeverInTheClear) {
    auto store = open_system_credential_store();
    ASSERT_NE(store, nullptr);
    testing::TempDir home;
    const auto legacy = home.path() / "tokens.json";
    TokenStore tokens(store, legacy);
    tokens.clear();

    // The sign-in: a token set as long as a real one (two signed tokens) comes back whole.
    TokenSet signed_in{"access-" + std::string(900, 'a') + "-7c41", "refresh-" + std::string(700, 'r') + "-19e2",
                       time_point_cast<system_clock::duration>(sys_days(year(2031) / 5 / 6) + hours(7)),
                       "openid profile offline_access"};
    tokens.save(signed_in);
    EXPECT_EQ(tokens.load(), signed_in);

    // The OBS password beside it, under its own key; a second write replaces the first.
    const std::string service = TokenStore::SERVICE_NAME;
    const std::string obs_key = "obs_password";
    store->set(service, obs_key, "first pässword");
    store->set(service, obs_key, "obs-secret-5d0b");
    EXPECT_EQ(store->get(service, obs_key), "obs-secret-5d0b");
    EXPECT_EQ(tokens.load(), signed_in) << "the OBS password leaves the sign-in alone";

    // Neither reaches a file of the program nor the registry in the clear (Wine keeps its
    // credentials in the user's registry, which the search below must cover).
    EXPECT_FALSE(std::filesystem::exists(legacy));
    if (testing::under_wine()) {
        HKEY wine = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Credential Manager", 0, KEY_READ, &wine),
                  ERROR_SUCCESS);
        RegCloseKey(wine);
    }
    for (const char* secret : {"-7c41", "-19e2", "obs-secret-5d0b"}) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(registry_holds(HKEY_CURRENT_USER, L"Software", secret));
    }

    // Deleted: gone, and a second delete says there was nothing.
    EXPECT_TRUE(store->remove(service, obs_key));
    EXPECT_FALSE(store->remove(service, obs_key));
    EXPECT_EQ(store->get(service, obs_key), std::nullopt);
    tokens.clear();
    EXPECT_EQ(tokens.load(), std::nullopt);
    EXPECT_NO_THROW(tokens.clear());
}

}  // namespace
}  // namespace quillane
#endif
