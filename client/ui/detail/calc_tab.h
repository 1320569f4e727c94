#pragma once
// The weapon card's Calculator tab: a compact loadout form around the card's weapon (attachments,
// enhancers, armor set, rings, clothing, pet and effect, consumables, bonuses) whose loadout, every
// skill at 200, is evaluated on a worker after each quiet spell of edits; its figures go out on
// stats_updated and "Create Loadout" hands the loadout on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include "core/json.h"
#include "gui_base/entity_ref.h"
#include "loadout/entity_catalog.h"
#include "loadout/loadout_record.h"
#include "loadout/loadout_stats.h"
#include "ui/detail/calc_rules.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace quillane {
class DataClient;
}

namespace quillane::card {

class CalcSearchInput;

inline constexpr int CALC_DEBOUNCE_MS = 300;

using CalcEvaluate = std::function<loadout::LoadoutStats(const loadout::LoadoutRecord&, const loadout::EntityCatalog&)>;
// The shared engine's evaluation.
loadout::LoadoutStats evaluate_with_engine(const loadout::LoadoutRecord& record, const loadout::EntityCatalog& catalog);
// Reads the calculator's data (any thread); the default is load_calc_data.
using CalcLoad = std::function<std::shared_ptr<const CalcData>(DataClient* client, const Json& weapon_ref)>;

// Up to max_slots search fields of one kind, added with "+" and removed with "−".
class MultiSlotWidget : public QWidget {
    Q_OBJECT

public:
    explicit MultiSlotWidget(const QString& placeholder, int max_slots = 5, QWidget* parent = nullptr);

    void set_items(JsonPtr items);
    std::vector<std::string> get_selected_names() const;
    int slot_count() const { return static_cast<int>(slots_.size()); }
    CalcSearchInput* slot(int index) const { return slots_[static_cast<std::size_t>(index)].input; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button(int index) const { return slots_[static_cast<std::size_t>(index)].remove; }

signals:
    void changed();

private:
    struct Slot {
        QWidget* row;
        CalcSearchInput* input;
        QPushButton* remove;
    };
    void add_slot();
    void remove_slot(QWidget* row);

    QString placeholder_;
    int max_slots_;
    JsonPtr items_;
    std::vector<Slot> slots_;
    QVBoxLayout* slots_layout_ = nullptr;
    QPushButton* add_ = nullptr;
};

class CalcTab : public QScrollArea {
    Q_OBJECT

public:
    // running, when given, counts this tab's workers under way (see run_gui_job).
    CalcTab(DataClient* data_client, EntityRef weapon_item, CalcEvaluate evaluate = {}, CalcLoad load = {},
            std::shared_ptr<std::atomic<int>> running = nullptr, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool ready() const { return data_ != nullptr; }
    // The loadout the form's picks make now.
    loadout::LoadoutRecord build_loadout() const;

    // The form's parts, for the card's tests and screenshots; null before the form is built or
    // for a field the weapon does not have.
    CalcSearchInput* field(const std::string& label) const;
    QCheckBox* hide_overcapped() const { return hide_overcapped_; }
    QComboBox* pet_effect() const { return pet_effect_; }
    MultiSlotWidget* clothing_slots() const { return clothing_; }
    MultiSlotWidget* consumable_slots() const { return consumables_; }
    QSpinBox* damage_enhancers() const { return damage_enhancers_; }
    QDoubleSpinBox* bonus(int index) const { return bonuses_[static_cast<std::size_t>(index)]; }
    QPushButton* create_button() const { return create_; }
    QLabel* status_label() const { return status_; }
    // Starts the pending evaluation at once (what the quiet-time timer does when it fires).
    void recalculate();

signals:
    void stats_updated(const quillane::loadout::LoadoutStats& stats);
    void create_loadout(const quillane::Json& loadout);

private:
    void on_loaded(std::shared_ptr<const CalcData> loaded);
    void build_form();
    CalcSearchInput* add_field(QVBoxLayout* layout, const QString& label, JsonPtr items);
    void on_field_changed(CalcSearchInput* field);
    void update_pet_effects();
    void schedule_recalc();

    DataClient* data_client_;
    EntityRef weapon_item_;
    CalcEvaluate evaluate_;
    CalcLoad load_;
    std::shared_ptr<std::atomic<int>> running_;
    std::shared_ptr<const CalcData> data_;
    bool loading_ = true;
    QTimer recalc_timer_;
    // Each evaluation's number; only the newest one's figures are emitted.
    std::uint64_t calc_version_ = 0;

    QWidget* content_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<std::pair<std::string, CalcSearchInput*>> fields_;
    QCheckBox* hide_overcapped_ = nullptr;
    QSpinBox* damage_enhancers_ = nullptr;
    MultiSlotWidget* clothing_ = nullptr;
    MultiSlotWidget* consumables_ = nullptr;
    QComboBox* pet_effect_ = nullptr;
    std::string shown_pet_;
    // The effect the user chose last; kept for the next pet that offers it.
    std::string chosen_effect_key_;
    std::array<QDoubleSpinBox*, 4> bonuses_{};
    QPushButton* create_ = nullptr;
};

}  // namespace quillane::card
