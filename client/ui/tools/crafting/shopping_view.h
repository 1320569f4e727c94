#pragma once
// The crafting page's Shopping view: everything the plan needs to buy in one table (raw
// materials, residue, limited blueprints, products of blueprints not owned) with an editable
// markup per row and grand totals at TT and with markup, the markup source selector and "Mass Buy
// in Browser", which opens the plan on the service's web site.
//
// A new list with the same rows (the same markup keys in the same order) rewrites only changed
// cells and the totals; any other list, or a change of markup source, rebuilds the table. GUI
// thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "core/json.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;

namespace quillane {

class MarkupSourceResolver;
class MarkupSourceSelector;

struct ShoppingCallbacks {
    // A markup key's percent; 100 for every key when empty.
    std::function<double(const std::string& key)> markup_for;
    std::function<void(const std::string& key, double percent)> set_markup;
    // The active plan's address on the service's web site, nothing for a plan not saved there.
    std::function<std::optional<QString>()> plan_web_address;
};

// An amount as the table shows it: a whole number with thousands separators, any other number in
// its shortest decimal form.
QString shopping_amount_text(double amount);

class ShoppingView : public QWidget {
    Q_OBJECT

public:
    // Without a resolver there is no source selector.
    explicit ShoppingView(ShoppingCallbacks callbacks = {}, MarkupSourceResolver* resolver = nullptr,
                          QWidget* parent = nullptr);

    void set_shopping(const Json& shopping, int certainty, int roll_chance);

    // For tests.
    QTableWidget* table() const { return table_; }
    QLabel* info_label() const { return info_; }
    QLabel* empty_label() const { return empty_; }
    QLabel* totals_label() const { return totals_; }
    QPushButton* mass_buy_button() const { return mass_buy_; }
    MarkupSourceSelector* selector() const { return selector_; }
    int rebuilds() const { return rebuilds_; }
    // Opens the plan's address, when there is one that may be opened.
    void mass_buy();

private:
    struct Row {
        QString type;
        const char* colour;
        QString item;
        QString amount;
        double tt = 0;
        std::string key;
        double markup = 0;
        double cost = 0;
    };
    std::vector<Row> compute_rows() const;
    void rebuild();
    void update_in_place(const std::vector<Row>& rows);
    void write_totals(const std::vector<Row>& rows);
    void fit_columns();
    void on_item_changed(QTableWidgetItem* item);
    double markup(const std::string& key) const;

    ShoppingCallbacks callbacks_;
    MarkupSourceResolver* resolver_;
    Json shopping_;
    std::vector<std::string> shown_keys_;
    int rebuilds_ = 0;
    bool filling_ = false;

    QLabel* info_ = nullptr;
    QPushButton* mass_buy_ = nullptr;
    MarkupSourceSelector* selector_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
    QLabel* empty_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* totals_ = nullptr;
};

}  // namespace quillane
