#pragma once
// Answers one order of an order book with a trade request: the order's terms, a quantity within
// the order's limits, the price of that quantity, and one request through the store per press.
// The user's side is "buy" (from a seller) or "sell" (to a buyer).
#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/exchange/exchange_tool_window.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quillane {

class ExchangeStore;

class ExchangeQuickTradeDialog : public ExchangeToolWindow {
    Q_OBJECT

public:
    // slim: the item's SlimItem; order: the enriched order answered.
    ExchangeQuickTradeDialog(const Json& slim, const Json& order, std::string side, ExchangeStore& store,
                             QWidget* parent_window);

    // The quantity the request asks for: the spin box's, or 1 without one.
    std::int64_t quantity() const;
    // The value beside a term's label ("Item:", "Tier:" ...), or null when that row is not shown.
    QLabel* term_value(const QString& label) const;

    QLabel* title_label() const { return title_; }
    QSpinBox* quantity_field() const { return quantity_; }
    QLabel* quantity_hint() const { return hint_; }
    QLabel* tt_value_label() const { return tt_value_; }
    QLabel* markup_value_label() const { return markup_value_; }
    QLabel* total_label() const { return total_; }
    QPushButton* submit_button() const { return submit_; }
    QPushButton* close_button() const { return close_; }
    QLabel* error_label() const { return error_; }

    void submit();

signals:
    void trade_submitted(bool success, const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void add_term(const QString& label, const QString& value);
    void update_price();
    void on_result(bool success, const Json& result);
    QString submit_text() const;

    Json slim_;
    Json order_;
    std::string side_;
    ExchangeStore& store_;
    bool submitting_ = false;
    std::vector<std::pair<QString, QLabel*>> terms_;
    QGridLayout* terms_grid_ = nullptr;

    QLabel* title_ = nullptr;
    QPushButton* close_ = nullptr;
    QSpinBox* quantity_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* tt_value_ = nullptr;
    QLabel* markup_value_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* submit_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace quillane
