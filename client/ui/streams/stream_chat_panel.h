#pragma once
// The chat column of the stream overlay's player page: the joined channel's live chat with names
// in their colours, badges, emote pictures and links, and, once the viewer has signed in to
// Twitch, a line for writing. Chat joins when playback starts and leaves when it stops; it starts
// with the channel's recent messages. Messages are drawn in batches on a 100 ms timer (at most 50
// each, at most 200 kept). Workers ("twitch-name", "twitch-oauth", "twitch-logout",
// "recent-msgs-<channel>", "emotes-global", "emotes-<channel>") touch no widget and deliver only
// while the panel exists; results for a channel left since are dropped.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "streaming/irc_message.h"
#include "streaming/streaming_hosts.h"
#include "streaming/twitch_chat_client.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillane {

class CredentialStore;
class EmoteManager;
class HttpTransport;
class SharedConfig;
class StreamChatView;

struct StreamChatOptions {
    // Where the Twitch sign-in is kept; none: it lasts for the run.
    std::shared_ptr<CredentialStore> credentials;
    // ~/.quillane/emote_cache by default.
    std::filesystem::path emote_cache;
    StreamingHosts hosts = streaming_hosts();
    // The chat connection; its endpoint is the hosts' chat address unless set.
    ChatClientOptions chat;
    // The transport of the panel's calls and of the emote manager; the engine's by default.
    HttpTransport* transport = nullptr;
    // One sign-in (twitch_login by default): the token or none.
    std::function<std::optional<std::string>(const std::string& client_id)> login;
    // Opens a clicked web address (the system browser by default).
    std::function<void(const std::string& url)> open_link;
    // An emote manager made beforehand; by default one is made at the first chat start.
    std::shared_ptr<EmoteManager> emotes;
};

class StreamChatPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int MAX_CHAT_MESSAGES = 200;
    static constexpr int CHAT_FLUSH_INTERVAL_MS = 100;
    static constexpr int MAX_MESSAGES_PER_FLUSH = 50;

    StreamChatPanel(SharedConfig& config, StreamChatOptions options, QWidget* parent = nullptr);
    ~StreamChatPanel() override;

    void start_chat(const std::string& channel);
    void stop_chat();
    // A received message (or the viewer's own copy): records its emote names, then buffers it.
    void intake(const StreamChatMessage& message);
    // Draws the newest buffered messages (or everything again once a pending emote arrived).
    void flush();
    void sign_in();
    void sign_out();
    void send_input();

    const std::string& channel() const { return channel_; }
    StreamChatView* view() const { return view_; }
    QLineEdit* input() const { return input_; }
    QPushButton* sign_in_button() const { return sign_in_button_; }
    QTimer& flush_timer() { return flush_timer_; }
    TwitchChatClient* client() const { return client_; }
    const std::shared_ptr<EmoteManager>& emotes() const { return emotes_; }
    std::size_t buffered() const { return buffer_.size(); }
    const std::deque<StreamChatMessage>& rendered() const { return rendered_; }
    const std::set<std::string>& pending_emotes() const { return pending_; }
    const std::unordered_map<std::string, std::string>& known_emote_names() const { return known_names_; }
    const std::string& token() const { return token_; }
    const std::string& viewer_name() const { return viewer_name_; }
    // Workers under way whose results have not been posted yet.
    int workers_running() const;

private:
    struct SignIn {
        std::string token;
        std::string name;
        std::string color;
        std::string login;
    };
    void adopt(const SignIn& sign_in);
    // Chat again for the current channel, if any, as who the panel now knows the viewer to be.
    void rejoin_chat();
    void style_sign_in();
    void ensure_emote_manager();
    void on_room_id(const QString& room_id);
    void on_disconnected(const QString& reason);
    void retire_client();
    HttpTransport& transport() const;
    std::string client_id() const;

    SharedConfig& config_;
    StreamChatOptions options_;
    std::shared_ptr<std::atomic<int>> running_;
    std::string channel_;
    TwitchChatClient* client_ = nullptr;  // a child of the panel
    std::shared_ptr<EmoteManager> emotes_;
    std::deque<StreamChatMessage> buffer_;
    std::deque<StreamChatMessage> rendered_;
    std::set<std::string> pending_;
    std::unordered_map<std::string, std::string> known_names_;
    bool global_emotes_requested_ = false;
    bool signing_in_ = false;
    std::string token_;
    std::string login_;
    std::string viewer_name_ = "You";
    std::string viewer_color_ = "#00ccff";
    QTimer flush_timer_;

    QPushButton* sign_in_button_ = nullptr;
    StreamChatView* view_ = nullptr;
    QLineEdit* input_ = nullptr;
};

}  // namespace quillane
