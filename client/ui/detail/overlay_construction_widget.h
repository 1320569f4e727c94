#pragma once
// The card's compact construction-cost calculator: the ingredients of one craft of a blueprint,
// a whole-percent markup box per ingredient, the cost of each, and the TT, markup and total.
//
// Markups are kept per material name in the record the wiki's blueprint calculator uses
// ("wiki.bpMarkups"), so a markup set for a material applies wherever it is an ingredient. While
// the account's record is still being read it shows "Loading materials..." and builds its rows
// only once the read has ended. Edits are saved 500 ms after the last one and when the widget
// goes, changing only the materials edited here. GUI thread only.
#include <array>
#include <map>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "core/json.h"
#include "ui/detail/overlay_tiers_widget.h"

class QLabel;
class QSpinBox;

namespace quillane {
class MarkupRecordStore;
}

namespace quillane::card {

class OverlayConstructionWidget : public QWidget {
    Q_OBJECT

public:
    OverlayConstructionWidget(const Json& record, MarkupRecordStore* markups, QWidget* parent = nullptr);
    ~OverlayConstructionWidget() override;

    bool loading() const { return loading_ != nullptr; }
    const std::vector<QSpinBox*>& spin_boxes() const { return spins_; }
    std::vector<QString> row_costs() const;
    std::array<QString, 3> totals() const;
    bool save_pending() const { return save_timer_.isActive(); }
    void flush();

private:
    struct Entry {
        std::string name;
        double tt = 0;
        double amount = 0;
        double markup = 100;
        QSpinBox* spin = nullptr;
        QLabel* cost = nullptr;
    };
    void build();
    void on_markup_changed(std::size_t index, int value);
    void recalculate();
    void persist_markups();

    Json materials_;
    MarkupRecordStore* markups_;
    std::vector<Entry> entries_;
    std::vector<QSpinBox*> spins_;
    std::map<std::string, double> edited_;  // material name to the markup last set here
    QWidget* loading_ = nullptr;
    FooterRow footer_;
    QTimer save_timer_;
    int settled_listener_ = 0;
};

}  // namespace quillane::card
