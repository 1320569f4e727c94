#pragma once
// The crafting page's Steps view: the plan's crafting steps, leaves first, as collapsible cards.
// A crafting step shows what to craft, its chances, a condition slider with presets and a table of
// materials with markup, cost, expected refund and residue; a step whose blueprint is not owned
// (or is set to buy) shows what to buy.
//
// Cards are keyed by blueprint id and rebuilt only when a step's identity (id, owned, material
// child, residue, material names) changes; any other new result rewrites texts, the slider and
// the presets in place. The view asks its host for every markup and reports condition choices.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QFrame>
#include <QWidget>

#include "core/json.h"

class QLabel;
class QPushButton;
class QSlider;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace quillane {

struct StepsCallbacks {
    std::function<void(std::int64_t id, int percent)> set_condition;
    // "stability", "attempts" or "output".
    std::function<void(const std::string& mode)> apply_preset;
    // A markup key's percent; 100 for every key when empty.
    std::function<double(const std::string& key)> markup_for;
};

class RichTextLine;
class StepCard;

class StepsView : public QWidget {
    Q_OBJECT

public:
    explicit StepsView(StepsCallbacks callbacks = {}, QWidget* parent = nullptr);

    // presets: blueprint id text to {"attempts", "output"}, the two conditions worked out with the
    // steps on the tree thread.
    void set_steps(const Json& steps, const std::set<std::string>& crafted_names, int certainty,
                   const Json& non_fail_chances, const Json& presets = Json::object());

    void toggle_collapsed(std::int64_t id);
    bool collapsed(std::int64_t id) const { return collapsed_.count(id) > 0; }
    // The cards in step order.
    std::vector<StepCard*> cards() const;
    StepCard* card(std::int64_t id) const;
    QLabel* empty_label() const { return empty_; }
    QPushButton* preset_button(const QString& text) const;
    int cards_built() const { return cards_built_; }

private:
    friend class StepCard;
    double markup(const std::string& key) const;
    void reconcile();

    StepsCallbacks callbacks_;
    Json steps_ = Json::array();
    std::set<std::string> crafted_;
    int certainty_ = 50;
    Json non_fail_ = Json::object();
    Json presets_ = Json::object();
    std::set<std::int64_t> collapsed_;
    std::map<std::int64_t, StepCard*> cards_;
    std::map<QString, QPushButton*> preset_buttons_;
    int cards_built_ = 0;

    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* empty_ = nullptr;
};

// One step's card.
class StepCard : public QFrame {
    Q_OBJECT

public:
    StepCard(StepsView* view, const Json& step, int number, bool collapsed, QWidget* parent);

    const Json& identity() const { return identity_; }
    // Rewrites the card from a step of the same identity.
    void update(const Json& step, int number);

    QLabel* number_label() const { return number_; }
    RichTextLine* action_label() const { return action_; }
    QSlider* slider() const { return slider_; }
    QLabel* condition_label() const { return condition_value_; }
    // "stability", "attempts", "output".
    QPushButton* preset(const std::string& mode) const;
    QTableWidget* table() const { return table_; }
    // The estimated total's value and the cost per click's.
    QLabel* totals_label() const { return totals_; }
    QLabel* per_click_label() const { return per_click_; }
    QToolButton* toggle_button() const { return toggle_; }
    bool has_body() const { return body_ != nullptr; }

    // The identity of a step: what decides whether its card can be kept.
    static Json identity_of(const Json& step);

protected:
    void mousePressEvent(class QMouseEvent* event) override;

private:
    void build_crafting_body(QVBoxLayout* layout, const Json& step);
    void build_buying_body(QVBoxLayout* layout, const Json& step);
    void refresh_crafting(const Json& step);
    void refresh_buying(const Json& step);
    void refresh_presets(const Json& step);
    void show_condition(int percent, double multiplier);
    void fill_materials(const Json& step, bool building);

    StepsView* view_;
    std::int64_t id_ = 0;
    Json identity_;
    bool owned_ = true;
    QLabel* number_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QWidget* body_ = nullptr;
    RichTextLine* action_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* condition_value_ = nullptr;
    std::map<std::string, QPushButton*> presets_;
    std::map<std::string, int> preset_worths_;
    QTableWidget* table_ = nullptr;
    QLabel* no_materials_ = nullptr;
    QLabel* totals_ = nullptr;
    QLabel* per_click_ = nullptr;
};

}  // namespace quillane
