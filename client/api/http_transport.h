#pragma once
// The HTTP layer of the service clients, over libcurl: one pool of kept-alive connections shared
// by every thread, TLS verified on every call, and the retry policy of the web and data APIs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/reply_budget.h"

namespace quillane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // For connecting and for each wait for reply bytes.
    std::chrono::milliseconds timeout{10000};
    // False for the calls that are never repeated (login, updater).
    bool retry = true;
    // When set, the body of a 2xx reply is handed over in pieces of at most BODY_PIECE_SIZE bytes
    // as they arrive and never kept in HttpResponse::body (any other reply's body is kept as
    // usual). Returning false aborts the call with a TransportError. A call that has handed over
    // a piece is not repeated.
    std::function<bool(std::string_view piece)> on_body;
    // The most bytes of this call's reply body, in place of the transport's max_reply_bytes.
    std::optional<std::size_t> max_reply_bytes;
};

inline constexpr std::size_t BODY_PIECE_SIZE = 65536;

struct HttpResponse {
    int status = 0;
    std::string reason;
    HttpHeaders headers;
    std::string body;
    // The share of the reply budget the body holds, given back when the last copy of the reply
    // goes (null for a reply whose body went to HttpRequest::on_body).
    std::shared_ptr<ReplyBudget::Lease> budget_lease;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    bool ok() const { return status >= 200 && status < 300; }
};

// A call that produced no reply for its operation.
class TransportError : public std::runtime_error {
public:
    enum class Kind {
        Connection,      // could not connect, or the connection failed while reading
        Timeout,         // no reply bytes within the time-out
        RetryExhausted,  // every attempt was answered 502, 503 or 504
        Closed,          // the transport was closed
        TooLarge,        // the reply's body passed the transport's byte cap (never repeated)
        NoRoom,          // the replies being received held the whole reply budget (never repeated)
    };
    TransportError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct TransportOptions {
    // Sent as the User-Agent of every request; none when empty.
    std::string user_agent;
    int max_retries = 3;
    // Waits between attempts; the default waits on a condition that close() interrupts. Tests
    // record the waits instead.
    std::function<void(std::chrono::milliseconds)> wait;
    // Sees every attempt before it goes out (diagnostics and tests).
    std::function<void(const HttpRequest&)> on_send;
    // The most bytes of a reply's body kept in HttpResponse::body (after decompression, any
    // status); a reply that passes it fails its call with TransportError::Kind::TooLarge as soon
    // as the byte past it arrives. The pieces handed to HttpRequest::on_body are not counted: their
    // receiver keeps or bounds them. Empty: MAX_REPLY_BYTES.
    std::optional<std::size_t> max_reply_bytes;
    // What the kept bodies of this transport's replies count against, with those of every other
    // transport that shares it; empty: ReplyBudget::shared(). A call waits up to its time-out for
    // room before it sends, and fails with TransportError::Kind::NoRoom when none comes or when its
    // body grows past what is left.
    std::shared_ptr<ReplyBudget> budget;
};

// The service's largest real reply, the exchange's whole market of some 20,000 items, is a few
// MB; this is ten times as much and more, and still keeps a broken or hostile service answering
// without end from filling memory and the response cache.
inline constexpr std::size_t MAX_REPLY_BYTES = std::size_t{64} << 20;

class HttpTransport {
public:
    explicit HttpTransport(TransportOptions options = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Sends the request under the retry policy. Returns the reply the operation sees (any
    // status); throws TransportError when there is none.
    //
    // GET, PUT and DELETE are retried up to max_retries times on a failed connection or read and
    // on 502, 503 and 504, and on 413 or 429 with Retry-After while retries remain. POST and PATCH
    // are retried only when the request was never sent, so an order or an upload is never
    // repeated after the service may have acted on it.
    HttpResponse send(const HttpRequest& request);

    // Aborts calls in flight and fails every later one. Safe to call twice.
    void close();
    bool is_closed() const { return closed_.load(); }

private:
    struct Attempt;
    Attempt perform(const HttpRequest& request);
    std::size_t reply_cap(const HttpRequest& request) const;
    void wait_before_retry(std::chrono::milliseconds delay);

    struct Share;
    TransportOptions options_;
    std::unique_ptr<Share> share_;
    std::atomic<bool> closed_{false};
    std::mutex wait_mutex_;  // guards the retry waits' wake-up on close
    std::condition_variable wait_cv_;
};

// Wait before retry number n (1-based) when the reply names none: 0 s, 1 s, 2 s.
std::chrono::milliseconds retry_backoff(int retry_number);

// The longest wait before a retry, a guard against absurd values only: an honest reply never asks
// for an hour, and the service's throttling asks for minutes (a 429 with retryAfter 120 must keep
// its uploads back for 120 s). A reply asking for longer (Retry-After, a body's retryAfter) is
// waited for this long.
inline constexpr std::chrono::seconds MAX_RETRY_WAIT{3600};

// Retry-After as whole seconds (a number or an HTTP date), at most MAX_RETRY_WAIT (a longer one
// is cut to it with a warning); nullopt when unreadable.
std::optional<long long> parse_retry_after(std::string_view value);

}  // namespace quillane
