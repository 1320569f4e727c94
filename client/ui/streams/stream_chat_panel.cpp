#include "ui/streams/stream_chat_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "streaming/stream_list.h"

namespace quillane {

StreamChatPanel::StreamChatPanel(QWidget* parent) : QWidget(parent) {
    setFixedWidth(STREAM_CHAT_WIDTH);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName("streamChatPanel");
    setStyleSheet("#streamChatPanel { background: rgba(0, 0, 0, 60); }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    notice_ = new QLabel("Stream chat is not available in this version yet.", this);
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setStyleSheet("color: #999999; font-size: 12px;");
    layout->addWidget(notice_);
}

void StreamChatPanel::start_chat(const std::string& channel) { channel_ = channel; }

void StreamChatPanel::stop_chat() { channel_.clear(); }

}  // namespace quillane
