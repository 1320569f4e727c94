// The mob view over a mob record as the data API sends it: its cards, the maturities table and
// its kill figures for a loadout from a fake web service (with an evaluator the test controls,
// and the real one once), the saved loadout choice, an overtaken evaluation, the spawns with their
// waypoints and map button, and the loot table.
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/label_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/written_config.h"
#include "ui/wiki/detail_view_probe.h"
#include "ui/wiki/mob_detail_view.h"
#include "ui/wiki/wiki_detail_views.h"

namespace quillane {

using testing::run_events_until;
namespace probe = testing::probe;

namespace {

using Rows = std::vector<std::vector<QString>>;

Json atrox() {
    return Json::parse(R"({
      "Id": 17, "Name": "Atrox", "Type": "Animal", "Planet": {"Name": "Calypso"},
      "Species": {"Name": "Atrox", "Properties": {"ScanningProfession": "Animal Investigator",
                                                   "LootingProfession": {"Name": "Animal Looter"},
                                                   "CodexType": "Mob"}},
      "DefensiveProfession": {"Name": "Evader"},
      "Properties": {"AttacksPerMinute": 40, "AttackRange": 2, "AggressionRange": 25.25, "AggressionTimer": 0,
                     "IsSweatable": 1},
      "Maturities": [
        {"Name": "Young", "Properties": {"Level": 2, "Health": 100, "Defense": {"Impact": 5, "Cut": 2.5}},
         "Attacks": [{"Name": "Primary", "TotalDamage": 20, "Damage": {"Impact": 10.5}},
                     {"Name": "Secondary", "TotalDamage": 8, "Damage": {"Cut": 8}}]},
        {"Name": "Mature", "Properties": {"Level": 3, "Health": 30},
         "Attacks": [{"Name": "Primary", "TotalDamage": 25, "Damage": {"Impact": 10.4}}]},
        {"Name": "Old", "Properties": {"Level": 10, "Health": 900},
         "Attacks": [{"Name": "Primary", "TotalDamage": 60, "Damage": {"Impact": 30, "Stab": 10}}]}
      ],
      "Spawns": [
        {"Id": 501, "Name": "Atrox - Young/Mature, Snablesnot - Old",
         "Planet": {"Name": "Calypso", "Properties": {"TechnicalName": "calypso"}},
         "Properties": {"Density": 0, "Data": {"x": 61000, "y": 75000}},
         "Maturities": [{"Maturity": {"Name": "Young", "Mob": {"Name": "Atrox"}, "Properties": {"Level": 2}}},
                        {"Maturity": {"Name": "Mature", "Mob": {"Name": "Atrox"}, "Properties": {"Level": 3}}}]},
        {"Id": 502, "Name": "Snablesnot Grounds", "Planet": {"Name": "Calypso"},
         "Properties": {"Density": 6, "Coordinates": {"Longitude": 62000, "Latitude": 76000, "Altitude": 140}},
         "Maturities": [{"Maturity": {"Name": "Old", "Mob": {"Name": "Snablesnot"}, "Properties": {"Level": 80}}}]},
        {"Id": 503, "Name": "Atrox Bosses", "Planet": {"Name": "Calypso"}, "Density": 3,
         "Maturities": [{"Maturity": {"Name": "Alpha", "Mob": {"Name": "Atrox"}, "Properties": {"Level": 9, "Boss": true}}}]}
      ],
      "Loots": [{"Item": {"Name": "Rare Hide", "Type": "Material"}, "Frequency": "Rare"},
                {"Item": {"Name": "Atrox Bone"}, "Frequency": "Always"},
                {"Name": "Old Tooth", "Frequency": "Very rare"},
                {"Item": {"Name": "Hide", "Type": "Material"}, "Frequency": "Often"},
                {"Item": {"Name": "Mystery"}}]
    })");
}

// Texts of a styled table, cell by cell; a badge cell gives its badge's text.
Rows styled_texts(QTableWidget* table) {
    Rows rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        std::vector<QString> cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            if (QTableWidgetItem* item = table->item(row, column)) {
                cells.push_back(item->text());
            } else if (QWidget* widget = table->cellWidget(row, column)) {
                auto* label = widget->findChild<QLabel*>();
                cells.push_back(label != nullptr ? label->text() : QStringLiteral("[button]"));
            } else {
                cells.emplace_back();
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

std::vector<QString> header_of(FancyTable* table) {
    std::vector<QString> headers;
    for (QWidget* cell : table->header_cells()) headers.push_back(cell->findChild<QLabel*>()->text());
    return headers;
}

loadout::LoadoutStats stats_of(double effective, double dpp, double reload) {
    loadout::LoadoutStats stats;
    stats.effective_damage = effective;
    stats.dpp = dpp;
    stats.reload = reload;
    return stats;
}

}  // namespace

class MobDetailViewTest : public ::testing::Test {
protected:
    MobDetailViewTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::quillane_base_url, web.base_url());
        QuillaneClient::Options options;
        options.transport.wait = [](std::chrono::milliseconds) {};
        web_client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
        web.reply("GET", "/api/tools/loadout", 200, R"([
          {"id": "a1", "name": "Hunter", "data": {"Gear": {"Weapon": {"Name": "Opalo"}}}},
          {"id": "b2", "name": "Sniper", "data": {"Gear": {"Weapon": {"Name": "LR-32"}}}},
          {"Id": "bare", "Name": "New Loadout", "Gear": {"Weapon": {"Name": "Sollomate"}}}])");
    }
    ~MobDetailViewTest() override {
        release_all();
        for (auto& running : running_) EXPECT_TRUE(run_events_until([&] { return running->load() == 0; }));
    }

    // A view whose evaluations answer from by_id (a loadout id missing there throws).
    MobDetailView& make(const Json& mob = atrox(), MobLoadoutEvaluator evaluate = {}) {
        MobViewServices services;
        services.quillane_client = web_client.get();
        services.config = &config;
        services.open_map_location = [this](const std::string& planet, std::int64_t id) {
            map_jumps.emplace_back(planet, id);
        };
        services.evaluate = evaluate ? std::move(evaluate) : [this](const Json& data, DataClient*) {
            const std::string weapon = data["Gear"]["Weapon"]["Name"].get<std::string>();
            std::unique_lock lock(mutex);
            ++asked[weapon];
            changed.notify_all();
            changed.wait(lock, [&] { return held.count(weapon) == 0; });
            const auto found = by_weapon.find(weapon);
            if (found == by_weapon.end()) throw std::runtime_error("no figures for " + weapon);
            return found->second;
        };
        view = std::make_unique<MobDetailView>(mob, std::move(services));
        running_.push_back(view->workers_running());
        view->resize(1100, 1800);
        view->show();
        return *view;
    }

    void hold(const std::string& weapon) {
        std::lock_guard lock(mutex);
        held.insert(weapon);
    }
    void release_all() {
        std::lock_guard lock(mutex);
        held.clear();
        changed.notify_all();
    }
    int asked_for(const std::string& weapon) {
        std::lock_guard lock(mutex);
        return asked[weapon];
    }

    void wait_loadouts() {
        ASSERT_TRUE(run_events_until([&] { return view->loadouts_loaded(); }));
    }
    void wait_evaluations(int count) {
        ASSERT_TRUE(run_events_until([&] { return view->evaluations_done() >= count; }));
    }
    void choose(const QString& label) {
        const int index = view->loadout_picker()->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        view->loadout_picker()->setCurrentIndex(index);
    }
    Rows maturity_texts() { return probe::table_texts(view->maturity_table()); }
    std::optional<std::string> saved_id() { return testing::written_config(config).mob_maturity_loadout_id; }

    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService web;
    testing::FakeTokenProvider auth;
    EventBus bus;
    std::unique_ptr<QuillaneClient> web_client;
    std::mutex mutex;  // guards asked, held and by_weapon
    std::condition_variable changed;
    std::map<std::string, int> asked;
    std::set<std::string> held;
    std::map<std::string, loadout::LoadoutStats> by_weapon{{"Opalo", stats_of(40, 2.5, 2)},
                                                           {"LR-32", stats_of(40, 0, 0)}};
    std::vector<std::pair<std::string, std::int64_t>> map_jumps;
    std::vector<std::shared_ptr<std::atomic<int>>> running_;
    std::unique_ptr<MobDetailView> view;
};

TEST_F(MobDetailViewTest, CardsShowSpansFactsProfessionsAndDamageGroups) {
    set_wiki_link_check([](const std::string& type) { return type == "Profession"; });
    MobDetailView& mob = make();
    auto rows = probe::card_rows(mob);
    EXPECT_EQ(rows.at(QStringLiteral("AVG HP/LVL")), QStringLiteral("10.00"));  // 30 HP at level 3
    EXPECT_EQ(rows.at(QStringLiteral("LEVEL RANGE")), QStringLiteral("2 - 10"));
    EXPECT_EQ(rows.at(QStringLiteral("HP RANGE")), QStringLiteral("30 - 900"));
    EXPECT_EQ(rows.at(QStringLiteral("Attacks/Min")), QStringLiteral("40.0"));
    EXPECT_EQ(rows.at(QStringLiteral("Attack Range")), QStringLiteral("2.0m"));
    EXPECT_EQ(rows.at(QStringLiteral("Aggro Range")), QStringLiteral("25.2m"));
    EXPECT_EQ(rows.count(QStringLiteral("Aggro Timer")), 0U);
    EXPECT_EQ(rows.at(QStringLiteral("Sweatable")), QStringLiteral("Yes"));
    EXPECT_EQ(rows.at(QStringLiteral("Scanning")), QStringLiteral("Animal Investigator"));
    EXPECT_EQ(rows.at(QStringLiteral("Looting")), QStringLiteral("Animal Looter"));
    EXPECT_EQ(rows.at(QStringLiteral("Defense")), QStringLiteral("Evader"));
    EXPECT_TRUE(probe::has_card(mob, QStringLiteral("Codex")));

    QStringList labels;
    for (auto* grid : mob.findChildren<MobDamageGridWidget*>()) labels << grid->findChildren<QLabel*>().front()->text();
    EXPECT_EQ(labels, (QStringList{"Primary (Mature, Young)", "Primary (Old)", "Secondary (Young)"}));

    QSignalSpy navigate(&mob, &WikiDetailView::entity_navigate);
    for (auto* row : mob.findChildren<StatRow*>())
        if (row->label_text() == QStringLiteral("Looting")) probe::double_click(row);
    ASSERT_GE(navigate.count(), 1);
    EXPECT_EQ(navigate.at(0).at(0).value<Json>(), (Json{{"Name", "Animal Looter"}, {"Type", "Profession"}}));
    set_wiki_link_check(nullptr);

    Json rock = atrox();
    rock["Type"] = "Asteroid";
    MobDetailView asteroid(rock);
    rows = probe::card_rows(asteroid);
    EXPECT_EQ(rows.count(QStringLiteral("Attacks/Min")), 0U);
    EXPECT_FALSE(probe::has_card(asteroid, QStringLiteral("Skills")));
    EXPECT_FALSE(probe::has_card(asteroid, QStringLiteral("Damage Breakdown")));

    MobDetailView levels(Json::parse(R"({"Name": "Flat", "Maturities": [
        {"Properties": {"Level": 1}}, {"Properties": {"Level": 1}}, {"Properties": {"Level": 1}}]})"));
    rows = probe::card_rows(levels);
    EXPECT_EQ(rows.at(QStringLiteral("LEVEL")), QStringLiteral("1"));
    EXPECT_EQ(rows.at(QStringLiteral("AVG HP/LVL")), QStringLiteral("N/A"));
    EXPECT_EQ(rows.at(QStringLiteral("Type")), QStringLiteral("-"));

    MobDetailView bare(Json{{"Name", "Nothing"}});
    EXPECT_EQ(bare.loadout_picker(), nullptr);
    EXPECT_TRUE(bare.article_sections().empty());
}

TEST_F(MobDetailViewTest, ALoadoutAddsKillFiguresAndNoLoadoutRemovesThem) {
    MobDetailView& mob = make();
    EXPECT_EQ(mob.maturities_section()->subtitle_text(), QStringLiteral("3 maturities"));
    EXPECT_EQ(header_of(mob.maturity_table()).size(), 6U);
    EXPECT_EQ(maturity_texts(), (Rows{{"Young", "2", "100", "50.00", "20.0", "7.5"},
                                      {"Mature", "3", "30", "10.00", "25.0", "-"},
                                      {"Old", "10", "900", "90.00", "60.0", "-"}}));
    wait_loadouts();
    EXPECT_EQ(mob.loadout_picker()->count(), 4);
    EXPECT_EQ(mob.loadout_picker()->itemText(3), QStringLiteral("Sollomate"));
    EXPECT_EQ(mob.loadout_picker()->currentText(), QStringLiteral("No loadout"));

    choose(QStringLiteral("Hunter"));
    wait_evaluations(1);
    EXPECT_EQ(saved_id(), std::optional<std::string>("a1"));
    EXPECT_EQ(header_of(mob.maturity_table()).back(), QStringLiteral("Time/kill"));
    const Rows killed = maturity_texts();
    EXPECT_EQ(std::vector<QString>(killed[0].begin() + 6, killed[0].end()),
              (std::vector<QString>{"0.40 PED", "3", "4.0s"}));
    EXPECT_EQ(std::vector<QString>(killed[1].begin() + 6, killed[1].end()),
              (std::vector<QString>{"0.12 PED", "1", "-"}));

    choose(QStringLiteral("Sniper"));  // no damage per PEC and no reload
    wait_evaluations(2);
    for (const auto& row : maturity_texts()) {
        EXPECT_EQ(row[6], QStringLiteral("-"));
        EXPECT_EQ(row[8], QStringLiteral("-"));
    }
    EXPECT_EQ(maturity_texts()[0][7], QStringLiteral("3"));

    choose(QStringLiteral("No loadout"));
    EXPECT_EQ(header_of(mob.maturity_table()).size(), 6U);
    EXPECT_FALSE(mob.stats());
    EXPECT_EQ(saved_id(), std::nullopt);
    EXPECT_EQ(config.get(&AppConfig::mob_maturity_loadout_id), std::nullopt);
}

TEST_F(MobDetailViewTest, TheSavedChoiceIsPreselectedAndAnUnknownOneLeftAlone) {
    config.set(&AppConfig::mob_maturity_loadout_id, std::optional<std::string>("a1"));
    testing::forget_config_file(config);
    MobDetailView& mob = make();
    wait_loadouts();
    EXPECT_EQ(mob.loadout_picker()->currentText(), QStringLiteral("Hunter"));
    wait_evaluations(1);
    EXPECT_EQ(header_of(mob.maturity_table()).size(), 9U);
    EXPECT_FALSE(testing::config_file_written(config)) << "a preselection saves nothing";

    config.set(&AppConfig::mob_maturity_loadout_id, std::optional<std::string>("gone"));
    MobDetailView& other = make();
    wait_loadouts();
    EXPECT_EQ(other.loadout_picker()->currentText(), QStringLiteral("No loadout"));
    EXPECT_EQ(config.get(&AppConfig::mob_maturity_loadout_id), std::optional<std::string>("gone"));
    EXPECT_EQ(asked_for("Opalo"), 1);
}

TEST_F(MobDetailViewTest, AnOvertakenEvaluationIsDroppedAndAFailedOneLogged) {
    testing::LogCapture log;
    MobDetailView& mob = make();
    wait_loadouts();
    hold("Opalo");
    choose(QStringLiteral("Hunter"));
    ASSERT_TRUE(run_events_until([&] { return asked_for("Opalo") == 1; }));
    choose(QStringLiteral("Sniper"));
    wait_evaluations(1);
    EXPECT_DOUBLE_EQ(mob.stats()->dpp, 0.0);
    release_all();  // Hunter's figures come last and are dropped
    wait_evaluations(2);
    EXPECT_DOUBLE_EQ(mob.stats()->dpp, 0.0);
    EXPECT_EQ(maturity_texts()[0][6], QStringLiteral("-"));

    choose(QStringLiteral("Sollomate"));  // the evaluator throws for it
    wait_evaluations(3);
    EXPECT_FALSE(mob.stats());
    EXPECT_EQ(header_of(mob.maturity_table()).size(), 6U);
    EXPECT_TRUE(log.contains("could not be computed", LogLevel::Warning));
}

TEST_F(MobDetailViewTest, TheRealEvaluatorWithoutAWeaponGivesNoKillColumns) {
    MobDetailView& mob = make(atrox(), evaluate_mob_loadout);
    wait_loadouts();
    choose(QStringLiteral("Hunter"));
    wait_evaluations(1);
    EXPECT_EQ(header_of(mob.maturity_table()).size(), 6U);
}

TEST_F(MobDetailViewTest, SpawnsListTheirPlaceMaturitiesDensityAndOpenTheMap) {
    MobDetailView& mob = make();
    EXPECT_EQ(probe::section(mob, QStringLiteral("Locations"))->subtitle_text(), QStringLiteral("3 locations"));
    EXPECT_EQ(styled_texts(mob.locations_table()),
              (Rows{{"Atrox, Snablesnot", "Young, Mature", "N/A", "Very Low", "[button]", "[button]"},
                    {"Snablesnot Grounds", "All", "N/A", "Very High", "[button]", "[button]"},
                    {"Atrox Bosses", "Alpha", "Medium", "Boss", "[button]", "[button]"}}));
    const auto copies = mob.locations_table()->findChildren<QPushButton*>(QStringLiteral("mobCopyButton"));
    ASSERT_EQ(copies.size(), 3);
    EXPECT_EQ(copies[0]->toolTip(), QStringLiteral("/wp [calypso, 61000, 75000, 100, Atrox Young Mature]"));
    EXPECT_EQ(copies[1]->toolTip(), QStringLiteral("/wp [Calypso, 62000, 76000, 140, Atrox]"));
    copies[1]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copies[1]->toolTip());

    const auto maps = mob.locations_table()->findChildren<QPushButton*>(QStringLiteral("mobMapButton"));
    ASSERT_EQ(maps.size(), 3);
    maps[1]->click();
    ASSERT_EQ(map_jumps.size(), 1U);
    EXPECT_EQ(map_jumps[0], (std::pair<std::string, std::int64_t>{"Calypso", 502}));

    MobDetailView without_window(atrox());
    for (auto* button : without_window.findChildren<QPushButton*>(QStringLiteral("mobMapButton")))
        EXPECT_FALSE(button->isEnabled());
}

TEST_F(MobDetailViewTest, LootsSortByFrequencyAndOpenTheirItem) {
    MobDetailView& mob = make();
    EXPECT_EQ(styled_texts(mob.loots_table()), (Rows{{"Atrox Bone", "Always"},
                                                     {"Hide", "Often"},
                                                     {"Rare Hide", "Rare"},
                                                     {"Old Tooth", "Very rare"},
                                                     {"Mystery", "-"}}));
    EXPECT_EQ(probe::section(mob, QStringLiteral("Loots"))->subtitle_text(), QStringLiteral("5 items"));
    QSignalSpy navigate(&mob, &WikiDetailView::entity_navigate);
    emit mob.loots_table()->cellDoubleClicked(0, 0);
    ASSERT_EQ(navigate.count(), 1);
    EXPECT_EQ(navigate.at(0).at(0).value<Json>(), (Json{{"Name", "Atrox Bone"}, {"Type", "Material"}}));
    EXPECT_TRUE(testing::labels_showing_markup(&mob, QStringLiteral("<")).isEmpty());
}

TEST(WikiDetailDispatch, MobsGetTheMobView) {
    std::unique_ptr<WikiDetailView> view(make_detail_view("mobs", Json{{"Name", "Atrox"}}, WikiViewServices{}));
    EXPECT_NE(qobject_cast<MobDetailView*>(view.get()), nullptr);
}

}  // namespace quillane
