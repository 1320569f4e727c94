/*
 * Checks the application style sheet mainly by what it paints: the tests build widgets, render
 * them to an image and compare pixels with the theme's colours. Others look at the sheet's text,
 * the sizes of laid-out buttons and the image files on disk. The style sheet belongs to the one
 * QApplication that the tests share, so the fixture saves it before each test and puts it back
 * after.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui_base/theme.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/status_bar.h"

namespace quillane {
namespace {

// Applies the application style sheet for one test and restores the previous one afterwards.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = qApp->styleSheet();
        qApp->setStyleSheet(QString::fromStdString(theme::get_stylesheet()));
    }
    // GoogleTest calls this after a failed ASSERT in the test body too, so the sheet does not leak
    // into later tests.
    void TearDown() override { qApp->setStyleSheet(previous_); }

    static QColor colour_at(QWidget& widget, QPoint point) {
        // A widget that was never shown has not had the style sheet applied yet; polishing does
        // that before the picture is taken. The point is looked up in image pixels, which match
        // widget coordinates at a device pixel ratio of 1.
        widget.ensurePolished();
        return widget.grab().toImage().pixelColor(point);
    }

private:
    QString previous_;
};

TEST_F(ThemeTest, StylesheetHasEveryPlaceholderSubstituted) {
    const std::string sheet = theme::get_stylesheet();
    // A second call must give the same text, so substitution may not use up or alter its source.
    EXPECT_EQ(sheet, theme::get_stylesheet());
    EXPECT_EQ(sheet.find("{PRIMARY}"), std::string::npos);
    EXPECT_EQ(sheet.find("{ASSETS}"), std::string::npos);
    EXPECT_NE(sheet.find("background-color: #222222;"), std::string::npos);
    EXPECT_NE(sheet.find("font-family: 'Segoe UI', Calibri, sans-serif;"), std::string::npos);
    EXPECT_NE(sheet.find("url(" + theme::assets_dir() + "/check.svg)"), std::string::npos);
    // A backslash starts an escape in a style sheet, so the folder inside url(...) needs forward
    // slashes on Windows as well.
    EXPECT_EQ(theme::assets_dir().find('\\'), std::string::npos);
}

TEST_F(ThemeTest, SidebarAndStatusBarAreDarkerThanPlainWidgets) {
    QWidget plain;
    plain.resize(60, 60);
    IconSidebar sidebar;
    sidebar.resize(48, 400);
    StatusBar bar;
    bar.resize(300, 22);

    EXPECT_EQ(colour_at(plain, {30, 30}), QColor(theme::PRIMARY));
    EXPECT_EQ(colour_at(sidebar, {20, 300}), QColor(theme::MAIN_DARK));
    // The sidebar's right border and the bar's top border.
    EXPECT_EQ(colour_at(sidebar, {47, 300}), QColor(theme::BORDER));
    EXPECT_EQ(colour_at(bar, {150, 0}), QColor(theme::BORDER));
    EXPECT_EQ(colour_at(bar, {150, 12}), QColor(theme::MAIN_DARK));
}

TEST_F(ThemeTest, LabelsAndCheckBoxesShowThePanelBehindThem) {
    StatusBar panel;  // a MAIN_DARK panel
    panel.resize(300, 22);
    // Blank text keeps glyphs away from the sampled pixel. The label covers x 10 to 69 and the
    // check box x 100 to 179, so the points at x 60 and x 170 lie inside them, the second well
    // right of the box that is ticked.
    auto* label = new QLabel("    ", &panel);
    auto* check = new QCheckBox("    ", &panel);
    label->setGeometry(10, 4, 60, 14);
    check->setGeometry(100, 2, 80, 18);
    EXPECT_EQ(colour_at(panel, {60, 10}), QColor(theme::MAIN_DARK));
    EXPECT_EQ(colour_at(panel, {170, 10}), QColor(theme::MAIN_DARK));
}

TEST_F(ThemeTest, SidebarButtonsKeepTheirSquareSizeUnderTheStyleSheet) {
    IconSidebar sidebar;
    sidebar.resize(48, 800);
    // The buttons get their final geometry from the layout, which needs a show and a turn of the
    // event loop.
    sidebar.show();
    QCoreApplication::processEvents();
    for (int page : {0, 3, 10}) EXPECT_EQ(sidebar.button_for_page(page)->size(), QSize(48, 48)) << page;
    EXPECT_EQ(sidebar.bell_button()->size(), QSize(48, 48));
}

// A disabled input is drawn as a disabled button is: raised background, dim text, so a greyed-out
// row reads as such beside an enabled one.
TEST_F(ThemeTest, DisabledInputsShowTheDisabledLook) {
    auto line_edit = [] {
        auto* edit = new QLineEdit;
        edit->setText("888");
        return static_cast<QWidget*>(edit);
    };
    auto spin_box = [] {
        auto* spin = new QSpinBox;
        // The range must come before the value: a spin box stops at 99 by default and would cut
        // 888 down.
        spin->setRange(0, 999);
        spin->setValue(888);
        return static_cast<QWidget*>(spin);
    };
    auto double_spin_box = [] {
        auto* spin = new QDoubleSpinBox;
        spin->setRange(0, 999);
        // Without decimals the box shows "888" like the other kinds, not "888.00", so one scan
        // area fits them all.
        spin->setDecimals(0);
        spin->setValue(888);
        return static_cast<QWidget*>(spin);
    };
    auto combo_box = [] {
        auto* combo = new QComboBox;
        combo->addItem("888");
        return static_cast<QWidget*>(combo);
    };
    const std::pair<const char*, std::function<QWidget*()>> kinds[] = {{"line edit", line_edit},
                                                                       {"spin box", spin_box},
                                                                       {"double spin box", double_spin_box},
                                                                       {"combo box", combo_box}};
    for (const auto& [kind, make] : kinds) {
        for (const bool enabled : {true, false}) {
            // The factories return widgets without a parent, so the test has to delete them.
            std::unique_ptr<QWidget> widget(make());
            widget->setEnabled(enabled);
            widget->resize(200, 32);
            widget->ensurePolished();
            const QImage image = widget->grab().toImage();
            const QString state = enabled ? " enabled" : " disabled";
            // Right of the text, left of any button.
            EXPECT_EQ(image.pixelColor(150, 16), QColor(enabled ? theme::MAIN_DARK : theme::SECONDARY))
                << kind << state.toStdString();
            // Smoothed glyph edges blend text and background, so no exact text colour is looked
            // for; the brightest grey value stands for it. The scan leaves out a 2 pixel frame and
            // stops at x 120, short of the arrows at the right.
            int brightest = 0;
            for (int y = 2; y < image.height() - 2; ++y)
                for (int x = 2; x < 120; ++x) brightest = std::max(brightest, qGray(image.pixel(x, y)));
            if (enabled) EXPECT_GT(brightest, qGray(QColor(theme::TEXT_MUTED).rgb())) << kind;
            else EXPECT_LE(brightest, qGray(QColor(theme::DISABLED).rgb())) << kind;
        }
    }
}

// A greyed-out slider's handle is not drawn in the accent colour of one that can be moved.
TEST_F(ThemeTest, DisabledSlidersShowNoAccentHandle) {
    for (const bool enabled : {true, false}) {
        QSlider slider(Qt::Horizontal);
        slider.setRange(0, 100);
        slider.setValue(50);
        slider.setEnabled(enabled);
        slider.resize(200, 24);
        slider.ensurePolished();
        const QImage image = slider.grab().toImage();
        bool accent = false;
        // The whole image is searched, as the handle's place depends on the style. The enabled
        // round proves that the search can find the accent colour; without it, the disabled round
        // could pass for the wrong reason.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) accent = accent || image.pixelColor(x, y) == QColor(theme::ACCENT);
        EXPECT_EQ(accent, enabled) << (enabled ? "enabled" : "disabled");
    }
}

// A missing image does not stop a style sheet from being applied, so the files are looked for on
// disk.
TEST_F(ThemeTest, ShippedStyleSheetImagesExist) {
    for (const char* name : {"check.svg", "arrow-up.svg", "arrow-down.svg"}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(theme::assets_dir()) / name)) << name;
    }
}

}  // namespace
}  // namespace quillane
