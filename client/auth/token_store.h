#pragma once
// Keeps the OAuth token set between runs in the credential store, under ("QuillaneClient",
// "oauth_tokens"). Without a credential store nothing is written anywhere: the sign-in lasts
// until the program exits. A "tokens.json" that an earlier installation left in the per-user
// folder is then read once and deleted, so tokens never stay on disk in the clear.
//
// No lock of its own: the OAuth client serialises its saves under its token lock.
#include <filesystem>
#include <memory>
#include <optional>

#include "auth/credential_store.h"
#include "auth/token_set.h"

namespace quillane {

class TokenStore {
public:
    static constexpr const char* SERVICE_NAME = "QuillaneClient";
    static constexpr const char* TOKEN_KEY = "oauth_tokens";

    // credentials may be null (no credential store). legacy_file defaults to
    // "~/.quillane/tokens.json".
    explicit TokenStore(std::shared_ptr<CredentialStore> credentials,
                        std::optional<std::filesystem::path> legacy_file = std::nullopt);

    // Throws CredentialStoreError when the credential store fails.
    void save(const TokenSet& tokens);
    // Absent when nothing usable is stored or the store cannot be read.
    std::optional<TokenSet> load();
    // Deleting what is not there is no error. Throws CredentialStoreError otherwise.
    void clear();

    // The store the program's other secrets share (OBS password, streaming token); may be null.
    const std::shared_ptr<CredentialStore>& credentials() const { return credentials_; }

private:
    std::shared_ptr<CredentialStore> credentials_;
    std::filesystem::path legacy_file_;
};

}  // namespace quillane
