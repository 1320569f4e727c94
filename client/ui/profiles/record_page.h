#pragma once
// What the profile and society pages share. A page of one record named by an identifier: one
// vertical scroll area on the primary ground whose view (empty, loading, error or the record)
// replaces the one before; the history keeps the identifier as its sub-state and the scroll bar's
// value as its point; the message views, with Retry on those that offer it; the owner's Edit, Save
// and Cancel with the edit mode they switch. And the page parts both draw with: plain-text labels,
// the card frame, the plain button and the link button.
#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "core/json.h"
#include "ui/shell/shell_page.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

namespace quillane {

class QuillaneClient;
class SharedConfig;

// A message shown alone at the top of a page ("Loading profile...", an error).
struct PageMessage {
    QString text;
    const char* colour;
    int font_px = 14;
    bool italic = false;
    Qt::Alignment alignment = Qt::AlignCenter;
};

class RecordPage : public QWidget, public ShellPage, public EntityPageOperations {
    Q_OBJECT

public:
    bool offers_sub_state() const override { return true; }
    // A non-empty identifier other than the one shown is navigated to.
    void set_sub_state(const Json& state) override;
    bool offers_scroll_position() const override { return true; }
    std::optional<int> get_scroll_position() const override;
    void set_scroll_position(int offset) override;

    const std::optional<std::string>& identifier() const { return identifier_; }
    // "empty", "loading", "error" or the record's view.
    const char* view_name() const { return view_; }
    // Raised by every load (and the saves that reload); a result of an older one is dropped.
    int generation() const { return generation_; }
    QScrollArea* scroll_area() const { return scroll_; }
    // The owner's buttons, null while the view has none.
    QPushButton* edit_button() const { return edit_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }

    // The edit mode of the record's view; nothing while it has no editors.
    virtual void enter_edit_mode() = 0;
    virtual void cancel_edit() = 0;
    virtual void save() = 0;

signals:
    void navigation_changed(const quillane::Json& state);
    void open_profile(const QString& identifier);

protected:
    // The page is named object_name (its style sheet's selector) and starts with no view.
    RecordPage(const char* object_name, SharedConfig& config, QuillaneClient* client, QWidget* parent);

    // Puts content in the scroll area in place of the view before, which goes once control returns
    // to the event loop; the page forgets its pointers into it first (forget_view).
    void set_view(QWidget* content, const char* name);
    virtual void forget_view() = 0;
    // Shows the message as the view named name, with a Retry button calling retry when one is
    // given; returns that button (else null).
    QPushButton* show_message_view(const PageMessage& message, const char* name, std::function<void()> retry = {});
    // Makes Edit (edit_text), Save and Cancel in parent, Save and Cancel hidden until the edit mode.
    void make_edit_buttons(const QString& edit_text, QWidget* parent);
    // Edit outside the edit mode, Save and Cancel in it.
    void show_edit_buttons(bool editing);
    // Save out of use, reading "Saving...", while a save is under way.
    void set_saving(bool saving);

    SharedConfig& config_;
    QuillaneClient* client_;
    std::optional<std::string> identifier_;
    int generation_ = 0;
    const char* view_ = "empty";
    QScrollArea* scroll_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// ---- page parts ----

QString page_text(const std::string& text);
// A plain-text label on a transparent ground.
QLabel* page_label(const QString& text, const char* colour, int font_px, QWidget* parent, bool bold = false,
                   bool italic = false);
// A card of the secondary ground with a rounded border; object_name scopes its style.
QFrame* page_card(const char* object_name, QWidget* parent);
// A vertical scroll area without frame or horizontal scroll bar, resizing its widget.
QScrollArea* plain_scroll(QWidget* parent);
// The style of the pages' plain buttons (Retry, Cancel, "Open on Website").
QString plain_button_style();
// A flat accent button that reads like a link and underlines under the mouse.
QPushButton* page_link_button(const QString& text, const char* object_name, QWidget* parent, int font_px = 13);

}  // namespace quillane
