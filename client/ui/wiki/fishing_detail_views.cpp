/*
 * Builds the wiki's detail pages for a fish and for five kinds of fishing gear out of one JSON
 * record. The constructors hand the record to the base view and then run build once, which adds
 * the picture and title, the infobox cards, the description and the article sections in the order
 * they appear. Missing values become "-" or leave their row out, so an incomplete record still
 * gives a page. Clicks on planets, and on fish in a lure's table and chart, leave the view through
 * the entity_navigate signal.
 */
#include "ui/wiki/fishing_detail_views.h"

#include <array>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/fishing.h"
#include "data/wiki_exchange.h"
#include "data/wiki_formatters.h"
#include "data/wiki_formulas.h"
#include "data/wiki_values.h"
#include "gui_base/theme.h"
#include "ui/wiki/catchable_fish_chart.h"
#include "ui/wiki/detail_view_parts.h"
#include "ui/wiki/kit/catchable_fish_table.h"

namespace quillane {

namespace dp = detail_parts;
using wiki::deep_get;
using wiki::get_item_name;

namespace {

// The two last texts of an entry serve both as the property's key in the record and as the label
// shown, so they must match the record's spelling. The rod has to stay first: fishing_gear_kind
// falls back to the front entry.
constexpr std::array<FishingGearKind, 5> GEAR_KINDS = {{
    {"fishingrods", "Fishing Rod", "fishingrod", "Strength", "Flexibility"},
    {"fishingreels", "Fishing Reel", "fishingreel", "Strength", "Speed"},
    {"fishingblanks", "Fishing Blank", "fishingblank", "Strength", "Flexibility"},
    {"fishinglines", "Fishing Line", "fishingline", "Strength", "Flexibility"},
    {"fishinglures", "Fishing Lure", "fishinglure", "Depth", "Quality"},
}};

// A string_view need not end in a zero, so the length is passed along.
QString sv(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// A figure with two decimals and a unit, "-" when absent.
QString figure(const Json& value, const std::string& unit = {}) {
    // A value of 0 counts as present and is shown with its unit; just a non-number gives the dash.
    // The unit is appended as it is, so callers write the space themselves, as in " kg".
    if (!value.is_number()) return QStringLiteral("-");
    return dp::qs(wiki::fmt_fixed(value, 2) + unit);
}

std::string joined_names(const Json& list) {
    std::string text;
    for (const Json& entry : list) {
        const std::string name = dp::text_at(entry, {"Name"});
        // Skipped before the separator is added, so a nameless entry between "A" and "B" still
        // gives "A, B".
        if (name.empty()) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// Entries that are not strings are dropped, so the result can be shorter than the list, or empty
// although the list is not.
std::vector<std::string> texts_of(const Json& list) {
    std::vector<std::string> texts;
    for (const Json& entry : list)
        if (entry.is_string()) texts.push_back(entry.get<std::string>());
    return texts;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    // The separator depends on the text so far, not on the position: no separator stands before
    // the first non-empty part, while an empty part further on still gets one.
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// Record text must pass through here before it goes into rich_line's HTML; otherwise a "<" or "&"
// in a name would be read as markup.
QString escaped(const std::string& text) { return dp::qs(text).toHtmlEscaped(); }

// The format is set outright instead of leaving Qt to guess it from the text. The argument is
// taken as HTML, so the caller escapes whatever comes from a record.
QLabel* rich_line(const QString& html) {
    auto* label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(theme::TEXT));
    return label;
}

}  // namespace

const FishingGearKind& fishing_gear_kind(std::string_view page_type_id) {
    for (const FishingGearKind& kind : GEAR_KINDS)
        if (kind.page_type == page_type_id) return kind;
    // An unknown page type is no error: it gets the rod's entry, so the reference returned is good
    // for any input. It points into a constant table and may be kept.
    return GEAR_KINDS.front();
}

// ---- fish ----

FishDetailView::FishDetailView(Json item, const WikiViewServices& services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent) {
    // The parameter was moved into the base class and has nothing dependable left in it; this->
    // reaches the base's accessor, which the parameter's name would otherwise hide.
    build(this->item());
}

void FishDetailView::build(const Json& item) {
    const QString name = dp::qs(get_item_name(item));
    const std::string family = dp::text_at(item, {"Species", "Name"});
    // Held in a local because list_at returns a reference into the record it is given; with a
    // temporary in its place, preferred would refer to a value already gone.
    const Json properties = deep_get(item, {"Properties"});
    const Json& preferred = dp::list_at(properties, "PreferredLures");
    const Json& planets = dp::list_at(item, "Planets");
    const std::vector<std::string> biomes = texts_of(dp::list_at(properties, "Biomes"));

    add_image_placeholder(name);
    load_entity_image("fish");
    // subtitle_of drops a null badge, so a fish without a family has the "Fish" badge alone.
    add_infobox_title(name, dp::subtitle_of(make_badge(QStringLiteral("Fish")),
                                            family.empty() ? nullptr : make_badge(dp::qs(family))));

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Difficulty"),
                                    dp::qs(wiki::fmt_str(deep_get(item, {"Properties", "Difficulty"})))));
    tier1->add_row(
        new Tier1StatRow(QStringLiteral("Rarity"), dp::qs(wiki::fmt_str(deep_get(item, {"Properties", "Rarity"})))));
    add_section(tier1);

    auto* general = new InfoboxSection(QStringLiteral("General"));
    const Json depth = deep_get(item, {"Properties", "MinDepth"});
    // Preferred lures take precedence over the fish's own depth: with a MinDepth of 10 and one
    // preferred lure the row points to the lures and the number is not shown.
    general->add_row(new StatRow(QStringLiteral("Min Depth"), !preferred.empty() ? QStringLiteral("See preferred lures")
                                                              : depth.is_number() ? dp::qs(wiki::fmt_int(depth) + " m")
                                                                                  : QStringLiteral("-")));
    const Json scraps = deep_get(item, {"Properties", "ScrapsToRefine"});
    general->add_row(new StatRow(QStringLiteral("Scraps to Refine"),
                                 scraps.is_number() ? dp::qs(wiki::fmt_int(scraps)) : QStringLiteral("-")));
    // Family and fish oil leave their row out when absent, unlike depth and scraps above, which
    // keep it with a dash.
    if (!family.empty()) general->add_row(new StatRow(QStringLiteral("Family"), dp::qs(family)));
    if (const std::string oil = dp::text_at(item, {"FishOil", "Name"}); !oil.empty())
        general->add_row(new StatRow(QStringLiteral("Fish Oil"), dp::qs(oil)));
    add_section(general);

    auto* classes = new InfoboxSection(QStringLiteral("Classifications"));
    classes->add_row(
        new StatRow(QStringLiteral("Biomes"), biomes.empty() ? QStringLiteral("-") : dp::qs(joined(biomes, ", "))));
    const std::optional<wiki::DayWindow> window = wiki::fish_window(item);
    // The row stands in either case: a window is written as its start and end time, and a record
    // that yields none reads "Unknown".
    classes->add_row(new StatRow(QStringLiteral("Time of Day"),
                                 window ? dp::qs(wiki::fmt_time(window->start) + " - " + wiki::fmt_time(window->end))
                                        : QStringLiteral("Unknown")));
    // The row appears when the list has entries; if none of them has a name, it shows a dash.
    if (!preferred.empty()) {
        const std::string lures = joined_names(preferred);
        classes->add_row(new StatRow(QStringLiteral("Lures"), lures.empty() ? QStringLiteral("-") : dp::qs(lures)));
    }
    if (!planets.empty()) classes->add_row(new StatRow(QStringLiteral("Planets"), dp::qs(joined_names(planets))));
    add_section(classes);

    set_description_html(dp::text_at(item, {"Properties", "Description"}));

    auto* where = new DataSection(QStringLiteral("Where to fish"));
    where->set_content(where_to_fish(item));
    add_article_section(where);

    // The second argument is where the gear view passes its exchange kind; for a fish it is fixed
    // instead of being looked up.
    add_acquisition_and_usage("fish-data-fetch", "Material", true, true);
}

// Builds the sentence about waters, a line per planet with a link, and the lures needed. The
// sentence wants both waters and planets, so a lack of either gives a no-data label instead of the
// block; when both are missing, the one about biomes is shown.
QWidget* FishDetailView::where_to_fish(const Json& item) {
    const Json properties = deep_get(item, {"Properties"});
    const std::vector<std::string> biomes = texts_of(dp::list_at(properties, "Biomes"));
    const Json& planets = dp::list_at(item, "Planets");
    if (biomes.empty()) return no_data_label(QStringLiteral("No biome data available."));
    if (planets.empty()) return no_data_label(QStringLiteral("No planet data available."));

    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("whereToFish"));
    block->setStyleSheet(QStringLiteral("#whereToFish { background: transparent; }"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QStringList waters;
    // Names are escaped one by one before they are joined into the HTML line. Two waters "Sea" and
    // "Lake" read "Caught in Sea / Lake waters on:".
    for (const std::string& biome : biomes) waters << escaped(biome);
    column->addWidget(
        rich_line(QStringLiteral("Caught in <b>%1</b> waters on:").arg(waters.join(QStringLiteral(" / ")))));

    int index = 0;
    for (const Json& planet : planets) {
        const std::string planet_name = dp::text_at(planet, {"Name"});
        // Counted before the nameless entry is skipped, so the number stays the planet's place in
        // the record: if the second of three has no name, the links are 0 and 2.
        const int link = index++;
        if (planet_name.empty()) continue;
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        // The link names the planet by its place in the list, so no service text reaches an address.
        auto* label =
            rich_line(QStringLiteral("<a href=\"planet:%1\" style=\"color: %2; text-decoration: none;\">%3</a>")
                          .arg(link)
                          .arg(theme::ACCENT, escaped(planet_name)));
        label->setObjectName(QStringLiteral("planetLink"));
        // Undoes the wrapping rich_line sets, so that the name stays on one line beside its tag.
        label->setWordWrap(false);
        // QLabel emits linkActivated only while it does not open links itself, and the "planet:"
        // address means nothing outside this view.
        label->setOpenExternalLinks(false);
        // Setting the flags replaces the label's defaults; the keyboard flag lets the link be
        // reached and followed without a mouse.
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // The handler ignores the address it is given and uses the name captured by value, since
        // it runs long after this loop has ended.
        connect(label, &QLabel::linkActivated, this,
                [this, planet_name] { emit entity_navigate(entity_ref(planet_name, "Planet")); });
        auto* tag = new QLabel(QStringLiteral("map"));
        tag->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 3px; padding: 1px 5px;"
                                          " font-size: 10px; background: transparent;")
                               .arg(theme::TEXT_MUTED, theme::BORDER));
        row->addWidget(label);
        row->addWidget(tag);
        // Takes up the spare width, so that link and tag stay together at the left.
        row->addStretch(1);
        column->addLayout(row);
    }

    const Json& preferred = dp::list_at(properties, "PreferredLures");
    if (!preferred.empty()) {
        QStringList lures;
        // Each name is escaped before the bold markup goes round it, so that the markup is the
        // sole HTML in the line.
        for (const Json& lure : preferred)
            if (const std::string lure_name = dp::text_at(lure, {"Name"}); !lure_name.empty())
                lures << QStringLiteral("<b>%1</b>").arg(escaped(lure_name));
        auto* requires_line =
            rich_line(QStringLiteral("Requires %1: %2")
                          .arg(preferred.size() == 1 ? QStringLiteral("lure") : QStringLiteral("lures"),
                               lures.join(QStringLiteral(", "))));
        requires_line->setObjectName(QStringLiteral("requiredLures"));
        requires_line->setContentsMargins(0, 6, 0, 0);
        column->addWidget(requires_line);
    }
    return block;
}

// ---- gear ----

FishingAttachmentDetailView::FishingAttachmentDetailView(Json item, std::string page_type_id,
                                                         const WikiViewServices& services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent),
      page_type_id_(std::move(page_type_id)) {
    // Done before build, which adds the sections, so that the client is already in place when they
    // are made. page_type_id_ is set earlier still, in the initialiser list, because build starts
    // by reading it.
    set_quillane_client(services.quillane_client);
    build(this->item());
}

// One method serves the five kinds: the table entry supplies the badge, picture kind and two
// headline stats, and the tests on shown add what is special to a kind. Rods get the skill card
// and the cost per use, lures the type row and the two fish sections.
void FishingAttachmentDetailView::build(const Json& item) {
    const FishingGearKind& kind = fishing_gear_kind(page_type_id_);
    const std::string_view shown = kind.page_type;  // an unlisted page type shows as a rod
    // The tests below use the table's page type and not page_type_id_, so that an unlisted type is
    // treated as a rod throughout the cards and not just in its title.
    const bool rod = shown == "fishingrods";
    const bool lure = shown == "fishinglures";
    const Json properties = deep_get(item, {"Properties"});
    const QString name = dp::qs(get_item_name(item));

    add_image_placeholder(name);
    load_entity_image(std::string(kind.image_kind));
    add_infobox_title(name, {make_badge(sv(kind.label))});

    auto* tier1 = new InfoboxSection({}, true);
    // Each stat name is both the key read and the label shown. Depth is the one with a unit: a
    // lure shows its depth in " m" and its quality as a bare figure.
    for (const std::string_view stat : {kind.first_stat, kind.second_stat}) {
        const Json value = deep_get(properties, {stat});
        tier1->add_row(new Tier1StatRow(sv(stat), figure(value, stat == "Depth" ? " m" : "")));
    }
    // The type is a third headline row for lures and keeps its place with a dash when the record
    // has none.
    if (lure) {
        const std::string type = dp::text_at(properties, {"LureType"});
        tier1->add_row(
            new Tier1StatRow(QStringLiteral("Lure Type"), type.empty() ? QStringLiteral("-") : dp::qs(type)));
    }
    add_section(tier1);

    auto* card = new InfoboxSection(QStringLiteral("Properties"));
    if (rod)
        if (const std::string rod_type = dp::text_at(properties, {"RodType"}); !rod_type.empty())
            card->add_row(new StatRow(QStringLiteral("Rod Type"), dp::qs(rod_type)));
    if (shown == "fishinglines")
        if (const Json length = deep_get(properties, {"Length"}); length.is_number())
            card->add_row(new StatRow(QStringLiteral("Length"), figure(length, " m")));
    // Reels, blanks and lines name the rods they fit; the row is left out when the record does not
    // say.
    if (shown == "fishingreels" || shown == "fishingblanks" || shown == "fishinglines")
        if (const std::string fits = dp::text_at(properties, {"RodCategory"}); !fits.empty())
            card->add_row(new StatRow(QStringLiteral("Fits Rod"), dp::qs(fits)));
    // Weight is added without a condition, so this card has at least one row whatever the kind.
    card->add_row(new StatRow(QStringLiteral("Weight"), figure(deep_get(properties, {"Weight"}), " kg")));
    // A flag must be a real true to get a row. False, an absent value or a number such as 1 adds
    // nothing, so there is no "No" row.
    for (const auto& [key, label] : {std::pair{"IsRare", "Rare"}, std::pair{"IsUntradeable", "Untradeable"}})
        if (const Json flag = deep_get(properties, {key}); flag.is_boolean() && flag.get<bool>())
            card->add_row(new StatRow(QString::fromUtf8(label), QStringLiteral("Yes"), {.highlight = true}));
    add_section(card);

    if (rod) {
        const Json sib = deep_get(properties, {"Skill", "IsSiB"});
        const std::string profession = dp::text_at(item, {"Profession", "Name"});
        // The card appears when either the SiB flag or a profession is known; a rod with neither
        // has no skill card.
        if (!sib.is_null() || !profession.empty()) {
            auto* skill = new InfoboxSection(QStringLiteral("Skill"));
            const std::string sib_text = wiki::fmt_bool(sib);
            skill->add_row(new StatRow(QStringLiteral("SiB"), dp::qs(sib_text), {.highlight = sib_text == "Yes"}));
            if (!profession.empty())
                skill->add_row(linked_stat_row(QStringLiteral("Profession"), dp::qs(profession), "Profession"));
            const Json start = deep_get(properties, {"Skill", "LearningIntervalStart"});
            const Json end = deep_get(properties, {"Skill", "LearningIntervalEnd"});
            // A learning interval is shown just for a "Yes" in the row above, which it is indented
            // under. One known end is enough, and the other is then left to fmt_int to write.
            if (sib_text == "Yes" && (!start.is_null() || !end.is_null()))
                skill->add_row(new StatRow(QStringLiteral("Level Range"),
                                           dp::qs(wiki::fmt_int(start) + " - " + wiki::fmt_int(end)),
                                           {.indent = true}));
            add_section(skill);
        }
    }

    auto* economy = new InfoboxSection(QStringLiteral("Economy"));
    // TT values are given in PED and decay in PEC, so the units must not be swapped when rows are
    // added. These three keep their row with a dash when the value is absent.
    economy->add_row(new StatRow(QStringLiteral("Max TT"), figure(deep_get(properties, {"Economy", "MaxTT"}), " PED")));
    economy->add_row(new StatRow(QStringLiteral("Min TT"), figure(deep_get(properties, {"Economy", "MinTT"}), " PED")));
    economy->add_row(new StatRow(QStringLiteral("Decay"), figure(deep_get(properties, {"Economy", "Decay"}), " PEC")));
    // Zero counts as no ammo here and leaves the row out, as an absent value does.
    if (const Json ammo = deep_get(properties, {"Economy", "AmmoBurn"}); ammo.is_number() && ammo.get<double>() > 0)
        economy->add_row(new StatRow(QStringLiteral("Ammo Burn"), dp::qs(wiki::fmt_int(ammo))));
    // The cost is worked out from the whole record rather than from properties, and the row is
    // left out when no number comes back. It gets four decimals where the other figures have two.
    if (rod)
        if (const Json cost = wiki::weapon_cost_per_use(item); cost.is_number())
            economy->add_row(new StatRow(QStringLiteral("Cost/Use"), dp::qs(wiki::fmt_fixed(cost, 4) + " PEC")));
    add_section(economy);

    // The list stays a reference into the record, and an absent or empty one adds no card.
    if (const Json& effects = dp::list_at(item, "EffectsOnEquip"); !effects.empty()) {
        auto* card_effects = new InfoboxSection(QStringLiteral("Effects on Equip"));
        for (const Json& effect : effects) {
            const std::string effect_name = dp::text_at(effect, {"Name"});
            const Json strength = deep_get(effect, {"Values", "Strength"});
            // The strength is written as plain text with its unit directly after it, so 5 and "%"
            // give "5%". Without a strength the value stays blank, and a unit alone is not shown.
            const QString value = strength.is_null()
                                      ? QString()
                                      : dp::qs(dp::text_of(strength) + dp::text_at(effect, {"Values", "Unit"}));
            card_effects->add_row(new StatRow(effect_name.empty() ? QStringLiteral("Unknown") : dp::qs(effect_name),
                                              value, {.indent = true}));
        }
        add_section(card_effects);
    }

    set_description_html(dp::text_at(item, {"Properties", "Description"}));

    if (lure) {
        // Shared by the table and the chart: a click in either hands a reference to this view,
        // which passes it on through its own signal. It captures this, so it may not be called
        // once the view is gone.
        const auto navigate = [this](const Json& ref) { emit entity_navigate(ref); };
        auto* catchable = new DataSection(QStringLiteral("Catchable Fish"));
        // Table and chart both receive the lure's full record and the same data client, so they
        // work from the same lure; the table comes first in the article.
        catchable_table_ = new CatchableFishTable(item, data_client(), navigate);
        catchable->set_content(catchable_table_);
        add_article_section(catchable);
        auto* day = new DataSection(QStringLiteral("Day Cycle"), {}, false);
        catchable_chart_ = new CatchableFishChart(item, data_client(), navigate);
        day->set_content(catchable_chart_);
        add_article_section(day);
    }

    setup_market_prices_section();
    // Looked up with the page type as given, not with shown, so an unlisted type does not pass for
    // a rod here. When the lookup gives nothing, the record's own Type is used.
    std::string exchange_kind = wiki::page_type_entity(page_type_id_);
    if (exchange_kind.empty()) exchange_kind = dp::text_at(item, {"Type"});
    // The page type goes into the name of the fetch, so a lure's is "fishinglures-data-fetch" and
    // can be told apart from a rod's.
    add_acquisition_and_usage(page_type_id_ + "-data-fetch", exchange_kind);
}

}  // namespace quillane
