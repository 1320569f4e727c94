/*
 * Turns one loaded record into the widget shown under a card tab. The builders share a shape: a
 * wiki helper extracts rows from the full item, an empty result returns a centred message instead
 * of a container, and otherwise labels or rows are appended and a final stretch pushes them to the
 * top. They keep no state between calls, so a changed record needs a fresh widget. Clicks leave
 * through the context's entity callback, which is copied into the rows.
 */
#include "ui/detail/kind_tabs.h"

#include <QLabel>
#include <QVBoxLayout>

#include "data/detail_entity_tabs.h"
#include "data/wiki_values.h"
#include "ui/detail/card_blocks.h"

namespace quillane::card {

namespace {

QString kind_q(const std::string& text) { return QString::fromStdString(text); }

// Plain text format keeps any markup in a record's text literal instead of letting QLabel render
// it. The extra fragment is appended after the last semicolon, so it must be a complete style
// declaration or empty.
QLabel* kind_label(const std::string& text, const char* color, int size, const char* extra = "") {
    auto* label = new QLabel(kind_q(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QString("color: %1; font-size: %2px; background: transparent; padding: 0px;%3")
                             .arg(color)
                             .arg(size)
                             .arg(extra));
    return label;
}

// A row with a null reference gets both an empty reference and an empty callback, so it has
// nothing to open. Rows with a reference keep the shared callback.
void kind_rows(QVBoxLayout* layout, const std::vector<wiki::LinkRow>& rows, const EntityClick& on_entity) {
    for (const wiki::LinkRow& row : rows)
        layout->addWidget(acq_row(kind_q(row.name), kind_q(row.info), row.ref.is_null() ? EntityRef{} : row.ref,
                                  row.ref.is_null() ? EntityClick{} : on_entity));
}

}  // namespace

QWidget* build_steps_content(const CardContext& context) {
    const std::vector<wiki::StepEntry> steps = wiki::mission_steps(context.full_item());
    if (steps.empty()) return make_centered_label("No step information");
    auto [widget, layout] = details_container();
    for (const wiki::StepEntry& step : steps) {
        auto* box = new QWidget;
        box->setObjectName("stepBox");
        box->setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 2, 0, 2);
        column->setSpacing(1);
        column->addWidget(kind_label(step.header, TEXT_COLOR, 11, " font-weight: 500;"));
        for (const std::string& line : step.lines) column->addWidget(kind_label(line, TEXT_DIM, 10));
        layout->addWidget(box);
    }
    layout->addStretch(1);
    return widget;
}

QWidget* build_rewards_content(const CardContext& context) {
    const Json rewards = wiki::deep_get(context.full_item(), {"Rewards"});
    // This early exit covers a missing value and an empty array; a Rewards value of another shape
    // goes on to the package parser, whose empty result gives the same message.
    if (rewards.is_null() || (rewards.is_array() && rewards.empty()))
        return make_centered_label("No reward information");
    const auto packages = wiki::reward_packages(context.full_item());
    if (packages.empty()) return make_centered_label("No reward information");
    auto [widget, layout] = details_container();
    for (std::size_t i = 0; i < packages.size(); ++i) {
        // Headings appear only when there is something to choose between: one package yields bare
        // rows, while two yield "Choice 1" and "Choice 2", since the index starts at zero.
        if (packages.size() > 1) layout->addWidget(section_label(QString("Choice %1").arg(i + 1)));
        kind_rows(layout, packages[i], context.on_entity);
    }
    layout->addStretch(1);
    return widget;
}

QWidget* build_offers_content(const CardContext& context) {
    const std::vector<wiki::LinkRow> offers = wiki::offer_rows(context.full_item());
    if (offers.empty()) return make_centered_label("No offers available");
    auto [widget, layout] = details_container();
    kind_rows(layout, offers, context.on_entity);
    layout->addStretch(1);
    return widget;
}

QWidget* build_unlocks_content(const CardContext& context) {
    // The page type decides both how the rows are extracted and which heading they get, so the
    // same flag has to feed both.
    const bool is_skill = context.page_type == "skills";
    const std::vector<wiki::LinkRow> unlocks = wiki::unlock_rows(context.full_item(), is_skill);
    if (unlocks.empty()) return make_centered_label("No unlock data");
    auto [widget, layout] = details_container();
    layout->addWidget(section_label(is_skill ? "Unlocked By" : "Skill Unlocks"));
    for (const wiki::LinkRow& row : unlocks)
        layout->addWidget(
            stat_row(kind_q(row.name), kind_q(row.info), StatRowOptions{TEXT_DIM, false, row.ref, context.on_entity}));
    layout->addStretch(1);
    return widget;
}

QWidget* build_effects_content(const CardContext& context) {
    const std::vector<wiki::EffectBlock> effects = wiki::pet_effect_blocks(context.full_item());
    if (effects.empty()) return make_centered_label("No effects");
    auto [widget, layout] = details_container();
    for (const wiki::EffectBlock& effect : effects) {
        layout->addWidget(section_label(kind_q(effect.title)));
        for (const auto& [label, value] : effect.rows) layout->addWidget(stat_row(kind_q(label), kind_q(value)));
    }
    layout->addStretch(1);
    return widget;
}

}  // namespace quillane::card
