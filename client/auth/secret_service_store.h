#pragma once
// The freedesktop Secret Service (GNOME Keyring, KWallet) over D-Bus, through libsecret. Each
// secret is one item of the default collection with the attributes "service" and "key".
#include <memory>

#include "auth/credential_store.h"

namespace quillane {

class SecretServiceStore : public CredentialStore {
public:
    // A store when a Secret Service answers on the session bus, else null.
    static std::shared_ptr<SecretServiceStore> open();

    std::optional<std::string> get(const std::string& service, const std::string& key) override;
    void set(const std::string& service, const std::string& key, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& key) override;
};

}  // namespace quillane
