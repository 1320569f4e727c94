#pragma once
// The tier calculator: a button per tier (dashed for estimated tiers), the selected tier's
// materials sorted by class with their TT, amount, markup and cost, the markup source (the user's
// own, inventory, in-game or exchange markups), and the TT, markup and total of the tier and of
// every tier up to it. The user's own markups and the chosen source live in the shared
// "wiki.tierMarkups" store, saved 500 ms after the last edit and when the calculator closes; the
// source markups come from the shared lookups. GUI thread only.
#include <array>
#include <map>
#include <string>
#include <vector>

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "core/json.h"
#include "data/wiki_tiers.h"

class QDoubleSpinBox;
class QLabel;
class QTableWidget;
class QVBoxLayout;

namespace quillane {

class TierMarkupSources;
class MarkupRecordStore;

inline constexpr int TIER_BUTTON_SIZE = 32;
inline constexpr int TIER_SAVE_DELAY_MS = 500;
inline constexpr const char* TIER_ESTIMATE_TEXT = "Estimated \u2014 based on known tier data";
inline constexpr const char* TIER_NO_MATERIALS_TEXT = "No material information available for this tier.";

// What a calculator shares with the others; either may be null (no stored markups, no sources).
struct TierCalculatorServices {
    MarkupRecordStore* markups = nullptr;
    TierMarkupSources* sources = nullptr;
};

class TiersWidget : public QWidget {
    Q_OBJECT

public:
    TiersWidget(const Json& tiers, std::string entity_type, TierCalculatorServices services, QWidget* parent = nullptr);
    ~TiersWidget() override;

    void select_tier(int tier);
    void choose_source(wiki::MarkupSource source);

    int selected_tier() const { return selected_; }
    wiki::MarkupSource source() const { return source_; }
    const std::map<int, Json>& tiers() const { return tiers_; }
    QPushButton* tier_button(int tier) const { return tier_buttons_.at(static_cast<std::size_t>(tier - 1)); }
    QPushButton* source_button(wiki::MarkupSource source) const;
    QLabel* estimate_label() const { return estimate_; }
    QWidget* footer() const { return footer_; }
    QTableWidget* table() const { return table_; }
    // The markup fields of the shown rows, in display order.
    const std::vector<QDoubleSpinBox*>& markup_fields() const { return fields_; }
    // Footer figures: the current tier's and the cumulative TT, markup and total texts.
    std::array<QString, 3> current_figures() const;
    std::array<QString, 3> cumulative_figures() const;
    bool save_pending() const { return save_timer_.isActive(); }

private:
    struct Row {
        wiki::TierMaterial material;
        QDoubleSpinBox* field = nullptr;
    };
    void build();
    void restyle_tier_buttons();
    void restyle_source_buttons();
    void update_materials();
    void recalculate();
    void on_field_edited(int position, double value);
    void on_store_changed();
    void on_source_arrived(int kind);
    void read_store();
    void write_store();
    bool source_available(wiki::MarkupSource source) const;
    wiki::TierCustomMarkups custom_of(int tier) const;

    std::string entity_type_;
    TierCalculatorServices services_;
    std::map<int, Json> tiers_;
    std::map<int, wiki::TierCustomMarkups> custom_;
    wiki::MarkupSource source_ = wiki::MarkupSource::Custom;
    int selected_ = 1;
    std::vector<Row> rows_;
    std::vector<QDoubleSpinBox*> fields_;
    std::vector<QPushButton*> tier_buttons_;
    std::map<wiki::MarkupSource, QPushButton*> source_buttons_;
    QLabel* estimate_ = nullptr;
    QWidget* materials_ = nullptr;
    QVBoxLayout* materials_layout_ = nullptr;
    QTableWidget* table_ = nullptr;
    QWidget* footer_ = nullptr;
    std::array<QLabel*, 3> current_{};
    std::array<QLabel*, 3> cumulative_{};
    QLabel* cumulative_label_ = nullptr;
    QTimer save_timer_;
    int store_listener_ = 0;
    int sources_listener_ = 0;
};

}  // namespace quillane
