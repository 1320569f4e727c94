#pragma once
// The wiki's blueprint view: cost, level, book and product, craft amounts and the skill range;
// the materials calculator with the user's markups per material name (the shared
// "wiki.bpMarkups" store, so every blueprint of that material shows the same markup); Market
// Prices, Acquisition, Usage and the blueprints this one can drop.
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_view_services.h"

class QDoubleSpinBox;
class QLabel;
class QTableWidget;

namespace quillane {

class MarkupRecordStore;

inline constexpr int BP_SAVE_DELAY_MS = 500;

// The ingredients of one craft with their TT and a markup field each, and the craft's TT,
// markup and total. Edits go to the store at once and are saved 500 ms after the last one, and
// when the calculator closes.
class MaterialsWidget : public QWidget {
    Q_OBJECT

public:
    MaterialsWidget(const Json& materials, MarkupRecordStore* markups, QWidget* parent = nullptr);
    ~MaterialsWidget() override;

    QTableWidget* table() const { return table_; }
    const std::vector<QDoubleSpinBox*>& markup_fields() const { return fields_; }
    // The footer's TT, markup and total texts.
    std::vector<QString> totals() const;
    bool save_pending() const { return save_timer_.isActive(); }

private:
    struct Row {
        std::string name;
        double unit_tt = 0;
        Json amount;
        double markup = 100;
    };
    void read_markups();
    void recalculate();
    void on_edited(std::size_t row, double value);

    MarkupRecordStore* markups_;
    std::vector<Row> rows_;
    std::vector<QDoubleSpinBox*> fields_;
    QTableWidget* table_ = nullptr;
    std::vector<QLabel*> totals_;
    QTimer save_timer_;
    int listener_ = 0;
};

class BlueprintDetailView : public WikiDetailView {
    Q_OBJECT

public:
    BlueprintDetailView(Json item, const WikiViewServices& services, QWidget* parent = nullptr);

private:
    void build(const Json& item, const WikiViewServices& services);
};

}  // namespace quillane
