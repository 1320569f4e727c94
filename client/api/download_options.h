#pragma once

// The settings every download of an outside file takes (a clip's media, a stream player's record
// or tool), set once here so that the rules of a safe transfer stand in one place.

#include <curl/curl.h>

#include <string>

namespace quillane {

// Sets on `curl`: the address; https or http to start with and https only after a redirect, at
// most five redirects; the peer's certificate and host name checked; no signals; and the network
// time-out: connecting, or fewer than one byte a second, for `timeout_s` seconds ends the transfer.
// The caller checks the address first and adds its own limits, body function and user agent.
void set_download_options(CURL* curl, const std::string& url, long timeout_s);

}  // namespace quillane
