#pragma once
// A yes-or-no question over the game: a draggable panel of DIALOG_WIDTH with a title bar, a
// message, an optional scrolling list of detail lines, an optional footer note and the cancel and
// confirm buttons. Built hidden for one question, centred on the primary screen at a third of its
// height; the caller fills it and sets its visibility intent. The first answer emits confirmed
// (confirm button) or cancelled (cancel button or the title bar's ×), clears the intent and
// closes the panel, which then deletes itself. Answered with the mouse only; GUI thread only.
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "overlay/overlay_widget.h"
#include "skills/skill_scan_data.h"

class QLabel;
class QPushButton;
class QRect;
class QScrollArea;
class QVBoxLayout;

namespace quillane {

class ToolFrame;

inline constexpr int DIALOG_WIDTH = 380;
// The detail list's height beyond which it scrolls.
inline constexpr int CONFIRM_DETAIL_MAX_HEIGHT = 200;

class ConfirmOverlay : public OverlayWidget {
    Q_OBJECT

public:
    ConfirmOverlay(SharedConfig& config, const std::string& config_path, OverlayManager* manager = nullptr,
                   const QString& title = QStringLiteral("Confirm"), const QString& message = QString(),
                   const QString& confirm_text = QStringLiteral("Confirm"),
                   const QString& cancel_text = QStringLiteral("Cancel"));

    void set_message(const QString& text);
    // Shown while the text is not empty.
    void set_footer_note(const QString& text);
    // One more line of the detail list, which shows from its first line on.
    void add_detail_line(const QString& text, const QString& color = QStringLiteral("#e0e0e0"));
    // The skills whose points went down, one warning line each in the order given (scan order).
    void set_shrinkage_warning(const std::vector<ShrunkSkill>& shrunk);

    // The answers, as the buttons give them; only the first one counts.
    void confirm();
    void cancel();

    QString title() const;
    QString message() const;
    QString footer_note() const;
    QStringList detail_lines() const;
    QScrollArea* detail_area() const { return detail_area_; }
    QLabel* footer_label() const { return footer_; }
    QPushButton* confirm_button() const { return confirm_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QPushButton* close_button() const { return close_button_; }

signals:
    void confirmed();
    void cancelled();

private:
    void answer(bool confirmed_answer);
    void fit();

    ToolFrame* frame_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QScrollArea* detail_area_ = nullptr;
    QVBoxLayout* detail_layout_ = nullptr;
    QLabel* footer_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QPushButton* confirm_button_ = nullptr;
    bool answered_ = false;
};

// The panel's top-left on a screen's available area: centred across, its top at a third of the
// height, both halves rounded down.
QPoint confirm_overlay_position(const QRect& available);

// One line of the shrinkage warning: "  Rifle: 4524 → 4498 (-25)". Each number is rounded half
// to even on its own; the difference is taken from the unrounded points, so its sign shows a
// decrease of less than half a point as "-0".
std::string shrinkage_line(const ShrunkSkill& skill);

}  // namespace quillane
