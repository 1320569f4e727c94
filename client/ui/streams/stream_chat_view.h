#pragma once
// The chat's read-only rich-text view. It follows no link itself (the panel decides), and loads
// only pictures from the emote cache folder: a file address anywhere else in a message is refused.
#include <filesystem>

#include <QHash>
#include <QPixmap>
#include <QTextBrowser>
#include <QUrl>

namespace quillane {

class StreamChatView : public QTextBrowser {
    Q_OBJECT

public:
    StreamChatView(std::filesystem::path allowed_folder, QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    QString allowed_;  // the emote cache folder's canonical path, with a trailing "/"
    // Pictures already checked and read, by address: a flush draws the same few again and again.
    // Cache files are written once and never change.
    QHash<QUrl, QPixmap> images_;
};

}  // namespace quillane
