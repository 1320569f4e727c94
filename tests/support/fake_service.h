/*
 * Runs an HTTP server on a thread of its own and answers each request from what the test set up
 * for its method and path. One dispatch function serves GET, POST, PUT, PATCH and DELETE: it
 * records the request, then picks a scripted reply, else a handler, else status 404. Tests change
 * the replies and read the record from their own thread while the server works, so both sides take
 * the same mutex.
 */
#pragma once
// A fake web service on 127.0.0.1 for the service clients' tests: replies scripted per method and
// path, and a recorder of every request it received. Header-only, over cpp-httplib.
#include <httplib.h>
// On Windows httplib.h brings in windows.h, whose GDI ERROR would replace theme::ERROR and
// overlay_colours::ERROR in the sources that share a unity file with this header's users.
#ifdef ERROR
#undef ERROR
#endif

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillane::testing {

class FakeService {
public:
    struct Recorded {
        std::string method;
        std::string path;    // decoded
        std::string target;  // as sent: encoded path and query
        httplib::Params params;
        httplib::Headers headers;
        std::string body;
        httplib::MultipartFormDataMap files;  // a multipart form arrives here, not in body

        // Without a query, find gives npos and the whole target is returned; "/a%20b?x=1" gives
        // "/a%20b".
        std::string raw_path() const { return target.substr(0, target.find('?')); }
        // The name matches in any letter case, as httplib::Headers compares. A missing header and
        // an empty one both give "", so has_header is needed to tell them apart.
        std::string header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
        bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
        std::string param(const std::string& name) const {
            auto it = params.find(name);
            return it == params.end() ? std::string() : it->second;
        }
    };

    struct Reply {
        // Not explicit, so a bare status or a braced list converts to a Reply inside the vector
        // that script takes.
        Reply(int status_code = 200, std::string reply_body = "{}", std::string type = "application/json",
              httplib::Headers reply_headers = {})
            : status(status_code),
              body(std::move(reply_body)),
              content_type(std::move(type)),
              headers(std::move(reply_headers)) {}
        int status;
        std::string body;
        std::string content_type;
        httplib::Headers headers;
    };

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeService() {
        auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                // Recorded before a reply is chosen, so requests that end in 404 are counted too.
                requests_.push_back({request.method, request.path, request.target, request.params, request.headers,
                                     request.body, request.files});
                // The key holds the decoded path without its query; script and on must be given
                // the path in that form.
                const auto key = std::make_pair(request.method, request.path);
                if (auto it = scripts_.find(key); it != scripts_.end() && !it->second.empty()) {
                    Reply reply = it->second.front();
                    // Pops only while another reply follows. With replies 500 and 200, the first
                    // request gets 500 and leaves one entry, so the second and later ones get 200.
                    if (it->second.size() > 1) it->second.pop_front();
                    // Holds its own copy of the reply, since the queue may change once the lock is
                    // released.
                    handler = [reply](const httplib::Request&, httplib::Response& out) {
                        out.status = reply.status;
                        for (const auto& [name, value] : reply.headers) out.set_header(name, value);
                        if (!reply.body.empty()) out.set_content(reply.body, reply.content_type);
                    };
                } else if (auto h = handlers_.find(key); h != handlers_.end()) {
                    handler = h->second;
                }
            }
            if (handler) {
                // Runs after the lock is released: a handler may then call requests() or script()
                // on this service, which would deadlock on the non-recursive mutex otherwise.
                handler(request, response);
            } else {
                response.status = 404;
            }
        };
        server_.Get(".*", dispatch);
        server_.Post(".*", dispatch);
        server_.Put(".*", dispatch);
        server_.Patch(".*", dispatch);
        server_.Delete(".*", dispatch);
        // Bound before the thread starts, so port_ is set once and can be read without the lock.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already running.
        while (!server_.is_running()) std::this_thread::yield();
    }

    ~FakeService() {
        // Makes listen_after_bind return so that the join can end. Both must come before the
        // members are destroyed, because dispatch uses them.
        server_.stop();
        thread_.join();
    }

    // The server's callbacks and the thread hold this object's address, so it can't be copied.
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Successive replies for one method and path; the last one repeats.
    void script(const std::string& method, const std::string& path, std::vector<Reply> replies) {
        std::lock_guard lock(mutex_);
        // Replaces what remains of an earlier script. A handler set by on is kept but hidden while
        // the script has replies; an empty list lets it answer again.
        scripts_[{method, path}] = std::deque<Reply>(replies.begin(), replies.end());
    }
    void reply(const std::string& method, const std::string& path, int status, std::string body = "{}",
               httplib::Headers headers = {}) {
        script(method, path, {Reply{status, std::move(body), "application/json", std::move(headers)}});
    }
    void on(const std::string& method, const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        // Dispatch looks at scripts first, so one left here would keep the new handler from
        // running.
        scripts_.erase({method, path});
        handlers_[{method, path}] = std::move(handler);
    }

    std::vector<Recorded> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count(const std::string& method, const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& r : requests_) n += r.method == method && r.path == path ? 1 : 0;
        return n;
    }
    // The values of one query parameter, request by request, of one method and path.
    std::vector<std::string> params_sent(const std::string& method, const std::string& path,
                                         const std::string& name) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> values;
        for (const auto& r : requests_) {
            // A request without the parameter adds "", which keeps the values in step with the
            // matching requests.
            if (r.method == method && r.path == path) values.push_back(r.param(name));
        }
        return values;
    }
    void clear_requests() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;  // guards requests_, scripts_ and handlers_
    std::vector<Recorded> requests_;
    std::map<std::pair<std::string, std::string>, std::deque<Reply>> scripts_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
};

}  // namespace quillane::testing
