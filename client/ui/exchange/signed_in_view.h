#pragma once
// The frame of the exchange views that show the signed-in user's data (own orders, inventory,
// trade requests), in either look: while signed out a plain notice stands in place of the view's
// content, and the host switches between them on its sign-in checks.
#include <QWidget>

#include "ui/exchange/exchange_look.h"

class QLabel;
class QVBoxLayout;

namespace quillane {

class ExchangeSignedInView : public QWidget {
    Q_OBJECT

public:
    // Shows the content, or the notice in its place.
    void set_signed_in(bool signed_in);
    bool shows_notice() const;

    QLabel* notice() const { return notice_; }
    QWidget* content() const { return content_; }

protected:
    ExchangeSignedInView(ExchangeLook look, const QString& notice_text, QWidget* parent);

    QVBoxLayout* layout() const { return layout_; }
    // The widget the notice replaces while signed out (the view's table).
    void set_content(QWidget* content) { content_ = content; }
    // The notice goes last; the views add it when their own widgets are in place.
    void add_notice();
    ExchangeLook look() const { return look_; }

private:
    ExchangeLook look_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* notice_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace quillane
