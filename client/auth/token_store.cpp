/*
 * Moves the sign-in between TokenSet and one text entry in the credential store. With a store,
 * load() reads that entry alone and does not look at the legacy file; without one, load() consumes
 * the file, so a second call finds nothing. clear() covers both places.
 */
#include "auth/token_store.h"

#include <fstream>
#include <sstream>

#include "core/logging.h"
#include "core/paths.h"

namespace quillane {

namespace {
const Logger& token_store_log() { return get_logger("TokenStore"); }
}  // namespace

TokenStore::TokenStore(std::shared_ptr<CredentialStore> credentials, std::optional<std::filesystem::path> legacy_file)
    : credentials_(std::move(credentials)), legacy_file_(legacy_file.value_or(user_data_dir() / "tokens.json")) {}

void TokenStore::save(const TokenSet& tokens) {
    if (!credentials_) return;
    credentials_->set(SERVICE_NAME, TOKEN_KEY, token_set_to_text(tokens));
}

std::optional<TokenSet> TokenStore::load() {
    if (credentials_) {
        try {
            const std::optional<std::string> text = credentials_->get(SERVICE_NAME, TOKEN_KEY);
            // A missing entry is the ordinary signed-out state, so it gives no warning, unlike
            // text that does not parse.
            if (!text) return std::nullopt;
            std::optional<TokenSet> tokens = token_set_from_text(*text);
            if (!tokens) token_store_log().warning("Stored sign-in is unreadable; starting signed out");
            return tokens;
        } catch (const CredentialStoreError& e) {
            token_store_log().warning("Could not read the stored sign-in: {}", e.what());
            return std::nullopt;
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(legacy_file_, ec)) return std::nullopt;
    std::string text;
    {
        // The inner block closes the stream before the removal below, because Windows normally
        // refuses to delete an open file.
        std::ifstream in(legacy_file_, std::ios::binary);
        if (in) {
            std::ostringstream buffer;
            buffer << in.rdbuf();
            text = buffer.str();
        }
    }
    // Removed before parsing, so a malformed file is read only once too.
    std::filesystem::remove(legacy_file_, ec);
    return token_set_from_text(text);
}

void TokenStore::clear() {
    std::error_code ec;
    std::filesystem::remove(legacy_file_, ec);
    if (credentials_) credentials_->remove(SERVICE_NAME, TOKEN_KEY);
}

}  // namespace quillane
