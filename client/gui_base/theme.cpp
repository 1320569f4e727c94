/*
 * Produces the application style sheet by filling one raw text template with the theme's colour
 * constants, the font list and the assets folder. The values enter as named format arguments, so
 * changing a constant in the header reaches each rule that names it. No state is kept here, and
 * each get_stylesheet call formats the text again. Two colours are written out in the template and
 * do not follow the constants: the pressed login button's #3a8edf and the table's hover tint. That
 * tint, rgba(96, 176, 255, 0.15), is ACCENT's 60 b0 ff in decimal with an alpha that "#rrggbb"
 * cannot carry.
 */
#include "gui_base/theme.h"

#include <fmt/format.h>

#include "core/assets_dir.h"

namespace quillane::theme {

// The quillane:: qualification is needed: inside this namespace a plain assets_dir() would name
// this very function and recurse without end. The core function's reference is passed straight on,
// so no string is copied here, and get_stylesheet below uses this wrapper for its image URLs.
const std::string& assets_dir() { return quillane::assets_dir(); }

// Rule order matters, because between equally specific Qt rules the later one wins. A radio button
// both checked and disabled matches two such rules and takes SECONDARY from the later :disabled
// one. For a check box the more specific :checked:disabled rule wins and fills it with DISABLED,
// while the tick image set by :checked still applies. Selectors with "#" match a widget's object
// name, so a renamed widget loses its look unless the template is changed too; "pageHeader" is
// spelled both here and in PAGE_HEADER_OBJECT_NAME.
std::string get_stylesheet() {
    // In the template a doubled brace yields one literal brace and a single pair names an
    // argument: "QLabel {{" becomes "QLabel {" and "color: {TEXT};" becomes "color: #ffffff;".
    // Each name used needs a matching fmt::arg below, or formatting fails. Inserted values are not
    // scanned again, so braces in the assets path stay as they are. Some sizes depend on each
    // other: the slider handle is 14px high on a 4px groove, hence the -5px margins (4 + 5 + 5),
    // and its 7px radius makes it round; the radio indicator's 8px is half of 14 plus two 1px
    // borders.
    return fmt::format(
        R"css(
QWidget {{
    background-color: {PRIMARY};
    color: {TEXT};
    font-family: {FONT_FAMILY};
    font-size: 13px;
}}
QWidget#iconSidebar {{
    background-color: {MAIN_DARK};
    border-right: 1px solid {BORDER};
}}
QWidget#statusBar {{
    background-color: {MAIN_DARK};
    border-top: 1px solid {BORDER};
}}

QLabel, QRadioButton, QCheckBox {{
    background-color: transparent;
}}
QCheckBox::indicator {{
    width: 14px;
    height: 14px;
    border: 1px solid {BORDER_HOVER};
    border-radius: 2px;
    background-color: {MAIN_DARK};
}}
QCheckBox::indicator:checked {{
    background-color: {ACCENT};
    border: 1px solid {ACCENT};
    image: url({ASSETS}/check.svg);
}}
QCheckBox::indicator:disabled {{
    border: 1px solid {BORDER};
    background-color: {SECONDARY};
}}
QCheckBox::indicator:checked:disabled {{
    background-color: {DISABLED};
    border: 1px solid {DISABLED};
}}
QRadioButton::indicator {{
    width: 14px;
    height: 14px;
    border: 1px solid {BORDER_HOVER};
    border-radius: 8px;
    background-color: {MAIN_DARK};
}}
QRadioButton::indicator:checked {{
    background-color: {ACCENT};
    border: 1px solid {ACCENT};
}}
QRadioButton::indicator:disabled {{
    border: 1px solid {BORDER};
    background-color: {SECONDARY};
}}
QLabel#pageHeader {{
    font-size: 18px;
    font-weight: bold;
    padding: 4px 0px;
    margin-bottom: 4px;
}}
QLabel#summaryValue {{
    font-size: 16px;
    font-weight: bold;
}}
QLabel#mutedText {{
    color: {TEXT_MUTED};
    font-style: italic;
}}

QPushButton {{
    background-color: {SECONDARY};
    color: {TEXT};
    border: 1px solid {BORDER};
    border-radius: 4px;
    padding: 6px 16px;
    min-height: 20px;
}}
QPushButton:hover {{
    background-color: {HOVER};
    border: 1px solid {BORDER_HOVER};
}}
QPushButton:pressed {{
    background-color: {MAIN_DARK};
}}
QPushButton:disabled {{
    background-color: {SECONDARY};
    color: {DISABLED};
    border: 1px solid {BORDER};
}}
QPushButton#accentButton {{
    background-color: {ACCENT};
    color: {MAIN_DARK};
    border: none;
    font-weight: bold;
}}
QPushButton#accentButton:hover {{
    background-color: {ACCENT_HOVER};
}}

QLineEdit, QSpinBox, QDoubleSpinBox, QKeySequenceEdit {{
    background-color: {MAIN_DARK};
    color: {TEXT};
    border: 1px solid {BORDER};
    border-radius: 3px;
    padding: 4px 8px;
    min-height: 20px;
}}
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QKeySequenceEdit:focus {{
    border: 1px solid {ACCENT};
}}
QLineEdit:read-only {{
    color: {TEXT_MUTED};
    background-color: {SECONDARY};
}}
QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QKeySequenceEdit:disabled {{
    color: {DISABLED};
    background-color: {SECONDARY};
    border: 1px solid {BORDER};
}}
QSpinBox::up-button, QDoubleSpinBox::up-button {{
    background-color: {SECONDARY};
    border-left: 1px solid {BORDER};
    border-bottom: 1px solid {BORDER};
    width: 16px;
}}
QSpinBox::down-button, QDoubleSpinBox::down-button {{
    background-color: {SECONDARY};
    border-left: 1px solid {BORDER};
    width: 16px;
}}
QSpinBox::up-button:hover, QSpinBox::down-button:hover,
QDoubleSpinBox::up-button:hover, QDoubleSpinBox::down-button:hover {{
    background-color: {HOVER};
}}
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow {{
    image: url({ASSETS}/arrow-up.svg);
    width: 8px;
    height: 8px;
}}
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow {{
    image: url({ASSETS}/arrow-down.svg);
    width: 8px;
    height: 8px;
}}
QComboBox {{
    background-color: {MAIN_DARK};
    color: {TEXT};
    border: 1px solid {BORDER};
    border-radius: 3px;
    padding: 4px 8px;
    min-height: 20px;
}}
QComboBox:focus {{
    border: 1px solid {ACCENT};
}}
QComboBox:disabled {{
    color: {DISABLED};
    background-color: {SECONDARY};
    border: 1px solid {BORDER};
}}
QComboBox::drop-down {{
    background-color: {SECONDARY};
    border-left: 1px solid {BORDER};
    width: 20px;
}}
QComboBox::down-arrow {{
    image: url({ASSETS}/arrow-down.svg);
    width: 8px;
    height: 8px;
}}
QComboBox QAbstractItemView {{
    background-color: {SECONDARY};
    color: {TEXT};
    border: 1px solid {BORDER};
    selection-background-color: {HOVER};
    selection-color: {TEXT};
}}

QGroupBox {{
    border: 1px solid {BORDER};
    border-radius: 6px;
    margin-top: 12px;
    padding: 16px 8px 8px 8px;
    font-weight: bold;
}}
QGroupBox::title {{
    subcontrol-origin: margin;
    subcontrol-position: top left;
    padding: 0px 8px;
    color: {TEXT};
    background-color: {PRIMARY};
}}
QScrollArea {{
    background-color: transparent;
    border: none;
}}
QSplitter::handle {{
    background-color: {BORDER};
}}
QSplitter::handle:horizontal {{
    width: 2px;
}}
QSplitter::handle:vertical {{
    height: 2px;
}}
QTabWidget::pane {{
    border: 1px solid {BORDER};
    background-color: {PRIMARY};
    top: -1px;
}}
QTabBar::tab {{
    background-color: {SECONDARY};
    color: {TEXT_MUTED};
    padding: 6px 16px;
    border: 1px solid {BORDER};
    border-bottom: none;
    border-top-left-radius: 4px;
    border-top-right-radius: 4px;
    margin-right: 2px;
}}
QTabBar::tab:selected {{
    background-color: {PRIMARY};
    color: {TEXT};
    border-bottom: 2px solid {ACCENT};
}}
QTabBar::tab:hover:!selected {{
    background-color: {HOVER};
    color: {TEXT};
}}

QTableWidget {{
    background-color: {PRIMARY};
    gridline-color: {BORDER};
    color: {TEXT};
    border: 1px solid {BORDER};
    border-radius: 4px;
}}
QTableWidget::item {{
    padding: 4px 8px;
}}
QTableWidget::item:selected {{
    background-color: {ACCENT};
    color: {TEXT};
}}
QTableWidget::item:hover {{
    background-color: rgba(96, 176, 255, 0.15);
    border-left: 2px solid {ACCENT};
}}
QHeaderView::section {{
    background-color: {TABLE_HEADER};
    color: {TEXT};
    border: none;
    border-right: 1px solid {BORDER};
    border-bottom: 1px solid {BORDER};
    padding: 4px 8px;
    font-weight: bold;
}}

QScrollBar:vertical {{
    background: transparent;
    width: 10px;
    margin: 0px;
}}
QScrollBar::handle:vertical {{
    background: {DISABLED};
    border-radius: 5px;
    min-height: 30px;
}}
QScrollBar::handle:vertical:hover {{
    background: {BORDER_HOVER};
}}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {{
    height: 0px;
}}
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {{
    background: transparent;
}}
QScrollBar:horizontal {{
    background: transparent;
    height: 10px;
    margin: 0px;
}}
QScrollBar::handle:horizontal {{
    background: {DISABLED};
    border-radius: 5px;
    min-width: 30px;
}}
QScrollBar::handle:horizontal:hover {{
    background: {BORDER_HOVER};
}}
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal {{
    width: 0px;
}}
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {{
    background: transparent;
}}
QSlider::groove:horizontal {{
    height: 4px;
    background: {BORDER};
    border-radius: 2px;
}}
QSlider::handle:horizontal {{
    background: {ACCENT};
    width: 14px;
    height: 14px;
    margin: -5px 0px;
    border-radius: 7px;
}}
QSlider::handle:horizontal:hover {{
    background: {ACCENT_HOVER};
}}
QSlider::handle:horizontal:disabled {{
    background: {DISABLED};
}}
QProgressBar {{
    background-color: {MAIN_DARK};
    border: 1px solid {BORDER};
    border-radius: 4px;
    text-align: center;
    color: {TEXT};
    min-height: 18px;
}}
QProgressBar::chunk {{
    background-color: {ACCENT};
    border-radius: 3px;
}}
QTextEdit {{
    background-color: {MAIN_DARK};
    color: {TEXT};
    border: 1px solid {BORDER};
    border-radius: 4px;
    padding: 4px;
}}

QToolTip {{
    background-color: {MAIN_DARK};
    color: {TEXT};
    border: 1px solid {BORDER};
    padding: 4px;
}}
QMenu {{
    background-color: {SECONDARY};
    color: {TEXT};
    border: 1px solid {BORDER};
    padding: 4px 0px;
}}
QMenu::item {{
    padding: 6px 24px;
}}
QMenu::item:selected {{
    background-color: {HOVER};
}}
QMenu::separator {{
    height: 1px;
    background: {BORDER};
    margin: 4px 8px;
}}

QPushButton#splashLoginBtn {{
    background-color: {ACCENT};
    color: {TEXT};
    border: 1px solid {ACCENT};
    border-radius: 6px;
    font-size: 14px;
    font-weight: bold;
    padding: 10px 24px;
    min-height: 36px;
}}
QPushButton#splashLoginBtn:hover {{
    background-color: {ACCENT_HOVER};
    border: 1px solid {ACCENT_HOVER};
}}
QPushButton#splashLoginBtn:pressed {{
    background-color: #3a8edf;
    border: 1px solid #3a8edf;
}}
QPushButton#splashLoginBtn:disabled {{
    background-color: {DISABLED};
    border: 1px solid {DISABLED};
    color: {TEXT_MUTED};
}}
QPushButton#splashOfflineBtn {{
    background-color: transparent;
    color: {TEXT_MUTED};
    border: 1px solid transparent;
    border-radius: 6px;
    font-size: 13px;
    padding: 8px 24px;
}}
QPushButton#splashOfflineBtn:hover {{
    color: {TEXT};
    background-color: {HOVER};
    border: 1px solid {BORDER};
}}
QLabel#splashTitle {{
    font-size: 20px;
    font-weight: bold;
    color: {TEXT};
    background-color: transparent;
}}
QLabel#splashStatus {{
    font-size: 12px;
    color: {TEXT_MUTED};
    background-color: transparent;
}}
QPushButton#splashCloseBtn {{
    background-color: transparent;
    color: {TEXT_MUTED};
    border: none;
    border-radius: 4px;
    font-family: Arial, sans-serif;
    font-size: 18px;
    padding: 0px;
    margin: 0px;
}}
QPushButton#splashCloseBtn:hover {{
    background-color: {TITLE_BAR_CLOSE_HOVER};
    color: {TEXT};
}}
)css",
        fmt::arg("PRIMARY", PRIMARY), fmt::arg("SECONDARY", SECONDARY), fmt::arg("MAIN_DARK", MAIN_DARK),
        fmt::arg("HOVER", HOVER), fmt::arg("DISABLED", DISABLED), fmt::arg("BORDER", BORDER),
        fmt::arg("BORDER_HOVER", BORDER_HOVER), fmt::arg("TEXT", TEXT), fmt::arg("TEXT_MUTED", TEXT_MUTED),
        fmt::arg("ACCENT", ACCENT), fmt::arg("ACCENT_HOVER", ACCENT_HOVER), fmt::arg("TABLE_HEADER", TABLE_HEADER),
        fmt::arg("TITLE_BAR_CLOSE_HOVER", TITLE_BAR_CLOSE_HOVER), fmt::arg("FONT_FAMILY", FONT_FAMILY),
        fmt::arg("ASSETS", assets_dir()));
}

}  // namespace quillane::theme
