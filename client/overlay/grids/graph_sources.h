#pragma once
// The graph tile's data sources: a bus event, a file another program appends to, a WebSocket
// stream and a polled HTTP endpoint. Every source delivers its values on the GUI thread, runs its
// timers and sockets there, and after stop() delivers nothing, runs no timer and reopens nothing.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "overlay/grids/graph_data.h"
#include "overlay/grids/grid_widget.h"

class QNetworkAccessManager;
class QNetworkReply;
class QWebSocket;

namespace quillane {

using GraphValueSink = std::function<void(double)>;

class GraphSource {
public:
    virtual ~GraphSource() = default;
    virtual void start(GraphValueSink on_value) = 0;
    virtual void stop() = 0;
    // Why the source reads nothing (a refused address or path); empty when it reads.
    const std::string& refusal() const { return refusal_; }

protected:
    std::string refusal_;
};

// A bus event through the widget's own subscription (delivered on the GUI thread).
class GraphEventSource : public GraphSource {
public:
    GraphEventSource(GridWidget& widget, std::string event, std::string field);
    ~GraphEventSource() override { GraphEventSource::stop(); }
    void start(GraphValueSink on_value) override;
    void stop() override;

private:
    GridWidget& widget_;
    std::string event_;
    std::string field_;
    WidgetSubscription subscription_ = 0;
};

// A CSV or JSON-lines file, polled on a GUI-thread timer; the first read comes one interval after
// start.
class GraphFileSource : public GraphSource {
public:
    GraphFileSource(std::string path, Json column, int interval_ms);
    ~GraphFileSource() override { GraphFileSource::stop(); }
    void start(GraphValueSink on_value) override;
    void stop() override;
    int interval_ms() const { return timer_.interval(); }
    // One poll, as the timer runs it.
    void tick();

private:
    GraphFileTail tail_;
    Json column_;
    QTimer timer_;
    GraphValueSink on_value_;
};

// A WebSocket stream of JSON messages; reconnects reconnect_ms after every disconnection.
class GraphWsSource : public GraphSource {
public:
    static constexpr int RECONNECT_MS = 5000;
    GraphWsSource(std::string url, std::string field, int reconnect_ms = RECONNECT_MS);
    ~GraphWsSource() override;
    void start(GraphValueSink on_value) override;
    void stop() override;
    // Connection attempts made so far.
    int attempts() const { return attempts_; }
    bool reconnect_pending() const { return reconnect_.isActive(); }

private:
    void open();
    void on_message(const QString& text);

    std::string url_;
    std::string field_;
    QTimer reconnect_;
    QObject guard_;  // context of the socket's connections
    std::unique_ptr<QWebSocket> socket_;
    GraphValueSink on_value_;
    bool running_ = false;
    int attempts_ = 0;
};

// The limits of one HTTP fetch: a transfer that stalls longer than timeout_ms, or a body larger than
// max_body_bytes, is aborted and gives no point.
struct GraphHttpLimits {
    int timeout_ms = 10000;
    std::int64_t max_body_bytes = 1024 * 1024;
};

// An HTTP endpoint, fetched at start and on every tick; one request in flight at a time (a tick
// while one is pending sends nothing).
class GraphHttpSource : public GraphSource {
public:
    GraphHttpSource(std::string url, std::string json_path, int interval_ms, GraphHttpLimits limits = {});
    ~GraphHttpSource() override;
    void start(GraphValueSink on_value) override;
    void stop() override;
    int interval_ms() const { return timer_.interval(); }
    int requests_sent() const { return sent_; }
    bool in_flight() const { return !reply_.isNull(); }
    // One fetch, as the timer runs it.
    void fetch();

private:
    void on_finished(QNetworkReply* reply);

    std::string url_;
    std::string json_path_;
    GraphHttpLimits limits_;
    QTimer timer_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    QPointer<QNetworkReply> reply_;
    GraphValueSink on_value_;
    bool delivering_ = false;  // on_value_ runs (inside a reply's finished signal)
    int sent_ = 0;
};

// The source of a "data_source" record, with the record's defaults.
std::unique_ptr<GraphSource> make_graph_source(const Json& data_source, GridWidget& widget,
                                               GraphHttpLimits http_limits = {});

}  // namespace quillane
