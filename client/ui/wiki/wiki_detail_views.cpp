/*
 * Builds the wiki pages of professions and skills and picks the view for a page type. Both views
 * keep their item in the base class and lay out the page in the constructor through build():
 * image, title and infobox first, then the description and the tables. make_detail_view() looks
 * the page type up in a fixed table of maker functions, falls back to the generic view and sets
 * the page type id on the finished view. The small helpers turn missing or mistyped JSON into
 * empty text, an empty list, zero or false, so build() can read fields without checking each one.
 */
#include "ui/wiki/wiki_detail_views.h"

#include <map>

#include <QString>

#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "gui_base/entity_types.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/fishing_detail_views.h"
#include "ui/wiki/mission_detail_views.h"
#include "ui/wiki/mob_detail_view.h"
#include "ui/wiki/place_detail_views.h"
#include "ui/wiki/wiki_armor_view.h"
#include "ui/wiki/wiki_blueprint_view.h"
#include "ui/wiki/wiki_equipment_views.h"
#include "ui/wiki/wiki_generic_view.h"
#include "ui/wiki/wiki_pet_view.h"
#include "ui/wiki/wiki_strongbox_view.h"
#include "ui/wiki/wiki_weapon_views.h"

namespace quillane {

using wiki::deep_find;
using wiki::deep_get;
using wiki::fmt_int;
using wiki::fmt_plain;
using wiki::get_item_name;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Null becomes empty text, which callers take as "not there". Other values that are not strings
// are shown as their JSON, so the number 5 gives "5".
std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

// The name of a list entry: its linked entity's Name (under link_key), else its own Name.
std::string entry_name(const Json& entry, std::string_view link_key) {
    Json name = deep_get(entry, {link_key, "Name"});
    if (!name.is_string()) name = deep_get(entry, {"Name"});
    return name.is_string() ? name.get<std::string>() : std::string();
}

// Returns a reference, so a missing value or one that is not a list yields a shared static empty
// array; a local one would dangle. Callers keep the reference while they build, so item has to
// outlive it.
const Json& list_at(const Json& item, std::string_view key) {
    static const Json empty = Json::array();
    const Json* found = deep_find(item, {key});
    return found != nullptr && found->is_array() ? *found : empty;
}

// Null and text count as 0, so one bad weight does not spoil a sum.
double number_or_zero(const Json& value) { return value.is_number() ? value.get<double>() : 0.0; }

// Strict on purpose of the type: the number 1 and the text "true" are both false here.
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

ColumnDef main_column(const std::string& key, const std::string& header) {
    ColumnDef column;
    column.key = key;
    column.header = header;
    column.main = true;
    return column;
}

// The row keeps the raw value and the column turns it into text, so rows should be filled with
// numbers and not with formatted strings.
ColumnDef int_column(const std::string& key, const std::string& header) {
    ColumnDef column;
    column.key = key;
    column.header = header;
    column.format = [](const Json& raw) { return fmt_int(raw); };
    column.alignment = Qt::AlignRight;
    return column;
}

// The unlock table: each entry's linked name and the Level it needs, lowest first.
std::vector<Json> unlock_rows(const Json& unlocks, std::string_view link_key, const std::string& name_key) {
    std::vector<Json> rows;
    // The rows keep the order of the list; the "lowest first" order comes from the default sort
    // that the callers give the table.
    for (const Json& entry : unlocks)
        rows.push_back(Json{{name_key, entry_name(entry, link_key)}, {"Level", deep_get(entry, {"Level"})}});
    return rows;
}

// The title block's single badge: the category, when there is one.
std::vector<QWidget*> category_badge(const std::string& category, QLabel* badge) {
    if (category.empty()) return {};
    return {badge};
}

}  // namespace

// ---- profession ----

ProfessionDetailView::ProfessionDetailView(Json item, std::string quillane_base_url, DataClient* data_client,
                                           QWidget* parent)
    : WikiDetailView(std::move(item), std::move(quillane_base_url), data_client, parent) {
    // The argument was moved into the base class, so the page is built from the stored item;
    // reading the parameter here would give a moved-from value.
    build(this->item());
}

void ProfessionDetailView::build(const Json& item) {
    const QString name = qs(get_item_name(item));
    const std::string category = text_of(deep_get(item, {"Category", "Name"}));
    const Json& skills = list_at(item, "Skills");
    const Json& unlocks = list_at(item, "Unlocks");

    add_image_placeholder(name);
    load_entity_image("profession");
    add_infobox_title(name,
                      category.empty() ? std::vector<QWidget*>{} : category_badge(category, make_badge(qs(category))));

    // One pass gathers the weight total, whether it can be shown as a whole number, and the count
    // of hidden skills. The total is needed before the table is built, because each row's share is
    // divided by it.
    double total = 0;
    bool all_integers = true;
    int hidden = 0;
    for (const Json& component : skills) {
        const Json weight = deep_get(component, {"Weight"});
        total += number_or_zero(weight);
        // A missing weight adds 0 and leaves the flag alone; only a number stored as floating
        // point clears it.
        if (weight.is_number() && !weight.is_number_integer()) all_integers = false;
        if (is_true(deep_get(component, {"Skill", "Properties", "IsHidden"}))) ++hidden;
    }
    // Weights 10 and 20 give the integer 30, while 10 and 2.5 stay the floating-point 12.5. The
    // sum runs in double either way, and the cast back happens only when no fraction can be lost
    // from a fractional weight.
    const Json total_json = all_integers ? Json(static_cast<long long>(total)) : Json(total);

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Skills"), QString::number(skills.size())));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Total Weight"), qs(fmt_int(total_json))));
    if (!unlocks.empty()) tier1->add_row(new Tier1StatRow(QStringLiteral("Unlocks"), QString::number(unlocks.size())));
    add_section(tier1);

    auto* general = new InfoboxSection(QStringLiteral("General"));
    general->add_row(new StatRow(QStringLiteral("Category"), category.empty() ? QStringLiteral("-") : qs(category)));
    // The row appears only when at least one skill is hidden, so its absence means none is marked
    // so.
    if (hidden > 0) general->add_row(new StatRow(QStringLiteral("Hidden Skills"), QString::number(hidden)));
    add_section(general);

    set_description_html(text_of(deep_get(item, {"Properties", "Description"})));

    auto* components = new DataSection(QStringLiteral("Skill Components"));
    if (skills.empty()) {
        components->set_content(no_data_label(QStringLiteral("No skill data available.")));
        components->set_subtitle(QStringLiteral("No data"));
    } else {
        components->set_subtitle(QString::number(skills.size()) + QStringLiteral(" skills"));
        std::vector<Json> rows;
        for (const Json& component : skills) {
            Json weight = deep_get(component, {"Weight"});
            // The same fallback to 0 as in the total, so the weight in the cell and the share
            // beside it agree.
            if (!weight.is_number()) weight = 0;
            // A weight of 25 in a total of 200 gives 12.5. When the total is 0, as when no
            // component has a weight, the share is 0 and the division is not made.
            const double share = total > 0 ? number_or_zero(weight) / total * 100.0 : 0.0;
            rows.push_back(Json{{"Skill", entry_name(component, "Skill")}, {"Weight", weight}, {"Percent", share}});
        }
        ColumnDef percent;
        percent.key = "Percent";
        percent.header = "%";
        percent.alignment = Qt::AlignRight;
        // A share of exactly 0 leaves the cell empty; 12.5 shows as "12.5%". The test is on the
        // raw value, so a tiny share such as 0.04 still shows, as "0.0%".
        percent.format = [](const Json& raw) {
            if (!raw.is_number() || raw.get<double>() == 0.0) return std::string();
            return QString::number(raw.get<double>(), 'f', 1).toStdString() + "%";
        };
        // The column keys name the fields of the rows built above, and the default sort names one
        // of them too, so a renamed field has to change in all these places. The rows are moved
        // into the table and must not be read afterwards.
        auto* table = make_section_table({main_column("Skill", "Skill"), int_column("Weight", "Weight"), percent},
                                         std::move(rows), {.default_sort = std::pair{"Weight", "DESC"}});
        navigate_on_activation(table, "Skill", "Skill");
        components->set_content(table);
    }
    add_article_section(components);

    // Without unlocks the whole section is left out, unlike the components above, which keep their
    // section and say that there is no data.
    if (!unlocks.empty()) {
        auto* section = new DataSection(QStringLiteral("Skill Unlocks"));
        section->set_subtitle(QString::number(unlocks.size()) + QStringLiteral(" unlocks"));
        // The first "Skill" given to unlock_rows() is where an entry holds its linked entity, the
        // second is the field that the main column reads.
        auto* table =
            make_section_table({main_column("Skill", "Skill"), int_column("Level", "Required Level")},
                               unlock_rows(unlocks, "Skill", "Skill"), {.default_sort = std::pair{"Level", "ASC"}});
        navigate_on_activation(table, "Skill", "Skill");
        section->set_content(table);
        add_article_section(section);
    }
}

// ---- skill ----

SkillDetailView::SkillDetailView(Json item, std::string quillane_base_url, DataClient* data_client, QWidget* parent)
    : WikiDetailView(std::move(item), std::move(quillane_base_url), data_client, parent) {
    build(this->item());
}

void SkillDetailView::build(const Json& item) {
    const QString name = qs(get_item_name(item));
    const std::string category = text_of(deep_get(item, {"Category", "Name"}));
    const Json& professions = list_at(item, "Professions");
    const Json& unlocks = list_at(item, "Unlocks");
    const Json hp = deep_get(item, {"Properties", "HpIncrease"});
    // Null, text, 0 and negative values all count as no health gain: the top row then says "N/A"
    // and the Health Points section is left out.
    const bool has_hp = number_or_zero(hp) > 0;

    add_image_placeholder(name);
    load_entity_image("skill");
    add_infobox_title(name,
                      category.empty() ? std::vector<QWidget*>{} : category_badge(category, make_badge(qs(category))));

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Points/HP"), has_hp ? qs(fmt_plain(hp)) : QStringLiteral("N/A")));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Professions"), QString::number(professions.size())));
    add_section(tier1);

    auto* properties = new InfoboxSection(QStringLiteral("Properties"));
    properties->add_row(new StatRow(QStringLiteral("Category"), category.empty() ? QStringLiteral("-") : qs(category)));
    // Anything but a true boolean reads as visible, so a skill without the property is shown as
    // "Visible".
    properties->add_row(new StatRow(QStringLiteral("Visibility"), is_true(deep_get(item, {"Properties", "IsHidden"}))
                                                                      ? QStringLiteral("Hidden")
                                                                      : QStringLiteral("Visible")));
    // A missing property reads as "No", and the row is highlighted only for "Yes".
    const bool extractable = is_true(deep_get(item, {"Properties", "IsExtractable"}));
    properties->add_row(new StatRow(QStringLiteral("Extractable"),
                                    extractable ? QStringLiteral("Yes") : QStringLiteral("No"),
                                    {.highlight = extractable}));
    // There is no "No" form of this row: it is simply absent when the unlock list is empty.
    if (!unlocks.empty()) properties->add_row(new StatRow(QStringLiteral("Unlock Required"), QStringLiteral("Yes")));
    add_section(properties);

    if (has_hp) {
        auto* health = new InfoboxSection(QStringLiteral("Health Points"));
        health->add_row(new StatRow(QStringLiteral("Points per HP"), qs(fmt_plain(hp))));
        add_section(health);
    }

    set_description_html(text_of(deep_get(item, {"Properties", "Description"})));

    auto* affected = new DataSection(QStringLiteral("Affected Professions"));
    if (professions.empty()) {
        affected->set_content(no_data_label(QStringLiteral("No profession data available.")));
        affected->set_subtitle(QStringLiteral("No data"));
    } else {
        affected->set_subtitle(QString::number(professions.size()) + QStringLiteral(" professions"));
        // The weight goes into the row as it was found, null included, and int_column() formats
        // it. No share is worked out here, since these weights belong to different professions and
        // their sum would mean nothing.
        std::vector<Json> rows;
        for (const Json& entry : professions)
            rows.push_back(
                Json{{"Profession", entry_name(entry, "Profession")}, {"Weight", deep_get(entry, {"Weight"})}});
        auto* table = make_section_table({main_column("Profession", "Profession"), int_column("Weight", "Weight")},
                                         std::move(rows), {.default_sort = std::pair{"Weight", "DESC"}});
        navigate_on_activation(table, "Profession", "Profession");
        affected->set_content(table);
    }
    add_article_section(affected);

    if (!unlocks.empty()) {
        auto* section = new DataSection(QStringLiteral("Unlocked By"));
        section->set_subtitle(QString::number(unlocks.size()) + QStringLiteral(" unlocks"));
        // The same unlock_rows() as on the profession page, read from the other side: here the
        // linked entity of an entry is the profession, and Level is the level in it.
        auto* table = make_section_table({main_column("Profession", "Profession"), int_column("Level", "Level")},
                                         unlock_rows(unlocks, "Profession", "Profession"),
                                         {.default_sort = std::pair{"Level", "ASC"}});
        navigate_on_activation(table, "Profession", "Profession");
        section->set_content(table);
        add_article_section(section);
    }
}

// ---- dispatch ----

namespace {

using DetailViewMaker = WikiDetailView* (*)(const std::string& page_type_id, const Json& item,
                                            const WikiViewServices& services, QWidget* parent);

// Adapts a view that needs only the base URL and the data client to the common maker signature.
// The page type id is dropped, so such a view cannot tell page types apart while it is
// constructed.
template <class View>
WikiDetailView* plain_view(const std::string&, const Json& item, const WikiViewServices& services, QWidget* parent) {
    return new View(item, services.quillane_base_url, services.data_client, parent);
}

// For views that take the whole set of services but serve a single page type, so the id is not
// passed on.
template <class View>
WikiDetailView* service_view(const std::string&, const Json& item, const WikiViewServices& services, QWidget* parent) {
    return new View(item, services, parent);
}

// For views shared by several page types, such as the medical view for chips and tools. They get
// the id as a constructor argument because make_detail_view() sets it only after the constructor
// has run, which is too late for a page built there.
template <class View>
WikiDetailView* typed_view(const std::string& page_type_id, const Json& item, const WikiViewServices& services,
                           QWidget* parent) {
    return new View(item, page_type_id, services, parent);
}

// The mob view takes a services struct of its own, so the fields are copied over by name. A
// service added for mobs has to be added here as well.
WikiDetailView* mob_view(const std::string&, const Json& item, const WikiViewServices& services, QWidget* parent) {
    return new MobDetailView(item,
                             MobViewServices{.quillane_base_url = services.quillane_base_url,
                                             .data_client = services.data_client,
                                             .quillane_client = services.quillane_client,
                                             .config = services.config,
                                             .open_map_location = services.open_map_location},
                             parent);
}

// One row per page type with a view of its own.
const std::map<std::string, DetailViewMaker, std::less<>>& detail_view_makers() {
    // One row per line, so that views added side by side merge cleanly.
    // clang-format off
    static const std::map<std::string, DetailViewMaker, std::less<>> makers = {
        {"armorsets", service_view<ArmorSetDetailView>},
        {"blueprints", service_view<BlueprintDetailView>},
        {"excavators", typed_view<WikiToolDetailView>},
        {"finders", typed_view<WikiToolDetailView>},
        {"fishes", service_view<FishDetailView>},
        {"fishingblanks", typed_view<FishingAttachmentDetailView>},
        {"fishinglines", typed_view<FishingAttachmentDetailView>},
        {"fishinglures", typed_view<FishingAttachmentDetailView>},
        {"fishingreels", typed_view<FishingAttachmentDetailView>},
        {"fishingrods", typed_view<FishingAttachmentDetailView>},
        {"locations", plain_view<LocationDetailView>},
        {"medicalchips", typed_view<MedicalDetailView>},
        {"medicaltools", typed_view<MedicalDetailView>},
        {"misctools", typed_view<WikiToolDetailView>},
        {"missionchains", plain_view<MissionChainDetailView>},
        {"missions", plain_view<MissionDetailView>},
        {"mobs", mob_view},
        {"pets", service_view<PetDetailView>},
        {"professions", plain_view<ProfessionDetailView>},
        {"refiners", typed_view<WikiToolDetailView>},
        {"scanners", typed_view<WikiToolDetailView>},
        {"skills", plain_view<SkillDetailView>},
        {"strongboxes", service_view<StrongboxDetailView>},
        {"teleportationchips", typed_view<WikiToolDetailView>},
        {"vehicles", service_view<VehicleDetailView>},
        {"vendors", plain_view<VendorDetailView>},
        {"weaponamplifiers", service_view<AmplifierDetailView>},
        {"weapons", service_view<WeaponDetailView>},
    };
    // clang-format on
    return makers;
}

}  // namespace

WikiDetailView* make_detail_view(const std::string& page_type_id, const Json& item, const WikiViewServices& services,
                                 QWidget* parent) {
    // Set before the view is made, since views build their content in their constructors and may
    // create links there. A type can be linked when it has an entry in WIKI_PATHS. The check
    // captures nothing, so setting it again on each call changes nothing.
    set_wiki_link_check([](const std::string& type) { return WIKI_PATHS.find(type) != WIKI_PATHS.end(); });
    const auto& makers = detail_view_makers();
    const auto found = makers.find(page_type_id);
    // The lookup is by exact id, so an unknown or empty id ends in the generic view and the
    // function still returns a view.
    WikiDetailView* view = found != makers.end()
                               ? found->second(page_type_id, item, services, parent)
                               : typed_view<GenericItemDetailView>(page_type_id, item, services, parent);
    // This reaches every kind of view, including those whose maker ignored the id. Code that runs
    // in a view's constructor cannot rely on it.
    view->set_page_type_id(page_type_id);
    return view;
}

}  // namespace quillane
