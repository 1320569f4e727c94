/*
 * Turns wiki service replies into ready-made widgets. For acquisition and usage, each list of the
 * reply becomes a PanelGroup of flat JSON rows keyed by the column names, and panel_groups then
 * draws the groups that have rows as titled tables, or one shared empty state. The panel_* helpers
 * in between reduce raw fields to simple cell values, so a missing or oddly shaped field ends as a
 * blank cell rather than an error. Market prices take a separate path with a fixed table of
 * periods, and their age is measured against a time the caller passes in. Nothing is remembered
 * between calls, so showing a new reply means building a new widget.
 */
#include "ui/wiki/kit/wiki_panels.h"

#include <cmath>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "core/json.h"
#include "core/text_format.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "gui_base/theme.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane {

using wiki::deep_find;
using wiki::deep_get;
using wiki::plain_number_text;

namespace {

// A cell's raw value: texts and numbers as sent; lists, maps and absent values show empty.
Json panel_scalar(const Json& value) {
    if (value.is_string() || value.is_number() || value.is_boolean()) return value;
    return Json();
}

// Follows the keys from the outer object inward, then keeps the result only if it is a plain
// value. A path that stops at an object, such as {"Vendor"} where "Vendor" holds a map, therefore
// gives null and not the map.
Json panel_cell(const Json& entry, std::initializer_list<std::string_view> keys) {
    return panel_scalar(deep_get(entry, keys));
}

// Lets callers loop without checking the reply first: an absent key or a value that is not an
// array gives an empty list. The result is a reference into data, or to the shared static array,
// so data must outlive the loop that reads it.
const Json& panel_list(const Json& data, std::string_view key) {
    static const Json empty = Json::array();
    const Json* found = deep_find(data, {key});
    return found != nullptr && found->is_array() ? *found : empty;
}

// Text for joining into a longer string. A value that is neither a string nor something
// plain_number_text can write becomes an empty string.
std::string panel_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return plain_number_text(value).value_or(std::string());
}

// The key is also the visible header, so the rows must use exactly the header's wording as their
// JSON key. Renaming a column here without renaming it in the rows leaves its cells without data.
ColumnDef panel_column(const std::string& key, bool main = false) {
    ColumnDef def;
    def.key = key;
    def.header = key;
    def.main = main;
    return def;
}

// A column whose number reads with a suffix (" PED", "%") and sorts as a number.
ColumnDef panel_number_column(const std::string& key, int decimals, std::string suffix) {
    // A negative decimals value means the number is written plainly, without a fixed count of
    // decimals. Price passes -1 for this, while Markup passes 2, so 105.5 reads "105.50%".
    ColumnDef def = panel_column(key);
    def.format = [decimals, suffix = std::move(suffix)](const Json& raw) -> std::string {
        // The suffix belongs to numbers alone: a string passes through unchanged, and a missing
        // value stays blank instead of showing a lone " PED".
        if (!raw.is_number()) return raw.is_string() ? raw.get<std::string>() : std::string();
        const std::string number =
            decimals < 0 ? plain_number_text(raw).value_or(std::string()) : wiki::fmt_fixed(raw, decimals);
        return number + suffix;
    };
    return def;
}

// One heading with its table. Rows are objects keyed by the column keys, and the first column must
// hold the name of the entity a row leads to, because panel_groups builds the navigation reference
// from it. The columns must not be empty, since the first one is read without a check.
struct PanelGroup {
    QString heading;
    std::vector<ColumnDef> columns;
    std::vector<Json> rows;
    std::string navigate_type;  // empty: rows lead nowhere
};

// The returned widget has no parent, so the caller has to place it. Its layout must stay a
// QVBoxLayout: panel_groups and build_market_prices_content cast it to that type without checking.
QWidget* panel_box() {
    auto* panel = new QWidget;
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

// Draws the groups in the order given. They are taken by value so that their columns and rows can
// be moved into the tables instead of copied.
QWidget* panel_groups(std::vector<PanelGroup> groups, const char* empty_text, const char* link_text,
                      const std::optional<std::string>& exchange_link, const EntityNavigate& on_navigate) {
    QWidget* panel = panel_box();
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    layout->setSpacing(16);
    bool any = false;
    for (PanelGroup& group : groups) {
        // A group without rows leaves no heading behind. The empty state below appears only when
        // this skips all of the groups.
        if (group.rows.empty()) continue;
        any = true;
        auto* block = new QWidget(panel);
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        lines->addWidget(section_title_label(group.heading, block));
        // Copied before the next statement moves the columns away; after that move the first
        // column can no longer be read from the group.
        const std::string name_key = group.columns.front().key;
        FancyTable* table = make_section_table(std::move(group.columns), std::move(group.rows), {}, block);
        if (on_navigate && !group.navigate_type.empty()) {
            // The lambda keeps its own copies of the callback, key and type, because the groups
            // are gone once this function returns. With the table as context, the connection ends
            // when the table is destroyed.
            QObject::connect(table, &FancyTable::row_activated, table,
                             [on_navigate, name_key, type = group.navigate_type](const Json& record, int) {
                                 // A row whose name is missing, empty or not a string does nothing
                                 // when activated, so on_navigate does not receive a reference
                                 // without a name.
                                 const Json name = deep_get(record, {name_key});
                                 if (name.is_string() && !name.get<std::string>().empty())
                                     on_navigate(entity_ref(name.get<std::string>(), type));
                             });
        }
        lines->addWidget(table);
        layout->addWidget(block);
    }
    // The exchange link belongs to the empty state alone: once one group has rows it is not shown,
    // even if an address was given. The spacing drops from 16 to 8 to keep the link close to its
    // message.
    if (!any) {
        layout->setSpacing(8);
        layout->addWidget(no_data_label(QString::fromUtf8(empty_text), panel));
        if (exchange_link)
            layout->addWidget(exchange_link_label(QString::fromUtf8(link_text), *exchange_link, panel), 0,
                              Qt::AlignLeft);
    }
    return panel;
}

// Quantity first, then "min–max" when both bounds are sent, then the reward's value in PED.
Json panel_reward_quantity(const Json& reward) {
    // Only null counts as missing here, so a quantity of 0 is shown as 0 and does not fall through
    // to the range or the PED value.
    const Json quantity = panel_cell(reward, {"Quantity"});
    if (!quantity.is_null()) return quantity;
    const Json low = panel_cell(reward, {"MinQuantity"});
    const Json high = panel_cell(reward, {"MaxQuantity"});
    // Both bounds are needed: 2 and 5 give "2–5", while a lone minimum is ignored and the PED
    // value is tried next. The cell is then text, whereas a plain quantity keeps the type it was
    // sent with.
    if (!low.is_null() && !high.is_null()) return panel_text(low) + "\u2013" + panel_text(high);
    const Json ped = panel_cell(reward, {"PedValue"});
    if (!ped.is_null()) return panel_text(ped) + " PED";
    return Json();
}

// Joins the ingredients into one cell. An ingredient named "Ore" with amount 3, followed by one
// with neither name nor amount, reads "Ore x3, ?": the unknown name keeps its place, and a missing
// amount drops the " x" part.
std::string panel_ingredients(const Json& recipe) {
    std::string text;
    for (const Json& ingredient : panel_list(recipe, "Ingredients")) {
        if (!text.empty()) text += ", ";
        const Json name = panel_cell(ingredient, {"Item", "Name"});
        text += name.is_null() ? std::string("?") : panel_text(name);
        const Json amount = panel_cell(ingredient, {"Amount"});
        if (!amount.is_null()) text += " x" + panel_text(amount);
    }
    return text;
}

QString panel_muted(int size) { return QStringLiteral("color: %1; font-size: %2px;").arg(theme::TEXT_MUTED).arg(size); }

// QLabel detects rich text by itself, so the format is fixed to plain text to show any markup in
// the string literally.
QLabel* panel_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

}  // namespace

// Each block below reads one list of the reply and pushes one group; the order of the blocks is
// the order on screen. A list the reply lacks yields a group without rows, which panel_groups
// leaves out, so a partial reply needs no special handling.
QWidget* build_acquisition_content(const Json& data, const std::optional<std::string>& exchange_link,
                                   EntityNavigate on_navigate) {
    std::vector<PanelGroup> groups;
    {
        PanelGroup vendors{QStringLiteral("Vendor"),
                           {panel_column("Name", true), panel_number_column("Price", -1, " PED"),
                            panel_column("Planet"), panel_column("Limited")},
                           {},
                           "Vendor"};
        for (const Json& offer : panel_list(data, "VendorOffers")) {
            // Only a boolean true reads "Yes". An absent field, null or the string "true" reads
            // "No", so this column is never blank, unlike the others.
            const Json limited = deep_get(offer, {"IsLimited"});
            vendors.rows.push_back(Json{{"Name", panel_cell(offer, {"Vendor", "Name"})},
                                        {"Price", panel_cell(offer, {"Item", "Properties", "Economy", "Value"})},
                                        {"Planet", panel_cell(offer, {"Vendor", "Planet", "Name"})},
                                        {"Limited", limited.is_boolean() && limited.get<bool>() ? "Yes" : "No"}});
        }
        groups.push_back(std::move(vendors));
    }
    {
        PanelGroup loots{
            QStringLiteral("Looted"),
            {panel_column("Mob", true), panel_column("Planet"), panel_column("Maturity"), panel_column("Frequency")},
            {},
            "Mob"};
        for (const Json& loot : panel_list(data, "Loots"))
            loots.rows.push_back(Json{{"Mob", panel_cell(loot, {"Mob", "Name"})},
                                      {"Planet", panel_cell(loot, {"Mob", "Planet", "Name"})},
                                      {"Maturity", panel_cell(loot, {"Maturity", "Name"})},
                                      {"Frequency", panel_cell(loot, {"Frequency"})}});
        groups.push_back(std::move(loots));
    }
    {
        PanelGroup rewards{QStringLiteral("Mission Reward"),
                           {panel_column("Mission", true), panel_column("Type"), panel_column("Planet"),
                            panel_column("Qty"), panel_column("Rarity")},
                           {},
                           "Mission"};
        // The quantity goes through panel_reward_quantity because a reward may carry an exact
        // count, a range or just a value in PED.
        for (const Json& reward : panel_list(data, "MissionRewards"))
            rewards.rows.push_back(Json{{"Mission", panel_cell(reward, {"Mission", "Name"})},
                                        {"Type", panel_cell(reward, {"Mission", "Type"})},
                                        {"Planet", panel_cell(reward, {"Mission", "Planet", "Name"})},
                                        {"Qty", panel_reward_quantity(reward)},
                                        {"Rarity", panel_cell(reward, {"Rarity"})}});
        groups.push_back(std::move(rewards));
    }
    {
        // The empty type at the end means that shop rows lead nowhere, even when on_navigate is
        // set.
        PanelGroup shops{QStringLiteral("Market"),
                         {panel_column("Shop", true), panel_number_column("Markup", 2, "%"), panel_column("Qty"),
                          panel_column("Planet")},
                         {},
                         {}};
        for (const Json& listing : panel_list(data, "ShopListings"))
            shops.rows.push_back(Json{{"Shop", panel_cell(listing, {"Shop", "Name"})},
                                      {"Markup", panel_cell(listing, {"Markup"})},
                                      {"Qty", panel_cell(listing, {"StackSize"})},
                                      {"Planet", panel_cell(listing, {"Shop", "Planet", "Name"})}});
        groups.push_back(std::move(shops));
    }
    {
        PanelGroup crafted{QStringLiteral("Crafted"),
                           {panel_column("Blueprint", true), panel_column("Level"), panel_column("Profession")},
                           {},
                           "Blueprint"};
        for (const Json& blueprint : panel_list(data, "Blueprints"))
            crafted.rows.push_back(Json{{"Blueprint", panel_cell(blueprint, {"Name"})},
                                        {"Level", panel_cell(blueprint, {"Properties", "Level"})},
                                        {"Profession", panel_cell(blueprint, {"Profession", "Name"})}});
        groups.push_back(std::move(crafted));
    }
    {
        // The first column is called "Name" here rather than "Blueprint". Navigation still works,
        // because panel_groups takes the key from the first column and the type from the group.
        PanelGroup drops{QStringLiteral("Blueprint Discovery"),
                         {panel_column("Name", true), panel_column("Level")},
                         {},
                         "Blueprint"};
        for (const Json& drop : panel_list(data, "BlueprintDrops"))
            drops.rows.push_back(
                Json{{"Name", panel_cell(drop, {"Name"})}, {"Level", panel_cell(drop, {"Properties", "Level"})}});
        groups.push_back(std::move(drops));
    }
    return panel_groups(std::move(groups), NO_ACQUISITION_TEXT, "Create a sell order on the Exchange", exchange_link,
                        on_navigate);
}

// Works like build_acquisition_content, with other lists and other texts for the empty state.
// "Blueprints" and "VendorOffers" occur in both replies but are read differently: here a blueprint
// shows the amount of material it takes, and an offer is listed by its prices.
QWidget* build_usage_content(const Json& data, const std::optional<std::string>& exchange_link,
                             EntityNavigate on_navigate) {
    std::vector<PanelGroup> groups;
    {
        PanelGroup blueprints{QStringLiteral("Blueprints"),
                              {panel_column("Blueprint", true), panel_column("Type"), panel_column("Amount")},
                              {},
                              "Blueprint"};
        for (const Json& blueprint : panel_list(data, "Blueprints"))
            blueprints.rows.push_back(Json{{"Blueprint", panel_cell(blueprint, {"Name"})},
                                           {"Type", panel_cell(blueprint, {"Properties", "Type"})},
                                           {"Amount", panel_cell(blueprint, {"MaterialAmount"})}});
        groups.push_back(std::move(blueprints));
    }
    {
        // Products are not linked: the group has no navigation type, so activating a recipe row
        // does nothing.
        PanelGroup recipes{QStringLiteral("Refining Recipes"),
                           {panel_column("Product", true), panel_column("Amount"), panel_column("Ingredients")},
                           {},
                           {}};
        for (const Json& recipe : panel_list(data, "RefiningRecipes"))
            recipes.rows.push_back(Json{{"Product", panel_cell(recipe, {"Product", "Name"})},
                                        {"Amount", panel_cell(recipe, {"Amount"})},
                                        {"Ingredients", panel_ingredients(recipe)}});
        groups.push_back(std::move(recipes));
    }
    {
        PanelGroup missions{
            QStringLiteral("Missions"),
            {panel_column("Mission", true), panel_column("Type"), panel_column("Location"), panel_column("Hand-ins")},
            {},
            "Mission"};
        for (const Json& mission : panel_list(data, "Missions"))
            missions.rows.push_back(Json{{"Mission", panel_cell(mission, {"Name"})},
                                         {"Type", panel_cell(mission, {"Type"})},
                                         {"Location", panel_cell(mission, {"Location"})},
                                         {"Hand-ins", panel_cell(mission, {"HandIns"})}});
        groups.push_back(std::move(missions));
    }
    {
        PanelGroup currency{
            QStringLiteral("Vendor Currency"),
            {panel_column("Vendor", true), panel_column("Planet"), panel_column("Item"), panel_column("Amount")},
            {},
            "Vendor"};
        // One row per price, not per offer: an offer with two entries in "Prices" appears twice
        // with different amounts, and one without prices does not appear at all.
        for (const Json& offer : panel_list(data, "VendorOffers"))
            for (const Json& price : panel_list(offer, "Prices"))
                currency.rows.push_back(Json{{"Vendor", panel_cell(offer, {"Vendor", "Name"})},
                                             {"Planet", panel_cell(offer, {"Vendor", "Planet", "Name"})},
                                             {"Item", panel_cell(offer, {"Item", "Name"})},
                                             {"Amount", panel_cell(price, {"Amount"})}});
        groups.push_back(std::move(currency));
    }
    return panel_groups(std::move(groups), NO_USAGE_TEXT, "Create a buy order on the Exchange", exchange_link,
                        on_navigate);
}

std::optional<QString> market_age_text(const std::string& recorded_at, const QDateTime& now) {
    if (recorded_at.empty()) return std::nullopt;
    QString text = QString::fromStdString(recorded_at).trimmed();
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) {
        // The service may send microseconds; Qt reads at most milliseconds.
        static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
        // Keeps the first three digits of the fraction and drops the rest, so 10:00:00.123456Z
        // becomes 10:00:00.123Z. A fraction of three digits or fewer does not match and stays as
        // it was. The zone after the digits is untouched, which the check below depends on.
        text.replace(fraction, QStringLiteral("\\1"));
        at = QDateTime::fromString(text, Qt::ISODateWithMs);
    }
    // Without "Z" or an offset Qt takes local time, which is not the instant the service meant.
    if (!at.isValid() || at.timeSpec() == Qt::LocalTime) return std::nullopt;
    const qint64 minutes = at.secsTo(now) / 60;  // toward zero
    QString age;
    // A time ahead of now gives zero or a negative count and so reads "just now". Larger units
    // drop the remainder: 125 minutes read "2h ago", 1439 read "23h ago" and 1440 are the first to
    // read "1d ago".
    if (minutes < 1) age = QStringLiteral("just now");
    else if (minutes < 60) age = QStringLiteral("%1m ago").arg(minutes);
    else if (minutes < 1440) age = QStringLiteral("%1h ago").arg(minutes / 60);
    else age = QStringLiteral("%1d ago").arg(minutes / 1440);
    return QStringLiteral("Updated ") + age;
}

// Stacks the price table, the age line and the confidence warning. The last two are decided
// separately, so either can be missing without affecting the other; now influences the age line
// alone.
QWidget* build_market_prices_content(const Json& snapshot, const QDateTime& now) {
    QWidget* panel = panel_box();
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    layout->setSpacing(8);
    // Catches null, values that are not objects, and {}. An object that merely lacks the price
    // fields passes on and gets the full table with dashes.
    if (!snapshot.is_object() || snapshot.empty()) {
        auto* none = panel_label(QString::fromUtf8(NO_MARKET_PRICES_TEXT), panel_muted(13), panel);
        none->setObjectName(QStringLiteral("noMarketPrices"));
        layout->addWidget(none);
        return panel;
    }
    // The first part completes the field names, so "7d" reads "markup_7d" and "sales_7d"; the
    // second is the label shown. The order here is the order of the rows.
    static constexpr std::pair<const char*, const char*> PERIODS[] = {
        {"1d", "1 Day"}, {"7d", "7 Days"}, {"30d", "30 Days"}, {"365d", "1 Year"}, {"3650d", "10 Years"}};
    static constexpr const char* MISSING = "\u2014";
    std::vector<Json> rows;
    for (const auto& [key, label] : PERIODS) {
        const Json markup = deep_get(snapshot, {std::string("markup_") + key});
        const Json sales = deep_get(snapshot, {std::string("sales_") + key});
        // A count the service sends that no whole number holds (1e20, an infinity) is no count.
        const auto count = json_whole<std::int64_t>(sales, Fraction::Truncate);
        rows.push_back(Json{{"Period", label},
                            {"Markup", markup.is_number() ? wiki::fmt_fixed(markup, 2) + "%" : std::string(MISSING)},
                            {"Sales", count ? format_thousands(*count) : std::string(MISSING)}});
    }
    // Sorting is off for each column as well as for the table, which keeps the periods from
    // shortest to longest. The cells hold finished text with "%" or thousands separators, not raw
    // numbers as in panel_number_column.
    ColumnDef period = panel_column("Period", true);
    period.sortable = false;
    ColumnDef markup = panel_column("Markup");
    markup.sortable = false;
    markup.alignment = Qt::AlignRight;
    ColumnDef sales = panel_column("Sales");
    sales.sortable = false;
    sales.alignment = Qt::AlignRight;
    FancyTableOptions options;
    options.sortable = false;
    options.compact_threshold = 99;
    // Equals the number of entries in PERIODS; keep the two in step when a period is added.
    options.max_visible_rows = 5;
    // The toolbar's column button would have nothing to choose from here.
    options.show_toolbar = false;
    auto* table = new FancyTable({period, markup, sales}, options, panel);
    table->setObjectName(QStringLiteral("marketPriceTable"));
    table->set_data(std::move(rows));
    layout->addWidget(table);

    const Json recorded = deep_get(snapshot, {"recorded_at"});
    if (recorded.is_string()) {
        // Without a usable time the line is left out altogether, so no age is shown that cannot be
        // worked out.
        if (const auto age = market_age_text(recorded.get<std::string>(), now)) {
            auto* line = panel_label(*age, panel_muted(12), panel);
            line->setObjectName(QStringLiteral("marketPriceAge"));
            layout->addWidget(line);
        }
    }
    const Json confidence = deep_get(snapshot, {"confidence"});
    // The limit is exclusive: 0.49 warns and 0.5 does not. A missing or non-numeric confidence
    // gives no warning either.
    if (confidence.is_number() && confidence.get<double>() < 0.5) {
        auto* warning = panel_label(
            QString::fromUtf8(LOW_CONFIDENCE_TEXT),
            QStringLiteral("color: %1; font-size: 12px; font-weight: bold;").arg(LOW_CONFIDENCE_COLOR), panel);
        warning->setObjectName(QStringLiteral("marketPriceLowConfidence"));
        layout->addWidget(warning);
    }
    return panel;
}

QPushButton* exchange_link_label(const QString& text, const std::string& address, QWidget* parent) {
    auto* link = new QPushButton(text, parent);
    link->setObjectName(QStringLiteral("exchangeLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    // One argument fills both %1 places, so the link keeps its colour under the mouse.
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 13px; background: transparent;"
                                       " border: none; padding: 4px 0; text-align: left; }"
                                       "QPushButton:hover { color: %1; }")
                            .arg(theme::ACCENT));
    // Parsed once and copied into the click handler, so the address string need not outlive this
    // call.
    const QUrl url(QString::fromStdString(address));
    QObject::connect(link, &QPushButton::clicked, link, [url] { open_in_browser(url); });
    return link;
}

// The highlight is chosen once, from selected, and the styles do not depend on the checked state.
// A click therefore only reports the tier; to move the highlight the caller builds a new selector.
// The row is returned without a parent.
QWidget* build_market_tier_selector(int selected, std::function<void(int tier)> on_pick) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("marketTierSelector"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The upper bound is included, so MARKET_TIERS of 10 gives the buttons 0 to 10. A selected
    // value outside that range highlights none of them.
    for (int tier = 0; tier <= MARKET_TIERS; ++tier) {
        auto* button = new QPushButton(QString::number(tier), row);
        button->setObjectName(QStringLiteral("marketTier%1").arg(tier));
        button->setFixedSize(30, 24);
        button->setCursor(Qt::PointingHandCursor);
        button->setCheckable(true);
        button->setChecked(tier == selected);
        if (tier == selected) {
            button->setStyleSheet(
                QStringLiteral(
                    "QPushButton { background: %1; border: 1px solid %1; color: white;"
                    " border-radius: 4px; font-size: 11px; padding: 0; min-height: 22px; max-height: 22px; }")
                    .arg(theme::ACCENT));
        } else {
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %3;"
                                                 " border-radius: 4px; font-size: 11px; padding: 0;"
                                                 " min-height: 22px; max-height: 22px; }"
                                                 "QPushButton:hover { background: %2; color: %4; }")
                                      .arg(theme::HOVER, theme::BORDER, theme::TEXT_MUTED, theme::TEXT));
        }
        // The tier is captured by value, as the loop variable changes and ends before any click.
        // An empty on_pick makes the click do nothing.
        QObject::connect(button, &QPushButton::clicked, row, [on_pick, tier] {
            if (on_pick) on_pick(tier);
        });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return row;
}

}  // namespace quillane
