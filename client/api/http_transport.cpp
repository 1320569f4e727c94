#include "api/http_transport.h"

#include <curl/curl.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>

#include "core/logging.h"

namespace quillane {

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

bool idempotent(std::string_view method) { return method == "GET" || method == "PUT" || method == "DELETE"; }

std::string default_reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

struct Received {
    HttpResponse response;
    CURL* curl = nullptr;
    const std::function<bool(std::string_view)>* sink = nullptr;  // the request's body callback
    bool delivered = false;                                       // a piece reached the sink
    std::size_t max_bytes = MAX_REPLY_BYTES;
    std::size_t body_bytes = 0;  // of this reply, kept or handed over
    bool too_large = false;      // the body passed max_bytes
    // The kept body's share of the reply budget, which covers its capacity; null when the body
    // goes to the sink.
    std::unique_ptr<ReplyBudget::Lease> lease;
    bool no_room = false;  // the body could not grow within the budget
};

// Makes room for bytes more in the kept body, within the lease: the capacity doubles (up to the
// cap) so that the budget counts what is allocated, not only what is filled.
bool grow_body(Received& received, std::size_t bytes) {
    std::string& body = received.response.body;
    const std::size_t need = body.size() + bytes;
    if (need <= body.capacity() || !received.lease) return true;
    const std::size_t doubled = std::min(std::max(need, 2 * body.capacity()), received.max_bytes);
    std::size_t grown = std::max(need, doubled);
    if (!received.lease->hold(grown)) {
        grown = need;
        if (!received.lease->hold(grown)) return false;
    }
    // A new string takes exactly the capacity asked for (reserve on the old one may double it).
    std::string larger;
    larger.reserve(grown);
    larger.append(body);
    body.swap(larger);
    return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    const size_t bytes = size * count;
    if (received.sink && *received.sink) {
        long status = 0;
        curl_easy_getinfo(received.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status < 300) {
            received.delivered = true;
            // Returning less than was given makes libcurl abort the transfer.
            return (*received.sink)(std::string_view(data, bytes)) ? bytes : 0;
        }
    }
    // Only a body that is kept is counted: the pieces of a body callback are never held here, and
    // their receiver bounds them itself (an update's files may be larger than any reply).
    if (bytes > received.max_bytes - received.body_bytes) {
        received.too_large = true;
        return 0;
    }
    if (!grow_body(received, bytes)) {
        received.no_room = true;
        return 0;
    }
    received.body_bytes += bytes;
    received.response.body.append(data, bytes);
    return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& response = static_cast<Received*>(user)->response;
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line (after a 100 Continue, say) starts the reply over.
        static_cast<Received*>(user)->body_bytes = 0;
        response.headers.clear();
        response.reason.clear();
        const auto first = line.find(' ');
        if (first != std::string_view::npos) {
            const auto second = line.find(' ', first + 1);
            if (second != std::string_view::npos) response.reason = trim(line.substr(second + 1));
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

std::chrono::milliseconds retry_backoff(int retry_number) {
    if (retry_number <= 1) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(500LL << (retry_number - 1));
}

std::optional<long long> parse_retry_after(std::string_view value) {
    const std::string text = trim(value);
    if (text.empty()) return std::nullopt;
    const long long longest = MAX_RETRY_WAIT.count();
    auto capped = [&](long long seconds) {
        if (seconds <= longest) return seconds;
        get_logger("HTTP").warning("Retry-After {} is longer than the longest retry wait; waiting {} s", text, longest);
        return longest;
    };
    if (std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // Any count of digits is a number of seconds; past the longest wait its size does not matter.
        const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
        const std::string_view digits = std::string_view(text).substr(first);
        return capped(digits.size() > 9 ? longest + 1 : std::stoll(std::string(digits)));
    }
    const time_t when = curl_getdate(text.c_str(), nullptr);
    if (when < 0) return std::nullopt;
    const time_t now = std::time(nullptr);
    return capped(when <= now ? 0 : static_cast<long long>(when - now));
}

// One libcurl share object: connections, DNS answers and TLS sessions are reused by every call.
struct HttpTransport::Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;  // one per kind of shared data, as libcurl asks

    Share() {
        handle = curl_share_init();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Share() { curl_share_cleanup(handle); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

struct HttpTransport::Attempt {
    std::optional<HttpResponse> response;
    CURLcode error = CURLE_OK;
    std::string error_text;
    bool request_sent = false;
    bool body_delivered = false;  // pieces went to the request's body callback
    bool too_large = false;       // the reply's body passed the byte cap
    bool no_room = false;         // the reply budget had no room for the body
};

HttpTransport::HttpTransport(TransportOptions options) : options_(std::move(options)) {
    if (!options_.budget) options_.budget = ReplyBudget::shared();
    global_init();
    share_ = std::make_unique<Share>();
}

HttpTransport::~HttpTransport() { close(); }

void HttpTransport::close() {
    closed_.store(true);
    std::lock_guard lock(wait_mutex_);
    wait_cv_.notify_all();
}

void HttpTransport::wait_before_retry(std::chrono::milliseconds delay) {
    if (options_.wait) {
        options_.wait(delay);
        return;
    }
    if (delay.count() <= 0) return;
    std::unique_lock lock(wait_mutex_);
    wait_cv_.wait_for(lock, delay, [this] { return closed_.load(); });
}

HttpTransport::Attempt HttpTransport::perform(const HttpRequest& request) {
    Attempt attempt;
    CURL* curl = curl_easy_init();
    if (!curl) {
        attempt.error = CURLE_FAILED_INIT;
        attempt.error_text = "could not start a transfer";
        return attempt;
    }
    Received received;
    received.curl = curl;
    received.sink = &request.on_body;
    received.max_bytes = reply_cap(request);
    if (!request.on_body) {
        // Nothing is held while waiting, so calls waiting for room never wait on each other.
        received.lease = options_.budget->wait(std::min(received.max_bytes, REPLY_BUDGET_SLICE), request.timeout);
        if (!received.lease) {
            curl_easy_cleanup(curl);
            attempt.no_room = true;
            return attempt;
        }
    }
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    bool has_content_type = false;
    std::optional<std::string> accept_encoding;
    for (const auto& [name, value] : request.headers) {
        if (iequals(name, "Accept-Encoding")) {
            accept_encoding = value;
            continue;
        }
        if (iequals(name, "Content-Type")) has_content_type = true;
        headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
    }
    // No "Expect: 100-continue" round trip, and no content type libcurl would invent for a body.
    headers = curl_slist_append(headers, "Expect:");
    if (!has_content_type) headers = curl_slist_append(headers, "Content-Type:");

    curl_easy_setopt(curl, CURLOPT_SHARE, share_->handle);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The service's identity is checked on every call; nothing turns this off.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Per-read time-out: fail when no byte arrives for the whole time-out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>((request.timeout.count() + 999) / 1000)));
    if (!options_.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
    if (accept_encoding) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, accept_encoding->c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.on_body) curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(BODY_PIECE_SIZE));
    // A reply that announces a larger body is refused before it is read.
    if (!request.on_body)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(received.max_bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &closed_);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method != "DELETE" || !request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    const CURLcode rc = curl_easy_perform(curl);
    long request_size = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &request_size);
    attempt.request_sent = request_size > 0;
    attempt.body_delivered = received.delivered;
    attempt.too_large = received.too_large || rc == CURLE_FILESIZE_EXCEEDED;
    attempt.no_room = received.no_room;
    if (rc == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        received.response.status = static_cast<int>(status);
        if (received.response.reason.empty()) received.response.reason = default_reason(received.response.status);
        if (received.lease) received.response.budget_lease = std::move(received.lease);
        attempt.response = std::move(received.response);
    } else {
        attempt.error = rc;
        attempt.error_text = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return attempt;
}

std::size_t HttpTransport::reply_cap(const HttpRequest& request) const {
    return request.max_reply_bytes.value_or(options_.max_reply_bytes.value_or(MAX_REPLY_BYTES));
}

HttpResponse HttpTransport::send(const HttpRequest& request) {
    const int max_retries = request.retry ? std::max(0, options_.max_retries) : 0;
    const bool repeatable = idempotent(request.method);
    for (int retry = 0;; ++retry) {
        if (closed_.load()) throw TransportError(TransportError::Kind::Closed, "connection pool is closed");
        if (options_.on_send) options_.on_send(request);
        Attempt attempt = perform(request);
        if (closed_.load()) throw TransportError(TransportError::Kind::Closed, "connection pool is closed");
        const bool retries_left = retry < max_retries;

        if (attempt.too_large) {
            // The same reply would come again: the call fails at once, without its body.
            throw TransportError(TransportError::Kind::TooLarge,
                                 fmt::format("{} {}: the reply is larger than {} bytes", request.method, request.url,
                                             reply_cap(request)));
        }
        if (attempt.no_room) {
            // Repeating it would only take room from the calls that hold it.
            throw TransportError(TransportError::Kind::NoRoom,
                                 fmt::format("{} {}: the replies being received hold the whole budget of {} bytes",
                                             request.method, request.url, options_.budget->total()));
        }
        if (!attempt.response) {
            const bool timed_out = attempt.error == CURLE_OPERATION_TIMEDOUT;
            // A request that never left may always be sent again; one that did only when repeating
            // it cannot act twice.
            if (retries_left && !attempt.body_delivered && (!attempt.request_sent || repeatable)) {
                wait_before_retry(retry_backoff(retry + 1));
                continue;
            }
            throw TransportError(timed_out ? TransportError::Kind::Timeout : TransportError::Kind::Connection,
                                 fmt::format("{} {}: {}", request.method, request.url, attempt.error_text));
        }

        HttpResponse& response = *attempt.response;
        const auto retry_after = response.header("Retry-After");
        const long long delay_s = retry_after ? parse_retry_after(*retry_after).value_or(-1) : -1;  // -1: none
        const int status = response.status;
        if (request.retry && repeatable && (status == 502 || status == 503 || status == 504)) {
            if (!retries_left) {
                throw TransportError(TransportError::Kind::RetryExhausted,
                                     fmt::format("Max retries exceeded for {} {} (too many {} error responses)",
                                                 request.method, request.url, status));
            }
            wait_before_retry(delay_s >= 0 ? std::chrono::milliseconds(delay_s * 1000) : retry_backoff(retry + 1));
            continue;
        }
        if (repeatable && retries_left && (status == 413 || status == 429) && delay_s >= 0) {
            wait_before_retry(std::chrono::milliseconds(delay_s * 1000));
            continue;
        }
        return std::move(response);
    }
}

}  // namespace quillane
