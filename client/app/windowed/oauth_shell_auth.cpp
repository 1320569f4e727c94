#include "app/windowed/oauth_shell_auth.h"

#include "auth/oauth_client.h"

namespace quillane {

void OAuthShellAuth::logout() { oauth_.logout(); }

// The result is not needed here: success and failure both reach the window as login states.
void OAuthShellAuth::login() { oauth_.login(); }

}  // namespace quillane
