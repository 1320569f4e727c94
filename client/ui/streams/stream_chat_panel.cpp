/*
 * Shows a Twitch channel's chat and lets a signed-in viewer write in it. Live messages, the
 * channel's recent ones and the viewer's own lines gather in buffer_, which a timer empties into
 * the view through flush. Account data, emote names and history are fetched by jobs that work on
 * copies and hand their result to a second function that updates the panel. The chat client gets
 * the token and login name when it is built, so a change of either goes through rejoin_chat, which
 * stops the chat and starts it anew.
 */
#include "ui/streams/stream_chat_panel.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "auth/system_browser.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/paths.h"
#include "gui_base/gui_job.h"
#include "gui_base/icons.h"
#include "streaming/emote_manager.h"
#include "streaming/stream_list.h"
#include "streaming/twitch_auth.h"
#include "ui/streams/chat_render.h"
#include "ui/streams/stream_chat_view.h"
#include "ui/streams/stream_icons.h"

namespace quillane {
namespace {

const Logger& chat_panel_log() {
    static const Logger& logger = get_logger("StreamOverlay");
    return logger;
}

constexpr const char* PANEL_TEXT = "#e0e0e0";
constexpr const char* PANEL_DIM = "#999999";
constexpr const char* PANEL_ACCENT = "#00ccff";

}  // namespace

// Fills in the options left empty, builds the widgets and then loads the stored account. No chat
// is joined here; that waits for start_chat. The job counter is shared so that a job holding it
// can outlast the panel.
StreamChatPanel::StreamChatPanel(SharedConfig& config, StreamChatOptions options, QWidget* parent)
    : QWidget(parent), config_(config), options_(std::move(options)), running_(std::make_shared<std::atomic<int>>(0)) {
    if (options_.emote_cache.empty()) options_.emote_cache = user_data_dir() / "emote_cache";
    if (!options_.login) {
        // The host is copied into the function, because sign_in runs it in a job, away from the
        // panel.
        options_.login = [identity = options_.hosts.twitch_identity](const std::string& client_id) {
            TwitchLoginOptions login;
            login.identity_host = identity;
            return twitch_login(client_id, login);
        };
    }
    if (!options_.open_link) options_.open_link = [](const std::string& url) { open_in_system_browser(url); };

    setFixedWidth(STREAM_CHAT_WIDTH);
    setObjectName("streamChatPanel");
    // A QWidget subclass does not paint a style sheet background without this attribute. The rule
    // below selects by object name, so the child widgets do not take the background on.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#streamChatPanel { background: rgba(0, 0, 0, 60); }");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(24);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 6, 0);
    row->setSpacing(5);
    auto* bubble = new QLabel(header);
    bubble->setPixmap(svg_pixmap(stream_icons::CHAT_BUBBLE, PANEL_ACCENT, 12));
    row->addWidget(bubble);
    auto* title = new QLabel("Chat", header);
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 12px;").arg(PANEL_TEXT));
    row->addWidget(title);
    row->addStretch(1);
    sign_in_button_ = new QPushButton(header);
    sign_in_button_->setFixedSize(16, 16);
    sign_in_button_->setIconSize(QSize(14, 14));
    sign_in_button_->setCursor(Qt::PointingHandCursor);
    sign_in_button_->setFocusPolicy(Qt::NoFocus);
    sign_in_button_->setStyleSheet(
        "QPushButton { background: transparent; border: none; padding: 0; min-width: 16px; max-width: 16px;"
        " min-height: 16px; max-height: 16px; }"
        "QPushButton:hover { background: rgba(255, 255, 255, 30); border-radius: 3px; }");
    // One button serves both states: without a token it starts the sign-in, with one it offers to
    // disconnect.
    connect(sign_in_button_, &QPushButton::clicked, this, [this] {
        if (token_.empty()) {
            sign_in();
            return;
        }
        QMenu menu(this);
        QAction* disconnect_action = menu.addAction("Disconnect Twitch");
        // The menu opens at the button's lower left corner and exec waits for the choice. It
        // returns null when the menu is dismissed, which matches no action, so nothing happens.
        if (menu.exec(sign_in_button_->mapToGlobal(QPoint(0, sign_in_button_->height()))) == disconnect_action)
            sign_out();
    });
    row->addWidget(sign_in_button_);
    column->addWidget(header);

    view_ = new StreamChatView(options_.emote_cache, this);
    // A message is one text block, so the limit on blocks is a limit on messages, and Qt removes
    // the oldest from the top by itself.
    view_->document()->setMaximumBlockCount(MAX_CHAT_MESSAGES);
    view_->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: %1; font-size: 12px;"
                                        " padding: 2px 6px; border: none; }")
                             .arg(PANEL_TEXT));
    connect(view_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // Links come from other viewers: only web pages leave the overlay.
        if (url.scheme() == "https" || url.scheme() == "http")
            options_.open_link(url.toString(QUrl::FullyEncoded).toStdString());
    });
    column->addWidget(view_, 1);

    input_ = new QLineEdit(this);
    input_->setPlaceholderText("Send a message...");
    input_->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(0, 0, 0, 90); color: %1; border: 1px solid"
                                         " #444455; border-radius: 4px; padding: 3px 6px; margin: 4px 6px 6px 6px;"
                                         " font-size: 12px; }")
                              .arg(PANEL_TEXT));
    connect(input_, &QLineEdit::returnPressed, this, &StreamChatPanel::send_input);
    column->addWidget(input_);

    // The timer is only set up here; start_chat starts it and stop_chat stops it.
    flush_timer_.setInterval(CHAT_FLUSH_INTERVAL_MS);
    connect(&flush_timer_, &QTimer::timeout, this, &StreamChatPanel::flush);

    token_ = load_twitch_token(options_.credentials);
    login_ = load_twitch_login(options_.credentials);
    // An empty stored value leaves the member's default in place, here and for the colour.
    if (const std::string name = load_twitch_display_name(options_.credentials); !name.empty()) viewer_name_ = name;
    if (const std::string color = load_twitch_chat_color(options_.credentials); !color.empty()) viewer_color_ = color;
    // "You" is the placeholder used while no name is known, and sign_out puts it back. A stored
    // token with a name but no login name therefore also leads to a fetch.
    if (!token_.empty() && (viewer_name_ == "You" || login_.empty())) {
        // The job gets the transport as a plain pointer, so a transport given in the options must
        // live until the job has ended; workers_running tells when.
        run_gui_job<SignIn>(
            WorkKind::Service, "twitch-name", this,
            [token = token_, id = client_id(), store = options_.credentials, helix = options_.hosts.twitch_helix,
             transport = &transport()] {
                const TwitchUserInfo info = fetch_twitch_user_info(token, id, helix, *transport);
                save_twitch_display_name(store, info.display_name);
                save_twitch_chat_color(store, info.color);
                save_twitch_login(store, info.login);
                return SignIn{"", info.display_name, info.color, info.login};
            },
            [this](SignIn info) {
                if (!info.name.empty()) viewer_name_ = info.name;
                if (!info.color.empty()) viewer_color_ = info.color;
                // Without a new login name, or with one already known, the running chat can stay
                // as it is.
                if (info.login.empty() || !login_.empty()) return;
                // Chat so far read anonymously, without the login name: now the viewer can write.
                login_ = info.login;
                // login_ must be set before this call, as the new client is built with it.
                rejoin_chat();
                style_sign_in();
            },
            running_);
    }
    style_sign_in();
}

StreamChatPanel::~StreamChatPanel() { flush_timer_.stop(); }

// Counts the panel's own jobs and, if there is an emote manager, its downloads; zero means both
// are idle.
int StreamChatPanel::workers_running() const { return running_->load() + (emotes_ ? emotes_->downloads_running() : 0); }

HttpTransport& StreamChatPanel::transport() const {
    return options_.transport ? *options_.transport : streaming_transport();
}

std::string StreamChatPanel::client_id() const { return twitch_client_id(config_); }

// Derives the button and the input line from token_, login_ and signing_in_, so it has to be
// called after a change to any of them.
void StreamChatPanel::style_sign_in() {
    const bool signed_in = !token_.empty();
    sign_in_button_->setIcon(svg_icon(icons::USER, signed_in ? PANEL_ACCENT : PANEL_DIM, 14));
    sign_in_button_->setToolTip(signed_in ? "Connected to Twitch" : "Connect Twitch account");
    sign_in_button_->setEnabled(!signing_in_);
    // Twitch's chat takes a message only from a viewer who joined under their login name; without
    // one the chat client reads anonymously and a line written here would go nowhere.
    input_->setVisible(signed_in && !login_.empty());
}

// Takes the manager from the options or creates one, then asks for the global emotes once per
// panel. start_chat calls it each time, so both steps must bear repetition.
void StreamChatPanel::ensure_emote_manager() {
    if (!emotes_) {
        if (options_.emotes) {
            emotes_ = options_.emotes;
        } else {
            try {
                emotes_ =
                    EmoteManager::create(options_.emote_cache, {.hosts = options_.hosts, .transport = &transport()});
            } catch (const std::exception& error) {
                // emotes_ stays null and chat goes on without pictures. The request flag is still
                // unset, so the next start_chat tries again.
                chat_panel_log().debug("Failed to create EmoteManager: {}", error.what());
                return;
            }
        }
    }
    if (global_emotes_requested_) return;
    // Set before the job is posted, so a rejoin while it runs does not post a second one.
    global_emotes_requested_ = true;
    run_gui_job<std::unordered_map<std::string, std::string>>(
        WorkKind::Service, "emotes-global", this,
        [emotes = emotes_, token = token_, id = client_id()] {
            emotes->load_global_emotes();
            return emotes->load_twitch_global_emote_names(token, id);
        },
        [this](std::unordered_map<std::string, std::string> names) {
            // Names map to ids for send_input. A name already present takes the new id.
            for (auto& [name, id] : names) known_names_[name] = std::move(id);
        },
        running_);
}

void StreamChatPanel::start_chat(const std::string& channel) {
    // Leaves before anything is changed, so a chat already shown stays untouched.
    if (!has_websockets()) {
        chat_panel_log().debug("Chat disabled: no WebSocket support");
        return;
    }
    // The old client goes first, so its messages cannot land in the new channel's buffer.
    retire_client();
    channel_ = channel;
    buffer_.clear();
    view_->clear();
    ensure_emote_manager();
    ChatClientOptions chat = options_.chat;
    chat.endpoint = options_.hosts.twitch_chat;
    // Token and login name are fixed for this client's life. The signals are connected before
    // start, so that none is missed.
    client_ = new TwitchChatClient(channel, token_, login_, chat, this);
    connect(client_, &TwitchChatClient::message_received, this, &StreamChatPanel::intake);
    connect(client_, &TwitchChatClient::room_id_received, this, &StreamChatPanel::on_room_id);
    connect(client_, &TwitchChatClient::connected, this,
            [this] { chat_panel_log().debug("Chat connected to #{}", channel_); });
    connect(client_, &TwitchChatClient::disconnected, this, &StreamChatPanel::on_disconnected);
    client_->start();
    flush_timer_.start();
    // History is fetched beside the live connection, so chat need not wait for it.
    run_gui_job<std::vector<StreamChatMessage>>(
        WorkKind::Service, "recent-msgs-" + channel, this,
        [channel, host = options_.hosts.recent_messages, transport = &transport(), emotes = emotes_] {
            std::vector<StreamChatMessage> messages = fetch_recent_messages(channel, host, *transport);
            // Their Twitch emotes are fetched first, so that they draw as pictures.
            if (emotes) {
                for (const StreamChatMessage& message : messages)
                    for (const EmotePosition& position : message.emotes) emotes->ensure_twitch_emote(position.id);
            }
            return messages;
        },
        [this, channel](std::vector<StreamChatMessage> messages) {
            // The viewer may have changed channel or stopped the chat meanwhile; stop_chat empties
            // channel_, so a late result fails this test and is dropped.
            if (channel != channel_) return;
            for (StreamChatMessage& message : messages) buffer_.push_back(std::move(message));
        },
        running_);
}

// Lets go of the client without waiting for its thread. The member is cleared first, so send_input
// finds no client from here on.
void StreamChatPanel::retire_client() {
    if (!client_) return;
    TwitchChatClient* client = client_;
    client_ = nullptr;
    // Whatever it still says is not for this panel; it goes once its thread has ended.
    disconnect(client, nullptr, this, nullptr);
    // Connected after the disconnect above and with the client as its own receiver, so the
    // deletion does not depend on the panel.
    connect(client, &TwitchChatClient::finished, client, &QObject::deleteLater);
    client->stop();
    // If the thread had already ended, finished may have been emitted before the connection was
    // made and would not come again. A second deleteLater does no harm.
    if (client->is_finished()) client->deleteLater();
}

// Ends the chat but leaves the drawn lines standing; start_chat clears the view and the buffer.
// Emptying channel_ makes late job results fail their test and turns rejoin_chat into a no-op.
void StreamChatPanel::stop_chat() {
    flush_timer_.stop();
    rendered_.clear();
    pending_.clear();
    retire_client();
    if (emotes_) emotes_->clear_channel_emotes();
    channel_.clear();
}

void StreamChatPanel::on_room_id(const QString& room_id) {
    // A room id without a current channel has nothing to load for.
    if (!emotes_ || room_id.isEmpty() || channel_.empty()) return;
    const std::string channel = channel_;
    // The emotes end up in the shared manager, so there is no result to take over. No redraw is
    // asked for here; later drawing picks them up.
    run_gui_job<bool>(
        WorkKind::Service, "emotes-" + channel, this,
        [emotes = emotes_, channel, room = room_id.toStdString()] {
            emotes->load_channel_emotes(channel, room);
            return true;
        },
        [](bool) {}, running_);
}

void StreamChatPanel::on_disconnected(const QString& reason) {
    chat_panel_log().debug("Chat disconnected: {}", reason.toStdString());
    // Compared word for word with the client's reason; other reasons are logged and leave the view
    // alone.
    if (reason != "max retries exceeded") return;
    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, and a new one would leave a blank line on top.
    if (!view_->document()->isEmpty()) cursor.insertBlock();
    QTextCharFormat dim;
    dim.setForeground(QColor(PANEL_DIM));
    // This goes straight into the document and not into rendered_, so a full redraw does not bring
    // it back.
    cursor.insertText("Chat disconnected", dim);
}

// Takes in a message from the client or from send_input. It learns the emote names it contains and
// leaves the drawing to the next flush.
void StreamChatPanel::intake(const StreamChatMessage& message) {
    const std::size_t length = code_point_count(message.message);
    for (const EmotePosition& position : message.emotes) {
        // end is inclusive and counted in code points: in "Kappa hi", length 8, an emote at 0 to 4
        // passes since 4 + 1 <= 8, and the slice from 0 up to 5 is "Kappa". Negative values are
        // ruled out before the cast, and adding 1 after it cannot overflow an int.
        if (position.start < 0 || position.end < position.start || static_cast<std::size_t>(position.end) + 1 > length)
            continue;
        known_names_[code_point_slice(message.message, static_cast<std::size_t>(position.start),
                                      static_cast<std::size_t>(position.end) + 1)] = position.id;
    }
    buffer_.push_back(message);
}

// Runs on the timer. It usually appends the new messages, but redraws everything kept when an
// awaited emote picture has arrived, because the text already inserted does not change by itself.
void StreamChatPanel::flush() {
    bool full_redraw = false;
    if (emotes_) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            // An id leaves the set once its file exists, so one arrival causes one redraw.
            if (emotes_->get_twitch_emote_path(*it)) {
                it = pending_.erase(it);
                full_redraw = true;
            } else {
                ++it;
            }
        }
    }
    if (buffer_.empty() && !full_redraw) return;
    // Only the newest messages of a burst are drawn; the older ones of the interval go.
    const std::size_t skip = buffer_.size() > MAX_MESSAGES_PER_FLUSH ? buffer_.size() - MAX_MESSAGES_PER_FLUSH : 0;
    // Moves out the tail after the skipped ones: with 5 messages over the limit, skip is 5 and the
    // first taken is at index 5.
    std::vector<StreamChatMessage> taken(std::make_move_iterator(buffer_.begin() + static_cast<std::ptrdiff_t>(skip)),
                                         std::make_move_iterator(buffer_.end()));
    buffer_.clear();
    // Copied, not moved, because taken is read again below for the emotes and for drawing.
    for (const StreamChatMessage& message : taken) rendered_.push_back(message);
    while (rendered_.size() > MAX_CHAT_MESSAGES) rendered_.pop_front();
    if (emotes_) {
        std::vector<std::string> ids;
        for (const StreamChatMessage& message : taken) {
            for (const EmotePosition& position : message.emotes) {
                ids.push_back(position.id);
                // The message is drawn now without this picture; the id waits here for a later
                // flush to find the file.
                if (!emotes_->get_twitch_emote_path(position.id)) pending_.insert(position.id);
            }
        }
        if (!ids.empty()) emotes_->queue_twitch_emotes(ids);
    }
    const std::filesystem::path badges = options_.emote_cache / "badges";
    QScrollBar* bar = view_->verticalScrollBar();
    // Read before the document changes: a viewer within 5 units of the end is following the chat,
    // while one who scrolled up to read is left in place.
    const bool follows = bar->value() >= bar->maximum() - 5;
    // Painting is held back so that the emptied document of a full redraw is not seen.
    view_->setUpdatesEnabled(false);
    QTextDocument* document = view_->document();
    // Nothing new is lost by this, as rendered_ already includes the messages just taken.
    if (full_redraw) document->clear();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // One edit block: one layout of the new paragraphs; the document's block limit (set at
    // construction) takes out the oldest beyond 200.
    cursor.beginEditBlock();
    const auto draw = [&](const StreamChatMessage& message) {
        // emotes_ may be null, which yields pieces without pictures.
        insert_chat_paragraph(cursor, chat_message_pieces(message, emotes_.get(), badges));
    };
    if (full_redraw) {
        for (const StreamChatMessage& message : rendered_) draw(message);
    } else {
        for (const StreamChatMessage& message : taken) draw(message);
    }
    cursor.endEditBlock();
    view_->setUpdatesEnabled(true);
    if (follows) bar->setValue(bar->maximum());
}

void StreamChatPanel::sign_in() {
    // One sign-in at a time; the flag also disables the button through style_sign_in.
    if (signing_in_) return;
    signing_in_ = true;
    style_sign_in();
    run_gui_job<std::optional<SignIn>>(
        WorkKind::Service, "twitch-oauth", this,
        [login = options_.login, id = client_id(), store = options_.credentials, helix = options_.hosts.twitch_helix,
         transport = &transport()]() -> std::optional<SignIn> {
            // A refusal or an exception becomes an empty result, so the function below still
            // clears signing_in_ and the button can be used again.
            try {
                const std::optional<std::string> token = login(id);
                if (!token) return std::nullopt;
                save_twitch_token(store, *token);
                const TwitchUserInfo info = fetch_twitch_user_info(*token, id, helix, *transport);
                save_twitch_display_name(store, info.display_name);
                save_twitch_chat_color(store, info.color);
                save_twitch_login(store, info.login);
                return SignIn{*token, info.display_name, info.color, info.login};
            } catch (const std::exception& error) {
                chat_panel_log().debug("Twitch sign-in failed: {}", error.what());
                return std::nullopt;
            }
        },
        [this](std::optional<SignIn> result) {
            // Must come before style_sign_in, which reads it.
            signing_in_ = false;
            if (result) adopt(*result);
            style_sign_in();
        },
        running_);
}

// Empty fields keep the values held so far, while the token is replaced in any case. The members
// are set before the rejoin, which builds the new client from them.
void StreamChatPanel::adopt(const SignIn& sign_in) {
    token_ = sign_in.token;
    if (!sign_in.name.empty()) viewer_name_ = sign_in.name;
    if (!sign_in.color.empty()) viewer_color_ = sign_in.color;
    if (!sign_in.login.empty()) login_ = sign_in.login;
    // Chat again as the viewer, who can now write.
    rejoin_chat();
    style_sign_in();
}

void StreamChatPanel::rejoin_chat() {
    if (channel_.empty()) return;
    // A copy is needed because stop_chat empties channel_.
    const std::string channel = channel_;
    stop_chat();
    start_chat(channel);
}

// Local state changes at once and does not wait for the logout job.
void StreamChatPanel::sign_out() {
    if (token_.empty()) return;
    run_gui_job<bool>(
        WorkKind::Service, "twitch-logout", this,
        [store = options_.credentials, token = token_, id = client_id(), identity = options_.hosts.twitch_identity,
         transport = &transport()] {
            twitch_logout(store, token, id, identity, *transport);
            return true;
        },
        [](bool) {}, running_);
    token_.clear();
    login_.clear();
    viewer_name_ = "You";
    viewer_color_ = CHAT_VIEWER_COLOR;
    rejoin_chat();
    style_sign_in();
}

void StreamChatPanel::send_input() {
    const std::string text = input_->text().trimmed().toStdString();
    // Without a client the text stays in the input line.
    if (text.empty() || !client_) return;
    client_->send_message(text);
    input_->clear();
    // If "Kappa" is a known name, "hi Kappa" gives one position, starting at code point 3.
    std::vector<EmotePosition> positions = own_emote_positions(text, known_names_);
    if (!positions.empty() && emotes_) {
        std::vector<std::string> ids;
        for (const EmotePosition& position : positions) ids.push_back(position.id);
        emotes_->queue_twitch_emotes(ids);
    }
    // The own copy shows even when nothing could be sent.
    intake({viewer_name_, checked_chat_color(viewer_color_, CHAT_VIEWER_COLOR), {}, std::move(positions), text});
}

}  // namespace quillane
