#pragma once
// Live streams over the game: the list of the service's streamers (live first) and the player's
// own channels, and the player page with the video in a native window, its controls and the chat
// column. Workers ("fetch-streams", "avatar-<name>", "poll-viewers") touch no widget: their
// results reach the overlay on the GUI thread only while it exists, and a result for a row or a
// channel that has gone is dropped. Every configuration change is saved at once.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QPointer>
#include <QTimer>

#include "overlay/overlay_widget.h"
#include "overlay/tool_frame.h"
#include "streaming/stream_list.h"
#include "ui/streams/stream_chat_panel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace quillane {

class CredentialStore;
class HttpTransport;
class QuillaneClient;
class StreamPlayer;
class StreamRow;

struct StreamOverlayOptions {
    // The Twitch entries of the chat panel; none: no sign-in is kept.
    std::shared_ptr<CredentialStore> credentials;
    PlatformBackend* platform = nullptr;
    // Makes the player of one playback on the video widget; a StreamPlayer over streamlink by
    // default.
    std::function<StreamPlayer*(QWidget* video, QObject* owner)> make_player;
    // Offers the libmpv download; the installed library's path, empty when declined or failed.
    // MpvDownloadDialog by default.
    std::function<std::filesystem::path(QWidget* parent)> download_mpv;
    // The avatars' transport; the streaming engine's by default. It must outlive the workers.
    HttpTransport* transport = nullptr;
    // The chat panel's services (its credential store is the one above when it names none).
    StreamChatOptions chat;
};

class StreamOverlay : public OverlayWidget {
    Q_OBJECT

public:
    static constexpr int PAGE_LIST = 0;
    static constexpr int PAGE_PLAYER = 1;
    static constexpr int CLICK_DISTANCE = ToolFrame::CLICK_DISTANCE;
    static constexpr int VIEWER_POLL_MS = 60'000;

    StreamOverlay(SharedConfig& config, const std::string& config_path, QuillaneClient* quillane_client,
                  OverlayManager* manager, StreamOverlayOptions options = {});
    ~StreamOverlay() override;

    void set_wants_visible(bool visible) override;

    // The list from the service again (and the custom channels).
    void refresh_list();
    // Fills the list from these creators and the custom channels.
    void fill_list(const std::vector<StreamCreator>& creators);
    void start_playback(const std::string& channel);
    void stop_playback();
    void back_to_list();
    // Adds the add field's channel; false, with the reason beside the field, when it is none.
    bool add_custom_streamer();
    void remove_custom_streamer(const std::string& channel);
    void apply_preset(std::int64_t index);
    void toggle_chat();
    void toggle_minified();
    // A message in the video area in place of the video; empty text removes it.
    void show_video_message(const QString& text);

    const std::string& current_channel() const { return channel_; }
    StreamPlayer* player() const { return player_; }
    bool minified() const { return frame_->minified(); }
    QStackedWidget* pages() const { return pages_; }
    QLabel* title_label() const { return title_; }
    QWidget* title_bar() const { return frame_->title_bar(); }
    const std::vector<StreamRow*>& rows() const { return rows_; }
    std::vector<QString> section_titles() const;
    QLineEdit* add_field() const { return add_field_; }
    QPushButton* add_button() const { return add_button_; }
    QLabel* add_error() const { return add_error_; }
    QPushButton* size_button(int index) const { return size_buttons_.at(static_cast<std::size_t>(index)); }
    QPushButton* chat_button() const { return chat_button_; }
    QPushButton* minimize_button() const { return minimize_; }
    QPushButton* close_button() const { return close_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* play_button() const { return play_; }
    QPushButton* mute_button() const { return mute_; }
    QSlider* volume_slider() const { return volume_; }
    QLabel* viewer_label() const { return viewers_; }
    QLabel* video_message() const { return video_message_; }
    QWidget* video_widget() const { return video_; }
    StreamChatPanel* chat_panel() const { return chat_; }
    QTimer& viewer_timer() { return viewer_timer_; }
    // Workers under way whose results have not been posted yet.
    int workers_running() const { return running_->load() + (chat_ ? chat_->workers_running() : 0); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_title_bar();
    QWidget* build_list_page();
    QWidget* build_player_page();
    void style_size_buttons(int active);
    void style_chat_button();
    void show_player_controls(bool shown);
    void apply_list_size();
    void fix_size(int width, int height);
    void poll_viewers();
    void on_avatar(const std::string& name, const QImage& image);
    void clear_list();
    void close_to_list();

    QuillaneClient* client_;
    StreamOverlayOptions options_;
    std::shared_ptr<std::atomic<int>> running_;
    std::string channel_;
    StreamPlayer* player_ = nullptr;
    std::vector<StreamRow*> rows_;
    std::vector<QLabel*> sections_;
    // Lower-cased streamer name to the row whose avatar it fills.
    std::map<std::string, QPointer<StreamRow>> avatar_rows_;
    bool chat_before_minify_ = true;
    QTimer viewer_timer_;

    ToolFrame* frame_ = nullptr;
    QLabel* title_ = nullptr;
    std::vector<QPushButton*> size_buttons_;
    QPushButton* chat_button_ = nullptr;
    QPushButton* minimize_ = nullptr;
    QPushButton* close_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* list_content_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    QLineEdit* add_field_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QLabel* add_error_ = nullptr;
    QStackedWidget* video_area_ = nullptr;
    QWidget* video_ = nullptr;
    QLabel* video_message_ = nullptr;
    StreamChatPanel* chat_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* mute_ = nullptr;
    QSlider* volume_ = nullptr;
    QLabel* viewers_ = nullptr;
};

}  // namespace quillane
