#pragma once
// What the web API client needs of the login: whether the user is signed in, and a bearer token.
#include <optional>
#include <string>

namespace quillane {

class TokenProvider {
public:
    virtual ~TokenProvider() = default;

    // Whether a user is signed in; no network work, no lock.
    virtual bool is_authenticated() const = 0;

    // The current access token, refreshed first when it is about to expire; nullopt when there is
    // none or the refresh failed.
    virtual std::optional<std::string> get_access_token() = 0;
};

}  // namespace quillane
