#pragma once
// The crafting page's Tree view: each target and, indented under it, every material the plan
// crafts, with its quantity, badges, crafting time and the controls that shape the tree (non-fail
// chance, craft or buy, owned or not, which blueprint makes a material). The view changes no data:
// every control calls its host through TreeCallbacks, and the new tree comes back via set_roots.
//
// A new tree of the same shape (the same blueprints, materials and ownership answers) only
// rewrites the quantity and time labels and the non-fail boxes, without their change signals; any
// other tree is rebuilt with screen updates suspended. GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/json.h"

class QLabel;
class QSpinBox;
class QVBoxLayout;

namespace quillane {

inline constexpr int TREE_MAX_DEPTH = 10;
inline constexpr int TREE_INDENT_PX = 24;
inline constexpr int TREE_ROW_HEIGHT = 40;
inline constexpr int TREE_CONTROL_HEIGHT = 28;

// What the view asks of and tells its host. An empty member stands for its default: owned, not
// bought, not a target, no configured non-fail chance, no blueprint options, and no action.
struct TreeCallbacks {
    std::function<bool(std::int64_t id)> is_owned;
    std::function<bool(std::int64_t id)> is_buying;
    std::function<bool(std::int64_t id)> is_target;
    std::function<void(std::int64_t id)> toggle_ownership;
    std::function<void(std::int64_t id)> toggle_buy_preference;
    std::function<void(std::int64_t id, int value)> set_non_fail;
    std::function<std::optional<std::int64_t>(std::int64_t id)> get_non_fail;
    // The blueprints that make the material, unlimited first; nothing when none does.
    std::function<std::optional<std::vector<Json>>(const std::string& material)> material_blueprint_opts;
    std::function<void(const std::string& material, std::int64_t id)> select_material_bp;
};

// The text of an option of the blueprint selector: its name, with " (L)" for a limited blueprint
// whose name does not end with it already.
QString material_option_text(const Json& blueprint);

class TreeView : public QWidget {
    Q_OBJECT

public:
    explicit TreeView(TreeCallbacks callbacks = {}, QWidget* parent = nullptr);

    void set_callbacks(TreeCallbacks callbacks);
    // The roots of the latest tree; null counts as none.
    void set_roots(const Json& roots);

    // For tests: how the last trees were taken, and the widgets shown.
    int rebuilds() const { return rebuilds_; }
    int in_place_updates() const { return in_place_updates_; }
    std::size_t node_handles() const { return handles_.size(); }
    QLabel* empty_label() const { return empty_; }
    QWidget* content() const { return content_; }

private:
    struct NodeHandle {
        QLabel* quantity = nullptr;
        QLabel* time = nullptr;
        QSpinBox* non_fail = nullptr;
    };

    Json fingerprint(const Json& roots) const;
    Json node_fingerprint(const Json& node) const;
    void rebuild(const Json& roots);
    void update_in_place(const Json& roots);
    void build_node(QVBoxLayout* block, const Json& node, int level);
    QWidget* build_row(const Json& node, int level);
    QWidget* build_selector(const Json& node, int level, const std::vector<Json>& options);

    bool owned(std::int64_t id) const;
    bool buying(std::int64_t id) const;
    std::optional<std::int64_t> non_fail(std::int64_t id) const;

    TreeCallbacks callbacks_;
    Json fingerprint_;
    std::vector<NodeHandle> handles_;
    int rebuilds_ = 0;
    int in_place_updates_ = 0;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace quillane
