#pragma once
// The operating system's credential store, seen as (service, key) → secret text. The OAuth tokens,
// the OBS password and the streaming-service token all live here under one service name.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillane {

// The credential store failed (not reachable, access denied, locked).
class CredentialStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret, or nullopt when none is stored. Throws CredentialStoreError.
    virtual std::optional<std::string> get(const std::string& service, const std::string& key) = 0;
    // Stores or replaces the secret. Throws CredentialStoreError.
    virtual void set(const std::string& service, const std::string& key, const std::string& secret) = 0;
    // Deletes the secret; false when there was none. Throws CredentialStoreError.
    virtual bool remove(const std::string& service, const std::string& key) = 0;
};

// The system's store: the Windows Credential Manager on Windows, the freedesktop Secret Service
// elsewhere. Null when none can be reached; chosen once per process by the caller.
std::shared_ptr<CredentialStore> open_system_credential_store();

}  // namespace quillane
