#pragma once
// The named failures of the web API client that callers must react to.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace quillane {

// The service asked the caller to slow down (HTTP 429); send again after retry_after seconds.
class RateLimitError : public std::runtime_error {
public:
    explicit RateLimitError(std::int64_t retry_after_seconds)
        : std::runtime_error(fmt::format("Rate limited, retry after {}s", retry_after_seconds)),
          retry_after(retry_after_seconds) {}

    std::int64_t retry_after;
};

// An upload could not be delivered (the service failed or could not be reached); the caller keeps
// its batch and sends it again later.
class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An upload of observed game data was not made: no user is signed in, no access token could be
// had, or the service address is not https. Nothing reached the service; the caller keeps its batch.
class NotSentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reply with a status outside 2xx, raised by the strict operations after it has been logged.
class HTTPError : public std::runtime_error {
public:
    HTTPError(int status, std::string reason_phrase, std::string reply_body)
        : std::runtime_error(fmt::format("{} {}", status, reason_phrase)),
          status_code(status),
          reason(std::move(reason_phrase)),
          body(std::move(reply_body)) {}

    int status_code;
    std::string reason;
    std::string body;
};

}  // namespace quillane
