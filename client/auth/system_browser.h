#pragma once
// Opens an address in the user's web browser.
#include <string>

namespace quillane {

// True when a browser was started for the http or https address. The address is passed as one
// argument, never through a shell.
bool open_in_system_browser(const std::string& url);

}  // namespace quillane
