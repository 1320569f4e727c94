#pragma once
// The card's compact tier calculator: buttons for tiers 1 to 10 (dashed for estimated tiers), the
// markup source (the user's own, inventory, in-game or exchange markups), the selected tier's
// materials by class with a whole-percent markup box and the cost of each, and the TT, markup and
// total of the tier and of every tier up to it.
//
// It shares the wiki's tier calculator's record ("wiki.tierMarkups") and markup sources. While the
// account's record is still being read it shows "Loading tier data..." and builds its rows only
// once the read has ended. Edits are saved 500 ms after the last one and when the widget goes;
// a save takes the store's latest entry for the item kind and changes only the tiers and
// positions edited here, so markups saved meanwhile by the wiki or another card survive. GUI
// thread only.
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "core/json.h"
#include "data/wiki_tiers.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace quillane {
class MarkupRecordStore;
class TierMarkupSources;
}  // namespace quillane

namespace quillane::card {

inline constexpr int TIER_BTN_SIZE = 26;
inline constexpr int TIER_BTN_SPACING = 1;
inline constexpr int MU_SOURCE_BTN_H = 20;
inline constexpr int COL_AMT = 50;
inline constexpr int COL_MU = 70;
inline constexpr int COL_COST = 65;
inline constexpr int MARKUP_SAVE_MS = 500;
extern const char* const OVERLAY_SPIN_STYLE;

// A footer row: its label and the TT, markup and total figures.
struct FooterRow {
    QWidget* row = nullptr;
    QLabel* label = nullptr;
    QLabel* tt = nullptr;
    QLabel* mu = nullptr;
    QLabel* total = nullptr;
};
// "label ... TT: 0.00  MU: 0.00  Total: 0.00", the figures monospace and right-aligned.
FooterRow make_footer_row(const QString& label, QWidget* parent);
// A markup box of whole percents, 100 to 9,999,999, "%", 70 by 20 px.
QSpinBox* make_overlay_spin(QWidget* parent);
// A material name that elides in a narrow card, its full text as tool tip.
QLabel* make_overlay_name(const QString& name, QWidget* parent);
// A thin separator line.
QWidget* make_overlay_separator(QWidget* parent);

class OverlayTiersWidget : public QWidget {
    Q_OBJECT

public:
    OverlayTiersWidget(const Json& record, MarkupRecordStore* markups, TierMarkupSources* sources,
                       QWidget* parent = nullptr);
    ~OverlayTiersWidget() override;

    void select_tier(int tier);
    void set_markup_source(wiki::MarkupSource source);

    bool loading() const { return loading_ != nullptr; }
    int selected_tier() const { return selected_; }
    wiki::MarkupSource source() const { return source_; }
    QPushButton* tier_button(int tier) const;
    QPushButton* source_button(wiki::MarkupSource source) const;
    // The markup boxes of the shown rows, in display order, and the row names beside them.
    const std::vector<QSpinBox*>& spin_boxes() const { return spins_; }
    std::vector<QString> row_names() const;
    std::vector<QString> row_costs() const;
    // The footers' TT, markup and total texts.
    std::array<QString, 3> tier_figures() const;
    std::array<QString, 3> cumulative_figures() const;
    QString tier_label() const;
    QString cumulative_label() const;
    bool save_pending() const { return save_timer_.isActive(); }
    // Saves now what is waiting for the timer.
    void flush();

private:
    struct Entry {
        wiki::TierMaterial material;
        QString name;
        QSpinBox* spin = nullptr;
        QLabel* cost = nullptr;
    };
    void build();
    void update_materials();
    void recalculate();
    void update_buttons();
    void update_source_buttons();
    void on_markup_changed(int position, int value);
    void on_source_arrived();
    void save_markups();
    bool source_has_data(wiki::MarkupSource source) const;
    wiki::TierCustomMarkups custom_of(int tier) const;

    std::string kind_;
    std::map<int, Json> tiers_;
    MarkupRecordStore* markups_;
    TierMarkupSources* sources_;
    std::map<int, wiki::TierCustomMarkups> custom_;
    std::map<int, std::set<int>> edited_;  // tier to the positions edited here
    bool source_edited_ = false;
    wiki::MarkupSource source_ = wiki::MarkupSource::Custom;
    int selected_ = 1;
    std::vector<Entry> entries_;
    std::vector<QSpinBox*> spins_;
    std::vector<QPushButton*> tier_buttons_;
    std::map<wiki::MarkupSource, QPushButton*> source_buttons_;
    QWidget* loading_ = nullptr;
    QWidget* materials_ = nullptr;
    QVBoxLayout* materials_layout_ = nullptr;
    QWidget* footer_ = nullptr;
    FooterRow tier_row_;
    FooterRow cumulative_row_;
    QTimer save_timer_;
    int settled_listener_ = 0;
    int sources_listener_ = 0;
};

std::string tier_kind_of(const Json& record);

}  // namespace quillane::card
