#pragma once
// The crafting page's Planning view: the active plan's target blueprints, each with its quantity,
// non-fail chance and condition and a summary of the latest tree, and a search field that adds
// blueprints by name. It loads the game's blueprint list once ("construction-bp-load") and offers
// it to the page as the blueprint cache every tree is built from.
//
// The view edits copies of the plan's targets and settings and reports every edit twice: first
// through targets_changed / config_changed, then through the callback the page gave. Filling it by
// program (set_targets, set_config, set_roots) reports nothing. Rows are built once per blueprint
// and afterwards only their values change. GUI thread only, but for the loader thread, which the
// view joins when it goes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QFrame>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/json.h"

class QCompleter;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStringListModel;
class QToolButton;
class QVBoxLayout;

namespace quillane {

class DataClient;

namespace tools {
class BlueprintCache;
}

inline constexpr int TARGET_QUANTITY_MAX = 9999;

// The label of a blueprint without a known name.
QString blueprint_fallback_name(std::int64_t id);
// "1,234".
QString format_thousands(std::int64_t value);
// Two decimals; a value that rounds to zero is "0.00", never "-0.00".
QString format_money(double value);

// One target of the view: its name, quantity, non-fail chance and condition boxes, and the
// summary of its tree root.
class PlanningTargetRow : public QFrame {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(std::int64_t id, int value)> quantity;
        std::function<void(std::int64_t id, int value)> non_fail;
        std::function<void(std::int64_t id, int value)> condition;
        std::function<void(std::int64_t id)> remove;
    };

    // record may be null while the blueprint is not known; root may be null while there is no tree.
    PlanningTargetRow(std::int64_t id, const Json* record, int quantity, const Json& config, const Json* root,
                      Callbacks callbacks, QWidget* parent = nullptr);

    std::int64_t blueprint_id() const { return id_; }
    // Values set here report nothing back.
    void set_quantity(int quantity);
    void apply_config(const Json& config);
    void set_record(const Json* record);
    void set_root(const Json* root);

    QLabel* name_label() const { return name_; }
    QSpinBox* quantity_box() const { return quantity_; }
    QSpinBox* non_fail_box() const { return non_fail_; }
    QSpinBox* condition_box() const { return condition_; }
    QToolButton* remove_button() const { return remove_; }
    QLabel* summary_label() const { return summary_; }
    int max_non_fail() const { return max_non_fail_; }

private:
    void apply_record_texts();

    std::int64_t id_;
    std::optional<Json> record_;
    int max_non_fail_ = 90;
    // The non-fail chance the plan holds for this blueprint; without one the box shows the maximum.
    std::optional<int> configured_non_fail_;
    Callbacks callbacks_;
    QLabel* name_ = nullptr;
    QSpinBox* quantity_ = nullptr;
    QSpinBox* non_fail_ = nullptr;
    QSpinBox* condition_ = nullptr;
    QToolButton* remove_ = nullptr;
    QLabel* summary_ = nullptr;
};

class PlanningView : public QWidget {
    Q_OBJECT

public:
    using TargetsCallback = std::function<void(const Json& targets)>;
    using ConfigCallback = std::function<void(const Json& config)>;

    // Without a data client no blueprint list is loaded.
    explicit PlanningView(DataClient* data_client = nullptr, TargetsCallback on_targets = {},
                          ConfigCallback on_config = {}, QWidget* parent = nullptr);
    ~PlanningView() override;

    // Replaces the targets with copies (a plan switch) and reconciles the rows.
    void set_targets(const Json& targets);
    Json targets() const { return targets_; }
    // Replaces the settings; null is ignored.
    void set_config(const Json& config);
    // A fresh settings record: rollChance, certainty and copies of the three maps.
    Json config() const;
    void set_ownership(const Json& ownership) { ownership_ = ownership; }
    const Json& ownership() const { return ownership_; }
    // The roots of the latest tree; rewrites the summary lines only.
    void set_roots(const Json& roots);
    // Empty until the blueprint list has loaded; never changed afterwards.
    std::shared_ptr<const tools::BlueprintCache> blueprint_cache() const { return cache_; }
    bool blueprints_loaded() const { return loaded_; }

    // A blueprint list made ready to install: its cache and its sorted picker entries. Built
    // on any thread; the loader builds it on its own, so the GUI thread only swaps it in.
    struct PreparedBlueprints {
        std::shared_ptr<const tools::BlueprintCache> cache;
        QStringList entries;
        QHash<QString, std::int64_t> ids;
    };
    static PreparedBlueprints prepare_blueprints(const Json& list);
    // Installs a prepared list: one reset of the picker's model, the rows given their records.
    void install_blueprints(PreparedBlueprints prepared);
    // Both at once, on the GUI thread.
    void apply_blueprints(const Json& list) { install_blueprints(prepare_blueprints(list)); }
    // The edits the rows and the picker make.
    void add_blueprint(std::int64_t id);
    void remove_target(std::int64_t id);
    // The blueprint of a picker entry ("Name", or "Name #id" where names repeat).
    std::optional<std::int64_t> picker_entry_id(const QString& entry) const;

    QLineEdit* search_field() const { return search_; }
    QCompleter* completer() const { return completer_; }
    QStringListModel* picker_model() const { return picker_model_; }
    QLabel* empty_label() const { return empty_; }
    // The rows in target order.
    std::vector<PlanningTargetRow*> rows() const;
    PlanningTargetRow* row(std::int64_t id) const;

signals:
    void targets_changed(const quillane::Json& targets);
    void config_changed(const quillane::Json& config);

private:
    void load_blueprints(DataClient* client);
    void on_picked(const QString& entry);
    void on_quantity(std::int64_t id, int value);
    void on_non_fail(std::int64_t id, int value);
    void on_condition(std::int64_t id, int value);
    void report_targets();
    void report_config();
    void reconcile_rows();
    const Json* record_of(std::int64_t id) const;
    const Json* root_of(std::int64_t id) const;
    int target_index(std::int64_t id) const;

    TargetsCallback on_targets_;
    ConfigCallback on_config_;
    Json targets_ = Json::array();
    Json roll_chance_;
    Json certainty_;
    Json non_fail_chances_ = Json::object();
    Json condition_percents_ = Json::object();
    Json material_craft_config_ = Json::object();
    Json ownership_ = Json::object();
    Json roots_ = Json::array();
    bool loaded_ = false;
    std::shared_ptr<const tools::BlueprintCache> cache_;
    QHash<QString, std::int64_t> picker_ids_;
    std::map<std::int64_t, PlanningTargetRow*> rows_;

    QLineEdit* search_ = nullptr;
    QCompleter* completer_ = nullptr;
    QStringListModel* picker_model_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* column_layout_ = nullptr;
    QLabel* empty_ = nullptr;

    std::jthread loader_;  // "construction-bp-load"; last, so it is joined before the rest goes
};

// A view not built yet: a title above a description, both centred.
class PlaceholderView : public QWidget {
    Q_OBJECT

public:
    PlaceholderView(const QString& title, const QString& description, QWidget* parent = nullptr);
};

}  // namespace quillane
