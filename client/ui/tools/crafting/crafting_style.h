#pragma once
// What the crafting views draw alike: their badges, through one style sheet on each view's
// content (a sheet per widget would be parsed once for each of hundreds of rows).
#include <utility>
#include <vector>

#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace quillane {

// The roles of a badge: its text and fill colours.
enum class BadgeRole { Muted, Warning, Accent, Target, Success, Error };

// The style sheet of the badges, for the content widget that holds them.
QString crafting_badge_css();
// A badge: 10 px bold text on its fill with a frame, 28 px high.
QLabel* crafting_badge(const QString& text, BadgeRole role, QWidget* parent);

// A word-wrapped line of rich text that lays its text out once per text and width. A rich-text
// QLabel lays out a new document for every size question its layouts ask, which for a view of
// many cards costs more than everything else a refresh does.
class RichTextLine : public QWidget {
public:
    explicit RichTextLine(QWidget* parent = nullptr);
    // Markup the caller built (outside text in it escaped); the same text again changes nothing.
    void set_text(const QString& html);
    const QString& text() const { return html_; }
    // The text without its markup.
    QString plain_text() const { return document_.toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void lay_out(int width) const;
    void measure_unwrapped();

    QString html_;
    mutable QTextDocument document_;
    mutable int laid_width_ = -1;                       // the document's text width, -1 for unwrapped
    int natural_width_ = 0;                             // the current text's width unwrapped
    int unwrapped_height_ = 0;                          // and its height unwrapped
    mutable int last_width_ = 400;                      // the width last asked for, kept across texts
    mutable std::vector<std::pair<int, int>> heights_;  // the current text's height at each width asked
};

}  // namespace quillane
