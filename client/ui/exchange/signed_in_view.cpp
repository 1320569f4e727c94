/*
 * Keeps a notice and a content widget in one layout and shows one or the other by the sign-in
 * state. A derived view builds its widgets into the layout, registers the one to be swapped with
 * set_content, and calls add_notice last.
 */
#include "ui/exchange/signed_in_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gui_base/theme.h"

namespace quillane {

ExchangeSignedInView::ExchangeSignedInView(ExchangeLook look, const QString& notice_text, QWidget* parent)
    : QWidget(parent), look_(look) {
    const bool overlay = look_ == ExchangeLook::Overlay;
    layout_ = new QVBoxLayout(this);
    if (overlay) {
        layout_->setContentsMargins(4, 4, 4, 4);
        layout_->setSpacing(4);
    } else {
        layout_->setContentsMargins(16, 12, 16, 12);
        layout_->setSpacing(8);
    }
    notice_ = new QLabel(notice_text, this);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setStyleSheet(
        overlay
            ? QString("color: %1; font-size: 12px; background: transparent;").arg(exchange_overlay_palette::TEXT_DIM)
            : QString("color: %1; font-size: 13px;").arg(theme::TEXT_MUTED));
    // Hidden until the first set_signed_in(false).
    notice_->hide();
}

void ExchangeSignedInView::add_notice() { layout_->addWidget(notice_, 1); }

void ExchangeSignedInView::set_signed_in(bool signed_in) {
    notice_->setVisible(!signed_in);
    if (content_ != nullptr) content_->setVisible(signed_in);
}

// Asks for the notice's own hidden flag, since isVisible would also be false while a parent window
// is not shown.
bool ExchangeSignedInView::shows_notice() const { return !notice_->isHidden(); }

}  // namespace quillane
