#pragma once
// The order dialog of both exchange hosts: creates a sell or buy order for one item, or edits one
// of the user's own orders. It shows only the fields the item's kind needs, previews the unit and
// total price, offers the best price of the item's book ("Match Best", and "Undercut" or
// "Outbid"), and sends the order through the store once per press.
#include <QString>

#include <optional>
#include <string>

#include "core/json.h"
#include "ui/exchange/exchange_tool_window.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quillane {

class ExchangeStore;

class ExchangeOrderDialog : public ExchangeToolWindow {
    Q_OBJECT

public:
    // The quality rating ranges a buy order of a blueprint asks for.
    static const char* const QR_RANGES[11];

    // item: the SlimItem; side: "SELL" or "BUY"; order: the own order to edit, or null to create.
    ExchangeOrderDialog(const Json& item, std::string side, const Json& order, ExchangeStore& store,
                        QWidget* parent_window);

    bool editing() const { return editing_; }
    bool percent_markup() const { return percent_; }
    // The body of the order as the form stands: an order create's or edit's.
    Json order_body() const;
    // The details the form's applicable fields give, or null when none applies.
    Json build_details() const;
    std::optional<double> best_buy() const { return best_buy_; }
    std::optional<double> best_sell() const { return best_sell_; }

    QLabel* title_label() const { return title_; }
    QLabel* item_line() const { return item_line_; }
    // The label of a form row ("Planet:", "Min. Tier:" ...), or null when the row is not shown.
    QLabel* row_label(const QString& text) const;
    QComboBox* planet_box() const { return planet_; }
    QSpinBox* quantity_field() const { return quantity_; }
    QCheckBox* partial_box() const { return partial_; }
    QSpinBox* min_quantity_field() const { return min_quantity_; }
    QComboBox* gender_box() const { return gender_; }
    QSpinBox* tier_field() const { return tier_; }
    QSpinBox* tir_field() const { return tir_; }
    QComboBox* qr_range_box() const { return qr_range_; }
    QSpinBox* qr_field() const { return qr_; }
    QDoubleSpinBox* current_tt_field() const { return current_tt_; }
    QCheckBox* full_set_box() const { return full_set_; }
    QSpinBox* pet_level_field() const { return pet_level_; }
    QDoubleSpinBox* markup_field() const { return markup_; }
    QWidget* suggestion_row() const { return suggestions_; }
    QPushButton* match_best_button() const { return match_best_; }
    QPushButton* undercut_button() const { return undercut_; }
    QLabel* preview_label() const { return preview_; }
    QLabel* error_label() const { return error_; }
    QPushButton* submit_button() const { return submit_; }
    QPushButton* cancel_button() const { return cancel_; }

    void submit();

signals:
    void order_submitted(bool success, const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build_form();
    void prefill_order();
    void on_partial_toggled(bool checked);
    void update_min_qty_range();
    void update_price_preview();
    void load_suggestions();
    void apply_suggestions(const Json& book);
    void on_match_best();
    void on_undercut();
    void on_result(bool success, const Json& result);

    Json item_;
    std::string side_;
    Json order_;
    ExchangeStore& store_;
    bool editing_ = false;
    bool percent_ = true;
    bool stackable_ = false;
    bool submitting_ = false;
    bool gender_fixed_ = false;
    std::optional<double> best_buy_;
    std::optional<double> best_sell_;

    QLabel* title_ = nullptr;
    QLabel* item_line_ = nullptr;
    QComboBox* planet_ = nullptr;
    QSpinBox* quantity_ = nullptr;
    QCheckBox* partial_ = nullptr;
    QSpinBox* min_quantity_ = nullptr;
    QComboBox* gender_ = nullptr;
    QSpinBox* tier_ = nullptr;
    QSpinBox* tir_ = nullptr;
    QComboBox* qr_range_ = nullptr;
    QSpinBox* qr_ = nullptr;
    QDoubleSpinBox* current_tt_ = nullptr;
    QCheckBox* full_set_ = nullptr;
    QSpinBox* pet_level_ = nullptr;
    QDoubleSpinBox* markup_ = nullptr;
    QWidget* suggestions_ = nullptr;
    QPushButton* match_best_ = nullptr;
    QPushButton* undercut_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace quillane
