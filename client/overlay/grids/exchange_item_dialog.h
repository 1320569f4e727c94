#pragma once
// Picks one item of the exchange's item list by a typed search, for a grid widget's settings. The
// list ranks the items with score_search (best first, shorter names first on equal scores) and
// shows at most MAX_RESULTS of them; it fills in when the store's list arrives.
#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace quillane {

class ExchangeStore;

class ExchangeItemDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int MAX_RESULTS = 50;

    // current names the item chosen before, shown in the search field.
    ExchangeItemDialog(ExchangeStore& store, const QString& current, QWidget* parent = nullptr);

    // The chosen item (id and name) once accepted; absent before and on cancel.
    std::optional<std::pair<std::int64_t, std::string>> chosen() const { return chosen_; }

    QLineEdit* search_field() const { return search_; }
    QListWidget* results() const { return results_; }
    QPushButton* choose_button() const { return choose_; }

    // Chooses the highlighted result and accepts; nothing without one.
    void choose();

private:
    void update_results();

    ExchangeStore& store_;
    QLineEdit* search_ = nullptr;
    QListWidget* results_ = nullptr;
    QPushButton* choose_ = nullptr;
    std::optional<std::pair<std::int64_t, std::string>> chosen_;
};

}  // namespace quillane
