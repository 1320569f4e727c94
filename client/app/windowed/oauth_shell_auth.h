/*
 * Adapts the OAuth client to the sign-in interface the shell works against, so each call goes
 * straight through and no login state is kept here.
 */
#pragma once
// The main window's sign-in actions over the OAuth client.
#include "ui/shell/shell_services.h"

namespace quillane {

class OAuthClient;

class OAuthShellAuth : public ShellAuth {
public:
    explicit OAuthShellAuth(OAuthClient& oauth) : oauth_(oauth) {}

    void logout() override;
    void relogin() override;
    std::string profile_name() const override;
    bool signed_in() const override;
    std::optional<std::string> login(std::stop_token stop) override;
    AuthState auth_state() const override;
    bool keeps_sign_in() const override;
    void set_login_address_listener(std::function<void(const std::string& url)> listener) override;
    std::vector<std::string> scopes() const override;
    std::optional<std::int64_t> user_id() const override;

private:
    // Borrowed, not owned: the client must outlive this object.
    OAuthClient& oauth_;
};

}  // namespace quillane
