#pragma once
// The frame of a tool overlay over the game: the rounded translucent card, its title bar (a click
// minifies the overlay to the bar, a drag moves it), the body below it that holds the overlay's own
// pages, and, for an overlay that resizes, the corner grip with its minimum and the screen bound and
// the size kept in the configuration. The frame makes what the bar holds: the icon and title, the
// square buttons, the close button and the size presets, each centred in the bar and styled by the
// bar's one style sheet, so the application's button padding never reaches them. The styles it sets
// name the card and the bar, so nothing leaks into the pages. A feature overlay is an OverlayWidget
// that makes one of these first, fills the bar through it and then fills the body; the
// hide-and-return with the game is the OverlayWidget's.
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "overlay/overlay_tab_strip.h"

class QHBoxLayout;
class QIcon;
class QLabel;
class QPixmap;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quillane {

class OverlayResizeGrip;
class OverlayWidget;

struct ToolFrameLook {
    // The object names of the card (the overlay's container) and of its title bar.
    QString card_name;
    QString title_name;
    // The card's ground ("rgba(20, 20, 30, 180)"); extra declarations of the card ("padding: 0;").
    QString card_ground;
    QString card_extra;
    // When set, the labels within the card take this text colour unless they set their own.
    QString text_colour;
    QString title_ground;
    int title_height = 24;
    QMargins title_margins{4, 0, 4, 0};
    int title_spacing = 4;
    // Whether the title bar's lower corners round while the body is hidden (minified).
    bool round_minified_title = true;
    // The card's own radius; the title bar's upper corners follow it.
    int radius = 8;
    // The bar's title text, and the size of a text (a size preset) on a title button.
    QString title_colour = QStringLiteral("#ffffff");
    int title_font_px = 13;
    int preset_font_px = 10;
    // A title button's ground under the pointer; the close button's, when it differs.
    QString button_hover = QStringLiteral("rgba(255, 255, 255, 30)");
    QString close_hover;
    // A checkable title button's ground while checked; none when empty.
    QString button_checked;
    // A size preset's text, and the chosen one's text, border and ground.
    QString preset_colour = QStringLiteral("#888888");
    QString preset_active = QStringLiteral("#00ccff");
    QString preset_active_ground = QStringLiteral("transparent");
};

class ToolFrame : public QObject {
    Q_OBJECT

public:
    // A press and release on the title bar closer than this (x plus y distance) is a click.
    static constexpr int CLICK_DISTANCE = 5;
    static constexpr int MAX_SIZE = 16'777'215;
    // A title button is a square of BUTTON_SIDE with an icon of ICON_SIDE, the bar's icon too.
    static constexpr int BUTTON_SIDE = 18;
    static constexpr int ICON_SIDE = 14;
    // The title label's object name and the title buttons' properties the bar's style sheet
    // selects on (true on every title button; on the close button and the presets as well).
    static constexpr const char* TITLE_NAME = "toolFrameTitle";
    static constexpr const char* BUTTON_ROLE = "titleButton";
    static constexpr const char* CLOSE_ROLE = "titleClose";
    static constexpr const char* PRESET_ROLE = "titlePreset";

    // Styles the window's container as the card and builds the title bar and the empty body in
    // the card's column.
    ToolFrame(OverlayWidget& window, ToolFrameLook look);

    QWidget* title_bar() const { return title_bar_; }
    // The bar's row: the overlay adds its icon, title and buttons.
    QHBoxLayout* title_row() const { return title_row_; }
    // Where the overlay's pages go; hidden while minified.
    QWidget* body() const { return body_; }
    // The card's column: the title bar, then the body with stretch 1.
    QVBoxLayout* column() const { return column_; }
    const ToolFrameLook& look() const { return look_; }

    // ---- what the bar holds, left to right in the order added
    // The overlay's icon (none for a null pixmap) and its title, which takes the bar's free width.
    QLabel* add_title(const QPixmap& icon, const QString& text);
    // The same with a title label of the overlay's own kind (one that elides, say).
    QLabel* add_title(const QPixmap& icon, QLabel* title);
    // A square title button with an icon (none for a null icon) and a tooltip.
    QPushButton* add_button(const QIcon& icon, const QString& tooltip);
    // The close button: a title button whose ground may turn the close colour under the pointer.
    QPushButton* add_close(const QIcon& icon, const QString& tooltip);
    // Any other widget of the bar (a badge, a text link), centred; stretch 1 lets it take the free
    // width.
    void add_widget(QWidget* widget, int stretch = 0);
    // The size presets: one text button each (its label and tooltip); pick is called with the
    // index of the one clicked, after it became the chosen one.
    std::vector<QPushButton*> add_size_presets(const std::vector<std::pair<QString, QString>>& presets,
                                               std::function<void(int)> pick);
    // Marks which preset is the chosen one (the others plain).
    void set_size_preset(int index);
    const std::vector<QPushButton*>& size_presets() const { return presets_; }

    // ---- the kept size and the grip
    struct KeptSize {
        QSize minimum;
        // The size held in the configuration, raised to the minimum and cut to the screen.
        QSize stored;
        // The available area of the screen holding a point.
        std::function<QRect(QPoint)> area;
        // Called with the size a drag of the grip ended at.
        std::function<void(QSize)> save;
        // The grip's strokes.
        QString stroke = QStringLiteral("#999999");
    };
    // Sizes the window from the stored size (moving it onto the screen when the size had to be
    // cut) and adds the grip; the minimum holds for the window from here on.
    void keep_size(KeptSize kept);
    OverlayResizeGrip* grip() const { return grip_; }
    // The size the window returns to when it leaves the minified state.
    QSize expanded_size() const { return expanded_size_; }

    // ---- minify
    bool minified() const { return minified_; }
    // Hides the body and shrinks the window to the title bar, or the reverse. With a kept size the
    // frame sizes the window itself; otherwise minified_changed asks the overlay to.
    void set_minified(bool minified);
    void toggle_minified() { set_minified(!minified_); }
    // A title click calls this in place of toggle_minified (an overlay that minifies its own way).
    void on_title_click(std::function<void()> action) { title_click_ = std::move(action); }

    // A tab strip in the frame's look, for the body's left edge.
    OverlayTabStrip* make_tab_strip(OverlayTabStrip::Look look, std::vector<OverlayTabStrip::Tab> tabs,
                                    QWidget* parent);

signals:
    // After the body hid or showed; an overlay without a kept size sets its size here.
    void minified_changed(bool minified);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void style_title();
    QPushButton* make_button(const QIcon& icon, const QString& tooltip, const char* role);

    OverlayWidget& window_;
    ToolFrameLook look_;
    QWidget* title_bar_ = nullptr;
    QHBoxLayout* title_row_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    OverlayResizeGrip* grip_ = nullptr;
    std::optional<QSize> minimum_;
    QSize expanded_size_;
    bool minified_ = false;
    std::function<void()> title_click_;
    std::vector<QPushButton*> presets_;
    // The global place of the last left press, and whether it lay on the title bar.
    std::optional<QPoint> press_global_;
    bool press_in_title_ = false;
};

}  // namespace quillane
