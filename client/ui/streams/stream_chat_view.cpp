#include "ui/streams/stream_chat_view.h"

#include <QFileInfo>
#include <QImage>
#include <QTextDocument>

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
    const QString path = QFileInfo(name.toLocalFile()).canonicalFilePath();
    if (path.isEmpty() || !path.startsWith(allowed_)) return {};
    const QImage image(path);
    if (image.isNull()) return {};
    return image;
}

}  // namespace quillane
