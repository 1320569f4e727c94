/*
 * Builds and drives one entry of the stream list. The constructor lays out the whole row from a
 * StreamCreator: letter avatar, name and game, a status column and, for a custom channel, a remove
 * button. It decides there once whether the name can be played. Later only the avatar changes,
 * when set_avatar swaps the letter for a round picture. The row acts on nothing itself: a press or
 * a click on the remove button becomes a signal carrying the channel name, and the receiver
 * decides what happens.
 */
#include "ui/streams/stream_row.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui_base/icons.h"
#include "streaming/stream_resolver.h"
#include "ui/streams/stream_icons.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {
namespace {

constexpr const char* ROW_TEXT = "#e0e0e0";
constexpr const char* ROW_DIM = "#999999";
constexpr const char* LIVE_RED = "#e91916";
constexpr int GAME_MAX_WIDTH = 200;

// Text for the avatar until a picture arrives. An empty name gives "?"; "anna" gives "A"; a name
// that starts with an emoji stored as a surrogate pair keeps both halves, since half a pair cannot
// be drawn.
QString first_letter(const std::string& name) {
    const QString text = QString::fromStdString(name);
    if (text.isEmpty()) return "?";
    // A whole character, also one outside the basic plane.
    const int length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(length).toUpper();
}

}  // namespace

StreamRow::StreamRow(const StreamCreator& creator, bool custom, QWidget* parent)
    : QFrame(parent), channel_(creator.name), playable_(is_valid_channel_name(creator.name)) {
    setObjectName("streamRow");
    // The :hover rule below needs the row repainted as the pointer enters and leaves, which this
    // attribute asks Qt for.
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(ROW_HEIGHT);
    setCursor(playable_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The rules name the object, so the hover background applies to the row alone and not to the
    // labels inside it.
    setStyleSheet(
        QStringLiteral("#streamRow { background: transparent; border-radius: 6px; }"
                       "#streamRow:hover { background: rgba(255, 255, 255, 22); }"));
    if (!playable_) setToolTip(plain_tool_tip("Not a Twitch channel name"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(8);

    avatar_ = new QLabel(first_letter(creator.name), this);
    avatar_->setFixedSize(AVATAR_SIZE, AVATAR_SIZE);
    avatar_->setAlignment(Qt::AlignCenter);
    avatar_->setTextFormat(Qt::PlainText);
    avatar_->setStyleSheet(
        QStringLiteral("background: #3a3a4e; border-radius: 16px; color: %1; font-weight: bold; font-size: 13px;")
            .arg(ROW_TEXT));
    row->addWidget(avatar_);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addStretch(1);
    name_ = new QLabel(QString::fromStdString(creator.name), this);
    name_->setTextFormat(Qt::PlainText);
    name_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 12px;").arg(ROW_TEXT));
    texts->addWidget(name_);
    game_ = new QLabel(this);
    game_->setTextFormat(Qt::PlainText);
    game_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(ROW_DIM));
    game_->setMaximumWidth(GAME_MAX_WIDTH);
    if (!creator.game_name.empty()) {
        const QString game = QString::fromStdString(creator.game_name);
        game_->setText(QFontMetrics(game_->font()).elidedText(game, Qt::ElideRight, GAME_MAX_WIDTH));
        // Only a shortened name gets the tooltip; a name that fits comes back from elidedText
        // unchanged.
        if (game_->text() != game) game_->setToolTip(plain_tool_tip(game));
    } else {
        // With the label hidden, the equal stretches above and below centre the name alone.
        game_->hide();
    }
    texts->addWidget(game_);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    // The live dot and the count, or "Offline", right-aligned in a column of their own, so that
    // the rows line up.
    auto* status_box = new QWidget(this);
    status_box->setMinimumWidth(52);
    auto* status_row = new QHBoxLayout(status_box);
    status_row->setContentsMargins(0, 0, 0, 0);
    status_row->setSpacing(4);
    status_row->addStretch(1);
    if (creator.is_live) {
        auto* dot = new QLabel(QStringLiteral("\u25CF"), status_box);
        dot->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(LIVE_RED));
        status_row->addWidget(dot);
    }
    status_ = new QLabel(status_box);
    status_->setTextFormat(Qt::PlainText);
    status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(creator.is_live ? ROW_TEXT : ROW_DIM));
    // Three cases: not live shows "Offline", live with a positive count shows the count, and live
    // with a count of 0 shows the dot with no text beside it.
    if (!creator.is_live) {
        status_->setText("Offline");
    } else if (creator.viewer_count > 0) {
        status_->setText(QString::fromStdString(viewer_count_text(creator.viewer_count)));
    }
    status_row->addWidget(status_);
    row->addWidget(status_box);

    if (custom) {
        remove_ = new QPushButton(this);
        remove_->setToolTip("Remove");
        remove_->setIcon(svg_icon(stream_icons::MINUS, ROW_DIM, 14));
        remove_->setFixedSize(20, 20);
        remove_->setCursor(Qt::PointingHandCursor);
        remove_->setStyleSheet(
            "QPushButton { background: transparent; border: none; border-radius: 10px; padding: 0; min-width: 20px;"
            " max-width: 20px; min-height: 20px; max-height: 20px; }"
            "QPushButton:hover { background: rgba(255, 255, 255, 40); }");
        // The row only asks for its removal; it stays in place until the receiver removes it.
        connect(remove_, &QPushButton::clicked, this,
                [this] { emit remove_requested(QString::fromStdString(channel_)); });
        row->addWidget(remove_);
    }
}

// A null image leaves the letter in place, so a failed picture needs no handling by the caller.
void StreamRow::set_avatar(const QImage& image) {
    if (image.isNull()) return;
    const qreal ratio = avatar_->devicePixelRatioF();
    // The pixmap is sized in device pixels: at a ratio of 1.5 it is 48 by 48. With the ratio set
    // on it, the painting below still works in 0 to 32 coordinates.
    QPixmap round(QSize(AVATAR_SIZE, AVATAR_SIZE) * ratio);
    round.setDevicePixelRatio(ratio);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(0, 0, AVATAR_SIZE, AVATAR_SIZE);
    painter.setClipPath(circle);
    // The aspect ratio is kept, so a picture that is not square is centred: 64 by 32 becomes 32 by
    // 16 and is drawn 8 down, with transparent strips above and below.
    const QImage fitted = image.scaled(AVATAR_SIZE, AVATAR_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(QPointF((AVATAR_SIZE - fitted.width()) / 2.0, (AVATAR_SIZE - fitted.height()) / 2.0), fitted);
    // Painting has to end before the pixmap is handed to the label.
    painter.end();
    avatar_->setText(QString());
    // The grey circle goes as well, or it would show through the transparent parts of the picture.
    avatar_->setStyleSheet("background: transparent;");
    avatar_->setPixmap(round);
}

void StreamRow::mousePressEvent(QMouseEvent* event) {
    // Every button plays: a row never starts a drag of the overlay.
    event->accept();
    if (playable_) emit play_requested(QString::fromStdString(channel_));
}

}  // namespace quillane
