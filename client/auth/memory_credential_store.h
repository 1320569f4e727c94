#pragma once
// A credential store that lives only in memory: for tests, and for components that must keep a
// secret for one run without a system store. Can be told to fail, as a locked store would.
#include <map>
#include <mutex>
#include <utility>

#include "auth/credential_store.h"

namespace quillane {

class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& key) override {
        std::lock_guard lock(mutex_);
        if (fail_) throw CredentialStoreError("credential store is locked");
        auto it = secrets_.find({service, key});
        if (it == secrets_.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string& service, const std::string& key, const std::string& secret) override {
        std::lock_guard lock(mutex_);
        if (fail_) throw CredentialStoreError("credential store is locked");
        secrets_[{service, key}] = secret;
    }
    bool remove(const std::string& service, const std::string& key) override {
        std::lock_guard lock(mutex_);
        if (fail_) throw CredentialStoreError("credential store is locked");
        return secrets_.erase({service, key}) > 0;
    }

    // Every later call throws CredentialStoreError while set.
    void set_failing(bool fail) {
        std::lock_guard lock(mutex_);
        fail_ = fail;
    }

private:
    std::mutex mutex_;  // guards secrets_ and fail_
    std::map<std::pair<std::string, std::string>, std::string> secrets_;
    bool fail_ = false;
};

}  // namespace quillane
