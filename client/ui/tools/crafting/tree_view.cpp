/*
 * Turns a JSON tree of blueprints into rows of widgets and passes the user's choices to host
 * callbacks. set_roots is the entry point: it reduces the tree to a fingerprint and a node count,
 * then either rebuilds the rows or refreshes the existing ones. Both paths visit parents before
 * children, and handles_ holds one entry per row in that order, which is how a node finds its
 * widgets again. Controls leave the tree itself untouched, so a change of structure shows once the
 * host calls set_roots again.
 */
#include "ui/tools/crafting/tree_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "gui_base/theme.h"
#include "tools/construction_calc.h"
#include "ui/tools/crafting/crafting_plans.h"
#include "ui/tools/crafting/crafting_style.h"
#include "ui/tools/crafting/planning_view.h"

namespace quillane {

namespace {

// Fills the %s places of a style sheet strictly by position, with no type checking. The arguments
// must be C strings in the order of the places, and a literal percent sign must be written as %%.
QString tree_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

// A missing member or one that is not a boolean counts as false, so get<bool> cannot throw on odd
// data.
bool tree_flag(const Json& node, std::string_view key) {
    const Json& value = json_member(node, key);
    return value.is_boolean() && value.get<bool>();
}

std::string tree_text(const Json& node, std::string_view key) {
    const Json& value = json_member(node, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Yields 0 when the member gives no whole number, which show_time then treats as nothing to show.
std::int64_t tree_whole(const Json& node, std::string_view key) {
    return whole_value(json_member(node, key)).value_or(0);
}

// Returns a reference, so the empty fallback has to be static to outlive the call. A leaf, or a
// node whose children are not an array, gives an empty list, which ends the recursive walks.
const Json& tree_children(const Json& node) {
    static const Json NONE = Json::array();
    const Json& children = json_member(node, "materialChildren");
    return children.is_array() ? children : NONE;
}

// Counts the node and its descendants at any depth: a target with two materials, one of which has
// a child of its own, gives 1 + 1 + 2 = 4. It ignores TREE_MAX_DEPTH, and set_roots relies on
// that.
std::size_t count_nodes(const Json& node) {
    std::size_t count = 1;
    for (const Json& child : tree_children(node)) count += count_nodes(child);
    return count;
}

QString time_tip(std::int64_t attempts) {
    return QString("%1 attempts \u00d7 %2s").arg(format_thousands(attempts)).arg(tools::SECONDS_PER_ATTEMPT, 0, 'f', 2);
}

// Used both for a new row and for an in-place refresh, so it must show the label again as well as
// hide it: the attempts may go from 0 to a positive number while the row stays.
void show_time(QLabel* label, std::int64_t attempts) {
    if (attempts <= 0) {
        label->hide();
        return;
    }
    label->setText(QString::fromStdString(format_time(static_cast<double>(attempts) * tools::SECONDS_PER_ATTEMPT)));
    label->setToolTip(time_tip(attempts));
    label->show();
}

QString quantity_text(const Json& node) { return QString("\u00d7%1").arg(tree_whole(node, "quantityWanted")); }

}  // namespace

QString material_option_text(const Json& blueprint) {
    const QString name = QString::fromStdString(tree_text(blueprint, "Name"));
    if (tools::is_limited_blueprint(blueprint) && !name.endsWith("(L)")) return name + " (L)";
    return name;
}

TreeView::TreeView(TreeCallbacks callbacks, QWidget* parent) : QWidget(parent), callbacks_(std::move(callbacks)) {
    setObjectName("treeView");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(tree_css("QWidget#treeView { background: %s; }", theme::MAIN_DARK));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    content_ = new QWidget(scroll);
    content_->setObjectName("treeContent");
    // One sheet for every row, so a rebuild parses no style of its own per widget.
    content_->setStyleSheet(
        crafting_badge_css() +
        tree_css("QWidget#treeContent { background: transparent; }"
                 "QFrame#nodeRow { background: %s; border: 1px solid %s; border-radius: 6px; }"
                 "QFrame#nodeRow[target=\"true\"] { background: %s; }"
                 "QFrame#nodeRow[owned=\"false\"] { border: 1px solid %s; }"
                 "QLabel { color: %s; background: transparent; border: none; }"
                 "QLabel#nodeName { font-size: 13px; font-weight: 600; }"
                 "QLabel#nodeQuantity { color: %s; font-size: 12px; }"
                 "QLabel#nodeTime, QLabel#selectorText { color: %s; font-size: 11px; }"
                 "QPushButton { background: %s; color: %s; border: 1px solid %s; border-radius: 4px; padding: 0 8px; }"
                 "QPushButton:hover { background: %s; }"
                 "QPushButton:disabled { color: %s; }",
                 theme::PRIMARY, theme::BORDER, theme::SECONDARY, theme::WARNING, theme::TEXT, theme::TEXT_MUTED,
                 theme::TEXT_MUTED, theme::SECONDARY, theme::TEXT, theme::BORDER, theme::HOVER, theme::TEXT_MUTED));
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
    column_->setAlignment(Qt::AlignTop);
    empty_ = new QLabel("No targets yet. Add a blueprint in the Planning view first.", content_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(tree_css("color: %s; padding: 40px 0;", theme::TEXT_MUTED));
    column_->addWidget(empty_);
    scroll->setWidget(content_);
    layout->addWidget(scroll);
}

// Existing rows need no rebuild for their actions, because their handlers look up callbacks_ at
// the moment of the click. Answers already drawn, such as ownership, stay until the next
// set_roots.
void TreeView::set_callbacks(TreeCallbacks callbacks) { callbacks_ = std::move(callbacks); }

bool TreeView::owned(std::int64_t id) const { return callbacks_.is_owned ? callbacks_.is_owned(id) : true; }

bool TreeView::buying(std::int64_t id) const { return callbacks_.is_buying ? callbacks_.is_buying(id) : false; }

std::optional<std::int64_t> TreeView::non_fail(std::int64_t id) const {
    return callbacks_.get_non_fail ? callbacks_.get_non_fail(id) : std::nullopt;
}

// Holds what decides a row's structure: the blueprint id, the material, the tree's owned flag, the
// host's owned and buying answers and, nested, the children. Quantities, attempts and non-fail
// values are left out because update_in_place can rewrite them. A node without an id uses the same
// defaults as build_row, owned and not buying.
Json TreeView::node_fingerprint(const Json& node) const {
    const std::optional<std::int64_t> id = node_blueprint_id(node);
    Json print = Json::array({id ? Json(*id) : Json(), json_member(node, "parentMaterialName"),
                              tree_flag(node, "owned"), id ? owned(*id) : true, id ? buying(*id) : false});
    Json children = Json::array();
    for (const Json& child : tree_children(node)) children.push_back(node_fingerprint(child));
    print.push_back(std::move(children));
    return print;
}

Json TreeView::fingerprint(const Json& roots) const {
    Json print = Json::array();
    for (const Json& root : roots) print.push_back(node_fingerprint(root));
    return print;
}

void TreeView::set_roots(const Json& roots) {
    // The conditional produces a temporary in either case, and binding it to the reference keeps
    // it alive until the function ends.
    const Json& list = roots.is_array() ? roots : Json::array();
    // Asks the host about ownership and buying again, so a changed answer forces a rebuild even
    // when the tree itself is identical.
    Json print = fingerprint(list);
    std::size_t nodes = 0;
    for (const Json& root : list) nodes += count_nodes(root);
    // Equal shape alone is not enough: a tree deeper than TREE_MAX_DEPTH has more nodes than rows,
    // the walk would pair nodes with the wrong handles, and so it is rebuilt each time. An empty
    // tree also goes to rebuild, which shows the empty label.
    if (print == fingerprint_ && nodes == handles_.size() && nodes > 0) {
        update_in_place(list);
        return;
    }
    fingerprint_ = std::move(print);
    rebuild(list);
}

void TreeView::rebuild(const Json& roots) {
    ++rebuilds_;
    content_->setUpdatesEnabled(false);
    // takeAt hands over the layout item, which must be deleted separately from its widget.
    // Deleting a target's block deletes its rows with it, while empty_ survives to be used again.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget != nullptr && widget != empty_) delete widget;
        delete item;
    }
    // The handles point into the widgets just deleted, so they must go before new rows add theirs.
    handles_.clear();
    if (roots.empty()) {
        column_->addWidget(empty_);
        empty_->show();
        // Updates must be switched on again on this early exit too, or the view would stop
        // repainting.
        content_->setUpdatesEnabled(true);
        return;
    }
    // The label has left the layout but is still a child of content_, so unless hidden it would be
    // drawn along with the rows.
    empty_->hide();
    for (const Json& root : roots) {
        auto* block = new QWidget(content_);
        auto* layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        build_node(layout, root, 0);
        column_->addWidget(block);
    }
    content_->setUpdatesEnabled(true);
}

// Adds the row, then its selector, then the children, all flat in the same block; nesting is shown
// by indentation alone. The selector appears below a target only when the host offers at least two
// blueprints for the material.
void TreeView::build_node(QVBoxLayout* block, const Json& node, int level) {
    block->addWidget(build_row(node, level));
    const std::string material = tree_text(node, "parentMaterialName");
    if (level > 0 && !material.empty() && callbacks_.material_blueprint_opts) {
        const std::optional<std::vector<Json>> options = callbacks_.material_blueprint_opts(material);
        if (options && options->size() > 1) block->addWidget(build_selector(node, level, *options));
    }
    // The row at this level is already added, so levels 0 to 10 are shown and anything deeper is
    // dropped.
    if (level >= TREE_MAX_DEPTH) return;
    for (const Json& child : tree_children(node)) build_node(block, child, level + 1);
}

QWidget* TreeView::build_row(const Json& node, int level) {
    const bool target = level == 0;
    const std::optional<std::int64_t> id = node_blueprint_id(node);
    const bool node_owned = tree_flag(node, "owned");

    auto* line = new QWidget(content_);
    auto* indent = new QHBoxLayout(line);
    // The margin sits on the outer line, so the framed row itself starts further right: level 3
    // gives 3 * 24 = 72 pixels.
    indent->setContentsMargins(level * TREE_INDENT_PX, 0, 0, 0);
    indent->setSpacing(0);
    auto* row = new QFrame(line);
    row->setObjectName("nodeRow");
    row->setProperty("target", target);
    row->setProperty("owned", node_owned);
    row->setFixedHeight(TREE_ROW_HEIGHT);
    indent->addWidget(row);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(6);

    if (!target) layout->addWidget(crafting_badge("Material", BadgeRole::Muted, row));
    const Json& blueprint = json_member(node, "blueprint");
    auto* name = new QLabel(QString::fromStdString(tree_text(blueprint, "Name")), row);
    name->setObjectName("nodeName");
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    NodeHandle handle;
    handle.quantity = new QLabel(quantity_text(node), row);
    handle.quantity->setObjectName("nodeQuantity");
    layout->addWidget(handle.quantity);
    if (tree_flag(node, "isLimited")) layout->addWidget(crafting_badge("(L)", BadgeRole::Warning, row));
    if (tree_flag(node, "isSiB")) layout->addWidget(crafting_badge("SiB", BadgeRole::Accent, row));
    handle.time = new QLabel(row);
    handle.time->setObjectName("nodeTime");
    show_time(handle.time, tree_whole(node, "estimatedAttempts"));
    layout->addWidget(handle.time);
    layout->addStretch(1);

    if (node_owned && id) {
        const int maximum = int(tools::get_max_non_fail_chance(blueprint));
        auto* box = new QSpinBox(row);
        box->setRange(1, maximum);
        box->setSuffix("%");
        box->setFixedSize(72, TREE_CONTROL_HEIGHT);
        // With no configured chance the box shows its maximum; a value outside 1 to maximum is
        // clamped by the spin box.
        box->setValue(int(non_fail(*id).value_or(maximum)));
        box->setToolTip(
            QString("Non-fail % (max %1% for %2)").arg(maximum).arg(tree_flag(node, "isSiB") ? "SiB" : "non-SiB"));
        const std::int64_t bp = *id;
        // Connected after setValue, so filling in the first value is not reported to the host as a
        // user's change.
        connect(box, &QSpinBox::valueChanged, this, [this, bp](int value) {
            if (callbacks_.set_non_fail) callbacks_.set_non_fail(bp, value);
        });
        layout->addWidget(box);
        handle.non_fail = box;
    }
    if (target) {
        layout->addWidget(crafting_badge("Target", BadgeRole::Target, row));
    } else {
        if (!node_owned) layout->addWidget(crafting_badge("Buying", BadgeRole::Warning, row));
        // These are the host's answers, whereas node_owned is the tree's own flag and drives the
        // badge and the non-fail box. Both buttons are labelled with the present state and their
        // tooltips tell what a click does. Without an id they keep the defaults and have no
        // handler.
        const bool is_owned = id ? owned(*id) : true;
        const bool is_buying = id ? buying(*id) : false;
        auto* craft = new QPushButton(is_buying ? "Buy" : "Craft", row);
        craft->setMinimumWidth(64);
        craft->setFixedHeight(TREE_CONTROL_HEIGHT);
        craft->setEnabled(is_owned);
        craft->setToolTip(!is_owned ? "Must own to craft" : is_buying ? "Switch to crafting" : "Switch to buying");
        auto* own = new QPushButton(is_owned ? "Own" : "Don't Own", row);
        own->setMinimumWidth(64);
        own->setFixedHeight(TREE_CONTROL_HEIGHT);
        own->setToolTip(is_owned ? "Mark as not owned" : "Mark as owned");
        if (id) {
            const std::int64_t bp = *id;
            connect(craft, &QPushButton::clicked, this, [this, bp] {
                if (callbacks_.toggle_buy_preference) callbacks_.toggle_buy_preference(bp);
            });
            connect(own, &QPushButton::clicked, this, [this, bp] {
                if (callbacks_.toggle_ownership) callbacks_.toggle_ownership(bp);
            });
        }
        layout->addWidget(craft);
        layout->addWidget(own);
    }
    // Must happen once per row, in build order, since update_in_place finds handles by position.
    handles_.push_back(handle);
    return line;
}

QWidget* TreeView::build_selector(const Json& node, int level, const std::vector<Json>& options) {
    auto* line = new QWidget(content_);
    auto* layout = new QHBoxLayout(line);
    // Set 16 pixels further in than the row it belongs to: at level 3, 72 + 16 = 88.
    layout->setContentsMargins(level * TREE_INDENT_PX + 16, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel("BP:", line);
    label->setObjectName("selectorText");
    layout->addWidget(label);
    auto* choice = new QComboBox(line);
    choice->setMinimumWidth(220);
    const std::optional<std::int64_t> current = node_blueprint_id(node);
    // The first option is displayed when none matches the node's blueprint.
    int selected = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::optional<std::int64_t> option_id = whole_value(json_member(options[i], "Id"));
        // An option without a whole id carries an invalid QVariant, which the handler below
        // ignores.
        choice->addItem(material_option_text(options[i]), option_id ? QVariant::fromValue(*option_id) : QVariant());
        if (option_id && option_id == current) selected = static_cast<int>(i);
    }
    choice->setCurrentIndex(selected);
    const std::string material = tree_text(node, "parentMaterialName");
    // activated fires for user choices, not for setCurrentIndex, but also when the same entry is
    // picked again, hence the comparison with current. If the node has no id, current is empty and
    // equals no option, so any option with an id is reported.
    connect(choice, &QComboBox::activated, this, [this, choice, material, current](int index) {
        const QVariant chosen = choice->itemData(index);
        if (!chosen.isValid() || chosen.toLongLong() == current) return;
        if (callbacks_.select_material_bp) callbacks_.select_material_bp(material, chosen.toLongLong());
    });
    layout->addWidget(choice);
    auto* count = new QLabel(QString("%1 options").arg(options.size()), line);
    count->setObjectName("selectorText");
    layout->addWidget(count);
    layout->addStretch(1);
    return line;
}

void TreeView::update_in_place(const Json& roots) {
    ++in_place_updates_;
    std::size_t next = 0;
    // Repeats the parent-first order of build_node, taking one handle per node. Selectors have no
    // handle and so do not shift the count.
    std::function<void(const Json&)> walk = [&](const Json& node) {
        if (next >= handles_.size()) return;
        const NodeHandle& handle = handles_[next++];
        show_time(handle.time, tree_whole(node, "estimatedAttempts"));
        handle.quantity->setText(quantity_text(node));
        if (handle.non_fail != nullptr) {
            const std::optional<std::int64_t> id = node_blueprint_id(node);
            // Falls back to the maximum set when the row was built; the box's range is not
            // recalculated here.
            const int value = int(id ? non_fail(*id).value_or(handle.non_fail->maximum()) : handle.non_fail->maximum());
            if (handle.non_fail->value() != value) {
                // Without the blocker, setValue would emit valueChanged and send the host's own
                // value back to it through set_non_fail.
                const QSignalBlocker quiet(handle.non_fail);
                handle.non_fail->setValue(value);
            }
        }
        for (const Json& child : tree_children(node)) walk(child);
    };
    for (const Json& root : roots) walk(root);
}

}  // namespace quillane
