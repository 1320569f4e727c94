/*
 * Builds the style sheets, buttons, icon drawings and small table and menu helpers that the
 * exchange views draw themselves with. Two sets of colours feed it: the translucent overlay
 * palette, aliased here as p, and the application theme, so a colour changed in one leaves the
 * other look alone. The style constants are filled in once at start-up, while the overlay's table
 * style and the button sheets are put together on each call. The button makers return buttons
 * without a parent, and mark_exchange_filter_btn then extends the sheet such a button already has.
 * The sortable row and the column widener work on tables the views have filled.
 */
#include "ui/exchange/exchange_look.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "gui_base/theme.h"

namespace quillane {

namespace p = exchange_overlay_palette;

// The numbered markers are filled by position: %1 is the text colour, %2 the accent and %3 the
// active tab ground. A marker may appear several times, as %1 does here, and one argument fills
// all its places. The header's extern declaration gives this const external linkage, which a
// namespace-scope const otherwise lacks, so the header has to stay included.
const QString EXCHANGE_INPUT_STYLE = QString(R"(
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox {
    background: rgba(40, 40, 60, 200); border: 1px solid rgba(80, 80, 120, 150); border-radius: 3px;
    color: %1; padding: 2px 4px; font-size: 11px; min-height: 20px;
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border-color: %2; }
QComboBox::drop-down { width: 16px; border: none; }
QComboBox QAbstractItemView {
    background: rgba(30, 30, 45, 240); color: %1; selection-background-color: %3;
    border: 1px solid rgba(80, 80, 120, 150);
}
QCheckBox { color: %1; font-size: 11px; spacing: 4px; }
)")
                                         .arg(p::TEXT_COLOR, p::ACCENT, p::TAB_ACTIVE_BG);

// Zero padding and margin leave the whole button to its icon, and the ground shows up on hover
// alone.
const QString EXCHANGE_TITLE_BTN_STYLE =
    QString(
        "QPushButton { background: transparent; border: none; padding: 0; margin: 0; border-radius: 3px; }"
        "QPushButton:hover { background: %1; }")
        .arg(p::TAB_HOVER_BG);

const QString EXCHANGE_MENU_STYLE = QString(
                                        "QMenu { background: rgba(30, 30, 45, 240); color: %1; border: 1px solid "
                                        "rgba(80, 80, 120, 150); padding: 4px; }"
                                        "QMenu::item { padding: 4px 16px; }"
                                        "QMenu::item:selected { background: %2; }")
                                        .arg(p::TEXT_COLOR, p::TAB_ACTIVE_BG);

// Seven arguments match %1 to %7 in the order they are listed, so a new colour goes at the end
// with the next number; putting it in the middle would shift the colours after it. The selectors
// name both QTreeWidget and QTreeView because the exchange tables come in both kinds.
const QString EXCHANGE_PAGE_TREE_STYLE = QString(R"(
QTreeWidget, QTreeView {
    background: %1; alternate-background-color: %2; color: %3;
    border: 1px solid %4; border-radius: 4px;
}
QTreeWidget::item, QTreeView::item { padding: 2px 4px; min-height: 24px; }
QTreeWidget::item:hover, QTreeView::item:hover { background: %5; }
QTreeWidget::item:selected, QTreeView::item:selected { background: %6; color: white; }
QHeaderView::section {
    background: %7; color: %3; font-weight: bold; padding: 4px 8px;
    border: none; border-right: 1px solid %4; border-bottom: 1px solid %4;
}
)")
                                             .arg(theme::PRIMARY, theme::TABLE_ROW_ALT, theme::TEXT, theme::BORDER,
                                                  theme::HOVER, theme::ACCENT, theme::TABLE_HEADER);

// The table itself is transparent, so the ground of the container behind it shows through between
// hovered and selected rows. It has no alternate row colour, unlike the page's table style.
QString make_exchange_tree_style() {
    return QString(R"(
QTreeWidget, QTreeView { background: transparent; border: none; color: %1; font-size: 11px; }
QTreeWidget::item, QTreeView::item { padding: 2px 4px; border: none; }
QTreeWidget::item:hover, QTreeView::item:hover { background: %2; }
QTreeWidget::item:selected, QTreeView::item:selected { background: %3; color: white; }
QHeaderView::section {
    background: %4; color: %5; font-size: 11px; padding: 4px 8px; min-height: 22px;
    border: none; border-right: 1px solid rgba(80, 80, 120, 80);
}
)")
        .arg(p::TEXT_COLOR, p::ROW_HOVER, p::TAB_ACTIVE_BG, p::TAB_BG, p::TEXT_DIM);
}

// The button has no parent yet: the caller has to add it to a layout or parent it, or it is
// leaked. Each arg call fills the lowest markers still open, so the order of the calls matters:
// the colours take %1, the font size %2, then the hover ground and the dim text %3 and %4. The
// colours text has its own %1 filled beforehand, so no marker of its own is left to disturb that
// count.
QPushButton* make_exchange_btn(const QString& text, bool accent, bool small) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(small ? 20 : 24);
    const QString colours = accent ? QString("background: %1; color: #000;").arg(p::ACCENT)
                                   : QString("background: rgba(60, 60, 90, 200); color: %1;").arg(p::TEXT_COLOR);
    // The accent's hover shade is a literal that make_exchange_action_btn repeats, so a new shade
    // has to be set in both.
    const QString hover = accent ? "#00aadd" : "rgba(80, 80, 110, 200)";
    // The colours belong to the enabled state only: a disabled button of either kind draws the
    // disabled background alone, never over the accent.
    button->setStyleSheet(QString("QPushButton { border: none; border-radius: 3px; padding: 2px 8px;"
                                  " font-weight: bold; font-size: %2px; }"
                                  "QPushButton:enabled { %1 }"
                                  "QPushButton:enabled:hover { background: %3; }"
                                  "QPushButton:disabled { background: rgba(40, 40, 60, 150); color: %4; }")
                              .arg(colours)
                              .arg(small ? 10 : 11)
                              .arg(hover, p::TEXT_DIM));
    return button;
}

// The checked state drives the look, with no second style to swap in. Checking one button does not
// uncheck its neighbours; whoever builds the tab row has to do that. The hover rule excludes
// checked buttons, so the active tab keeps its accent text under the mouse.
QPushButton* make_exchange_tab_btn(const QString& text, bool active) {
    auto* button = new QPushButton(text);
    button->setCheckable(true);
    button->setChecked(active);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString("QPushButton { background: transparent; color: %1; border: none;"
                                  " border-bottom: 2px solid transparent; padding: 6px 16px;"
                                  " font-size: 13px; font-weight: bold; }"
                                  "QPushButton:checked { color: %2; border-bottom: 2px solid %2; }"
                                  "QPushButton:hover:!checked { color: %3; }")
                              .arg(theme::TEXT_MUTED, theme::ACCENT, theme::TEXT));
    return button;
}

// The height is a minimum from the sheet, not a fixed one as in make_exchange_btn, so a layout or
// a larger font may make the button taller. As there, the caller has to give the button a parent.
QPushButton* make_exchange_action_btn(const QString& text, bool accent) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    const QString colours = accent ? QString("background: %1; color: #000;").arg(theme::ACCENT)
                                   : QString("background: %1; color: %2;").arg(theme::HOVER, theme::TEXT);
    const QString hover = accent ? "#00aadd" : theme::BORDER;
    button->setStyleSheet(QString("QPushButton { border: none; border-radius: 4px; padding: 4px 12px;"
                                  " font-size: 12px; font-weight: bold; min-height: 26px; }"
                                  "QPushButton:enabled { %1 }"
                                  "QPushButton:enabled:hover { background: %2; }"
                                  "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(colours, hover, theme::MAIN_DARK, theme::TEXT_MUTED));
    return button;
}

namespace exchange_icons {

const std::string_view BROWSE =
    R"(<circle cx="10.5" cy="10.5" r="6" fill="none" stroke="currentColor" stroke-width="2"/>)"
    R"(<path d="M15 15l5.5 5.5" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"/>)";
// Path numbers may run together: "6.6.8" reads as 6.6 and .8, since a second point starts a new
// number. The path names no fill, so it takes the one set around the fragment.
const std::string_view STAR_FILLED =
    R"(<path d="M12 2.5l2.9 6.1 6.6.8-4.9 4.6 1.3 6.6L12 17.3l-5.9 3.3 1.3-6.6-4.9-4.6 6.6-.8z"/>)";
// The same path as STAR_FILLED, so a star switched between the two stays in place. The tag is
// split over two literals, and the space that opens the second keeps the attributes apart.
const std::string_view STAR_OUTLINE =
    R"(<path d="M12 2.5l2.9 6.1 6.6.8-4.9 4.6 1.3 6.6L12 17.3l-5.9 3.3 1.3-6.6-4.9-4.6 6.6-.8z" fill="none")"
    R"( stroke="currentColor" stroke-width="1.6" stroke-linejoin="round"/>)";
const std::string_view ORDERS =
    R"(<circle cx="5" cy="6" r="1.6"/><circle cx="5" cy="12" r="1.6"/><circle cx="5" cy="18" r="1.6"/>)"
    R"(<path d="M9 6h11M9 12h11M9 18h11" fill="none" stroke="currentColor" stroke-width="2"/>)";
const std::string_view INVENTORY =
    R"(<path d="M3 7l9-4 9 4v10l-9 4-9-4z" fill="none" stroke="currentColor" stroke-width="1.8")"
    R"( stroke-linejoin="round"/><path d="M3 7l9 4 9-4M12 11v10" fill="none" stroke="currentColor")"
    R"( stroke-width="1.8"/>)";
const std::string_view TRADES =
    R"(<circle cx="12" cy="8" r="4" fill="none" stroke="currentColor" stroke-width="1.8"/>)"
    R"(<path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7" fill="none" stroke="currentColor" stroke-width="1.8"/>)";
const std::string_view CLOSE =
    R"(<path d="M6 6l12 12M18 6L6 18" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)";
const std::string_view CHEVRON_RIGHT =
    R"(<path d="M9 5l7 7-7 7" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)";
// CHEVRON_RIGHT with x and y swapped: the start 9,5 becomes 5,9 and the step -7,7 becomes 7,-7.
const std::string_view CHEVRON_DOWN =
    R"(<path d="M5 9l7 7 7-7" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)";
const std::string_view BACK = R"(<path d="M20 12H5M11 5l-7 7 7 7" fill="none" stroke="currentColor" stroke-width="2.2")"
                              R"( stroke-linecap="round" stroke-linejoin="round"/>)";
// Later shapes paint over earlier ones, so the disc has to come before the dot and the stem.
const std::string_view INFO =
    R"(<circle cx="12" cy="12" r="10"/><circle cx="12" cy="7.2" r="1.4" fill="#000" fill-opacity="0.75"/>)"
    R"(<path d="M12 10.5v7" stroke="#000" stroke-opacity="0.75" stroke-width="2.2" stroke-linecap="round"/>)";
const std::string_view MARKET_STALL =
    R"(<path d="M2 9h20" fill="none" stroke="currentColor" stroke-width="2"/>)"
    R"(<path d="M3 9l2-5h14l2 5" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linejoin="round"/>)"
    R"(<path d="M4 9v11h16V9M8 20v-6h8v6" fill="none" stroke="currentColor" stroke-width="1.6"/>)"
    R"(<rect x="10.5" y="15.5" width="3" height="3" opacity="0.6"/><rect x="17" y="16" width="2" height="2.5"/>)";

}  // namespace exchange_icons

// The rule is appended to the sheet the button already has, so call this after the button is made;
// a later setStyleSheet would drop it. Coming last, it wins over the equally specific
// enabled-hover rule, and a chosen filter keeps the accent under the mouse. It asks for the
// enabled state, so a disabled filter keeps its disabled ground.
void mark_exchange_filter_btn(QPushButton* button, ExchangeLook look) {
    button->setCheckable(true);
    const char* accent = look == ExchangeLook::Overlay ? p::ACCENT : theme::ACCENT;
    button->setStyleSheet(button->styleSheet() +
                          QString("QPushButton:enabled:checked { background: %1; color: #000; }").arg(accent));
}

void widen_fixed_columns(QTreeWidget* tree) {
    QHeaderView* header = tree->header();
    for (int column = 0; column < tree->columnCount(); ++column) {
        if (header->sectionResizeMode(column) != QHeaderView::Fixed) continue;
        // The old width has to be read first, because resizeColumnToContents overwrites it. A
        // column of 60 whose contents need 82 ends at 82; one whose contents need 40 shrinks to 40
        // and is set back to 60.
        const int width = header->sectionSize(column);
        tree->resizeColumnToContents(column);
        header->resizeSection(column, std::max(width, header->sectionSize(column)));
    }
}

// Qt menus take a single "&" as the mark of a shortcut and "&&" as a plain one, so "R&D" becomes
// "R&&D". Apply it once, just before the text goes into the menu: a second pass would double the
// signs again.
QString menu_text(const QString& text) {
    QString escaped = text;
    return escaped.replace('&', "&&");
}

// The tree calls this while it sorts. A row outside a tree has no sort column to ask for, hence
// the early fall back to the plain comparison. Numbers matter where the text misleads: "1,200"
// sorts before "90" as text, but after it with the sort values 1200 and 90. A cell without a sort
// value yields an invalid QVariant, which is what the validity test looks for.
bool ExchangeSortableItem::operator<(const QTreeWidgetItem& other) const {
    const QTreeWidget* tree = treeWidget();
    if (tree == nullptr) return QTreeWidgetItem::operator<(other);
    const int column = tree->sortColumn();
    const QVariant mine = data(column, SORT_VALUE_ROLE);
    const QVariant theirs = other.data(column, SORT_VALUE_ROLE);
    if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
    return QTreeWidgetItem::operator<(other);
}

}  // namespace quillane
