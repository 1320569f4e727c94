#pragma once
// A line edit that offers, under itself, the best-scoring entries of a list of strings while the
// user types (score_search, at most MAX_SUGGESTIONS), and reports the entry the user picks. GUI
// thread only.
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QStringList>

class QListWidget;
class QListWidgetItem;

namespace quillane {

class FuzzyLineEdit : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int MAX_SUGGESTIONS = 15;

    explicit FuzzyLineEdit(const QString& placeholder = QString(), QWidget* parent = nullptr);
    ~FuzzyLineEdit() override;

    // Replaces the candidates (in the caller's order); an open pop-up is not refreshed.
    void set_items(const QStringList& items);
    // Sets the text without opening the pop-up.
    void set_value(const QString& text);
    // Empties the text without opening the pop-up, and hides the pop-up.
    void clear_selection();
    // The text without white space at its ends.
    QString current_value() const;

    // The pop-up list; null until suggestions were first shown.
    QListWidget* popup() const { return popup_; }

signals:
    // The user picked an entry: a click on it, Enter on the highlighted one, or Enter with the
    // pop-up hidden on a text equal to a candidate.
    void item_selected(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Candidate {
        QString text;
        std::string utf8;
        int length = 0;  // in characters
    };

    void on_text_edited(const QString& text);
    void show_suggestions(const QStringList& names);
    void pick(const QString& text);
    void hide_popup();
    void watch_window();

    std::vector<Candidate> candidates_;
    QListWidget* popup_ = nullptr;  // belongs to the edit, destroyed with it
    bool programmatic_ = false;     // set while the program sets the text
    QPointer<QWidget> watched_window_;
};

}  // namespace quillane
