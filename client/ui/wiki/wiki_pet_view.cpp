/*
 * Lays out the detail page of one pet from its Json record. The constructor hands the record to
 * the base class and then runs build once, which adds the pieces in the order they appear on the
 * page: image, title, info rows, description, skill cards, market prices, acquisition and usage.
 * The free functions above the class each work on one skill: two read numbers for sorting and for
 * cost checks, one makes the card. Fields are read by path and tested for null, so an incomplete
 * record loses a row or shows a dash instead of stopping the build.
 */
#include "ui/wiki/wiki_pet_view.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "gui_base/theme.h"
#include "ui/wiki/wiki_view_parts.h"

namespace quillane {

namespace wv = wiki_view;

namespace {

// The closing background rule is appended to the caller's style, so that style has to end with a
// semicolon. Plain text format makes Qt show any markup in the service's text literally.
QLabel* pet_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style + QStringLiteral(" background: transparent;"));
    return label;
}

// The sort key for the skill cards. A skill whose level is missing or not a number counts as 0 and
// so comes ahead of those unlocked at level 1 or later.
double unlock_level(const Json& skill) {
    const auto level = wiki::as_strict_number(wiki::deep_get(skill, {"Properties", "Unlock", "Level"}));
    return level ? level->value : 0.0;
}

// False for a missing or non-numeric value as well as for zero and below, so one test decides
// whether a cost is worth naming.
bool above_nothing(const Json& value) {
    const auto number = wiki::as_strict_number(value);
    return number && number->value > 0;
}

// One skill: its name and unlock level, strength, upkeep, cost and criteria.
QFrame* skill_card(const Json& skill, QWidget* parent) {
    // The rule is bound to the object name because a bare style would also reach the labels
    // inside, and a QFrame selector would match them too, QLabel being a QFrame. Each label would
    // then get its own border.
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("petSkillCard"));
    card->setStyleSheet(QStringLiteral("#petSkillCard { background: %1; border: 1px solid %2; border-radius: 6px; }")
                            .arg(theme::PRIMARY, theme::BORDER));
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(10, 8, 10, 8);
    lines->setSpacing(2);
    const Json unlock = wiki::deep_get(skill, {"Properties", "Unlock"});
    const QString muted = QStringLiteral("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED);

    auto* title = new QHBoxLayout;
    QLabel* name = pet_label(wv::qs(wv::name_or_unknown(skill)),
                             QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(theme::ACCENT), card);
    name->setObjectName(QStringLiteral("petSkillName"));
    name->setWordWrap(true);
    // Stretch 1 gives the name the spare width, which pushes the level to the right edge and
    // leaves a long name room to wrap.
    title->addWidget(name, 1);
    const Json level = wiki::deep_get(unlock, {"Level"});
    if (!level.is_null()) {
        QLabel* lvl = pet_label(QStringLiteral("Lvl ") + wv::qs(wv::plain(level)),
                                QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(theme::TEXT), card);
        lvl->setObjectName(QStringLiteral("petSkillLevel"));
        title->addWidget(lvl);
    }
    lines->addLayout(title);

    const Json strength = wiki::deep_get(skill, {"Properties", "Strength"});
    // The unit follows the number with no space added here. Without a strength only a dash is
    // shown and the unit is not read.
    const QString strength_text =
        strength.is_null() ? QStringLiteral("-")
                           : wv::qs(wv::plain(strength) + wv::text_of(wiki::deep_get(skill, {"Properties", "Unit"})));
    QLabel* strength_label = pet_label(
        strength_text, QStringLiteral("color: %1; font-size: 15px; font-weight: 700; margin: 2px 0;").arg(theme::TEXT),
        card);
    strength_label->setObjectName(QStringLiteral("petSkillStrength"));
    lines->addWidget(strength_label);

    const Json upkeep = wiki::deep_get(skill, {"Properties", "NutrioConsumptionPerHour"});
    if (!upkeep.is_null())
        lines->addWidget(
            pet_label(QStringLiteral("Upkeep ") + wv::qs(wv::plain(upkeep)) + QStringLiteral("/h"), muted, card));

    // Costs are gathered first so that the commas fall only between those present: 2.5 PED and 10
    // essence give "Cost: 2.50 PED, 10 Animal Essence". When none is above zero the whole line is
    // left out.
    std::vector<std::string> parts;
    const Json ped = wiki::deep_get(unlock, {"CostPED"});
    if (above_nothing(ped)) parts.push_back(wv::fixed(ped, 2) + " PED");
    const Json essence = wiki::deep_get(unlock, {"CostEssence"});
    if (above_nothing(essence)) parts.push_back(wv::plain(essence) + " Animal Essence");
    const Json rare = wiki::deep_get(unlock, {"CostRareEssence"});
    if (above_nothing(rare)) parts.push_back(wv::plain(rare) + " Rare Animal Essence");
    if (!parts.empty()) {
        std::string cost = "Cost: ";
        for (std::size_t index = 0; index < parts.size(); ++index) cost += (index > 0 ? ", " : "") + parts[index];
        QLabel* line = pet_label(wv::qs(cost), muted, card);
        line->setObjectName(QStringLiteral("petSkillCost"));
        line->setWordWrap(true);
        lines->addWidget(line);
    }
    const Json criteria = wiki::deep_get(unlock, {"Criteria"});
    // The value is only an addition in parentheses to the criteria text; a record with a
    // CriteriaValue but no criteria text gets no line.
    if (criteria.is_string() && !criteria.get<std::string>().empty()) {
        std::string text = criteria.get<std::string>();
        const Json value = wiki::deep_get(unlock, {"CriteriaValue"});
        if (!value.is_null()) text += " (" + wv::plain(value) + ")";
        QLabel* line = pet_label(wv::qs(text), muted, card);
        line->setObjectName(QStringLiteral("petSkillCriteria"));
        line->setWordWrap(true);
        lines->addWidget(line);
    }
    return card;
}

}  // namespace

PetDetailView::PetDetailView(Json item, const WikiViewServices& services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent) {
    // The client is set before build so that it is in place when build sets up the market prices.
    // build gets this->item() because the parameter of the same name has already been moved into
    // the base class.
    set_quillane_client(services.quillane_client);
    build(this->item());
}

// Meant to run once per view: it only adds widgets and clears nothing, so a second call would
// repeat the page's sections. The order of the calls is the order on the page.
void PetDetailView::build(const Json& item) {
    const QString name = wv::qs(wiki::get_item_name(item));
    const Json properties = wiki::deep_get(item, {"Properties"});
    const std::string rarity = wv::text_or_dash(wiki::deep_get(properties, {"Rarity"}));

    add_image_placeholder(name);
    load_entity_image("pet");
    add_infobox_title(name, {make_badge(wv::qs(rarity))});

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Rarity"), wv::qs(rarity)));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Training"),
                                    wv::qs(wv::text_or_dash(wiki::deep_get(properties, {"TrainingDifficulty"})))));
    add_section(tier1);

    auto* details = new InfoboxSection(QStringLiteral("Properties"));
    details->add_row(
        new StatRow(QStringLiteral("Taming Level"), wv::qs(wv::plain(wiki::deep_get(properties, {"TamingLevel"})))));
    details->add_row(new StatRow(QStringLiteral("Exportable"),
                                 wv::qs(wiki::fmt_exportable(wiki::deep_get(properties, {"ExportableLevel"})))));
    details->add_row(new StatRow(QStringLiteral("Nutrio Cap."),
                                 wv::qs(wiki::fmt_nutrio(wiki::deep_get(properties, {"NutrioCapacity"})))));
    // Upkeep and planet get a row only when the record has them, unlike the three rows above,
    // which are added whatever the record holds.
    const Json upkeep = wiki::deep_get(properties, {"NutrioConsumptionPerHour"});
    if (!upkeep.is_null())
        details->add_row(new StatRow(QStringLiteral("Nutrio/Hour"), wv::qs(wiki::fmt_nutrio(upkeep))));
    const std::string planet = wv::text_of(wiki::deep_get(item, {"Planet", "Name"}));
    if (!planet.empty()) details->add_row(new StatRow(QStringLiteral("Planet"), wv::qs(planet)));
    add_section(details);

    set_description_html(wv::text_of(wiki::deep_get(properties, {"Description"})));

    const Json& effects = wv::list_at(item, "Effects");
    if (!effects.empty()) {
        // Pointers are sorted instead of the Json values, so the record keeps its own order and no
        // skill is copied. They point into effects and are used only inside this block.
        std::vector<const Json*> skills;
        for (const Json& skill : effects) skills.push_back(&skill);
        // The stable sort keeps skills of equal level in the record's order: levels 10, none, 5, 5
        // come out as none, 5, 5, 10.
        std::stable_sort(skills.begin(), skills.end(),
                         [](const Json* a, const Json* b) { return unlock_level(*a) < unlock_level(*b); });
        auto* grid_widget = new QWidget;
        grid_widget->setObjectName(QStringLiteral("petSkillGrid"));
        auto* grid = new QGridLayout(grid_widget);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(8);
        grid->setAlignment(Qt::AlignTop);
        // Both columns get the same stretch, so a lone skill keeps to the left half instead of
        // spreading over the full width.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        // Fills the grid row by row, two cards to a row: index 3 lands in row 1, column 1. The top
        // alignment leaves a short card at its own height beside a taller one.
        for (std::size_t index = 0; index < skills.size(); ++index)
            grid->addWidget(skill_card(*skills[index], grid_widget), static_cast<int>(index / 2),
                            static_cast<int>(index % 2), Qt::AlignTop);
        auto* section = new DataSection(QStringLiteral("Pet Skills"));
        section->set_content(grid_widget);
        add_article_section(section);
    }
    setup_market_prices_section();
    add_acquisition_and_usage("pet-data-fetch", "Pet");
}

}  // namespace quillane
