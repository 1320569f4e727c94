#pragma once
// Pieces the profile and society views share: the service calls on worker threads whose results
// reach only a living widget, the avatar's plain download and round crop, browser opens, the
// label that elides its text, the rich-text view that loads nothing, the timed status line, and
// the overlays' rows, pages, error page and title-bar row in the overlay colour set (the cards'
// frame and tab strip are the overlay framework's tool frame).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTextBrowser>

#include "gui_base/gui_job.h"
#include "overlay/overlay_tab_strip.h"
#include "overlay/tool_frame.h"

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quillane {

// The profile and society views' service calls under way. They reach only the web client and
// copies; tests wait for none to run before their fake service and client go.
std::shared_ptr<std::atomic<int>> profile_workers();
int profile_workers_running();

// Runs job on the work queue of its kind; deliver gets its result on the GUI thread while receiver
// lives (gui_base/gui_job.h), and profile_workers counts it.
template <class Result>
void run_profile_job(WorkKind kind, std::string name, QObject* receiver, std::function<Result()> job,
                     std::function<void(Result)> deliver) {
    run_gui_job<Result>(kind, std::move(name), receiver, std::move(job), std::move(deliver), profile_workers());
}

// A plain GET of an image: no credentials, one attempt, 10 s. The body of a 2xx reply, else "";
// a body past the avatar cap stops the download and gives "".
std::string fetch_image_bytes(const std::string& address);

// The image at the address, fetched as above and decoded on the calling thread (a worker) once its
// declared size is checked; null when either fails.
QImage fetch_avatar_image(const std::string& address);

// The image scaled smoothly to cover size by size, the centred square taken, clipped to the
// inscribed circle on a transparent ground.
QPixmap round_pixmap(const QImage& image, int size);

// Opens an http or https address in the system browser (through the shared opener, which tests
// replace); anything else is ignored.
void open_web_address(const std::string& address);

// Puts a text on the clipboard when there is one.
void copy_text_to_clipboard(const QString& text);

// The wheel over the widget scrolls the page around it instead of changing the widget's value,
// unless the widget has the keyboard focus (a drop-down the pointer passes while scrolling keeps
// its choice).
void wheel_only_when_focused(QWidget* widget);

// A label that keeps its full text and shows it cut at the right with an ellipsis to its width,
// again on every resize; its minimum width is 0.
class CardElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit CardElidedLabel(QWidget* parent = nullptr);
    void set_full_text(const QString& text);
    const QString& full_text() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// A read-only rich-text view for markup from the service, which the caller has sanitised: it reads
// no resource at all (no image, no style sheet, no file) and opens no link itself; a clicked http
// or https link opens in the system browser, any other is ignored.
class SafeHtmlView : public QTextBrowser {
    Q_OBJECT

public:
    explicit SafeHtmlView(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    int resource_requests() const { return resource_requests_; }
    // Keeps the view as high as its laid-out text plus extra, within min and max, again whenever
    // its width or its text changes (the text never scrolls inside a box that fits it).
    void fit_height(int extra, int min_height, int max_height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refit();
    int resource_requests_ = 0;
    int fit_extra_ = -1;
    int fit_min_ = 0;
    int fit_max_ = 0;
};

// A status line: a success shows for 3 s, an error for 5 s, a pending text until the next one.
// Every message starts its own timer (bound to the line), so an earlier one may hide a later one.
class StatusLine : public QLabel {
    Q_OBJECT

public:
    StatusLine(QString success_colour, QString error_colour, QString pending_colour, int font_px,
               QWidget* parent = nullptr);
    void show_success(const QString& text);
    void show_error(const QString& text);
    void show_pending(const QString& text);

private:
    void show_message(const QString& text, const QString& colour, int hide_after_ms);
    QString success_;
    QString error_;
    QString pending_;
    int font_px_;
};

inline constexpr int STATUS_SUCCESS_MS = 3000;
inline constexpr int STATUS_ERROR_MS = 5000;

// ---- the overlays' pieces, in the overlay colour set ----

// A vertically scrolling page without frame or horizontal scroll bar; content margins 8 at the
// sides and 6 at top and bottom, 4 between rows. content is its column.
QScrollArea* overlay_page(QVBoxLayout** content, QWidget* parent = nullptr);
// A page holding one dim centred text at the top ("Loading...").
QScrollArea* overlay_text_page(const QString& text, QWidget* parent = nullptr);
// A page holding an error text in the middle (word-wrapped when wrap is set) and, when retry is
// given, a Retry button under it that calls retry.
struct OverlayErrorPage {
    QScrollArea* page = nullptr;
    QPushButton* retry = nullptr;
};
OverlayErrorPage overlay_error_page(const QString& message, bool wrap, std::function<void()> retry,
                                    QWidget* parent = nullptr);
QLabel* overlay_section_title(const QString& text, QWidget* parent = nullptr);
QFrame* overlay_separator(QWidget* parent = nullptr);
// A dim label at the left and a bright bold value at the right.
QWidget* overlay_stat_row(const QString& label, const QString& value, QWidget* parent = nullptr);
QLabel* overlay_label(const QString& text, const char* colour, int font_px, QWidget* parent = nullptr);

// A row with a text (accent and clickable when it has an address, cut at max_text_width with the
// full text as tooltip), an optional dim sub text at the right, and a background that lightens
// under the mouse.
class OverlayLinkRow : public QFrame {
    Q_OBJECT

public:
    OverlayLinkRow(const QString& text, const QString& sub_text, std::string address, int max_text_width,
                   QWidget* parent = nullptr);
    QLabel* text_label() const { return text_; }
    QLabel* sub_label() const { return sub_; }
    const std::string& address() const { return address_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* text_ = nullptr;
    QLabel* sub_ = nullptr;
    std::string address_;
};

// A label that reports a left press (it takes the press, so the card does not start a drag).
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A flat accent button that reads like a link.
QPushButton* overlay_link_button(const QString& text, int font_px, QWidget* parent = nullptr);
// A small icon button (18 by 18, dim icon of 14 px unless given).
QPushButton* overlay_icon_button(std::string_view icon, const char* colour, const QString& tooltip,
                                 QWidget* parent = nullptr, int side = 18, int icon_px = 14);

// The title bar's row of an entity card (the frame's bar, 24 px), after the pin the overlay put
// there: the elided title taking the free width (it lets presses through), an optional copy
// button, the badge (also letting presses through), the close button.
struct OverlayTitleBar {
    QWidget* bar = nullptr;
    CardElidedLabel* title = nullptr;
    QPushButton* copy = nullptr;
    QLabel* badge = nullptr;
    QPushButton* close = nullptr;
};
inline constexpr int OVERLAY_TITLE_H = 24;
OverlayTitleBar fill_overlay_title_bar(ToolFrame& frame, const QString& badge, bool with_copy);
// The look of an entity card's frame: the card ground, the 24 px title bar, square lower corners
// while the body is hidden. card_name names the card ("profileCard").
ToolFrameLook entity_card_look(const QString& card_name);

// The body of an entity card in its frame: BODY_HEIGHT high, the tab strip beside the stack of
// pages, and under them the footer (its object name given, the strip's ground, the lower corners
// rounded) with one link button, the given text with the link icon.
struct EntityCardBody {
    OverlayTabStrip* strip = nullptr;
    QStackedWidget* pages = nullptr;
    QPushButton* footer_link = nullptr;
};
EntityCardBody fill_entity_card_body(ToolFrame& frame, int height, const QString& footer_name,
                                     const QString& footer_text);

}  // namespace quillane
