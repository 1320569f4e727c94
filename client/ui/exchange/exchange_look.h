#pragma once
// The exchange views' two looks. Over the game the overlay draws its own translucent palette with
// its own inputs, tables, buttons and icons; as a page of the main window the views take the
// application theme, with one table style for every exchange table. Both hosts build the same
// views and hand them the look to draw with.
#include <QString>
#include <QTreeWidgetItem>

#include <string>
#include <string_view>

class QPushButton;
class QTreeWidget;

namespace quillane {

// A text of the records (UTF-8) for a widget.
inline QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Which host a view is drawn for.
enum class ExchangeLook { Overlay, Page };

namespace exchange_overlay_palette {

inline constexpr const char* TITLE_BG = "rgba(30, 30, 45, 200)";
inline constexpr const char* TAB_BG = "rgba(25, 25, 40, 180)";
inline constexpr const char* TAB_ACTIVE_BG = "rgba(60, 60, 90, 200)";
inline constexpr const char* TAB_HOVER_BG = "rgba(50, 50, 70, 180)";
inline constexpr const char* CONTENT_BG = "rgba(30, 30, 45, 160)";
inline constexpr const char* TEXT_COLOR = "#e0e0e0";
inline constexpr const char* TEXT_DIM = "#999999";
inline constexpr const char* ACCENT = "#00ccff";
inline constexpr const char* ROW_HOVER = "rgba(50, 50, 80, 120)";

}  // namespace exchange_overlay_palette

// The colours of the tables' sell and buy counts, in both looks.
inline constexpr const char* EXCHANGE_SELL_COLOR = "#ef4444";
inline constexpr const char* EXCHANGE_BUY_COLOR = "#4ade80";

// The overlay's fields, choice boxes (with their lists) and check boxes.
extern const QString EXCHANGE_INPUT_STYLE;
// The overlay's flat title and info buttons.
extern const QString EXCHANGE_TITLE_BTN_STYLE;
// The overlay's context menus and their submenus.
extern const QString EXCHANGE_MENU_STYLE;
// Every table of the exchange page, in the application theme.
extern const QString EXCHANGE_PAGE_TREE_STYLE;

// The overlay's table style.
QString make_exchange_tree_style();

// A new overlay button: an accent one or a normal one, small (20 px) or not (24 px).
QPushButton* make_exchange_btn(const QString& text, bool accent = false, bool small = false);

// The page's tab button (checkable, checked when active) and its action button.
QPushButton* make_exchange_tab_btn(const QString& text, bool active);
QPushButton* make_exchange_action_btn(const QString& text, bool accent = false);

// Makes a filter button checkable, and its checked state drawn as the chosen filter (the accent).
void mark_exchange_filter_btn(QPushButton* button, ExchangeLook look);

// Widens each fixed column of a filled table to its header and longest cell where its width
// would cut them off; a column never narrows.
void widen_fixed_columns(QTreeWidget* tree);

// A name for a menu entry: "&" shown as itself, never as a shortcut mark.
QString menu_text(const QString& text);

// The overlay's icons: SVG fragments in the 24 by 24 box, drawn through svg_icon.
namespace exchange_icons {

extern const std::string_view BROWSE;         // a magnifier
extern const std::string_view STAR_FILLED;    // the Favourites tab, a favourite item
extern const std::string_view STAR_OUTLINE;   // an item that is not a favourite
extern const std::string_view ORDERS;         // a bulleted list
extern const std::string_view INVENTORY;      // a storage box
extern const std::string_view TRADES;         // the outline of a person
extern const std::string_view CLOSE;          // an X
extern const std::string_view CHEVRON_RIGHT;  // a collapsed section
extern const std::string_view CHEVRON_DOWN;   // an expanded section
extern const std::string_view BACK;           // an arrow pointing left
extern const std::string_view INFO;           // a lower-case i in a filled circle
extern const std::string_view MARKET_STALL;   // the title bar's exchange icon

}  // namespace exchange_icons

// A row of a table the user sorts by a header click: a cell may carry a number under
// SORT_VALUE_ROLE, and two rows that both carry one in the sorted column compare by it; otherwise
// they compare by their text, as plain rows do.
class ExchangeSortableItem : public QTreeWidgetItem {
public:
    static constexpr int SORT_VALUE_ROLE = Qt::UserRole + 10;

    using QTreeWidgetItem::QTreeWidgetItem;
    void set_sort_value(int column, double value) { setData(column, SORT_VALUE_ROLE, value); }
    bool operator<(const QTreeWidgetItem& other) const override;
};

}  // namespace quillane
