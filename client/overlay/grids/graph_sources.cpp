/*
 * Feeds a graph with points from an event subscription, a polled file, a WebSocket or a polled
 * HTTP address. make_graph_source picks the class from the settings; start then takes a sink that
 * receives one number for each usable reading, until stop. Every start calls stop first, so a
 * restart does not deliver twice. The file and network sources judge their path or address once,
 * in the constructor, and a stored refusal makes start return without reading anything.
 */
#include "overlay/grids/graph_sources.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>

#include "core/json_parse.h"

namespace quillane {

GraphEventSource::GraphEventSource(GridWidget& widget, std::string event, std::string field)
    : widget_(widget), event_(std::move(event)), field_(std::move(field)) {}

void GraphEventSource::start(GraphValueSink on_value) {
    stop();
    if (event_.empty()) return;
    // _subscribe delivers on the GUI thread and drops what is still queued once the subscription ends.
    subscription_ = widget_._subscribe(event_, [this, sink = std::move(on_value)](const Payload& payload) {
        // A payload that yields no number is passed over; the sink sees only real points.
        if (const auto value = graph_payload_number(payload, field_)) sink(*value);
    });
}

void GraphEventSource::stop() {
    // 0 stands for no subscription, which makes a repeated stop harmless.
    if (!subscription_) return;
    try {
        widget_._unsubscribe(event_, subscription_);
    } catch (...) {
        // A failure to unsubscribe leaves nothing to do.
    }
    subscription_ = 0;
}

GraphFileSource::GraphFileSource(std::string path, Json column, int interval_ms)
    : tail_(path), column_(std::move(column)) {
    // An empty path is no refusal: the source just stays silent. path was copied into tail_, not
    // moved, so it can still be read here.
    refusal_ = path.empty() ? std::string() : graph_path_refusal(path);
    timer_.setInterval(std::max(interval_ms, GRAPH_FILE_MIN_INTERVAL_MS));
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

void GraphFileSource::start(GraphValueSink on_value) {
    stop();
    if (!refusal_.empty()) return;
    on_value_ = std::move(on_value);
    // A restart reads the end of the file again, so its last line is delivered once more at the
    // first tick, one interval from now.
    tail_.reset();
    timer_.start();
}

void GraphFileSource::stop() {
    timer_.stop();
    on_value_ = nullptr;
}

// Gives at most one point per tick, however many lines were appended, since poll returns only the
// last.
void GraphFileSource::tick() {
    if (!on_value_) return;
    const std::optional<std::string> line = tail_.poll();
    if (!line) return;
    if (const auto value = graph_line_number(*line, column_)) on_value_(*value);
}

GraphWsSource::GraphWsSource(std::string url, std::string field, int reconnect_ms)
    : url_(std::move(url)), field_(std::move(field)) {
    refusal_ = url_.empty() ? std::string() : graph_address_refusal(url_, {"ws", "wss"});
    // Single shot: a lost connection arms one new attempt, and open is not repeated while a
    // connection lasts.
    reconnect_.setSingleShot(true);
    reconnect_.setInterval(reconnect_ms);
    QObject::connect(&reconnect_, &QTimer::timeout, &guard_, [this] { open(); });
}

// Cuts the handlers off before the members they use are destroyed.
GraphWsSource::~GraphWsSource() { GraphWsSource::stop(); }

void GraphWsSource::start(GraphValueSink on_value) {
    stop();
    if (url_.empty() || !refusal_.empty()) return;
    on_value_ = std::move(on_value);
    // Has to be set before open, which returns at once when it is false.
    running_ = true;
    open();
}

void GraphWsSource::open() {
    if (!running_) return;
    if (socket_) {
        // A late signal of the replaced socket must not arm the timer again.
        socket_->disconnect(&guard_);
        socket_.release()->deleteLater();
    }
    socket_ = std::make_unique<QWebSocket>();
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, &guard_,
                     [this](const QString& text) { on_message(text); });
    QObject::connect(socket_.get(), &QWebSocket::disconnected, &guard_, [this] {
        // Starting an active QTimer would begin its wait anew, so a pending reconnect is left
        // alone.
        if (running_ && !reconnect_.isActive()) reconnect_.start();
    });
    ++attempts_;
    socket_->open(QUrl(QString::fromStdString(url_)));
}

void GraphWsSource::on_message(const QString& text) {
    if (!running_ || !on_value_) return;
    const Json message = parse_json(text.toStdString());
    if (message.is_discarded()) return;
    std::optional<double> value;
    // The field is one top-level key, dots included, unlike the HTTP source's path. A message that
    // is no object ignores it: 12.5 is a point of 12.5 whatever the field.
    if (!field_.empty() && message.is_object()) {
        const auto found = message.find(field_);
        value = found == message.end() ? std::optional<double>(0.0) : graph_number(*found);
    } else {
        value = graph_number(message);
    }
    if (value) on_value_(*value);
}

void GraphWsSource::stop() {
    // Cleared first, so that neither the timer nor a handler opens a new connection during the
    // shutdown.
    running_ = false;
    reconnect_.stop();
    on_value_ = nullptr;
    if (!socket_) return;
    // The close's own disconnection reaches no handler of ours.
    socket_->disconnect(&guard_);
    socket_->abort();
    // stop may run inside one of the socket's own signals, through the sink, so deletion waits for
    // the event loop.
    socket_.release()->deleteLater();
}

GraphHttpSource::GraphHttpSource(std::string url, std::string json_path, int interval_ms, GraphHttpLimits limits)
    : url_(std::move(url)), json_path_(std::move(json_path)), limits_(limits) {
    refusal_ = url_.empty() ? std::string() : graph_address_refusal(url_, {"http", "https"});
    timer_.setInterval(std::max(interval_ms, GRAPH_HTTP_MIN_INTERVAL_MS));
    QObject::connect(&timer_, &QTimer::timeout, [this] { fetch(); });
}

GraphHttpSource::~GraphHttpSource() { GraphHttpSource::stop(); }

void GraphHttpSource::start(GraphValueSink on_value) {
    stop();
    if (!refusal_.empty()) return;
    on_value_ = std::move(on_value);
    manager_ = std::make_unique<QNetworkAccessManager>();
    manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Gives a first value without waiting for an interval; the manager must exist by now, or fetch
    // would return.
    fetch();
    timer_.start();
}

void GraphHttpSource::fetch() {
    // A tick is skipped while a reply is pending, so a slow server has at most one request open.
    if (!manager_ || url_.empty() || !refusal_.empty() || reply_) return;
    QNetworkRequest request(QUrl(QString::fromStdString(url_)));
    request.setTransferTimeout(limits_.timeout_ms);
    QNetworkReply* reply = manager_->get(request);
    reply_ = reply;
    ++sent_;
    const std::int64_t cap = limits_.max_body_bytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64 total) {
        // total is the announced length, or -1 when unknown, so the bytes received are checked as
        // well. The abort emits finished, and on_finished drops the reply by its error.
        if (received > cap || total > cap) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, manager_.get(), [this, reply] { on_finished(reply); });
}

void GraphHttpSource::on_finished(QNetworkReply* reply) {
    reply->deleteLater();
    // Cleared before the early returns below; otherwise a failed transfer would block later
    // fetches.
    if (reply_ == reply) reply_ = nullptr;
    // Any status is read (an error page may be JSON); a transfer that failed, timed out or was cut
    // at the size cap (the network errors, below the content errors) is not.
    const QNetworkReply::NetworkError error = reply->error();
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return;
    // A 404 reports ContentNotFoundError, which lies above this limit, so its body is still read.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) return;
    if (reply->bytesAvailable() > limits_.max_body_bytes) return;
    const QByteArray body = reply->readAll();
    if (!on_value_) return;
    const Json document = parse_json(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (document.is_discarded()) return;
    if (const auto value = graph_dot_path_number(document, json_path_)) {
        // Tells stop, if the sink calls it, that this reply is still in use.
        delivering_ = true;
        on_value_(*value);
        delivering_ = false;
    }
}

void GraphHttpSource::stop() {
    timer_.stop();
    on_value_ = nullptr;
    if (reply_) {
        // abort emits finished at once, so the handler is cut off first. With on_finished out of
        // the way, the reply has to be deleted here.
        QObject::disconnect(reply_, nullptr, manager_.get(), nullptr);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    // Releasing the manager closes its connections; from inside a delivery the reply that carried
    // it is still in use, so the manager goes once control is back in the event loop.
    if (!manager_) return;
    if (delivering_) manager_.release()->deleteLater();
    else manager_.reset();
}

std::unique_ptr<GraphSource> make_graph_source(const Json& data_source, GridWidget& widget,
                                               GraphHttpLimits http_limits) {
    const GraphSourceSettings s = graph_source_settings(data_source);
    if (s.type == "file") return std::make_unique<GraphFileSource>(s.path, s.column, s.interval_ms);
    if (s.type == "websocket") return std::make_unique<GraphWsSource>(s.url, s.field);
    if (s.type == "http") return std::make_unique<GraphHttpSource>(s.url, s.json_path, s.interval_ms, http_limits);
    // Also covers a missing or unknown type, which the settings record reports as "event". This is
    // the only source that uses widget.
    return std::make_unique<GraphEventSource>(widget, s.event, s.field);
}

}  // namespace quillane
