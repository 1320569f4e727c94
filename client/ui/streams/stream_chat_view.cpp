#include "ui/streams/stream_chat_view.h"

#include <QFileInfo>
#include <QPixmap>
#include <QTextDocument>

#include "pictures/outside_picture.h"

namespace quillane {

StreamChatView::StreamChatView(std::filesystem::path allowed_folder, QWidget* parent) : QTextBrowser(parent) {
    std::error_code code;
    std::filesystem::create_directories(allowed_folder, code);
    const QString canonical = QFileInfo(QString::fromStdString(allowed_folder.string())).canonicalFilePath();
    if (!canonical.isEmpty()) allowed_ = canonical + "/";
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
}

QVariant StreamChatView::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource || !name.isLocalFile() || allowed_.isEmpty()) return {};
    if (auto it = images_.constFind(name); it != images_.constEnd()) return *it;
    const QString path = QFileInfo(name.toLocalFile()).canonicalFilePath();
    if (path.isEmpty() || !path.startsWith(allowed_)) return {};
    // The emote cache holds pictures the emote store wrote, each checked; a file put there by
    // anything else is checked again before it is decoded.
    const QPixmap image = QPixmap::fromImage(read_outside_picture_file(path));
    if (image.isNull()) return {};
    // Bounded: a channel's few hundred emotes fit, a long evening's of many channels starts over.
    if (images_.size() >= 2048) images_.clear();
    images_.insert(name, image);
    return image;
}

}  // namespace quillane
