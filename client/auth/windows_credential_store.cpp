// The Windows Credential Manager: one generic credential per secret, named "<service>/<key>".
// Compiled only on Windows.
#ifdef _WIN32
#include <windows.h>

#include <wincred.h>

#include "auth/credential_store.h"

namespace quillane {

namespace {

// Turns "not found" into an ordinary result, absent or false, while other failures throw with the
// Windows error code.
class WindowsCredentialStore : public CredentialStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& key) override {
        PCREDENTIALA credential = nullptr;
        const std::string target = service + "/" + key;
        if (!CredReadA(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            if (GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
            throw CredentialStoreError("Credential Manager read failed: " + std::to_string(GetLastError()));
        }
        // The blob has no terminating zero, so its length is passed along. The copy must be made
        // before CredFree releases the memory.
        std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
        CredFree(credential);
        return secret;
    }

    void set(const std::string& service, const std::string& key, const std::string& secret) override {
        // Writable copies, since the structure takes non-const pointers; they must stay alive
        // until CredWriteA returns.
        std::string target = service + "/" + key;
        std::string user = key;
        CREDENTIALA credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.UserName = user.data();
        credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
        // Keeps the credential for this user's later logons on this machine, without carrying it
        // to other machines.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        // Replaces a credential that already has this target and type, so a repeated set() is an
        // update.
        if (!CredWriteA(&credential, 0)) {
            throw CredentialStoreError("Credential Manager write failed: " + std::to_string(GetLastError()));
        }
    }

    bool remove(const std::string& service, const std::string& key) override {
        const std::string target = service + "/" + key;
        // True means that a credential was deleted, false that there was none.
        if (CredDeleteA(target.c_str(), CRED_TYPE_GENERIC, 0)) return true;
        if (GetLastError() == ERROR_NOT_FOUND) return false;
        throw CredentialStoreError("Credential Manager delete failed: " + std::to_string(GetLastError()));
    }
};

}  // namespace

std::shared_ptr<CredentialStore> open_system_credential_store() { return std::make_shared<WindowsCredentialStore>(); }

}  // namespace quillane
#endif
