// The skills page's Scanning tab over a real store file, a fake data API and a fake web service on
// 127.0.0.1: the switches, the manual scan, the live table, export and import, and live gains.
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "core/assets_dir.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/store/database.h"
#include "ocr/scanner/scanner_events.h"
#include "skills/skill_data_manager.h"
#include "skills/skill_store.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/skill_catalogue.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/written_config.h"
#include "ui/shell/app_signals.h"
#include "ui/skills/skills_page.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::run_events_until;

// Rank and threshold are the same for every reading, so a test varies only the name, the points
// and the mismatch flag that the tab counts as a warning.
SkillReading scan_tab_reading(const std::string& name, double points, bool mismatch = false) {
    SkillReading r;
    r.skill_name = name;
    r.rank = "Amateur";
    r.current_points = points;
    r.rank_threshold = 100;
    r.is_mismatch = mismatch;
    return r;
}

// What the tab asked and showed, with the answers it gets.
struct ScanTabDialogs {
    QString save_path;
    QString open_path;
    bool yes = true;
    // Handed back as the answer to the time question: nullopt stands for Cancel, a value is the
    // ISO text the import goes on with.
    std::optional<std::string> timestamp;
    int timestamp_asked = 0;
    int save_asked = 0;
    std::vector<std::string> questions;
    std::vector<std::string> notices;  // "kind|title|text"

    // The hooks capture this and read the members when they are called. The struct must therefore
    // stay at its address for as long as the page can call them, but a test may change or replace
    // its contents at any time.
    SkillFileDialogs hooks() {
        SkillFileDialogs d;
        d.save_file = [this](QWidget*, const QString&, const QString&, const QString&) {
            ++save_asked;
            return save_path;
        };
        d.open_file = [this](QWidget*, const QString&, const QString&) { return open_path; };
        d.question = [this](QWidget*, const QString&, const QString& text) {
            questions.push_back(text.toStdString());
            return yes;
        };
        d.notice = [this](QWidget*, const char* kind, const QString& title, const QString& text) {
            notices.push_back(std::string(kind) + "|" + title.toStdString() + "|" + text.toStdString());
        };
        d.timestamp = [this](QWidget*) {
            ++timestamp_asked;
            return timestamp;
        };
        return d;
    }
};

class ScanningTabTest : public ::testing::Test {
protected:
    // The order matters here: the service addresses go into the config before the clients are
    // built on it, and the replies and the signal wiring are in place before the page exists. The
    // page then never meets an unanswered catalogue request or an unconnected signal.
    ScanningTabTest() : config(AppConfig{}, dir.file("config.json")) {
        config.set(&AppConfig::api_base_url, data_api.base_url());
        config.set(&AppConfig::quillane_base_url, web.base_url());
        DataClient::Options data_options;
        data_options.cache_dir = dir.path() / "cache";
        // The transport's waits return at once, so a pause between requests costs the tests no
        // time.
        data_options.transport.wait = [](std::chrono::milliseconds) {};
        data_client = std::make_unique<DataClient>(config, data_options);
        QuillaneClient::Options web_options;
        web_options.transport.wait = [](std::chrono::milliseconds) {};
        web_client = std::make_unique<QuillaneClient>(config, &auth, &bus, web_options);
        data_api.reply("GET", "/skills", 200, test::catalogue_skills_json().dump());
        data_api.reply("GET", "/professions", 200, test::catalogue_professions_json().dump());
        data_api.reply("GET", "/enumerations/Skill Ranks", 200, test::catalogue_ranks_json().dump());
        wire_signals(bus, app_signals);
        page = std::make_unique<SkillsPage>(SkillsPageServices{
            .data_client = *data_client,
            .quillane_client = web_client.get(),
            .database = &db,
            .signed_in = {},
            .config = &config,
            .event_bus = &bus,
            .app_signals = &app_signals,
            .dialogs = dialogs.hooks(),
        });
        page->resize(1000, 700);
        // The tab is made current before the page is shown, because the isVisible() checks hold
        // only for widgets on the current tab of a shown window.
        page->tabs()->setCurrentIndex(TAB_SCANNING);
        page->show();
        tab = page->scanning_tab();
    }

    // Writes the values to the store and then has the manager load them, so both agree before the
    // test acts. A write to the store alone would leave the manager with its old values.
    void seed(const std::map<std::string, double>& values) {
        Json json = Json::object();
        for (const auto& [name, points] : values) json[name] = points;
        SkillStore(db).upsert_local_skill_values(json, "sync_pull", false);
        page->manager().load_from_local();
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        testing::write_file(path, text);
        return path;
    }
    // Reads the cells by row as the table is sorted now, so the result shows the order as well as
    // the contents.
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (int r = 0; r < tab->table()->rowCount(); ++r)
            out.push_back(tab->table()->item(r, c)->text().toStdString());
        return out;
    }
    // The deadline only guards against a hang: reading and storing a file of a hundred thousand
    // rows takes many seconds on a busy machine.
    bool file_done(std::size_t notices) {
        // The count covers the notices since dialogs was last fresh, so a second operation in the
        // same test passes 2, a third 3. Waiting for import_busy() as well keeps a test from
        // checking the button before the import has let go of it.
        return run_events_until([&] { return dialogs.notices.size() >= notices && !tab->import_busy(); }, 120000);
    }

    // Declared first because the store and the config open files in it. Members go in reverse
    // order, so the folder outlives both.
    testing::TempDir dir;
    Database db{dir.file("store.db")};
    SharedConfig config;
    EventBus bus;
    AppSignals app_signals;
    testing::FakeTokenProvider auth;
    FakeService data_api;
    FakeService web;
    std::unique_ptr<DataClient> data_client;
    std::unique_ptr<QuillaneClient> web_client;
    // Declared before the page, so it is destroyed after it: the page's hooks point into this
    // object.
    ScanTabDialogs dialogs;
    std::unique_ptr<SkillsPage> page;
    // Owned by the page; valid only while the page lives.
    SkillScanningTab* tab = nullptr;
};

// A fresh start without the game's data files: the tab names each one and the folder it goes in,
// in plain text that can be copied; with nothing missing the notice stays away.
TEST_F(ScanningTabTest, TheMissingFilesFromTheGameAreNamedWithTheirFolders) {
    // The look for missing files answers through the event loop, so the group is not expected to
    // be visible right after the page is shown.
    ASSERT_TRUE(run_events_until([&] { return tab->missing_group()->isVisible(); }));
    const std::string text = tab->missing_label()->text().toStdString();
    EXPECT_EQ(tab->missing_label()->textFormat(), Qt::PlainText);
    for (const char* name : {"skills_label.PNG", "skill_names.stpk", "market_price_label.png", "player_heart.png",
                             "The text model (text recogniser", "a release build"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    EXPECT_EQ(text.find("QUILLANE_"), std::string::npos) << "the build's settings mean nothing to the user";
    // Built from assets_dir() and normalised, so the expected text fits whatever folder the test
    // binary uses.
    const std::string assets = (std::filesystem::path(assets_dir()) / "stpk").lexically_normal().string();
    EXPECT_NE(text.find("Into " + assets + ": skill_names.stpk, skill_ranks.stpk, digits.stpk (skill scanner)"),
              std::string::npos)
        << text;

    // Left empty, so the second tab's look reports nothing missing. The lambda refers to this
    // local, which is declared before the tab and so outlives it.
    std::vector<ReaderDataItem> missing;  // what the second tab's look finds
    SkillScanningTab complete(ScanningTabServices{
        .manager = page->manager(),
        .missing_reader_data = [&] { return missing; },
    });
    complete.show();
    QCoreApplication::processEvents();  // the look's answer arrives queued
    EXPECT_FALSE(complete.missing_group()->isVisible());
}

TEST_F(ScanningTabTest, SwitchesSaveAndPublishAndFollowOutsideChanges) {
    int published = 0;
    auto token = bus.subscribe(EVENT_CONFIG_CHANGED, [&] { ++published; });
    EXPECT_TRUE(tab->auto_scan_box()->isChecked());
    EXPECT_FALSE(tab->manual_button()->isEnabled());

    // With automated scanning on a manual scan only explains itself.
    int triggers = 0;
    auto trigger = bus.subscribe(EVENT_OCR_MANUAL_TRIGGER, [&] { ++triggers; });
    // The notice comes from the tab itself and no trigger reaches the bus, so a scanner listening
    // there would not start.
    tab->run_manual_scan();
    EXPECT_EQ(triggers, 0);
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0], "information|Manual Scan|Disable automated scanning first to run manual scans.");

    // The click turns automated scanning off. One click gives one published change, a saved
    // setting and an enabled manual button.
    tab->auto_scan_box()->click();
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(testing::written_config(config).ocr_auto_scan_enabled);
    EXPECT_TRUE(tab->manual_button()->isEnabled());
    tab->debug_box()->click();
    EXPECT_EQ(published, 2);
    EXPECT_TRUE(testing::written_config(config).scan_overlay_debug);

    // Nothing here answers the trigger, so the tab stays in its scanning state, with the button
    // off, until the test publishes the completion below.
    tab->manual_button()->click();
    EXPECT_EQ(triggers, 1);
    EXPECT_EQ(tab->results_group()->title(), "Scan Results (scanning...)");
    EXPECT_FALSE(tab->manual_button()->isEnabled());
    // An empty result is enough to end the scan. It reaches the tab through the event loop, hence
    // the wait for the button.
    bus.publish(EVENT_OCR_COMPLETE, SkillScanResult{});
    ASSERT_TRUE(run_events_until([&] { return tab->manual_button()->isEnabled(); }));

    // A change from elsewhere (the debug hotkey) sets the boxes and publishes nothing more.
    config.set(&AppConfig::scan_overlay_debug, false);
    config.set(&AppConfig::ocr_auto_scan_enabled, true);
    // Setting the config publishes nothing by itself: the count goes from 2 to 3 through this call
    // alone. If the tab published again while setting its boxes, the count would pass 3.
    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
    EXPECT_EQ(published, 3);
    EXPECT_FALSE(tab->debug_box()->isChecked());
    EXPECT_TRUE(tab->auto_scan_box()->isChecked());
    EXPECT_FALSE(tab->manual_button()->isEnabled());
    EXPECT_EQ(published, 3);
    // Both handlers refer to local counters while the bus belongs to the fixture and lives on
    // after this body, so they are taken off before the locals go.
    bus.unsubscribe(EVENT_CONFIG_CHANGED, token);
    bus.unsubscribe(EVENT_OCR_MANUAL_TRIGGER, trigger);
}

TEST_F(ScanningTabTest, ReadingsFillTheLiveTableSortedByNumberAndAClearSwallowsTheNextResult) {
    // Sorted by Skill Points, descending, before the readings arrive.
    tab->table()->horizontalHeader()->setSortIndicator(3, Qt::DescendingOrder);
    // The values are picked so that sorting by text would fail: descending text gives 9.50,
    // 100.00, 10.25, while by number it is 100.00, 10.25, 9.50.
    for (const SkillReading& r :
         {scan_tab_reading("Rifle", 10.25, true), scan_tab_reading("Aim", 9.5), scan_tab_reading("Evade", 100)})
        bus.publish(EVENT_SKILL_SCANNED, SkillReading(r));
    ASSERT_TRUE(run_events_until([&] { return tab->table()->rowCount() == 3; }));
    EXPECT_EQ(column(0), (std::vector<std::string>{"Evade", "Rifle", "Aim"}));
    EXPECT_EQ(column(3), (std::vector<std::string>{"100.00", "10.25", "9.50"}));
    EXPECT_EQ(column(2), (std::vector<std::string>{"100", "100", "100"}));
    // Row 1 is Rifle, the one reading flagged as a mismatch; the amber text marks it, and the info
    // line counts it as the one warning.
    EXPECT_EQ(tab->table()->item(1, 0)->foreground().color(), QColor(245, 158, 11));
    EXPECT_EQ(tab->results_group()->title(), "Scan Results (3 skills read)");
    EXPECT_EQ(tab->info_label()->text(), "3 read, 1 warnings");
    EXPECT_EQ(page->manager().live_values().at("Aim"), 9.5);

    // A second scan_tab_reading updates its row, moves it and clears its warning.
    bus.publish(EVENT_SKILL_SCANNED, scan_tab_reading("Rifle", 200));
    // The wait looks at the first name, since the row count is 3 both before and after the update.
    ASSERT_TRUE(run_events_until([&] { return column(0).front() == "Rifle"; }));
    EXPECT_EQ(tab->table()->rowCount(), 3);
    EXPECT_NE(tab->table()->item(0, 0)->foreground().color(), QColor(245, 158, 11));
    EXPECT_EQ(tab->info_label()->text(), "3 read, 0 warnings");

    SkillScanResult result;
    result.total_found = 3;
    result.total_expected = 163;
    // Calling the page directly skips the bus and the event loop, so the title can be checked on
    // the next line. The totals come from the result, not from the rows in the table.
    page->on_scan_complete(result);
    EXPECT_EQ(tab->results_group()->title(), "Scan Results (3/163 skills)");
    EXPECT_EQ(tab->info_label()->text(), "3/163 read, 0 warnings");

    // A completion that comes after the clear, as from a scan already under way, must not bring
    // the old totals back. It is swallowed, and the table, title and info line stay empty.
    page->clear_scan_results();
    page->on_scan_complete(result);
    EXPECT_EQ(tab->results_group()->title(), "Scan Results");
    EXPECT_EQ(tab->table()->rowCount(), 0);
    EXPECT_TRUE(tab->info_label()->text().isEmpty());
    // A new reading followed by a completion counts again. The title says 3/163 although the table
    // holds one row, because it repeats the result's totals.
    page->on_scan_reading(scan_tab_reading("Aim", 1));
    page->on_scan_complete(result);
    EXPECT_EQ(tab->results_group()->title(), "Scan Results (3/163 skills)");
}

TEST_F(ScanningTabTest, AnExportedCsvImportsBackWithoutTheTimestampQuestion) {
    // With nothing to export the tab stops before it asks for a file name. This notice is the
    // first, so the real export below waits for the second.
    tab->export_skills();
    EXPECT_EQ(dialogs.save_asked, 0);
    ASSERT_EQ(dialogs.notices.back(), "information|Export Skills|No skill data to export.");

    // The second name holds a comma, which makes the export quote it and the import read the
    // quotes back.
    seed({{"Skill 13", 150}, {"Skill, 26", 1234.5}});
    dialogs.save_path = QString::fromStdString(dir.file("mine.csv"));
    tab->export_skills();
    ASSERT_TRUE(file_done(2));
    EXPECT_EQ(dialogs.notices.back(), "information|Export Skills|Exported 2 skills to mine.csv");
    const std::string text = testing::read_file(dir.file("mine.csv"));
    EXPECT_TRUE(text.starts_with("# Exported: ")) << text;
    // Pins the format: a UTC time in the comment line, CRLF line ends, whole numbers with one
    // decimal (150 becomes 150.0) and quotes around the name with the comma.
    EXPECT_NE(text.find("+00:00\r\nSkill,Value\r\nSkill 13,150.0\r\n\"Skill, 26\",1234.5\r\n"), std::string::npos)
        << text;

    web.reply("PUT", "/api/tools/skills", 200, "{}");
    // Moves the value away from the exported 150, so finding 150 again after the import proves
    // that the file overwrote it.
    page->manager().apply_correction("Skill 13", 1);
    dialogs.open_path = dialogs.save_path;
    // Leaves a live gain pending; the import replaces the values it was added to, so live_gains()
    // must be empty afterwards.
    page->on_skill_gain("Skill 13", 0.5);
    tab->import_skills();
    EXPECT_TRUE(tab->import_busy());
    EXPECT_FALSE(tab->import_button()->isEnabled());
    ASSERT_TRUE(file_done(3));
    // The comment line at the top of the exported file supplies the time, so the question is not
    // asked.
    EXPECT_EQ(dialogs.timestamp_asked, 0);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0],
              "Import 2 skills from mine.csv?\n\nThis will overwrite current values for matching skills.");
    EXPECT_EQ(dialogs.notices.back(), "information|Import Skills|Imported 2 skills from mine.csv");
    EXPECT_EQ(page->manager().get_skill_value("Skill 13"), 150);
    // Read through a fresh SkillStore, so the check covers what reached the database and not only
    // the manager's memory.
    EXPECT_EQ(SkillStore(db).get_local_skill_values().at("Skill, 26"), 1234.5);
    EXPECT_TRUE(page->live_gains().empty());
    EXPECT_TRUE(tab->import_button()->isEnabled());
}

TEST_F(ScanningTabTest, ImportsAskForATimeOrFailWithTheirMessages) {
    // The upload after an import gets an error, so the import that succeeds is reported as a
    // warning: saved locally, not synced.
    web.reply("PUT", "/api/tools/skills", 500, "{}");
    struct Case {
        const char* file;
        std::string text;
        std::optional<std::string> timestamp;
        const char* notice;
        int timestamp_asked;
    };
    // Each failing file breaks at a different step: a header without rows, a single column, one
    // bad value that refuses the whole file, and an extension that is turned down although the
    // text would pass as CSV. None of them gets as far as the time question.
    const Case cases[] = {
        // A plain object asks; Cancel stops without a word.
        {"plain.json", R"({"Skill 13": 5})", std::nullopt, nullptr, 1},
        {"plain.json", R"({"Skill 13": 5})", "2024-01-02T00:00:00+00:00",
         "warning|Import Skills|Imported 1 skills from plain.json.\n\nSaved locally, but remote sync failed.", 1},
        {"header.csv", "Skill,Value\r\n", std::nullopt, "warning|Import Skills|No valid skills found in file.", 0},
        {"one.csv", "Skill\nA,1\n", std::nullopt,
         "critical|Import Failed|Invalid file format:\nFile must have at least two columns (Skill, Value)", 0},
        {"bad.tsv", "Skill\tValue\nSkill 13\t5\nSkill 26\tmany\n", std::nullopt,
         "critical|Import Failed|Invalid file format:\nValue for 'Skill 26' is not a number: many", 0},
        {"skills.txt", "Skill,Value\n", std::nullopt,
         "critical|Import Failed|Invalid file format:\nUnsupported file type: .txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Assigned into the same object, so the page's hooks stay valid while answers and counters
        // start afresh. This is why each case waits for notice number 1.
        dialogs = ScanTabDialogs{};
        dialogs.timestamp = c.timestamp;
        dialogs.open_path = QString::fromStdString(write(c.file, c.text));
        tab->import_skills();
        if (c.notice) {
            ASSERT_TRUE(file_done(1));
            EXPECT_EQ(dialogs.notices.back(), c.notice);
        } else {
            // A cancelled import shows no notice, so file_done() would run into its deadline; the
            // end of the busy state is the signal here.
            ASSERT_TRUE(run_events_until([&] { return !tab->import_busy(); }));
            EXPECT_TRUE(dialogs.notices.empty());
        }
        EXPECT_EQ(dialogs.timestamp_asked, c.timestamp_asked);
    }
    // Only the answered plain object was applied; the failed files changed nothing.
    EXPECT_EQ(page->manager().get_skill_value("Skill 13"), 5);
    // Skill 26 occurs only in bad.tsv, so its absence shows that a file with one bad value applies
    // none of its rows.
    EXPECT_FALSE(page->manager().get_all_values().contains("Skill 26"));
}

// A file of many rows is read on a worker: the click returns at once with the button showing how
// far the reading has come, and the questions follow once the file is read.
TEST_F(ScanningTabTest, ALargeFileIsReadOnAWorkerWhileTheButtonShowsProgress) {
    std::string text = "Skill,Value\n";
    // Row i holds i + 0.5, so checking the last row, Skill 99999 with 99999.5, shows that the file
    // was read to its end.
    for (int i = 0; i < 100'000; ++i) text += "Skill " + std::to_string(i) + "," + std::to_string(i) + ".5\n";
    web.reply("PUT", "/api/tools/skills", 200, "{}");
    // The file has no comment line with a time, so the import asks for one and needs an answer to
    // go on.
    dialogs.timestamp = "2024-01-02T00:00:00+00:00";
    dialogs.open_path = QString::fromStdString(write("big.csv", text));
    tab->import_skills();
    EXPECT_TRUE(tab->import_busy());
    EXPECT_FALSE(tab->import_button()->isEnabled());
    // No events have run since the click, so this is the button's first text, before any progress
    // from the worker.
    EXPECT_EQ(tab->import_button()->text(), "Reading... 0%");
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(dialogs.timestamp_asked, 0);
    ASSERT_TRUE(file_done(1));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0],
              "Import 100000 skills from big.csv?\n\nThis will overwrite current values for matching skills.");
    EXPECT_EQ(dialogs.notices.back(), "information|Import Skills|Imported 100000 skills from big.csv");
    EXPECT_EQ(page->manager().get_skill_value("Skill 99999"), 99999.5);
    EXPECT_EQ(tab->import_button()->text(), "Import Skills");
    EXPECT_TRUE(tab->import_button()->isEnabled());
}

TEST_F(ScanningTabTest, TenGainsWithinTheBatchCauseOneRefresh) {
    // Ten times 0.25 gives exactly 2.5 in binary floating point, so the sum can be compared with
    // plain equality.
    for (int i = 0; i < 10; ++i) {
        SkillGainEvent gain;
        gain.skill_name = "Skill 13";
        gain.amount = 0.25;
        bus.publish(EVENT_SKILL_GAIN, std::move(gain));
    }
    // The sum is complete as soon as the last publish returns; only the redraw is put off, and it
    // comes through the event loop.
    EXPECT_EQ(page->live_gains().at("Skill 13"), 2.5);
    ASSERT_TRUE(run_events_until([&] { return page->gain_refreshes() == 1; }));
}

TEST(ImportTimestampDialogTest, AnswersNowOrTheChosenDateAtMidnightUtc) {
    using namespace std::chrono;
    // The quarter second shows that the current time keeps its fraction, written with six digits
    // as .250000.
    const system_clock::time_point now = sys_days(2024y / 3 / 1) + 12h + 250ms;
    ImportTimestampDialog dialog(now);
    EXPECT_EQ(dialog.windowTitle(), "Import Timestamp");
    EXPECT_TRUE(dialog.now_choice()->isChecked());
    EXPECT_FALSE(dialog.date_edit()->isEnabled());
    EXPECT_EQ(dialog.timestamp(), "2024-03-01T12:00:00.250000+00:00");
    dialog.date_choice()->setChecked(true);
    EXPECT_TRUE(dialog.date_edit()->isEnabled());
    // A chosen date stands for midnight UTC and carries no fraction, unlike the answer for now.
    dialog.date_edit()->setDate(QDate(2023, 12, 31));
    EXPECT_EQ(dialog.timestamp(), "2023-12-31T00:00:00+00:00");
}

}  // namespace
}  // namespace quillane
