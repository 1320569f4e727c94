/*
 * Runs a channel's live chat on a separate event-loop thread and reads recent messages over HTTP.
 * TwitchChatClient is the outward side: start() creates the thread and posts a task that makes a
 * ChatConnection there, while stop() and send_message() post further tasks to it. ChatConnection
 * owns the socket and timers, goes through connection attempts and emits the client's signals from
 * its thread. The two share the atomic running_ flag, which tells a requested stop from exhausted
 * attempts. Live lines and history lines go through the same IRC parser.
 */
#include "streaming/twitch_chat_client.h"

#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "core/json.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "event_loop/event_loop_thread.h"
#include "streaming/stream_resolver.h"
#include "streaming/streaming_http.h"

namespace quillane {
namespace {

const Logger& chat_log() {
    static const Logger& logger = get_logger("TwitchChat");
    return logger;
}

// "#SomeChannel" becomes "somechannel". Only one leading "#" and ASCII capitals are changed; other
// characters stay, and the result is checked with is_valid_channel_name() before connecting.
std::string normalised_channel(std::string channel) {
    if (channel.starts_with('#')) channel.erase(0, 1);
    for (char& c : channel)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return channel;
}

}  // namespace

// The connection loop, on the client's thread: one QWebSocket per attempt, the pause between
// attempts as a timer watched by a 0.1 s check of the running flag.
class ChatConnection : public QObject {
public:
    ChatConnection(TwitchChatClient& client, EventLoopThread& loop, QObject* parent)
        : QObject(parent), client_(client), loop_(loop) {
        pause_.setSingleShot(true);
        connect(&pause_, &QTimer::timeout, this, [this] { next_attempt(); });
        watch_.setInterval(100);
        // A second way to notice a stop, beside the task that stop() posts. Whichever comes second
        // finds finished_ set and does nothing.
        connect(&watch_, &QTimer::timeout, this, [this] {
            if (!client_.running_) on_stop();
        });
        // Covers an attempt that neither connects nor reports an error; on_connected() and
        // end_attempt() both cancel it.
        connect_timer_.setSingleShot(true);
        connect(&connect_timer_, &QTimer::timeout, this, [this] {
            chat_log().warning("Chat connection error: no answer from the chat server");
            end_attempt();
        });
    }

    void run() {
        if (!is_valid_channel_name(client_.channel_)) {
            chat_log().warning("Chat not joined: \"{}\" is not a Twitch channel name", client_.channel_);
            // Cleared before finish() so that the reason given is "stopped" and not "max retries
            // exceeded".
            client_.running_ = false;
            finish();
            return;
        }
        watch_.start();
        next_attempt();
    }

    void on_stop() {
        if (finished_) return;
        pause_.stop();
        if (socket_) {
            QWebSocket* socket = socket_;
            socket_ = nullptr;
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        finish();
    }

    void send_line(const QString& line) {
        // During a pause there is no socket, and during a handshake there is one but connected_at_
        // is empty. In both cases the line is dropped, not kept for the next connection.
        if (!socket_ || !connected_at_) return;
        if (socket_->sendTextMessage(line) <= 0)
            chat_log().warning("Failed to send message: {}", socket_->errorString().toStdString());
    }

private:
    std::chrono::steady_clock::time_point now() const {
        return client_.options_.clock ? client_.options_.clock() : std::chrono::steady_clock::now();
    }

    void next_attempt() {
        // A stop may have arrived during the pause before this attempt.
        if (!client_.running_) {
            finish();
            return;
        }
        attempt_over_ = false;
        // An empty connected_at_ means that this attempt has not connected yet; on_closed(),
        // end_attempt() and send_line() rely on that.
        connected_at_.reset();
        socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        connect(socket_, &QWebSocket::connected, this, [this] { on_connected(); });
        connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) { on_text(text); });
        // One failure can raise both the error and the disconnected signal. attempt_over_ makes
        // sure it is counted as a single attempt.
        connect(socket_, &QWebSocket::disconnected, this, [this] { on_closed(); });
        connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError) { on_closed(); });
        connect_timer_.start(client_.options_.connect_timeout);
        socket_->open(QUrl(QString::fromStdString(client_.options_.endpoint)));
    }

    void on_connected() {
        connect_timer_.stop();
        connected_at_ = now();
        const bool signed_in = !client_.token_.empty() && !client_.login_.empty();
        // The order matters: capabilities are asked for first, so that tags and commands such as
        // ROOMSTATE are on when the channel is joined. PASS has to come before NICK, and JOIN
        // needs the login to have been sent. The anonymous nick needs no PASS.
        socket_->sendTextMessage("CAP REQ :twitch.tv/tags twitch.tv/commands");
        if (signed_in) {
            socket_->sendTextMessage(QString::fromStdString("PASS oauth:" + client_.token_));
            socket_->sendTextMessage(QString::fromStdString("NICK " + client_.login_));
        } else {
            socket_->sendTextMessage(QString("NICK ") + ANONYMOUS_NICK);
        }
        socket_->sendTextMessage(QString::fromStdString("JOIN #" + client_.channel_));
        emit client_.connected();
        chat_log().debug("Joined #{} (auth={})", client_.channel_, signed_in);
    }

    // One WebSocket message may hold several IRC lines. For "PING :a\r\nPING :b\r\n", 18
    // characters long, the lines end at 7 and 16 and pos moves from 0 to 9 to 18, which ends the
    // loop. A last line without CRLF is taken up to the end of the text; nothing is carried over
    // to the next message.
    void on_text(const QString& text) {
        const std::string received = text.toStdString();
        std::size_t pos = 0;
        while (pos < received.size()) {
            std::size_t end = received.find("\r\n", pos);
            if (end == std::string::npos) end = received.size();
            const std::string_view line(received.data() + pos, end - pos);
            pos = end + 2;
            if (line.empty()) continue;
            if (!handle_line(line)) return;  // the socket is being replaced
        }
    }

    // False when the line ended the connection.
    bool handle_line(std::string_view line) {
        IrcLine parsed = parse_irc_line(line);
        switch (parsed.kind) {
            case IrcKind::Ping: socket_->sendTextMessage(QString::fromStdString(pong_for(line))); return true;
            case IrcKind::RoomState:
                if (!parsed.room_id.empty()) emit client_.room_id_received(QString::fromStdString(parsed.room_id));
                return true;
            case IrcKind::Message: emit client_.message_received(parsed.message); return true;
            case IrcKind::Reconnect:
                chat_log().debug("Twitch asked to reconnect");
                // Set before end_attempt(), which reads it to skip the pause. Afterwards socket_
                // is null or a new unconnected socket, so the caller must not handle further lines
                // of the old text.
                reconnect_now_ = true;
                end_attempt();
                return false;
            case IrcKind::Other: return true;
        }
        return true;
    }

    void on_closed() {
        if (attempt_over_) return;
        // Only a connection that had been established is announced as disconnected; a failed
        // attempt is just logged. The error text has to be read before end_attempt() gives up the
        // socket.
        if (connected_at_) {
            if (!reconnect_now_) emit client_.disconnected("connection closed");
        } else if (socket_) {
            chat_log().warning("Chat connection error: {}", socket_->errorString().toStdString());
        }
        end_attempt();
    }

    // Every attempt ends here at most once: the socket is given up, the attempt counted, and then
    // either the loop finishes or the next attempt is started or scheduled.
    void end_attempt() {
        if (attempt_over_) return;
        attempt_over_ = true;
        connect_timer_.stop();
        if (socket_) {
            // abort() may emit disconnected at once, so the socket is detached and its signals cut
            // first to keep on_closed() from running again. Deletion is deferred because this can
            // be running inside one of the socket's own signals.
            QWebSocket* socket = socket_;
            socket_ = nullptr;
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        if (!client_.running_) {
            finish();
            return;
        }
        // With the defaults, three short attempts take the count to 1, 2 and 3, and the third
        // finishes. A connection that lasted 75 s resets the count to 0 before it is raised to 1,
        // so two more attempts follow. A RECONNECT counts as well.
        if (connected_at_ && now() - *connected_at_ >= client_.options_.lasting) attempts_ = 0;
        ++attempts_;
        if (attempts_ >= client_.options_.max_attempts) {
            finish();
            return;
        }
        if (reconnect_now_) {
            reconnect_now_ = false;
            next_attempt();
            return;
        }
        const auto pause = client_.options_.pause;
        // The number logged is that of the coming attempt: after the first failure attempts_ is 1
        // and the line reads "attempt 2/3".
        chat_log().debug("Reconnecting in {}s (attempt {}/{})",
                         std::chrono::duration_cast<std::chrono::seconds>(pause).count(), attempts_ + 1,
                         client_.options_.max_attempts);
        pause_.start(pause);
    }

    // Several paths lead here, and finished_ lets only the first emit the final signal. If
    // running_ is still set, nobody asked for a stop and the attempts ran out.
    void finish() {
        if (finished_) return;
        finished_ = true;
        watch_.stop();
        pause_.stop();
        connect_timer_.stop();
        emit client_.disconnected(client_.running_ ? "max retries exceeded" : "stopped");
        loop_.quit();
    }

    TwitchChatClient& client_;
    EventLoopThread& loop_;
    QWebSocket* socket_ = nullptr;  // a child of this connection
    // Children, made and deleted on the client's thread with the connection.
    QTimer pause_{this};
    QTimer watch_{this};
    QTimer connect_timer_{this};
    int attempts_ = 0;
    bool attempt_over_ = true;
    bool reconnect_now_ = false;
    bool finished_ = false;
    std::optional<std::chrono::steady_clock::time_point> connected_at_;
};

TwitchChatClient::TwitchChatClient(const std::string& channel, std::string oauth_token, std::string login,
                                   ChatClientOptions options, QObject* parent)
    : QObject(parent),
      channel_(normalised_channel(channel)),
      token_(std::move(oauth_token)),
      login_(std::move(login)),
      options_(std::move(options)) {
    // Queued signals copy their arguments into an event, for which Qt has to know the type.
    qRegisterMetaType<quillane::StreamChatMessage>();
}

TwitchChatClient::~TwitchChatClient() {
    if (!loop_) return;
    stop();
    // The stop is handled at once by the thread's loop, which then ends; the connection goes with
    // the loop's context, on that thread.
    loop_.reset();
}

// started_ is never cleared, so a client serves one run; connecting again after a stop takes a new
// object. running_ is set before the task is posted because the first attempt checks it.
void TwitchChatClient::start() {
    if (started_) return;
    started_ = true;
    running_ = true;
    // The end is told on the client's own thread, as a signal of a QObject that lives there.
    loop_ = std::make_unique<EventLoopThread>("twitch-chat", [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit finished(); }, Qt::QueuedConnection);
    });
    // The task gets the raw pointer because the destructor's loop_.reset() clears the member
    // before the loop is destroyed. The connection is made inside the task so that its timers and
    // socket belong to the chat thread.
    EventLoopThread* loop = loop_.get();
    loop_->post([this, loop] {
        connection_ = new ChatConnection(*this, *loop, loop->context());
        connection_->run();
    });
}

void TwitchChatClient::stop() {
    // Cleared before the task is posted, since on_stop() leads to finish(), which reads the flag
    // to choose its reason.
    running_ = false;
    if (loop_)
        loop_->post([this] {
            if (connection_) connection_->on_stop();
        });
}

bool TwitchChatClient::is_finished() const { return loop_ && loop_->finished(); }

bool TwitchChatClient::send_message(const std::string& text) {
    if (token_.empty() || login_.empty() || text.empty() || !loop_) return false;
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    // A CR or LF would split the text into a second IRC command.
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
    const QString line = QString::fromStdString("PRIVMSG #" + channel_ + " :" + text);
    // connection_ belongs to the chat thread, so it is looked at only inside the task. A true
    // result means the line was queued, not that it was delivered.
    loop_->post([this, line] {
        if (connection_) connection_->send_line(line);
    });
    return true;
}

bool has_websockets() { return true; }

std::vector<StreamChatMessage> read_recent_messages(std::string_view body_text) {
    std::vector<StreamChatMessage> messages;
    const Json body = parse_json_or_throw(body_text);
    // A JSON body of another shape gives an empty list, unlike a body that cannot be parsed, which
    // throws.
    if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return messages;
    for (const Json& line : body["messages"]) {
        if (!line.is_string()) continue;
        IrcLine parsed = parse_irc_line(line.get_ref<const std::string&>());
        if (parsed.kind == IrcKind::Message) messages.push_back(std::move(parsed.message));
    }
    return messages;
}

std::vector<StreamChatMessage> fetch_recent_messages(const std::string& channel, const std::string& host,
                                                     HttpTransport& transport) {
    std::vector<StreamChatMessage> messages;
    // The name goes into the URL path unencoded, so it has to be checked first. It is not
    // normalised here as it is in the client.
    if (!is_valid_channel_name(channel)) return messages;
    try {
        HttpRequest request;
        request.url = host + "/api/v2/recent-messages/" + channel;
        request.timeout = std::chrono::seconds(10);
        const HttpResponse reply = transport.send(request);
        if (reply.status >= 400) return messages;
        messages = read_recent_messages(reply.body);
    } catch (const std::exception& error) {
        chat_log().debug("Recent messages fetch failed: {}", error.what());
    }
    return messages;
}

}  // namespace quillane
