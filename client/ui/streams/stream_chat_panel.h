#pragma once
// The chat column of the stream overlay's player page, 250 px wide: started when playback starts
// and stopped when it stops.
#include <string>

#include <QWidget>

class QLabel;

namespace quillane {

class StreamChatPanel : public QWidget {
    Q_OBJECT

public:
    explicit StreamChatPanel(QWidget* parent = nullptr);

    void start_chat(const std::string& channel);
    void stop_chat();
    const std::string& channel() const { return channel_; }

private:
    std::string channel_;
    QLabel* notice_ = nullptr;
};

}  // namespace quillane
