#pragma once
// The notification centre's three modal editors: one global rule, the list of trade keywords and
// one trade keyword. Each returns records and stores nothing; the Rules tab saves.
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QFrame>

#include "core/json.h"
#include "notifications/notification_rule.h"
#include "notifications/trade_keyword.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QSpinBox;
class QTimer;
class QVBoxLayout;

namespace quillane {

// The exchange's item list (objects with name "n" and id "i"); null until the store has loaded.
using ExchangeItems = std::shared_ptr<const Json>;

class RuleEditDialog : public QDialog {
    Q_OBJECT
public:
    explicit RuleEditDialog(const GlobalNotificationRule& rule, QWidget* parent = nullptr);
    GlobalNotificationRule to_rule() const;

private:
    std::string id_;
    QCheckBox* enabled_;
    QComboBox* action_;
    QSpinBox* priority_;
    QLineEdit* player_;
    QLineEdit* mob_;
    QLineEdit* item_;
    QDoubleSpinBox* min_value_;
    std::vector<QCheckBox*> kinds_;
};

class TradeKeywordEditDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int SEARCH_DELAY_MS = 200;

    TradeKeywordEditDialog(const TradeKeywordEntry& entry, ExchangeItems items, QWidget* parent = nullptr);
    TradeKeywordEntry to_entry() const;
    // Closes with OK only for a non-empty pattern that, as a regular expression, compiles.
    void accept() override;

private:
    void run_search();
    void pick(QListWidgetItem* row);

    TradeKeywordEntry edited_;
    ExchangeItems items_;
    bool item_flag_;
    std::optional<std::int64_t> item_id_;
    QLineEdit* pattern_;
    QCheckBox* regex_;
    QLabel* error_;
    QLineEdit* search_;
    QListWidget* results_;
    QComboBox* planet_;
    QTimer* search_timer_;
};

class TradeKeywordRow : public QFrame {
    Q_OBJECT
public:
    explicit TradeKeywordRow(const TradeKeywordEntry& entry, QWidget* parent = nullptr);
    void update_entry(const TradeKeywordEntry& entry);
    TradeKeywordEntry to_entry() const { return entry_; }

signals:
    void removed(const QString& id);
    void edited(const QString& id);

private:
    void show_entry();

    TradeKeywordEntry entry_;
    QCheckBox* enabled_;
    QLabel* pattern_;
    QLabel* planet_;
};

class TradeKeywordsDialog : public QDialog {
    Q_OBJECT
public:
    TradeKeywordsDialog(std::vector<TradeKeywordEntry> entries, ExchangeItems items, QWidget* parent = nullptr);
    std::vector<TradeKeywordEntry> get_entries() const;

private:
    void add_row(const TradeKeywordEntry& entry);
    void add_keyword();
    void edit_keyword(const QString& id);
    void remove_keyword(const QString& id);

    ExchangeItems items_;
    QVBoxLayout* rows_layout_;
    std::vector<TradeKeywordRow*> rows_;
};

// The look the three editors share: PRIMARY background, dark line edits, framed OK and Cancel.
QString editor_style_sheet();
// The "Edit" (remove false) and "X" (remove true) buttons of the rule and keyword rows.
QString row_button_style(bool remove);

}  // namespace quillane
