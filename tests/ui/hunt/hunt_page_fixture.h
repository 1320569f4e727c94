/*
 * Drives a HuntPage through the same bus a running program uses: a test publishes hunt events with
 * the small helpers, wire_signals has linked that bus to the AppSignals the page was given, and
 * the test reads labels and tables back as text. Prompts are answered from number_answer and
 * question_answer and logged, so a test sets the answer before the action that asks. The utc_now
 * handed to the page returns the clock member, which stands still until a test assigns it.
 */
#pragma once
// A hunt page over a real bus and bridge, a store file in a temporary folder and a markup resolver
// over that store, on a hand-driven UTC clock; the number and question prompts are scripted.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "hunt/hunt_events.h"
#include "hunt/markup_resolver.h"
#include "hunt/markup_tables.h"
#include "hunt_records.h"
#include "support/temp_dir.h"
#include "ui/hunt/hunt_page.h"
#include "ui/shell/app_signals.h"

namespace quillane::testing {

// The tables are read through their models, whether they hold items or compute their cells.
inline int rows(const QTableView* table) { return table->model()->rowCount(); }

inline QString cell(const QTableView* table, int row, int column) {
    return table->model()->index(row, column).data().toString();
}

inline QStringList column_texts(const QTableView* table, int column) {
    QStringList list;
    for (int row = 0; row < rows(table); ++row) list << cell(table, row, column);
    return list;
}

// Makes that row the current one, as a click on it does.
inline void select_row(QTableView* table, int row) {
    // ClearAndSelect drops the former selection and Rows widens it from column 0 to the whole row,
    // so current index and selection change together.
    table->selectionModel()->setCurrentIndex(table->model()->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Market data with one exchange item and the user's inventory markup of it.
class FakeMarket : public MarketDataSource {
public:
    bool is_authenticated() override { return true; }
    std::optional<Json> get_exchange_items() override {
        return Json::array({Json{{"i", 1}, {"n", "Oil"}, {"t", "Material"}, {"v", 1.0}}});
    }
    std::optional<Json> get_inventory_markups() override {
        // item_id 1 is the "i" of Oil above; change both together or the markup no longer belongs
        // to it.
        return Json::array({Json{{"item_id", 1}, {"markup", 90.0}}});
    }
    std::optional<Json> get_ingame_prices() override { return std::nullopt; }
};

class HuntPageTest : public ::testing::Test {
protected:
    HuntPageTest() {
        wire_signals(bus, app_signals);
        page = make_page(&resolver);
    }

    std::unique_ptr<HuntPage> make_page(MarkupResolver* markup_resolver) {
        // The callbacks capture the fixture, so a page made here must be destroyed before it.
        return std::make_unique<HuntPage>(HuntPageServices{
            .app_signals = app_signals,
            .db = &db,
            .event_bus = bus,
            .config = config,
            .config_path = config.path(),
            .markup_resolver = markup_resolver,
            .utc_now = [this] { return clock; },
            .ask_number =
                [this](QWidget*, const NumberPrompt& prompt) {
                    prompts.push_back(prompt);
                    return number_answer;
                },
            .ask_question =
                [this](QWidget*, const QString& title, const QString& text) {
                    questions.push_back(title + "|" + text);
                    return question_answer;
                },
        });
    }

    // The default id equals the session_id that kill(), hunt_info() and session_summary() write,
    // so their records belong to this session.
    void start_session(const std::string& id = "s1") {
        bus.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{id});
    }
    void end_encounter(const MobEncounter& e) { bus.publish(EVENT_HUNT_ENCOUNTER_ENDED, e); }
    void start_hunt(std::optional<std::string> mob) {
        // All totals are zero. The hunt's id is built from the mob, "h-Atrox" for Atrox and
        // "h-none" without one, so two starts with the same mob share an id.
        bus.publish(EVENT_HUNT_STARTED, hunt_info(std::move(mob), 0, 0, 0));
    }
    void update(const HuntSessionSummary& summary) { bus.publish(EVENT_HUNT_SESSION_UPDATED, summary); }

    static QStringList texts(const std::array<QLabel*, 8>& labels) {
        QStringList list;
        for (QLabel* label : labels) list << label->text();
        return list;
    }
    static QStringList texts(const std::array<QLabel*, 10>& labels) {
        QStringList list;
        for (QLabel* label : labels) list << label->text();
        return list;
    }

    // Members are built in this order: the store file lies in dir, markups needs db, and resolver
    // needs markups and market.
    TempDir dir;
    Database db{dir.file("store.db")};
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    EventBus bus;
    AppSignals app_signals;
    MarkupTables markups{db};
    FakeMarket market;
    MarkupResolver resolver{markups, &market};
    HuntTime clock = at_seconds(0);
    std::vector<NumberPrompt> prompts;
    std::optional<double> number_answer;
    std::vector<QString> questions;
    bool question_answer = false;
    // Declared last, so it is destroyed first, while the bus, store and resolver it was given
    // still exist.
    std::unique_ptr<HuntPage> page;
};

}  // namespace quillane::testing
