/*
 * Runs a two-page overlay: a list of channels, and a player page with video, chat and controls. A
 * click on a row goes to start_playback, which switches page, makes sure libmpv can be used,
 * creates a player and starts the chat; stop_playback undoes this and runs before each new start.
 * Sizes, chat visibility, volume and the viewer's own channels live in the shared config, which
 * methods read again when needed instead of keeping copies. Service calls and avatar downloads run
 * as jobs whose results come back to the widgets. The window size depends on the page, the
 * minified state and the preset together.
 */
#include "ui/streams/stream_overlay.h"

#include <algorithm>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/logging.h"
#include "gui_base/gui_job.h"
#include "gui_base/icons.h"
#include "pictures/outside_picture.h"
#include "streaming/playback_availability.h"
#include "streaming/stream_player.h"
#include "ui/streams/mpv_download_dialog.h"
#include "ui/streams/stream_chat_panel.h"
#include "ui/streams/stream_icons.h"
#include "ui/streams/stream_row.h"

namespace quillane {
namespace {

// The logger is looked up on the first call and the reference is kept for later ones.
const Logger& stream_overlay_log() {
    static const Logger& logger = get_logger("StreamOverlay");
    return logger;
}

constexpr const char* OVERLAY_TEXT = "#e0e0e0";
constexpr const char* OVERLAY_DIM = "#999999";
constexpr const char* OVERLAY_ACCENT = "#00ccff";
constexpr const char* SIZE_LABELS[] = {"S", "M", "L", "XL"};

// Lowers ASCII letters only, whatever the locale, so "Foo_9" becomes "foo_9" and bytes of other
// scripts stay as they are. Avatar keys and the viewer count's name match both rely on it.
std::string lower_text(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A style sheet's sizes replace the widget's own (the application's sheet has a minimum height and
// padding): each button's box is given here, its content inside a 1 px border.
QString frame_button_style(const char* color, const char* border) {
    // With no padding, 16 px of content and a 1 px border on each side make a button 18 px across.
    // A "transparent" border still takes its pixel, so switching the border colour never shifts
    // the layout.
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 3px;"
               " padding: 0; min-width: 16px; max-width: 16px; min-height: 16px; max-height: 16px;"
               " font-size: 9px; font-weight: bold; }"
               "QPushButton:hover { background: rgba(255, 255, 255, 30); }")
        .arg(color, border);
}

// The one argument fills all four places of %1. There is no border or padding to add, so the size
// given is the size drawn: 26 gives 26 by 26.
QString plain_button_style(int size) {
    return QStringLiteral(
               "QPushButton { background: transparent; border: none; border-radius: 3px; padding: 0;"
               " min-width: %1px; max-width: %1px; min-height: %1px; max-height: %1px; }"
               "QPushButton:hover { background: rgba(255, 255, 255, 30); }")
        .arg(size);
}

// The size is set both on the widget and in the style sheet, because the sheet's limits would
// otherwise win. Without focus, a click on a control leaves the keyboard where it was, for
// instance in the chat line.
QPushButton* control_button(QWidget* parent, std::string_view icon, const QString& tip) {
    auto* button = new QPushButton(parent);
    button->setFixedSize(26, 26);
    button->setIconSize(QSize(16, 16));
    button->setIcon(svg_icon(icon, OVERLAY_TEXT, 16));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(plain_button_style(26));
    return button;
}

}  // namespace

// The base class reads options.platform before the members are set up, so the later move of
// options is harmless to it. In the body the order matters: the frame comes first because
// everything hangs in it, then the title bar and the pages, and only then the calls that show,
// hide or size what those made.
StreamOverlay::StreamOverlay(SharedConfig& config, const std::string&, QuillaneClient* quillane_client,
                             OverlayManager* manager, StreamOverlayOptions options)
    : OverlayWidget(config, "stream_overlay_position", manager, options.platform),
      client_(quillane_client),
      options_(std::move(options)),
      running_(std::make_shared<std::atomic<int>>(0)) {
    ToolFrameLook look;
    look.card_name = "streamOverlayContainer";
    look.card_ground = "rgba(20, 20, 30, 180)";
    look.text_colour = OVERLAY_TEXT;
    look.title_name = "streamTitleBar";
    look.title_ground = "rgba(0, 0, 0, 90)";
    look.title_height = STREAM_TITLE_HEIGHT;
    look.title_margins = QMargins(8, 0, 4, 0);
    look.title_colour = OVERLAY_TEXT;
    look.preset_font_px = 9;
    look.preset_colour = OVERLAY_DIM;
    look.preset_active = OVERLAY_ACCENT;
    frame_ = new ToolFrame(*this, look);
    // The stream sizes itself by its presets: a title click goes through toggle_minified.
    frame_->on_title_click([this] { toggle_minified(); });
    build_title_bar();
    auto* body_layout = new QVBoxLayout(frame_->body());
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->setSpacing(0);
    pages_ = new QStackedWidget(frame_->body());
    pages_->addWidget(build_list_page());
    pages_->addWidget(build_player_page());
    pages_->setCurrentIndex(PAGE_LIST);
    body_layout->addWidget(pages_);
    show_player_controls(false);
    apply_list_size();

    viewer_timer_.setInterval(VIEWER_POLL_MS);
    connect(&viewer_timer_, &QTimer::timeout, this, &StreamOverlay::poll_viewers);
}

// The cleanup runs here because the child widgets, the video window among them, are deleted by the
// base destructors after this body. The player can thus let go of the window while it still
// exists.
StreamOverlay::~StreamOverlay() {
    if (player_) player_->cleanup();
}

// Builds the title and its buttons once for both pages; show_player_controls later decides which
// of them are seen. The last two calls bring the buttons in line with the stored settings.
void StreamOverlay::build_title_bar() {
    title_ = frame_->add_title(svg_pixmap(stream_icons::TWITCH, OVERLAY_ACCENT, ToolFrame::ICON_SIDE),
                               QStringLiteral("Streams"));
    std::vector<std::pair<QString, QString>> presets;
    for (const char* label : SIZE_LABELS) presets.emplace_back(QString::fromLatin1(label), QString());
    // A preset is known by its place in SIZE_LABELS: a click on "L" passes 2, which is applied and
    // then stored, so the next playback opens at that size.
    size_buttons_ = frame_->add_size_presets(presets, [this](int i) {
        apply_preset(i);
        config_.set(&AppConfig::stream_overlay_size_preset, std::int64_t{i});
    });
    chat_button_ = frame_->add_button(QIcon(), "Toggle chat");
    chat_button_->setIconSize(QSize(12, 12));
    connect(chat_button_, &QPushButton::clicked, this, &StreamOverlay::toggle_chat);
    minimize_ = frame_->add_button(svg_icon(stream_icons::MINUS, OVERLAY_DIM, ToolFrame::ICON_SIDE), "Minimize");
    // Hiding does not stop playback; the close button below does, through close_to_list.
    connect(minimize_, &QPushButton::clicked, this, [this] { set_wants_visible(false); });
    close_ = frame_->add_close(svg_icon(icons::CLOSE_X, OVERLAY_DIM, ToolFrame::ICON_SIDE), "Close");
    connect(close_, &QPushButton::clicked, this, &StreamOverlay::close_to_list);
    style_size_buttons(clamped_preset(config_.get(&AppConfig::stream_overlay_size_preset)));
    style_chat_button();
}

QWidget* StreamOverlay::build_list_page() {
    auto* page = new QWidget(frame_->body());
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        "QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: "
        "transparent; }");
    list_content_ = new QWidget(scroll);
    list_layout_ = new QVBoxLayout(list_content_);
    list_layout_->setContentsMargins(6, 6, 6, 6);
    list_layout_->setSpacing(4);
    // The stretch takes the spare height so that rows stay at the top. clear_list removes it with
    // the rows, and fill_list adds a new one at the end.
    list_layout_->addStretch(1);
    scroll->setWidget(list_content_);
    column->addWidget(scroll, 1);

    auto* bar = new QWidget(page);
    auto* bar_column = new QVBoxLayout(bar);
    bar_column->setContentsMargins(6, 4, 6, 6);
    bar_column->setSpacing(2);
    auto* add_row = new QHBoxLayout();
    add_row->setSpacing(4);
    add_field_ = new QLineEdit(bar);
    add_field_->setPlaceholderText("Add Twitch channel...");
    add_field_->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(0, 0, 0, 90); color: %1; border: 1px solid "
                                             "#444455; border-radius: 4px; padding: 3px 6px; font-size: 12px; }")
                                  .arg(OVERLAY_TEXT));
    connect(add_field_, &QLineEdit::returnPressed, this, [this] { add_custom_streamer(); });
    // textEdited fires for the user's typing but not for changes made by code, so the clear() in
    // add_custom_streamer does not come through here and that method hides the error itself.
    connect(add_field_, &QLineEdit::textEdited, this, [this] { add_error_->hide(); });
    add_row->addWidget(add_field_, 1);
    add_button_ = new QPushButton(bar);
    add_button_->setToolTip("Add channel");
    add_button_->setIcon(svg_icon(stream_icons::PLUS, OVERLAY_ACCENT, 16));
    add_button_->setFixedSize(26, 26);
    add_button_->setCursor(Qt::PointingHandCursor);
    add_button_->setStyleSheet(plain_button_style(26));
    connect(add_button_, &QPushButton::clicked, this, [this] { add_custom_streamer(); });
    add_row->addWidget(add_button_);
    bar_column->addLayout(add_row);
    add_error_ = new QLabel(bar);
    add_error_->setTextFormat(Qt::PlainText);
    add_error_->setStyleSheet("color: #ff6b6b; font-size: 11px;");
    add_error_->hide();
    bar_column->addWidget(add_error_);
    column->addWidget(bar);
    return page;
}

// Builds the player page once, before any player exists. The player is made anew for each playback
// and draws into video_, so the handlers here test player_ when they run instead of capturing it.
QWidget* StreamOverlay::build_player_page() {
    auto* page = new QWidget(frame_->body());
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* upper = new QHBoxLayout();
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(0);
    video_area_ = new QStackedWidget(page);
    video_ = new QWidget(video_area_);
    video_->setObjectName("streamVideo");
    // libmpv draws into this window of its own; only it is native, not the overlay around it.
    video_->setAttribute(Qt::WA_DontCreateNativeAncestors);
    // This comes after the attribute above, so that the ancestors are already exempt when the
    // widget is made native.
    video_->setAttribute(Qt::WA_NativeWindow);
    video_->setAttribute(Qt::WA_StyledBackground);
    video_->setStyleSheet("#streamVideo { background: black; }");
    video_area_->addWidget(video_);
    video_message_ = new QLabel(video_area_);
    video_message_->setObjectName("streamVideoMessage");
    // Error texts and component names are shown as they are; as rich text, a "<" in them could be
    // taken for markup.
    video_message_->setTextFormat(Qt::PlainText);
    video_message_->setWordWrap(true);
    video_message_->setAlignment(Qt::AlignCenter);
    video_message_->setMargin(20);
    video_message_->setStyleSheet(
        QStringLiteral("#streamVideoMessage { background: black; color: %1; font-size: 12px; }").arg(OVERLAY_DIM));
    video_area_->addWidget(video_message_);
    upper->addWidget(video_area_, 1);
    StreamChatOptions chat_options = options_.chat;
    // A credential store given for the chat itself takes precedence; the overlay's own fills in
    // only when there is none.
    if (!chat_options.credentials) chat_options.credentials = options_.credentials;
    chat_ = new StreamChatPanel(config_, std::move(chat_options), page);
    chat_->setVisible(config_.get(&AppConfig::stream_overlay_chat_visible));
    upper->addWidget(chat_);
    column->addLayout(upper, 1);

    auto* controls = new QWidget(page);
    controls->setFixedHeight(STREAM_CONTROLS_HEIGHT);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(6, 0, 8, 0);
    row->setSpacing(4);
    back_ = control_button(controls, icons::ARROW_LEFT, "Back to streams");
    connect(back_, &QPushButton::clicked, this, &StreamOverlay::back_to_list);
    row->addWidget(back_);
    play_ = control_button(controls, icons::PAUSE, "Pause");
    // toggle_pause returns the new state, and the icon shows what the next click will do: a paused
    // player gets the play icon. There may be no player, for instance when start_playback stopped
    // at a missing component.
    connect(play_, &QPushButton::clicked, this, [this] {
        if (!player_) return;
        const bool paused = player_->toggle_pause();
        play_->setIcon(svg_icon(paused ? icons::PLAY : icons::PAUSE, OVERLAY_TEXT, 16));
        play_->setToolTip(paused ? "Play" : "Pause");
    });
    row->addWidget(play_);
    mute_ = control_button(controls, icons::VOLUME, "Mute");
    connect(mute_, &QPushButton::clicked, this, [this] {
        if (!player_) return;
        const bool muted = player_->toggle_mute();
        mute_->setIcon(svg_icon(muted ? stream_icons::VOLUME_MUTED : icons::VOLUME, OVERLAY_TEXT, 16));
        mute_->setToolTip(muted ? "Unmute" : "Mute");
    });
    row->addWidget(mute_);
    volume_ = new QSlider(Qt::Horizontal, controls);
    volume_->setRange(0, 100);
    volume_->setFixedWidth(70);
    volume_->setFocusPolicy(Qt::NoFocus);
    // The stored volume is clamped to the slider's range, so 150 becomes 100 and -5 becomes 0. It
    // is set before the signal is connected, so restoring it does not write the setting back.
    volume_->setValue(
        static_cast<int>(std::clamp<std::int64_t>(config_.get(&AppConfig::stream_overlay_volume), 0, 100)));
    // The value is stored even without a player; start_playback hands the slider's value to the
    // next one.
    connect(volume_, &QSlider::valueChanged, this, [this](int value) {
        if (player_) player_->set_volume(value);
        config_.set(&AppConfig::stream_overlay_volume, std::int64_t{value});
    });
    row->addWidget(volume_);
    row->addStretch(1);
    auto* eye = new QLabel(controls);
    eye->setPixmap(svg_pixmap(stream_icons::EYE, OVERLAY_DIM, 14));
    row->addWidget(eye);
    viewers_ = new QLabel("0", controls);
    viewers_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(OVERLAY_TEXT));
    row->addWidget(viewers_);
    column->addWidget(controls);
    return page;
}

void StreamOverlay::style_size_buttons(int active) { frame_->set_size_preset(active); }

// Takes the state from the config, not from the chat widget, which may be hidden just because the
// overlay is minified. Callers therefore store a change before they call this.
void StreamOverlay::style_chat_button() {
    const bool shown = config_.get(&AppConfig::stream_overlay_chat_visible);
    chat_button_->setStyleSheet(frame_button_style(OVERLAY_DIM, shown ? OVERLAY_ACCENT : "transparent"));
    chat_button_->setIcon(svg_icon(stream_icons::CHAT_BUBBLE, shown ? OVERLAY_ACCENT : OVERLAY_DIM, 12));
}

// The size presets and the chat switch act on the player page alone; the list has one fixed size.
void StreamOverlay::show_player_controls(bool shown) {
    for (auto* button : size_buttons_) button->setVisible(shown);
    chat_button_->setVisible(shown);
}

void StreamOverlay::fix_size(int width, int height) { setFixedSize(width, height); }

// Must run after the page or the minified state has changed, since it reads the frame's state to
// choose between the title bar's height and the full list.
void StreamOverlay::apply_list_size() {
    if (frame_->minified()) {
        fix_size(STREAM_LIST_SIZE.width, STREAM_TITLE_HEIGHT);
    } else {
        fix_size(STREAM_LIST_SIZE.width, STREAM_LIST_SIZE.height);
    }
}

// Sizes the player page. The index may come straight from the config, so it is clamped before it
// is used to index the presets. Minified, the overlay takes the preset's own width and the title
// bar's height, without regard to the chat; otherwise player_overlay_size accounts for the chat
// column.
void StreamOverlay::apply_preset(std::int64_t index) {
    const int preset = clamped_preset(index);
    if (frame_->minified()) {
        fix_size(STREAM_SIZE_PRESETS[static_cast<std::size_t>(preset)].width, STREAM_TITLE_HEIGHT);
    } else {
        const VideoSize size = player_overlay_size(preset, config_.get(&AppConfig::stream_overlay_chat_visible));
        fix_size(size.width, size.height);
    }
    style_size_buttons(preset);
}

void StreamOverlay::toggle_chat() {
    const bool shown = !config_.get(&AppConfig::stream_overlay_chat_visible);
    // Stored first, because style_chat_button and apply_preset below both read the new value from
    // the config.
    config_.set(&AppConfig::stream_overlay_chat_visible, shown);
    chat_->setVisible(shown);
    style_chat_button();
    apply_preset(config_.get(&AppConfig::stream_overlay_size_preset));
}

// Minifying hides the chat for the time being without touching the stored setting, and the chat
// button is disabled meanwhile so that the two cannot get out of step. The page is kept, and
// decides at the end which sizing applies.
void StreamOverlay::toggle_minified() {
    const bool on_player = pages_->currentIndex() == PAGE_PLAYER;
    const bool minify = !frame_->minified();
    if (minify) {
        // isHidden tells whether the chat itself was hidden, even while its page is not the one on
        // screen; isVisible would be false on the list page. It has to be read before the hide()
        // below.
        chat_before_minify_ = !chat_->isHidden();
        chat_->hide();
        chat_button_->setEnabled(false);
    }
    // Set before the sizing at the end, as both apply_preset and apply_list_size ask the frame
    // whether it is minified.
    frame_->set_minified(minify);
    if (!minify) {
        if (chat_before_minify_) chat_->show();
        chat_button_->setEnabled(true);
    }
    if (on_player) {
        apply_preset(config_.get(&AppConfig::stream_overlay_size_preset));
    } else {
        apply_list_size();
    }
}

// Showing the overlay on its list page fetches the list afresh. On the player page nothing is
// fetched, and a running playback goes on as it was.
void StreamOverlay::set_wants_visible(bool visible) {
    OverlayWidget::set_wants_visible(visible);
    if (visible && pages_->currentIndex() == PAGE_LIST) refresh_list();
}

// Fetches the creators in a job and rebuilds the whole list from the reply. fill_list reads the
// viewer's own channels from the config on delivery, so one added or removed during the fetch is
// shown correctly.
void StreamOverlay::refresh_list() {
    if (!client_) {
        // Without the service only the player's own channels are listed.
        fill_list({});
        return;
    }
    // A local copy lets the job capture the pointer alone, without reaching into the overlay from
    // the worker.
    QuillaneClient* client = client_;
    run_gui_job<std::vector<StreamCreator>>(
        WorkKind::Service, "fetch-streams", this,
        [client] {
            // A failed call, like a missing reply, ends as an empty list, so fill_list still runs
            // and the viewer's own channels still appear.
            try {
                const std::optional<Json> reply = client->get_streams();
                return reply ? read_stream_creators(*reply) : std::vector<StreamCreator>{};
            } catch (const std::exception& error) {
                stream_overlay_log().debug("Stream list failed: {}", error.what());
                return std::vector<StreamCreator>{};
            }
        },
        [this](std::vector<StreamCreator> creators) { fill_list(creators); }, running_);
}

void StreamOverlay::clear_list() {
    // A row may be the sender of the click that refills the list: rows go after the event.
    while (QLayoutItem* item = list_layout_->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so the two are disposed of
        // separately; the stretch has no widget. Hiding takes the row off the screen at once,
        // ahead of its deletion.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These point to widgets now waiting for deletion, so they are emptied straight away. An
    // avatar that arrives afterwards finds no old row.
    rows_.clear();
    sections_.clear();
    avatar_rows_.clear();
}

// Replaces the list: the service's creators in sorted order, then the viewer's own channels, each
// group headed only if it has rows, or a hint if both are empty. Updates are off while rows change
// so that no half-built list is painted; they must be turned on again at the end.
void StreamOverlay::fill_list(const std::vector<StreamCreator>& creators) {
    list_content_->setUpdatesEnabled(false);
    clear_list();
    auto add_section = [this](const char* text) {
        auto* label = new QLabel(text, list_content_);
        label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 11px; padding: 4px 2px 0 2px;")
                                 .arg(OVERLAY_ACCENT));
        list_layout_->addWidget(label);
        sections_.push_back(label);
    };
    auto add_row = [this](const StreamCreator& creator, bool custom) {
        auto* row = new StreamRow(creator, custom, list_content_);
        connect(row, &StreamRow::play_requested, this,
                [this](const QString& channel) { start_playback(channel.toStdString()); });
        connect(row, &StreamRow::remove_requested, this,
                [this](const QString& channel) { remove_custom_streamer(channel.toStdString()); });
        list_layout_->addWidget(row);
        rows_.push_back(row);
        return row;
    };
    const std::vector<StreamCreator> sorted = sorted_creators(creators);
    if (!sorted.empty()) add_section("Quillane Streamers");
    for (const StreamCreator& creator : sorted) {
        StreamRow* row = add_row(creator, false);
        if (creator.avatar_url.empty()) continue;
        // The key is the lowered name, not the row, because the list may be rebuilt before the
        // picture arrives. The finished job then looks up whichever row has that name.
        const std::string key = lower_text(creator.name);
        avatar_rows_[key] = row;
        HttpTransport* transport = options_.transport ? options_.transport : &streaming_transport();
        // One job for each creator with an avatar address. It works on QImage, which may be used
        // off the GUI thread, unlike QPixmap, and scales there too. The aspect ratio is kept, so a
        // picture twice as wide as high ends up AVATAR_SIZE wide and half as high. A failed
        // download or decode gives a null image.
        run_gui_job<QImage>(
            WorkKind::Pictures, "avatar-" + creator.name, this,
            [url = creator.avatar_url, transport] {
                const std::optional<std::string> bytes = fetch_avatar_bytes(url, *transport);
                if (!bytes) return QImage();
                const QImage image = decode_outside_picture(QByteArray::fromStdString(*bytes));
                if (image.isNull()) return QImage();
                return image.scaled(StreamRow::AVATAR_SIZE, StreamRow::AVATAR_SIZE, Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation);
            },
            [this, key](QImage image) { on_avatar(key, image); }, running_);
    }
    const std::vector<std::string> custom = config_.get(&AppConfig::stream_custom_streamers);
    if (!custom.empty()) add_section("Custom Streamers");
    // Only the name is known for these, so they start no avatar job; the flag marks the row as one
    // of the viewer's own.
    for (const std::string& name : custom) add_row(StreamCreator{.name = name}, true);
    if (sorted.empty() && custom.empty()) {
        auto* empty = new QLabel(QStringLiteral("No streamers to show. Add a Twitch channel below."), list_content_);
        empty->setObjectName(QStringLiteral("streamListEmpty"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding: 16px 4px;").arg(OVERLAY_DIM));
        list_layout_->addWidget(empty);
    }
    list_layout_->addStretch(1);
    list_content_->setUpdatesEnabled(true);
}

std::vector<QString> StreamOverlay::section_titles() const {
    std::vector<QString> titles;
    for (const QLabel* label : sections_) titles.push_back(label->text());
    return titles;
}

// The list may have been refilled since the job began. The picture then goes to the new row of
// that name, or is dropped if there is none.
void StreamOverlay::on_avatar(const std::string& name, const QImage& image) {
    auto it = avatar_rows_.find(name);
    if (it == avatar_rows_.end() || !it->second) return;
    it->second->set_avatar(image);
}

// Returns true only once the channel is stored. Blank input returns false without a message; input
// that yields no channel name, or one already stored, shows an error and leaves the text in place
// to be corrected.
bool StreamOverlay::add_custom_streamer() {
    const QString text = add_field_->text().trimmed();
    if (text.isEmpty()) return false;
    const std::optional<std::string> name = channel_from_input(text.toStdString());
    if (!name) {
        add_error_->setText("Not a Twitch channel name");
        add_error_->show();
        return false;
    }
    std::vector<std::string> custom = config_.get(&AppConfig::stream_custom_streamers);
    // The comparison is exact and uses the name from channel_from_input, not the typed text, since
    // that name is what gets stored.
    if (std::find(custom.begin(), custom.end(), *name) != custom.end()) {
        add_error_->setText("Already in the list");
        add_error_->show();
        return false;
    }
    custom.push_back(*name);
    config_.set(&AppConfig::stream_custom_streamers, custom);
    add_field_->clear();
    add_error_->hide();
    refresh_list();
    return true;
}

// An unknown channel changes nothing and causes no refresh. Otherwise the shortened list is stored
// before refresh_list, which reads it back.
void StreamOverlay::remove_custom_streamer(const std::string& channel) {
    std::vector<std::string> custom = config_.get(&AppConfig::stream_custom_streamers);
    auto it = std::find(custom.begin(), custom.end(), channel);
    if (it == custom.end()) return;
    custom.erase(it);
    config_.set(&AppConfig::stream_custom_streamers, custom);
    refresh_list();
}

// An empty text brings the video back and any other text covers it. The cast gives both branches
// of the conditional one type.
void StreamOverlay::show_video_message(const QString& text) {
    video_message_->setText(text);
    video_area_->setCurrentWidget(text.isEmpty() ? video_ : static_cast<QWidget*>(video_message_));
}

// Ends any earlier playback first, which empties channel_, so the argument must not be a reference
// to channel_ itself. The page is switched and sized before the checks for libmpv, so their
// messages have a place to appear. The chat joins last, and not at all if a check ends the start
// early.
void StreamOverlay::start_playback(const std::string& channel) {
    stop_playback();
    channel_ = channel;
    title_->setText(QString::fromStdString(channel));
    pages_->setCurrentIndex(PAGE_PLAYER);
    show_player_controls(true);
    style_chat_button();
    apply_preset(config_.get(&AppConfig::stream_overlay_size_preset));
    if (!is_available()) {
        if (is_mpv_dll_missing()) {
            std::filesystem::path installed;
            // A download function given in the options takes the place of the dialog. In both
            // cases an empty path means that nothing was installed, and the viewer is taken back
            // to the list.
            if (options_.download_mpv) {
                installed = options_.download_mpv(this);
            } else {
                MpvDownloadDialog dialog(this);
                if (dialog.exec() == QDialog::Accepted) installed = dialog.installed_path();
            }
            if (installed.empty()) {
                back_to_list();
                return;
            }
            // The new library is loaded in the running program and availability is asked again, so
            // playback can go on without a restart.
            _try_import_mpv(installed);
            if (!is_available()) {
                show_video_message("mpv-2.dll download failed");
                return;
            }
        } else if (const std::vector<std::string> missing = missing_components(); !missing.empty()) {
            QString text = "Missing components:";
            for (const std::string& line : missing) text += "\n" + QString::fromStdString(line);
            show_video_message(text);
            return;
        }
    }
    // The overlay is passed as parent, so a player still there at the end is deleted with it.
    if (options_.make_player) {
        player_ = options_.make_player(video_, this);
    } else {
        // The player gets a function instead of a window number, so the number is read when it is
        // needed. The guarded pointer turns null if the widget is deleted, and the function then
        // returns 0.
        QPointer<QWidget> video(video_);
        player_ =
            new StreamPlayer([video] { return video ? static_cast<std::uint64_t>(video->internalWinId()) : 0; }, this);
    }
    // The signals are connected before play_channel, so one sent early is not missed. The viewer
    // count is fetched once at the start, as the timer's first tick comes a full interval later.
    connect(player_, &StreamPlayer::stream_started, this, [this] {
        stream_overlay_log().debug("Stream started: {}", channel_);
        poll_viewers();
        viewer_timer_.start();
    });
    connect(player_, &StreamPlayer::stream_error, this, [this](const QString& text) {
        stream_overlay_log().debug("Stream error: {}", text.toStdString());
        show_video_message(text);
    });
    connect(player_, &StreamPlayer::stream_ended, this,
            [this] { stream_overlay_log().debug("Stream ended: {}", channel_); });
    player_->set_volume(volume_->value());
    player_->play_channel(channel, "720p");
    chat_->start_chat(channel);
}

// Brings the player page back to its resting state and can be called with nothing playing: the
// player part is skipped, the rest is simply reset.
void StreamOverlay::stop_playback() {
    if (player_) {
        // Cut off first, so that an error or end signal raised while stopping cannot put a message
        // on the page or write to the log for a playback already given up.
        disconnect(player_, nullptr, this, nullptr);
        player_->stop();
        player_->cleanup();
        // A resolution still under way delivers to the player only while it exists.
        player_->deleteLater();
        player_ = nullptr;
    }
    chat_->stop_chat();
    viewer_timer_.stop();
    // With the name empty, poll_viewers returns at once, and a count still on its way no longer
    // matches and is dropped.
    channel_.clear();
    // The next playback has a new player, so the pause and mute buttons go back to their first
    // look instead of showing the old player's state.
    play_->setIcon(svg_icon(icons::PAUSE, OVERLAY_TEXT, 16));
    play_->setToolTip("Pause");
    mute_->setIcon(svg_icon(icons::VOLUME, OVERLAY_TEXT, 16));
    mute_->setToolTip("Mute");
    viewers_->setText("0");
    show_video_message({});
}

// The overlay stays on screen, so the list is refreshed here directly. The page is changed before
// the sizing, and the player's title buttons are hidden with it.
void StreamOverlay::back_to_list() {
    stop_playback();
    title_->setText("Streams");
    show_player_controls(false);
    pages_->setCurrentIndex(PAGE_LIST);
    apply_list_size();
    refresh_list();
}

// Like back_to_list but ends hidden, so it does not fetch. Because the list page is already set,
// the next set_wants_visible(true) does the refresh.
void StreamOverlay::close_to_list() {
    stop_playback();
    title_->setText("Streams");
    show_player_controls(false);
    pages_->setCurrentIndex(PAGE_LIST);
    apply_list_size();
    set_wants_visible(false);
}

// Asks for the whole stream list and picks out the current channel. The job works on copies of the
// client pointer and the name, since channel_ may change on the GUI thread meanwhile.
void StreamOverlay::poll_viewers() {
    if (!client_ || channel_.empty()) return;
    QuillaneClient* client = client_;
    const std::string channel = channel_;
    run_gui_job<std::optional<std::int64_t>>(
        WorkKind::Service, "poll-viewers", this,
        [client, channel]() -> std::optional<std::int64_t> {
            try {
                const std::optional<Json> reply = client->get_streams();
                if (!reply) return std::nullopt;
                for (const StreamCreator& creator : read_stream_creators(*reply)) {
                    // Names are compared without regard to ASCII case, so a typed "foo" finds a
                    // creator listed as "Foo". Entries that are not live are passed over.
                    if (creator.is_live && lower_text(creator.name) == lower_text(channel)) return creator.viewer_count;
                }
            } catch (const std::exception& error) {
                stream_overlay_log().debug("Viewer count failed: {}", error.what());
            }
            // No count leaves the label as it is, so one failed poll does not reset the number
            // shown to 0.
            return std::nullopt;
        },
        [this, channel](std::optional<std::int64_t> count) {
            // A count for a channel left since is dropped.
            if (count && channel == channel_) viewers_->setText(QString::fromStdString(viewer_count_text(*count)));
        },
        running_);
}

// Stops the player, the chat and the timer before the base class handles the close.
void StreamOverlay::closeEvent(QCloseEvent* event) {
    stop_playback();
    OverlayWidget::closeEvent(event);
}

}  // namespace quillane
