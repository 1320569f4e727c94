#pragma once
// The program's look for one test: the Fusion style and the dark application style sheet that
// start-up applies, whose paddings and font sizes decide whether a text fits. The previous look
// comes back when the scope ends. Header-only; needs the GUI widgets library.
#include <QApplication>
#include <QString>
#include <QStyle>
#include <QStyleFactory>

#include "gui_base/theme.h"

namespace quillane::testing {

class AppTheme {
public:
    AppTheme() : style_(QApplication::style()->name()), sheet_(qApp->styleSheet()) {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        qApp->setStyleSheet(QString::fromStdString(theme::get_stylesheet()));
    }
    ~AppTheme() {
        qApp->setStyleSheet(sheet_);
        QApplication::setStyle(QStyleFactory::create(style_));
    }
    AppTheme(const AppTheme&) = delete;
    AppTheme& operator=(const AppTheme&) = delete;

private:
    QString style_;
    QString sheet_;
};

}  // namespace quillane::testing
