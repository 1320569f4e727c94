#pragma once
// Every button of an overlay's bar measured against the bar, under the program's look (the
// application sheet pads every button and would push one out of the bar's centre): each lies wholly
// inside the bar and is centred in it to a pixel, and the frame's title buttons are its square. With
// QUILLANE_BAR_SHOTS naming a folder, the bar's picture is also saved there as <name>.png, so a run
// under a real display shows the bars. Header-only; needs the GUI widgets library and gtest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdlib>

namespace quillane::testing {

inline void expect_title_buttons_centred(QWidget& window, QWidget& bar, const QString& name, int side = 18) {
    window.show();
    QApplication::processEvents();
    if (QLayout* layout = window.layout()) layout->activate();
    if (QLayout* layout = bar.layout()) layout->activate();
    QApplication::processEvents();
    ASSERT_TRUE(bar.isVisible()) << name.toStdString();
    int measured = 0;
    for (QPushButton* button : bar.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&bar)) continue;
        ++measured;
        const QRect box(button->mapTo(&bar, QPoint(0, 0)), button->size());
        const std::string what =
            name.toStdString() + " button \"" + button->toolTip().toStdString() + button->text().toStdString() + "\"";
        if (button->property("titleButton").toBool()) {
            EXPECT_EQ(box.size(), QSize(side, side)) << what;
        }
        EXPECT_TRUE(bar.rect().contains(box))
            << what << " at y " << box.top() << " in a bar " << bar.height() << " high";
        // Twice the centres, so an odd leftover pixel may fall either side.
        const int offset = (box.top() + box.bottom()) - (bar.height() - 1);
        EXPECT_LE(std::abs(offset), 1) << what << " sits " << offset / 2.0 << " px off the bar's centre";
    }
    EXPECT_GT(measured, 0) << name.toStdString() << " has no title button";
    const QByteArray shots = qgetenv("QUILLANE_BAR_SHOTS");
    if (!shots.isEmpty()) {
        const QRect place(bar.mapTo(&window, QPoint(0, 0)), bar.size());
        window.grab(place).save(QDir(QString::fromLocal8Bit(shots)).filePath(name + QStringLiteral(".png")));
    }
}

}  // namespace quillane::testing
