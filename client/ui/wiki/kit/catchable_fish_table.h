#pragma once
// The fish one fishing lure can catch: a time-of-day box with a day-cycle slider above a sortable,
// filterable table. Fish that name the lure among their preferred lures are required, tinted and
// listed first. The fish list is fetched once, at construction, on a "catchable-fish-fetch"
// thread and reaches the widget only while it exists. The wiki's lure view and the detail
// overlay show it unchanged. GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "core/json.h"
#include "data/fishing.h"

class QLabel;
class QPushButton;

namespace quillane {

class DataClient;
class DayCycleSlider;
class FancyTable;

class CatchableFishTable : public QWidget {
    Q_OBJECT

public:
    // Receives {"Name", "Type": "Fish", "Id"} of a fish whose row is double-clicked.
    using Navigate = std::function<void(const Json& ref)>;

    static constexpr const char* EMPTY_TEXT = "No fish can be caught with this lure.";

    CatchableFishTable(const Json& lure, DataClient* data_client, Navigate on_navigate = {}, QWidget* parent = nullptr);

    // Replaces the fish list and rebuilds the rows (what the fetch does when its list arrives).
    void set_fish(std::shared_ptr<const Json> fish_list);
    bool fish_loaded() const { return fish_loaded_; }
    // The rows as last handed to the table, in their order.
    const std::vector<Json>& rows() const { return rows_; }

    DayCycleSlider* slider() const { return slider_; }
    FancyTable* table() const { return table_; }
    QLabel* state_label() const { return state_label_; }
    QPushButton* reset_button() const { return reset_button_; }

private:
    void on_range_changed();
    void rebuild_rows();

    wiki::LureTraits lure_;
    std::shared_ptr<const Json> fish_;
    bool fish_loaded_ = false;
    std::vector<Json> rows_;
    Navigate on_navigate_;
    DayCycleSlider* slider_ = nullptr;
    QLabel* state_label_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    FancyTable* table_ = nullptr;
};

}  // namespace quillane
