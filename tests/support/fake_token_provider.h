#pragma once
// A login for the web client's tests: signed in or not, with a fixed bearer token.
#include <atomic>
#include <optional>
#include <string>

#include "api/token_provider.h"

namespace quillane::testing {

class FakeTokenProvider : public TokenProvider {
public:
    bool is_authenticated() const override { return signed_in.load(); }
    std::optional<std::string> get_access_token() override {
        if (!signed_in.load()) return std::nullopt;
        return std::string("tok-test");
    }
    std::atomic<bool> signed_in{true};
};

}  // namespace quillane::testing
