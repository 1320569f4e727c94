/*
 * Exercises the HTTP transport over real local sockets: which failures are repeated and after what
 * waits, how reply bodies are bounded, and when a server is refused. Tests script a fake service,
 * send a request and compare its status, or the kind of TransportError, with the attempts counted
 * and the waits asked for. A recording transport notes its retry waits without waiting, while
 * time-outs are real and need handlers that hold back their answer. Bodies are bounded twice, by a
 * cap for the single reply and by a budget shared between calls. The last test brings its own TLS
 * server, whose certificate must be turned down.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "api/gzip.h"
#include "api/http_transport.h"
#include "support/fake_service.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::LogCapture;
using namespace std::chrono_literals;

// A transport whose retry waits are recorded instead of waited.
struct RecordingTransport {
    // Declared before the transport whose callbacks write to it, so it exists first and goes last.
    // The callbacks keep a pointer to this struct, which must stay in place.
    std::vector<std::chrono::milliseconds> waits;
    std::atomic<int> attempts{0};
    HttpTransport transport{TransportOptions{
        .user_agent = "QuillaneClient/test",
        .max_retries = 3,
        .wait = [this](std::chrono::milliseconds d) { waits.push_back(d); },
        .on_send = [this](const HttpRequest&) { ++attempts; },
    }};
};

HttpRequest request_for(std::string method, std::string url,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10), bool retry = true) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeout = timeout;
    request.retry = retry;
    return request;
}

std::vector<std::chrono::milliseconds> ms(std::initializer_list<long> values) {
    std::vector<std::chrono::milliseconds> out;
    for (long v : values) out.emplace_back(v);
    return out;
}

TEST(HttpTransport, RetryPolicyTable) {
    struct Case {
        std::string name;
        std::string method;
        bool retry;
        // Given in turn, with the last one repeated once the list runs out: a single 503 answers
        // all four attempts of the first case.
        std::vector<FakeService::Reply> replies;
        int expected_attempts;
        int expected_status;  // 0: TransportError expected
        // Looked at just in the cases that expect an error; the others leave it as {}.
        TransportError::Kind expected_kind;
        std::vector<std::chrono::milliseconds> expected_waits;
    };
    const httplib::Headers after2 = {{"Retry-After", "2"}};
    const httplib::Headers after5 = {{"Retry-After", "5"}};
    const httplib::Headers after120 = {{"Retry-After", "120"}};
    // In milliseconds this number of seconds would be about 10^19, more than a signed 64-bit count
    // can hold, so it has to be cut down before it is converted.
    const httplib::Headers after_ages = {{"Retry-After", "9999999999999999"}};
    // Without Retry-After the waits are 0, 1000 and 2000 ms; with it, the service's figure
    // replaces them, up to 3,600,000 ms, one hour. A 503 that outlasts the retries becomes an
    // error, while a 429 is handed back as the reply. A 429 or 413 is repeated just where
    // Retry-After came with it, and POST and PATCH are not repeated on a status at all, since the
    // service may already have acted on them.
    const std::vector<Case> cases = {
        {"get 503 exhausts", "GET", true, {{503}}, 4, 0, TransportError::Kind::RetryExhausted, ms({0, 1000, 2000})},
        {"get 502 then ok", "GET", true, {{502}, {200}}, 2, 200, {}, ms({0})},
        {"put 504 twice then ok", "PUT", true, {{504}, {504}, {200}}, 3, 200, {}, ms({0, 1000})},
        {"delete honours Retry-After", "DELETE", true, {{503, "", "", after5}, {200}}, 2, 200, {}, ms({5000})},
        {"get 429 without Retry-After", "GET", true, {{429}}, 1, 429, {}, ms({})},
        {"get 429 with Retry-After", "GET", true, {{429, "", "", after2}}, 4, 429, {}, ms({2000, 2000, 2000})},
        {"get 413 with Retry-After then ok", "GET", true, {{413, "", "", after2}, {200}}, 2, 200, {}, ms({2000})},
        {"get 429 waits the service's minutes",
         "GET",
         true,
         {{429, "", "", after120}, {200}},
         2,
         200,
         {},
         ms({120000})},
        {"get 500 is not retried", "GET", true, {{500}}, 1, 500, {}, ms({})},
        {"get 503 waits at most the longest wait",
         "GET",
         true,
         {{503, "", "", after_ages}, {200}},
         2,
         200,
         {},
         ms({3600000})},
        {"get 429 waits at most the longest wait",
         "GET",
         true,
         {{429, "", "", after_ages}, {200}},
         2,
         200,
         {},
         ms({3600000})},
        {"post 503 is not repeated", "POST", true, {{503}}, 1, 503, {}, ms({})},
        {"patch 502 is not repeated", "PATCH", true, {{502}}, 1, 502, {}, ms({})},
        {"post 429 with Retry-After is not repeated", "POST", true, {{429, "", "", after2}}, 1, 429, {}, ms({})},
        {"no-retry call sees 503", "GET", false, {{503}}, 1, 503, {}, ms({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service and transport for each case start the counts and waits from zero.
        FakeService service;
        service.script(c.method, "/x", c.replies);
        RecordingTransport t;
        HttpRequest request = request_for(c.method, service.base_url() + "/x", std::chrono::seconds(10), c.retry);
        if (c.expected_status == 0) {
            try {
                t.transport.send(request);
                // Without this a reply returned in place of the error would leave the kind
                // unchecked.
                ADD_FAILURE() << "expected a transport error";
            } catch (const TransportError& e) {
                EXPECT_EQ(e.kind(), c.expected_kind);
            }
        } else {
            EXPECT_EQ(t.transport.send(request).status, c.expected_status);
        }
        // Counted at the service, so the number covers requests that really arrived and not just
        // those the transport meant to send.
        EXPECT_EQ(service.count(c.method, "/x"), static_cast<std::size_t>(c.expected_attempts));
        EXPECT_EQ(t.waits, c.expected_waits);
    }
}

TEST(HttpTransport, ConnectionFailureIsRetriedForEveryMethod) {
    int closed_port = 0;
    {
        // Takes a free port and gives it up again at the end of the block, so nothing listens
        // there and connections are refused.
        FakeService gone;
        closed_port = gone.port();
    }
    for (const std::string method : {"GET", "POST"}) {
        RecordingTransport t;
        HttpRequest request = request_for(method, "http://127.0.0.1:" + std::to_string(closed_port) + "/x");
        try {
            t.transport.send(request);
            ADD_FAILURE() << method << ": expected a connection error";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.kind(), TransportError::Kind::Connection) << method;
        }
        // Nothing reached the service, so even a POST may go again.
        EXPECT_EQ(t.attempts.load(), 4) << method;
        EXPECT_EQ(t.waits, ms({0, 1000, 2000})) << method;
    }
}

// A handler that answers only after the test lets it, so the client's read time-out fires first.
struct HeldReply {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    void hold() {
        std::unique_lock lock(mutex);
        // The flag makes the order of the two calls irrelevant: a handler that arrives after
        // release finds it set and does not wait for a signal that has already gone by.
        released_cv.wait(lock, [this] { return released; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        released_cv.notify_all();
    }
};

TEST(HttpTransport, ReadTimeoutRepeatsAGetButNeverAPost) {
    FakeService service;
    HeldReply held;
    std::atomic<int> get_calls{0};
    service.on("GET", "/slow", [&](const httplib::Request&, httplib::Response& res) {
        // Just the first GET is held. The client gives up on it after a second, and the repeat
        // finds the counter at 1 and is answered. The counter is atomic because handlers may run
        // on different threads of the service.
        if (get_calls++ == 0) held.hold();
        res.set_content("{}", "application/json");
    });
    service.on("POST", "/slow", [&](const httplib::Request&, httplib::Response& res) {
        held.hold();
        res.set_content("{}", "application/json");
    });
    RecordingTransport t;
    EXPECT_EQ(t.transport.send(request_for("GET", service.base_url() + "/slow", 1s)).status, 200);
    EXPECT_EQ(service.count("GET", "/slow"), 2u);
    try {
        // The service has read this request and may have acted on it, so a time-out here must not
        // lead to a second POST.
        t.transport.send(request_for("POST", service.base_url() + "/slow", 1s));
        ADD_FAILURE() << "expected a time-out";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Timeout);
    }
    // The handlers of the first GET and of the POST are blocked until now; they have to be let go
    // before the service can finish at the end of the test.
    held.release();
    EXPECT_EQ(service.count("POST", "/slow"), 1u);
}

TEST(HttpTransport, SendsUserAgentBodyAndHeadersAndReadsReason) {
    FakeService service;
    service.on("PATCH", "/echo", [](const httplib::Request& req, httplib::Response& res) {
        // A 4xx status without Retry-After is an ordinary reply: it comes back with its headers
        // instead of raising an error.
        res.status = 418;
        res.set_header("X-Seen", req.body);
        res.set_content("{\"ok\":false}", "application/json");
    });
    RecordingTransport t;
    HttpRequest request = request_for("PATCH", service.base_url() + "/echo");
    request.headers = {{"X-One", "1"}};
    request.body = "payload";
    const HttpResponse reply = t.transport.send(request);
    EXPECT_EQ(reply.status, 418);
    // Asked for in lower case although it was set as X-Seen: the lookup ignores case.
    EXPECT_EQ(reply.header("x-seen"), "payload");
    EXPECT_FALSE(reply.reason.empty());
    const auto recorded = service.requests().at(0);
    EXPECT_EQ(recorded.header("User-Agent"), "QuillaneClient/test");
    EXPECT_EQ(recorded.header("X-One"), "1");
    EXPECT_EQ(recorded.body, "payload");
}

TEST(HttpTransport, ARepliesBodyPastTheCapFailsTheCallOnce) {
    constexpr std::size_t CAP = 65536;
    FakeService service;
    const std::string at_cap(CAP, 'a');
    // One byte over, the smallest body that must fail; at_cap is the largest that must pass.
    const std::string past_cap(CAP + 1, 'a');
    service.reply("GET", "/at-cap", 200, at_cap);
    service.reply("GET", "/past-cap", 200, past_cap);
    service.reply("GET", "/error-past-cap", 400, past_cap);
    // Small on the wire, past the cap once unpacked.
    service.reply("GET", "/packed-past-cap", 200, gzip_compress(past_cap), {{"Content-Encoding", "gzip"}});
    // A reply without end, in chunks of no announced length: only the count of bytes read stops it.
    service.on("GET", "/endless", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(16384, ' ');
            // The provider offers more for as long as the write succeeds, so the reply ends when
            // the client drops the connection.
            return sink.write(chunk.data(), chunk.size());
        });
    });
    struct Case {
        const char* path;
        bool streamed;
        bool packed;
    };
    const Case cases[] = {
        {"/past-cap", false, false},
        {"/error-past-cap", false, false},
        // An error's body is kept, also where a 2xx body would go to the body callback.
        {"/error-past-cap", true, false},
        {"/packed-past-cap", false, true},
        {"/endless", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::chrono::milliseconds> waits;
        std::atomic<int> attempts{0};
        HttpTransport transport(TransportOptions{
            .wait = [&](std::chrono::milliseconds d) { waits.push_back(d); },
            .on_send = [&](const HttpRequest&) { ++attempts; },
            .max_reply_bytes = CAP,
        });
        HttpRequest request = request_for("GET", service.base_url() + c.path);
        // Must still be 0 at the end, also for the streamed case: its body belongs to a 400 and
        // may not reach the callback.
        std::size_t handed_over = 0;
        if (c.streamed)
            request.on_body = [&](std::string_view piece) {
                handed_over += piece.size();
                return true;
            };
        // Asks for the packed form, as the service's reply carries gzip.
        if (c.packed) request.headers = {{"Accept-Encoding", "gzip"}};
        try {
            transport.send(request);
            ADD_FAILURE() << "the call gave a reply";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.kind(), TransportError::Kind::TooLarge);
            // The text names the method, the address and the cap, which here must be the value
            // given in the options and not the default.
            EXPECT_EQ(std::string(e.what()),
                      "GET " + service.base_url() + c.path + ": the reply is larger than 65536 bytes");
        }
        // Never repeated: the same reply would come again.
        EXPECT_EQ(attempts.load(), 1);
        EXPECT_TRUE(waits.empty());
        EXPECT_EQ(handed_over, 0u);
    }
    // A body of exactly the cap is a reply like any other, and the pieces of a body callback are
    // its receiver's to bound (an update's file may be larger than any reply).
    HttpTransport transport(TransportOptions{.max_reply_bytes = CAP});
    EXPECT_EQ(transport.send(request_for("GET", service.base_url() + "/at-cap")).body, at_cap);
    HttpRequest streamed = request_for("GET", service.base_url() + "/past-cap");
    std::string handed_over;
    // The same body that failed above now passes, as a 2xx reply with a callback is handed over
    // piece by piece and not kept.
    streamed.on_body = [&](std::string_view piece) {
        handed_over += piece;
        return true;
    };
    EXPECT_EQ(transport.send(streamed).status, 200);
    EXPECT_EQ(handed_over, past_cap);
    // The default cap, 67,108,864 bytes.
    EXPECT_EQ(MAX_REPLY_BYTES, std::size_t{64} << 20);
}

TEST(HttpTransport, KeptBodiesHoldTheirShareOfTheBudgetUntilTheyGo) {
    constexpr std::size_t BUDGET = 3 << 20;
    FakeService service;
    // Exactly half the budget, 1,572,864 of 3,145,728 bytes. Two of them would fit by their length
    // alone, so the second call's failure below shows that more than the bare length is counted.
    const std::string big(1536 << 10, 'b');
    service.reply("GET", "/big", 200, big);
    service.reply("GET", "/small", 200, "[1]");
    auto budget = std::make_shared<ReplyBudget>(BUDGET);
    std::atomic<int> attempts{0};
    HttpTransport transport(TransportOptions{
        .on_send = [&](const HttpRequest&) { ++attempts; },
        .budget = budget,
    });
    // The request's own address is part of the message, so the helper serves both the call that
    // runs out of room while receiving and the one that finds none to begin with.
    auto expect_no_room = [&](const HttpRequest& request) {
        try {
            transport.send(request);
            ADD_FAILURE() << "the call gave a reply";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.kind(), TransportError::Kind::NoRoom);
            EXPECT_EQ(std::string(e.what()),
                      "GET " + request.url + ": the replies being received hold the whole budget of 3145728 bytes");
        }
    };
    {
        // The share of the budget belongs to the response object and stays taken until it is
        // destroyed at the end of this block.
        const HttpResponse held = transport.send(request_for("GET", service.base_url() + "/big"));
        EXPECT_EQ(held.body, big);
        // What the body has allocated is counted, within the budget.
        EXPECT_GE(budget->held(), big.size());
        EXPECT_LE(budget->held(), BUDGET);
        // A second body of that size gets its first slice but finds no room as it grows: the call
        // fails once, unrepeated.
        attempts = 0;
        expect_no_room(request_for("GET", service.base_url() + "/big"));
        // Lack of room is not retried, even though retry is on for this request.
        EXPECT_EQ(attempts.load(), 1);
        // A copy of the reply shares its share.
        const HttpResponse copy = held;
        EXPECT_LE(budget->held(), BUDGET);
    }
    // Response and copy are both gone, and the failed call must have given back what it had taken.
    EXPECT_EQ(budget->held(), 0u);
    // The highest amount held at any moment, including while the second body was growing.
    EXPECT_LE(budget->peak(), BUDGET);

    // With the whole budget held elsewhere a call waits for room up to its time-out, sending
    // nothing meanwhile, and goes as soon as room comes.
    auto everything = budget->wait(BUDGET, 1s);
    ASSERT_TRUE(everything);
    service.clear_requests();
    // The wait for room is bounded by the request's own 200 ms, and it ends in the same error as
    // running out halfway.
    expect_no_room(request_for("GET", service.base_url() + "/small", 200ms));
    EXPECT_EQ(service.count("GET", "/small"), 0u);
    std::thread release([&] {
        // The pause gives the call below time to start waiting. Its 10 seconds are far more than
        // the 100 ms until room comes, so a pass means that it was woken or looked again.
        std::this_thread::sleep_for(100ms);
        everything.reset();
    });
    EXPECT_EQ(transport.send(request_for("GET", service.base_url() + "/small", 10s)).body, "[1]");
    // The thread uses everything and budget, so it has to end before they do.
    release.join();
    EXPECT_EQ(budget->held(), 0u);
}

TEST(HttpTransport, CloseFailsLaterCalls) {
    FakeService service;
    service.reply("GET", "/x", 200);
    RecordingTransport t;
    t.transport.close();
    // Closing twice must do no harm.
    t.transport.close();
    EXPECT_THROW(t.transport.send(request_for("GET", service.base_url() + "/x")), TransportError);
    // The call fails before anything is sent, so the service sees no request.
    EXPECT_EQ(service.count("GET", "/x"), 0u);
}

TEST(HttpTransport, RetryAfterParsing) {
    EXPECT_EQ(parse_retry_after("30"), 30);
    EXPECT_EQ(parse_retry_after(" 7 "), 7);
    // A date is turned into the seconds left until then; one that has passed gives 0, which means
    // retry at once, unlike nullopt, which means no usable value.
    EXPECT_EQ(parse_retry_after("Wed, 21 Oct 2015 07:28:00 GMT"), 0);  // in the past
    EXPECT_EQ(parse_retry_after("soon"), std::nullopt);
    EXPECT_EQ(parse_retry_after(""), std::nullopt);
    EXPECT_EQ(parse_retry_after("60"), 60);
    EXPECT_EQ(parse_retry_after("120"), 120);  // the service's throttling asks for minutes
    // Exactly the longest wait, and so the largest value returned as given; 3601 below is the
    // first to be cut.
    EXPECT_EQ(parse_retry_after("3600"), 3600);
    // Many digits but a small value: the length of the text must not decide that a number is too
    // large.
    EXPECT_EQ(parse_retry_after("0000000000000000000000000000045"), 45);
    {
        LogCapture logs;
        // One second over the limit, a value that still fits 64 bits, one that does not, and a
        // date thousands of years ahead all end at the same maximum, with one message each.
        for (const char* longer :
             {"3601", "9999999999999999", "99999999999999999999999999999", "Fri, 31 Dec 9999 23:59:59 GMT"}) {
            EXPECT_EQ(parse_retry_after(longer), MAX_RETRY_WAIT.count()) << longer;
        }
        EXPECT_EQ(logs.count("longer than the longest retry wait"), 4u);
    }
    // The number of the retry, counted from 1: the first goes out at once. These are the waits
    // seen in the policy table.
    EXPECT_EQ(retry_backoff(1), 0ms);
    EXPECT_EQ(retry_backoff(2), 1000ms);
    EXPECT_EQ(retry_backoff(3), 2000ms);
}

// A TLS server whose certificate is self-signed, made for this test: the client must refuse it
// before any request is sent.
class UntrustedTlsServer {
public:
    UntrustedTlsServer() {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        // Valid for an hour from now, so the refusal cannot be down to an expired certificate.
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same name, which makes the certificate its own authority; no
        // store of known authorities leads to it.
        X509_set_issuer_name(cert, name);
        // The signature covers the fields set so far, so it has to come after them.
        X509_sign(cert, key, EVP_sha256());
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        // The context holds its own references to the certificate and the key, so the local ones
        // can go.
        X509_free(cert);
        EVP_PKEY_free(key);

        // The address leaves the port at 0, so the system picks a free one and getsockname reads
        // it back for port().
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, because serve uses the context and the listening socket from its first
        // moment.
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting the listener down wakes the thread that is blocked in accept on Linux. The thread
    // must be joined before the context is freed, since it may still be in a handshake that uses
    // it.
    ~UntrustedTlsServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        SSL_CTX_free(ctx_);
    }
    int port() const { return port_; }
    int handshakes_completed() const { return handshakes_.load(); }
    int requests_read() const { return requests_.load(); }

private:
    // Takes one connection at a time and ends when accept fails, which is how the destructor stops
    // it.
    void serve() {
        while (!stopping_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            // Gives 1 just for a completed handshake. A client that rejects the certificate breaks
            // off here, and nothing is read from it.
            if (SSL_accept(ssl) == 1) {
                ++handshakes_;
                char buffer[1024];
                if (SSL_read(ssl, buffer, sizeof buffer) > 0) ++requests_;
            }
            // SSL_free leaves the socket open, because SSL_set_fd does not hand over its
            // ownership; hence the close that follows.
            SSL_free(ssl);
            ::close(fd);
        }
    }

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    // Atomic, as the test's thread and the server's thread both use these values.
    std::atomic<bool> stopping_{false};
    std::atomic<int> handshakes_{0};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

TEST(HttpTransport, RefusesAServerWithAnUntrustedCertificate) {
    UntrustedTlsServer server;
    RecordingTransport t;
    try {
        HttpRequest request =
            request_for("POST", "https://127.0.0.1:" + std::to_string(server.port()) + "/api/oauth/token", 10s, false);
        // The header and body stand for what must not leave the client before the server has
        // proved who it is.
        request.headers = {{"Authorization", "Bearer secret"}};
        request.body = "code=abc";
        t.transport.send(request);
        ADD_FAILURE() << "expected the certificate to be refused";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Connection);
    }
    // The kind alone does not show when the call failed; a count of 0 shows that no part of the
    // request was read by the server.
    EXPECT_EQ(server.requests_read(), 0);
}

}  // namespace
}  // namespace quillane
