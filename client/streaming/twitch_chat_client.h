#pragma once
// The chat of one Twitch channel: IRC over a WebSocket on a thread of the client's own with its
// own event loop ("twitch-chat", an EventLoopThread), read under Twitch's anonymous nick, or as the
// signed-in viewer (token and login name), who can also write. At most three attempts in a row: one that lasted a minute
// resets the count, a RECONNECT from Twitch reconnects at once. Its signals reach receivers on
// other threads queued. The client outlives its thread: destroying it stops and joins it.
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/irc_message.h"
#include "streaming/streaming_hosts.h"
#include "streaming/streaming_http.h"

namespace quillane {

inline constexpr const char* ANONYMOUS_NICK = "justinfan12345";

struct ChatClientOptions {
    std::string endpoint = streaming_hosts().twitch_chat;
    std::chrono::milliseconds pause{5000};
    // A connection that lasted this long does not count against the attempts.
    std::chrono::milliseconds lasting{60000};
    std::chrono::milliseconds connect_timeout{15000};
    int max_attempts = 3;
    // steady_clock by default; tests move their own.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

class ChatConnection;
class EventLoopThread;

class TwitchChatClient : public QObject {
    Q_OBJECT

public:
    // channel: lower-cased, a leading "#" dropped; a name that is not a channel never connects.
    // Without both token and login the client reads anonymously.
    TwitchChatClient(const std::string& channel, std::string oauth_token = {}, std::string login = {},
                     ChatClientOptions options = {}, QObject* parent = nullptr);
    ~TwitchChatClient() override;

    // Starts the thread (once).
    void start();
    // Clears the running flag and returns at once; any thread. The thread ends soon after with
    // disconnected("stopped").
    void stop();
    // Sends one chat message; any thread. False, and nothing sent, when not signed in, for empty
    // text, or for text holding CR, LF or NUL.
    bool send_message(const std::string& text);

    const std::string& channel() const { return channel_; }
    bool running() const { return running_.load(); }
    // The thread has ended.
    bool is_finished() const;

signals:
    void message_received(const quillane::StreamChatMessage& message);
    void room_id_received(const QString& room_id);
    void connected();
    void disconnected(const QString& reason);
    // The thread has ended; the client may be deleted.
    void finished();

private:
    friend class ChatConnection;
    std::string channel_;
    std::string token_;
    std::string login_;
    ChatClientOptions options_;
    std::atomic<bool> running_{false};
    bool started_ = false;
    std::unique_ptr<EventLoopThread> loop_;
    ChatConnection* connection_ = nullptr;  // made, used and deleted on loop_'s thread only
};

// The WebSocket facility is built in.
bool has_websockets();

// The chat messages of a recent-messages reply body ({"messages": [IRC line, ...]}), oldest first;
// lines of other kinds and entries that are no text are passed over. Throws when the body is no
// JSON.
std::vector<StreamChatMessage> read_recent_messages(std::string_view body);

// The channel's recent messages from the public recent-chat-history service, oldest first;
// empty on any failure. Blocks: worker threads only.
std::vector<StreamChatMessage> fetch_recent_messages(const std::string& channel,
                                                     const std::string& host = streaming_hosts().recent_messages,
                                                     HttpTransport& transport = streaming_transport());

}  // namespace quillane

Q_DECLARE_METATYPE(quillane::StreamChatMessage)
