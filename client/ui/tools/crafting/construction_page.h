#pragma once
// The Tools page's Crafting Calculator: crafting plans of a source (Local, a file on this
// computer; Online, the service's plans mirrored in a second file) in a sidebar, and four views
// of the active plan (Planning, Steps, Tree, Shopping) under a header.
//
// Every edit of the plan restarts an 80 ms quiet period, after which the tree, the steps and the
// shopping list are built on a "construction-tree" thread from copies of the plan, the ownership
// and the blueprint cache. One build runs at a time: edits meanwhile set a pending flag, served by
// one more build when the running one is done. A result is shown by the visible view only; a
// hidden view shows it when it is next shown. A result that arrives after the page is gone is
// dropped. Ownership and buy preferences are the user's, held in memory for every plan. GUI
// thread only, but for the tree thread, which the page joins when it goes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "core/job_group.h"
#include "core/json.h"
#include "ui/shell/shell_page.h"
#include "ui/tools/crafting/crafting_build.h"
#include "ui/tools/tool_services.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace quillane {

class MarkupSourceResolver;
class ToolSyncManager;
class PlanningView;
class ShoppingView;
class StepsView;
class TreeView;
struct TreeCallbacks;

inline constexpr const char* SOURCE_LOCAL = "local";
inline constexpr const char* SOURCE_ONLINE = "online";
inline constexpr int TREE_BUILD_DEBOUNCE_MS = 80;
inline constexpr int CRAFTING_SIDEBAR_WIDTH = 260;
inline constexpr int CRAFTING_HEADER_HEIGHT = 48;
inline constexpr std::array<const char*, 4> CRAFTING_VIEWS = {"planning", "steps", "tree", "shopping"};
inline constexpr std::array<const char*, 4> CRAFTING_VIEW_LABELS = {"Planning", "Steps", "Tree", "Shopping"};

// The questions the page puts to the user; tests replace them. The defaults are Qt's modal boxes.
struct CraftingPrompts {
    // "Delete plan": true for Yes.
    std::function<bool(QWidget* parent, const QString& name)> confirm_delete;
    // "Rename plan": the text entered, nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& current)> rename;
    // "Calculator Settings": the (roll chance, certainty) chosen after OK, else nothing.
    std::function<std::optional<std::pair<int, int>>(QWidget* parent, int roll_chance, int certainty)> settings;
    // "Plan Conflict": true unless the user chose "Use Server" (closing the box keeps the local copy).
    std::function<bool(QWidget* parent, const QString& name)> keep_local;
    // "Cannot share": the plan has no web address yet.
    std::function<void(QWidget* parent)> cannot_share;
    // Puts the text on the clipboard; false when it could not.
    std::function<bool(const QString& text)> copy_text;
    // "Blueprint Ownership" over the tree's blueprint rows: the edited map after OK, else nothing.
    std::function<std::optional<Json>(QWidget* parent, const Json& rows, const Json& ownership)> ownership;
};
CraftingPrompts default_crafting_prompts();

struct CraftingHooks {
    CraftingPrompts prompts;  // empty members take the defaults
    // The Local source's file; local_plans_file() when empty.
    std::filesystem::path local_file;
    // The Online source's file; online_plans_file() when empty.
    std::filesystem::path online_file;
    // The online plans' quiet period and poll interval (the defaults: 2 s and 30 s).
    std::optional<std::pair<int, int>> sync_timing;
    // Builds the tree, steps and shopping list on the tree thread; build_crafting_result by default.
    std::function<CraftingBuildResult(const CraftingBuildInput&)> build;
};

class ConstructionPage : public QWidget, public ShellPage {
    Q_OBJECT

public:
    explicit ConstructionPage(const ToolServices& services, CraftingHooks hooks = {}, QWidget* parent = nullptr);
    ~ConstructionPage() override;

    // --- Plans ---
    const Json& plans(const std::string& source) const;
    const std::string& active_source() const { return active_source_; }
    // The active plan as its list holds it, null when none is selected.
    const Json* active_plan() const;
    void select_plan(const std::string& id);
    void switch_source(const std::string& source);
    void new_plan();
    void clone_active_plan();
    void delete_active_plan();
    void rename_active_plan();
    const std::filesystem::path& local_file() const { return local_file_; }
    // "Import from Web": the Online source, polled at once.
    void import_from_web();
    // The share button: the plan's web address to the clipboard, or why there is none.
    void share_active_plan();
    ToolSyncManager* sync_manager() const { return sync_; }

    // --- Views ---
    // Shows a view ("planning", "steps", "tree", "shopping"); any other id is ignored.
    void set_view(const std::string& view);
    const std::string& current_view() const { return current_view_; }
    PlanningView* planning_view() const { return planning_; }
    TreeView* tree_view() const { return tree_; }
    StepsView* steps_view() const { return steps_; }
    ShoppingView* shopping_view() const { return shopping_; }
    MarkupSourceResolver* markup_resolver() const { return resolver_; }
    QWidget* view_widget(const std::string& view) const;
    // How often each view was handed a result.
    int refreshes(const std::string& view) const;

    // --- Memory-only state of the user ---
    const Json& ownership() const { return ownership_; }
    const std::set<std::int64_t>& buy_preferences() const { return buy_preferences_; }
    // What the Tree view calls.
    TreeCallbacks tree_callbacks();
    void toggle_ownership(std::int64_t id);
    void toggle_buy_preference(std::int64_t id);
    void set_non_fail(std::int64_t id, int value);
    void select_material_blueprint(const std::string& material, std::optional<std::int64_t> id);
    // What the Steps and Shopping views call.
    void set_condition(std::int64_t id, int percent);
    void apply_condition_preset(const std::string& mode);
    double markup_for(const std::string& key) const;
    void set_markup(const std::string& key, double percent);
    const std::map<std::string, double>& custom_markups() const { return custom_markups_; }
    // The header's settings button: the plan's roll chance and certainty.
    void open_settings();
    // The active plan's address on the service's web site; nothing for a plan not saved there.
    std::optional<QString> share_link() const;
    // The header's ownership button: the dialog over the latest tree's blueprints; while a build
    // is under way (or none was made yet) it opens when that build's result arrives.
    void open_ownership_dialog();
    bool ownership_dialog_waiting() const { return ownership_wanted_; }

    // --- Tree pipeline ---
    void request_tree_build();
    // The latest result, null before the first.
    std::shared_ptr<const CraftingBuildResult> latest_result() const { return latest_; }
    int builds_started() const { return builds_started_; }
    bool tree_build_running() const { return build_running_; }
    bool tree_build_pending() const { return build_pending_; }
    bool tree_build_scheduled() const;

    // --- Widgets, for tests ---
    QListWidget* plan_list() const { return plan_list_; }
    QLineEdit* plan_search() const { return plan_search_; }
    QLabel* plan_name_label() const { return plan_name_; }
    QPushButton* source_button(const std::string& source) const;
    QPushButton* sidebar_button(const QString& text) const;
    QPushButton* view_button(const std::string& view) const;
    QToolButton* settings_button() const { return settings_button_; }
    QToolButton* ownership_button() const { return ownership_button_; }
    QToolButton* share_button() const { return share_button_; }

    bool offers_cleanup() const override { return true; }
    // At shutdown: the online plans' pending push is made and their files written.
    void cleanup() override;

signals:
    // After every change of the active plan.
    void plan_changed(const quillane::Json& plan);
    // A build's result was applied.
    void tree_applied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Json& list(const std::string& source);
    Json* active_plan_mutable();
    void build_layout();
    QWidget* build_sidebar();
    QWidget* build_header();
    void load_plans();
    void write_local_file();
    Json new_plan_for(const std::string& source) const;
    void add_bootstrap_plan();
    void connect_sync();
    void on_plans_replaced(const Json& records);
    void on_plan_saved(const std::string& old_id, const std::string& new_id);
    void on_conflict(const std::string& id, const Json& local);
    void start_delete_thread(const std::string& id);
    void store_new_plan(Json plan);
    void rebuild_plan_list();
    void refresh_source_buttons();
    void refresh_share_button();
    bool has_share_link(const Json& plan) const;
    void mark_active_changed();

    // Edits from the views.
    void on_planning_targets(const Json& targets);
    void on_planning_config(const Json& config);

    bool is_target(std::int64_t id) const;
    std::optional<std::vector<Json>> material_options(const std::string& material);
    // Stores an edit of the plan's settings made outside the Planning view.
    void settings_edited();
    void show_ownership_dialog();

    void start_tree_build();
    void apply_result(std::shared_ptr<const CraftingBuildResult> result);
    void refresh_visible_view();

    ToolServices services_;
    CraftingHooks hooks_;
    CraftingPrompts prompts_;
    std::filesystem::path local_file_;

    Json local_plans_ = Json::array();
    Json online_plans_ = Json::array();
    std::string active_source_ = SOURCE_LOCAL;
    std::string active_id_;
    std::string current_view_ = "planning";
    Json ownership_ = Json::object();
    std::set<std::int64_t> buy_preferences_;
    std::map<std::string, double> custom_markups_;
    std::shared_ptr<CraftingPresetCache> presets_ = std::make_shared<CraftingPresetCache>();

    std::shared_ptr<const CraftingBuildResult> latest_;
    std::set<std::string> stale_views_;
    std::map<std::string, int> refreshes_;
    bool views_ready_ = false;
    bool build_running_ = false;
    bool build_pending_ = false;
    int builds_started_ = 0;
    bool ownership_wanted_ = false;
    struct ProductIndex;
    std::unique_ptr<ProductIndex> products_;  // of the planning view's blueprint cache

    QTimer* build_timer_ = nullptr;
    PlanningView* planning_ = nullptr;
    TreeView* tree_ = nullptr;
    StepsView* steps_ = nullptr;
    ShoppingView* shopping_ = nullptr;
    MarkupSourceResolver* resolver_ = nullptr;
    QStackedWidget* views_ = nullptr;
    std::map<std::string, QWidget*> view_widgets_;
    std::map<std::string, QPushButton*> view_buttons_;
    std::map<std::string, QPushButton*> source_buttons_;
    std::map<QString, QPushButton*> sidebar_buttons_;
    QListWidget* plan_list_ = nullptr;
    QLineEdit* plan_search_ = nullptr;
    QLabel* plan_name_ = nullptr;
    QToolButton* settings_button_ = nullptr;
    QToolButton* ownership_button_ = nullptr;
    QToolButton* share_button_ = nullptr;
    ToolSyncManager* sync_ = nullptr;
    std::filesystem::path online_file_;

    JobGroup deletes_{WorkKind::Service};  // "construction-delete"

    std::jthread tree_thread_;  // "construction-tree"; last, so it is joined before the rest goes
};

}  // namespace quillane
