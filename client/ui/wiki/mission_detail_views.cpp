/*
 * Builds the wiki detail pages of a mission and of a mission chain from JSON records, putting a
 * dash, "N/A", "Unknown" or a no-data note where a shown field is empty. The mission page is
 * filled in one pass from the record it is given. The chain page is first drawn with loading
 * markers; its build then either fetches the chain's detail on a worker, whose result fills the
 * same row and sections, or fills them at once with the empty state. Both ways write through
 * pointers that build has stored, so the widgets must exist before either runs, and both end by
 * setting loaded_.
 */
#include "ui/wiki/mission_detail_views.h"

#include <map>
#include <optional>
#include <vector>

#include "api/data_client.h"
#include "data/mission_cooldown.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/detail_view_parts.h"

namespace quillane {

namespace dp = detail_parts;
using wiki::deep_get;
using wiki::format_cooldown;
using wiki::get_item_name;

namespace {

// The list under key of a record that may be absent.
const Json& list_of(const Json& record, std::string_view key) {
    // Static because the function returns a reference: a plain local array would be gone by the
    // time the caller loops over it.
    static const Json empty = Json::array();
    // The result may refer into record, so callers keep the record in a named local for as long as
    // they use the list.
    return record.is_object() ? dp::list_at(record, key) : empty;
}

// A step's target: its Name, or the target itself when it is a plain value, else "-".
std::string step_target(const Json& step) {
    // A target {"Name": "Cave"} and a plain "Cave" both give "Cave"; a record without a Name gives
    // "-" and never its raw JSON.
    const Json target = deep_get(step, {"Target"});
    if (target.is_object()) {
        const std::string name = dp::text_at(target, {"Name"});
        return name.empty() ? "-" : name;
    }
    const std::string text = dp::text_of(target);
    return text.empty() ? "-" : text;
}

}  // namespace

// ---- mission ----

MissionDetailView::MissionDetailView(Json item, std::string quillane_base_url, DataClient* data_client, QWidget* parent)
    : WikiDetailView(std::move(item), std::move(quillane_base_url), data_client, parent) {
    // The parameter item has been moved into the base class by now and also hides the accessor, so
    // build must read the stored record through this->item().
    build(this->item());
}

void MissionDetailView::build(const Json& item) {
    const QString name = dp::qs(get_item_name(item));
    const std::string type = dp::text_at(item, {"Properties", "Type"});
    const std::string planet = dp::text_at(item, {"Planet", "Name"});

    add_image_placeholder(name);
    load_entity_image("mission");
    // A null pointer stands for a part the record lacks, so no empty badge or text is created for
    // a missing type or planet.
    add_infobox_title(name, dp::subtitle_of(type.empty() ? nullptr : make_badge(dp::qs(type)),
                                            planet.empty() ? nullptr : make_subtitle_text(dp::qs(planet))));

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Type"), dp::or_na(type)));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Planet"), dp::or_na(planet)));
    add_section(tier1);

    // All three rows are optional, and the section is added even if none of them applies.
    auto* general = new InfoboxSection(QStringLiteral("General"));
    if (const std::string chain = dp::text_at(item, {"MissionChain", "Name"}); !chain.empty())
        general->add_row(linked_stat_row(QStringLiteral("Mission Chain"), dp::qs(chain), "MissionChain"));
    if (const std::string event = dp::text_at(item, {"Event", "Name"}); !event.empty())
        general->add_row(new StatRow(QStringLiteral("Event"), dp::qs(event)));
    // The cooldown may be ready-made text, which is shown as it stands, or another JSON value,
    // which goes through format_cooldown. Null, "" and {} count as not set and leave the row out;
    // a number counts as set, even 0.
    const Json cooldown = deep_get(item, {"Properties", "CooldownDuration"});
    const bool cooldown_set = cooldown.is_string() ? !cooldown.get<std::string>().empty()
                                                   : !cooldown.is_null() && !(cooldown.is_object() && cooldown.empty());
    if (cooldown_set)
        general->add_row(
            new StatRow(QStringLiteral("Cooldown"),
                        dp::qs(cooldown.is_string() ? cooldown.get<std::string>() : format_cooldown(cooldown))));
    add_section(general);

    set_description_html(dp::text_at(item, {"Properties", "Description"}));

    auto* steps_section = new DataSection(QStringLiteral("Steps"));
    const Json& steps = dp::list_at(item, "Steps");
    if (steps.empty()) {
        dp::show_no_data(steps_section, QStringLiteral("No step information available."));
    } else {
        steps_section->set_subtitle(QString::number(steps.size()) + QStringLiteral(" steps"));
        std::vector<Json> rows;
        // Steps are numbered by their position in the list, starting at 1 because the counter is
        // raised before it is read. An id or index in the record plays no part.
        int number = 0;
        for (const Json& step : steps) {
            std::string objective = dp::text_at(step, {"Objective"});
            if (objective.empty()) objective = dp::text_at(step, {"Type"});
            // The amount is handed over as raw JSON and formatted by its column, whereas the text
            // cells get their "-" here.
            rows.push_back(Json{{"num", ++number},
                                {"objective", objective.empty() ? "-" : objective},
                                {"target", step_target(step)},
                                {"amount", deep_get(step, {"Amount"})}});
        }
        ColumnDef num = dp::text_column("num", "#");
        num.alignment = Qt::AlignRight;
        steps_section->set_content(
            make_section_table({num, dp::text_column("objective", "Objective", true),
                                dp::text_column("target", "Target"), dp::count_column("amount", "Amount")},
                               std::move(rows), {.searchable = false}));
    }
    add_article_section(steps_section);

    auto* rewards_section = new DataSection(QStringLiteral("Rewards"));
    // A named copy, because the three lists read below may be references into it.
    const Json rewards = deep_get(item, {"Rewards"});
    std::vector<Json> reward_rows;
    for (const Json& reward : list_of(rewards, "Items")) {
        // Amount wins over Quantity, which is read only when Amount is null. With Amount 0 and
        // Quantity 5 the row therefore gets 0.
        Json amount = deep_get(reward, {"Amount"});
        if (amount.is_null()) amount = deep_get(reward, {"Quantity"});
        reward_rows.push_back(
            Json{{"reward", dp::linked_name(reward, "Item", "Unknown")}, {"amount", amount}, {"type", "Item"}});
    }
    // Skills have no second key for the amount: Quantity is consulted for items only.
    for (const Json& reward : list_of(rewards, "Skills"))
        reward_rows.push_back(Json{{"reward", dp::linked_name(reward, "Skill", "Unknown")},
                                   {"amount", deep_get(reward, {"Amount"})},
                                   {"type", "Skill"}});
    // An unlock is a bare name without a linked record or an amount. The explicit null keeps its
    // row in the same three-key shape as items and skills, so that one table can hold them all.
    for (const Json& reward : list_of(rewards, "Unlocks")) {
        const std::string unlock = dp::text_at(reward, {"Name"});
        reward_rows.push_back(
            Json{{"reward", unlock.empty() ? "Unknown" : unlock}, {"amount", nullptr}, {"type", "Unlock"}});
    }
    if (reward_rows.empty()) {
        dp::show_no_data(rewards_section, QStringLiteral("No reward information available."));
    } else {
        // Counts all three kinds together, so two items and one skill read "3 rewards". It has to
        // be read before the rows are moved into the table below.
        rewards_section->set_subtitle(QString::number(reward_rows.size()) + QStringLiteral(" rewards"));
        rewards_section->set_content(
            make_section_table({dp::text_column("reward", "Reward", true), dp::count_column("amount", "Amount"),
                                dp::text_column("type", "Type")},
                               std::move(reward_rows)));
    }
    add_article_section(rewards_section);

    // Kept in a local for the same reason as the rewards: the lists below may refer into it.
    const Json dependencies = deep_get(item, {"Dependencies"});
    std::vector<Json> links;
    for (const Json& entry : list_of(dependencies, "Prerequisites"))
        links.push_back(Json{{"mission", dp::linked_name(entry, "Mission", "Unknown")}, {"relation", "Prerequisite"}});
    for (const Json& entry : list_of(dependencies, "Dependents"))
        links.push_back(Json{{"mission", dp::linked_name(entry, "Mission", "Unknown")}, {"relation", "Dependent"}});
    // Unlike Steps and Rewards, which show a note when they are empty, this section is left out
    // altogether if the mission has no links.
    if (!links.empty()) {
        auto* section = new DataSection(QStringLiteral("Dependencies"), {}, false);
        section->set_subtitle(QString::number(links.size()) + QStringLiteral(" links"));
        auto* table = make_section_table(
            {dp::text_column("mission", "Mission", true), dp::text_column("relation", "Relation")}, std::move(links));
        // Prerequisites and dependents are both missions, so one column key and one entity type
        // serve both kinds of row.
        navigate_on_activation(table, "mission", "Mission");
        section->set_content(table);
        add_article_section(section);
    }
}

// ---- mission chain ----

MissionChainDetailView::MissionChainDetailView(Json item, std::string quillane_base_url, DataClient* data_client,
                                               QWidget* parent)
    : WikiDetailView(std::move(item), std::move(quillane_base_url), data_client, parent) {
    // The base class is fully constructed here, so build can already use item() and data_client(),
    // and may even start the fetch.
    build(this->item());
}

void MissionChainDetailView::build(const Json& item) {
    const std::string name = get_item_name(item);
    const std::string type = dp::text_at(item, {"Properties", "Type"});
    const std::string planet = dp::text_at(item, {"Planet", "Name"});

    add_image_placeholder(dp::qs(name));
    load_entity_image("missionchain");
    add_infobox_title(dp::qs(name), dp::subtitle_of(make_badge(QStringLiteral("Mission Chain")),
                                                    planet.empty() ? nullptr : make_subtitle_text(dp::qs(planet))));

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Type"), dp::or_na(type)));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Planet"), dp::or_na(planet)));
    add_section(tier1);

    auto* general = new InfoboxSection(QStringLiteral("General"));
    // Kept as a member because the number of missions is known only once the detail has arrived;
    // until then the row says so.
    missions_row_ = new StatRow(QStringLiteral("Missions"), QStringLiteral("Loading..."));
    general->add_row(missions_row_);
    add_section(general);

    set_description_html(dp::text_at(item, {"Properties", "Description"}));

    // Both sections are created in the loading state and stored before the choice at the end of
    // this function, since populate_empty writes to them straight away.
    missions_section_ = new DataSection(QStringLiteral("Missions in Chain"));
    missions_section_->set_loading();
    add_article_section(missions_section_);
    dependencies_section_ = new DataSection(QStringLiteral("Mission Dependencies"), {}, false);
    dependencies_section_->set_loading();
    add_article_section(dependencies_section_);

    // The chain's own address needs its name; without one there is nothing to ask for.
    if (data_client() == nullptr || name.empty()) populate_empty();
    else fetch_chain_detail(name);
}

// The worker gets the client pointer and its own copy of the name, as this function has returned
// by the time it runs. It touches no widget: the view is used only in the second callback. The
// client must outlive the job.
void MissionChainDetailView::fetch_chain_detail(const std::string& name) {
    DataClient* client = data_client();
    run_gui_job<Json>(
        WorkKind::Service, "chain-detail", this,
        [client, name] {
            std::optional<Json> detail = client->get_mission_chain_detail(name);
            // A failed fetch and a reply that isn't a record both become an empty object, so the
            // callback has one kind of input and needs no error path.
            return detail && detail->is_object() ? std::move(*detail) : Json::object();
        },
        [this](Json detail) { on_chain_detail_loaded(detail); });
}

// Used when no request is made. The row reads "N/A" here, while a fetch that brought no missions
// shows the count 0.
void MissionChainDetailView::populate_empty() {
    missions_row_->set_value(QStringLiteral("N/A"));
    dp::show_no_data(missions_section_, QStringLiteral("No missions in this chain yet."));
    dp::show_no_data(dependencies_section_, QStringLiteral("No dependency information available."));
    loaded_ = true;
}

// Takes the place of both loading markers in one go. The mission list and the graph are judged
// separately, so either can show its table while the other shows its no-data note.
void MissionChainDetailView::on_chain_detail_loaded(const Json& detail) {
    const Json& missions = dp::list_at(detail, "Missions");
    missions_row_->set_value(QString::number(missions.size()));

    if (missions.empty()) {
        dp::show_no_data(missions_section_, QStringLiteral("No missions in this chain yet."));
    } else {
        missions_section_->set_subtitle(QString::number(missions.size()) + QStringLiteral(" missions"));
        std::vector<Json> rows;
        for (const Json& mission : missions) {
            const std::string type = dp::text_at(mission, {"Properties", "Type"});
            const std::string planet = dp::text_at(mission, {"Planet", "Name"});
            rows.push_back(Json{{"name", get_item_name(mission)},
                                {"type", type.empty() ? "-" : type},
                                {"planet", planet.empty() ? "-" : planet},
                                {"cooldown", format_cooldown(deep_get(mission, {"Properties", "CooldownDuration"}))}});
        }
        missions_section_->set_content(
            make_section_table({dp::text_column("name", "Mission", true), dp::text_column("type", "Type"),
                                dp::text_column("planet", "Planet"), dp::text_column("cooldown", "Cooldown")},
                               std::move(rows)));
    }

    // A local copy that must stay alive to the end of the function, because nodes and edges may
    // refer into it.
    const Json graph = deep_get(detail, {"Graph"});
    const Json& nodes = list_of(graph, "nodes");
    const Json& edges = list_of(graph, "edges");
    // The table has one row for each edge, so nodes without edges would leave it empty, and edges
    // without nodes would have no names to show.
    if (nodes.empty() || edges.empty()) {
        dp::show_no_data(dependencies_section_, QStringLiteral("No dependency information available."));
    } else {
        // Ids by their text, so 7 and "7" name the same node.
        std::map<std::string, std::string> names;
        // Builds the id-to-name lookup before any edge is read. A node without a name is entered
        // as "#7" for id 7, and if an id occurs twice the later node wins.
        for (const Json& node : nodes) {
            const std::string id = dp::text_at(node, {"Id"});
            const std::string node_name = dp::text_at(node, {"Name"});
            names[id] = node_name.empty() ? "#" + id : node_name;
        }
        // An edge may point to an id that isn't among the nodes. With only node 7 listed, named
        // "Start", an edge from 7 to 9 reads "Start" and "#9".
        auto name_of = [&names](const Json& id) {
            const std::string key = dp::text_of(id);
            const auto found = names.find(key);
            return found != names.end() ? found->second : "#" + key;
        };
        std::vector<Json> rows;
        // FromId is the mission to be done first and ToId the one it unlocks. A mission with two
        // prerequisites therefore appears in two rows.
        for (const Json& edge : edges)
            rows.push_back(Json{{"prerequisite", name_of(deep_get(edge, {"FromId"}))},
                                {"mission", name_of(deep_get(edge, {"ToId"}))}});
        dependencies_section_->set_subtitle(QString::number(rows.size()) + QStringLiteral(" dependencies"));
        dependencies_section_->set_content(make_section_table(
            {dp::text_column("prerequisite", "Prerequisite", true), dp::text_column("mission", "Unlocks")},
            std::move(rows), {.searchable = false}));
    }
    // Set after an empty or failed fetch too: it means the loading state is over, not that data
    // came.
    loaded_ = true;
}

}  // namespace quillane
