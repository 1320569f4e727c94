#pragma once
// One channel of the stream list: the avatar (a letter in a circle until the picture arrives), the
// name and game, the live dot with the viewer count or "Offline", and for the player's own
// channels a remove button. A press anywhere but on that button asks to play the channel, so the
// overlay is never dragged by a row. Names from the service are shown as plain text.
#include <string>

#include <QFrame>

#include "streaming/stream_list.h"

class QLabel;
class QPushButton;

namespace quillane {

class StreamRow : public QFrame {
    Q_OBJECT

public:
    static constexpr int ROW_HEIGHT = 48;
    static constexpr int AVATAR_SIZE = 32;

    StreamRow(const StreamCreator& creator, bool custom, QWidget* parent = nullptr);

    const std::string& channel() const { return channel_; }
    // A name the service gave that is not a Twitch channel is listed but cannot be played.
    bool playable() const { return playable_; }
    // The picture, cut to a circle; the letter goes.
    void set_avatar(const QImage& image);

    QLabel* avatar_label() const { return avatar_; }
    QLabel* name_label() const { return name_; }
    QLabel* game_label() const { return game_; }
    QLabel* status_label() const { return status_; }
    QPushButton* remove_button() const { return remove_; }

signals:
    void play_requested(const QString& channel);
    void remove_requested(const QString& channel);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::string channel_;
    bool playable_ = false;
    QLabel* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* game_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* remove_ = nullptr;
};

}  // namespace quillane
