#pragma once
// The calculator's compact search field: typing lists the best-matching records of its candidate
// list in a popup below it, a pick fixes the field to one record, and the "×" mark clears it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "api/data_client.h"
#include "core/json.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quillane::card {

// The most rows the popup shows.
inline constexpr int MAX_RESULTS = 8;
constexpr int SEARCH_DEBOUNCE_MS = 120;
inline constexpr int SEARCH_BLUR_MS = 150;

// A record's row colour, or none for the normal text colour.
using ColorFn = std::function<std::optional<std::string>(const Json& record)>;

// The popup of results: one row per record, a highlighted row, clicks reported.
class ResultPopup : public QWidget {
    Q_OBJECT

public:
    explicit ResultPopup(QWidget* parent = nullptr);

    void set_results(std::vector<Json> records, const ColorFn& color_fn = {});
    // Clamped to -1 .. count - 1; -1 highlights nothing.
    void highlight(int index);
    const Json* highlighted_item() const;
    int highlight_index() const { return highlight_; }
    int result_count() const { return static_cast<int>(records_.size()); }
    QLabel* row(int index) const;

signals:
    void result_clicked(const quillane::Json& record);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void style_row(int index, bool highlighted);

    QWidget* panel_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
    std::vector<QLabel*> rows_;
    std::vector<Json> records_;
    std::vector<std::optional<std::string>> colors_;
    int highlight_ = -1;
};

class CalcSearchInput : public QWidget {
    Q_OBJECT

public:
    explicit CalcSearchInput(JsonPtr items = nullptr, const QString& placeholder = "Search...",
                             QWidget* parent = nullptr, ColorFn color_fn = {});
    ~CalcSearchInput() override;

    // Replaces the candidates; the selection and an open popup stay.
    void set_items(JsonPtr items);
    void set_color_fn(ColorFn color_fn);
    // Forgets the selection, empties the field and emits item_selected with an empty map.
    void clear_selection();
    const Json* selected_item() const { return selected_ ? &*selected_ : nullptr; }
    std::optional<std::string> selected_name() const;

    QLineEdit* line_edit() const { return edit_; }
    ResultPopup* popup() const { return popup_; }
    QLabel* clear_mark() const { return clear_; }
    // Runs the pending search at once (what the debounce timer does when it fires).
    void run_search();

signals:
    // The picked record, or an empty map when the selection is cleared or dropped by typing.
    void item_selected(const quillane::Json& record);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void on_text_edited();
    void pick(const Json& record);
    void place_popup();

    JsonPtr items_;
    std::optional<Json> selected_;
    ColorFn color_fn_;
    QLineEdit* edit_ = nullptr;
    QLabel* clear_ = nullptr;
    ResultPopup* popup_ = nullptr;
    QTimer debounce_;
    QTimer blur_;
};

}  // namespace quillane::card
