#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include "core/store/database.h"
#include "dashboard_fixture.h"
#include "hunt/hunt_tables.h"
#include "ui/hunt/dashboard_detail_views.h"
#include "ui/hunt/enhancer_timeline_dialog.h"
#include "ui/hunt/hunt_edit_dialogs.h"
#include "ui/hunt/loot_editor_dialog.h"
#include "ui/hunt/recent_kills_model.h"
#include "ui/hunt/saving_dialog.h"

namespace quillane::testing {
namespace {

QStringList loot_rows(QTableWidget* table) {
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, 0)->text() + " " + table->item(row, 1)->text() + " " + table->item(row, 2)->text();
    return rows;
}

// Waits until the dialog's read of what it shows is done (a loot editor given its items reads none).
void wait_loaded(const SavingDialog& dialog) {
    EXPECT_TRUE(run_events_until([&] { return !dialog.loading(); }));
}

// Saves and waits until the dialog's save thread is done (a refusal starts none).
void save_and_wait(LootEditorDialog& dialog) {
    dialog.save();
    EXPECT_TRUE(run_events_until([&] { return !dialog.saving(); }));
}

void set_row(QTableWidget* table, int row, const QString& name, const QString& quantity, const QString& value) {
    table->item(row, column_index(LootEditorDialog::Column::ITEM))->setText(name);
    table->item(row, column_index(LootEditorDialog::Column::QUANTITY))->setText(quantity);
    table->item(row, column_index(LootEditorDialog::Column::VALUE))->setText(value);
}

// The store's loot of an encounter: its total and "name quantity value" per item, highest first.
class LootEditorTest : public HuntDashboardTest {
protected:
    LootEditorTest() {
        HuntTables tables(db);
        tables.insert_hunt_session("s-old", "2026-04-01T10:00:00");
        tables.end_hunt_session("s-old", "2026-04-01T11:00:00");
        tables.insert_mob_encounter("e-old", "s-old", "Atrox", "ocr", "2026-04-01T10:00:05");
        tables.update_mob_encounter("e-old", Json{{"end_time", "2026-04-01T10:00:40"}, {"loot_total_ped", 5.7}});
        tables.insert_encounter_loot_items(
            "e-old", {item("Animal Hide", 3, 1.5), item("Animal Oil", 2, 4.0), item("Bone", 1, 0.2)});
        old_kill.id = "e-old";
        old_kill.session_id = "s-old";
        old_kill.mob_name = "Atrox";
        old_kill.loot_total_ped = 5.7;
    }
    static EncounterLootItem item(const char* name, std::int64_t quantity, double value) {
        EncounterLootItem i;
        i.item_name = name;
        i.quantity = quantity;
        i.value_ped = value;
        return i;
    }
    // The dialog with what it shows read.
    std::unique_ptr<LootEditorDialog> editor(const MobEncounter& encounter, HuntTracker* with, bool past) {
        auto dialog = opening_editor(encounter, with, past);
        wait_loaded(*dialog);
        return dialog;
    }
    std::unique_ptr<LootEditorDialog> opening_editor(const MobEncounter& encounter, HuntTracker* with, bool past) {
        return std::make_unique<LootEditorDialog>(
            encounter, with, db, bus, past,
            [this](QWidget*, const QString& title, const QString&) {
                questions.push_back(title);
                return question_answer;
            },
            [this](QWidget*, MessageKind, const QString& title, const QString&) { messages.push_back(title); });
    }
    std::string stored(const std::string& id) {
        std::string text =
            fixed(db.execute("SELECT loot_total_ped FROM mob_encounters WHERE id = ?", {id})[0]["loot_total_ped"]
                      .get<double>());
        for (const auto& row : HuntTables(db).get_encounter_loot_items(id))
            text += "|" + row["item_name"].get<std::string>() + " " + row["quantity"].dump() + " " +
                    fixed(row["value_ped"].get<double>());
        return text;
    }
    static std::string fixed(double value) { return QString::number(value, 'f', 2).toStdString(); }
    // Every write of the items fails from now on: of a loot edit, the second write.
    void fail_item_writes() {
        for (const char* action : {"INSERT", "DELETE"})
            db.execute(std::string("CREATE TRIGGER fail_items_") + action + " BEFORE " + action +
                       " ON encounter_loot_items BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    }

    MobEncounter old_kill;
};

TEST_F(LootEditorTest, StoredRowsLoadHighestFirstAndDecliningThePastSessionQuestionChangesNothing) {
    auto dialog = editor(old_kill, nullptr, true);
    EXPECT_EQ(dialog->windowTitle(), "Edit loot - Atrox");
    ASSERT_TRUE(dialog->warning_label());
    EXPECT_EQ(loot_rows(dialog->table()), QStringList({"Animal Oil 2 4.00", "Animal Hide 3 1.50", "Bone 1 0.20"}));
    EXPECT_DOUBLE_EQ(dialog->total_field()->value(), 5.7);

    const std::string before = stored("e-old");
    dialog->total_field()->setValue(9.0);
    question_answer = false;
    save_and_wait(*dialog);
    EXPECT_EQ(questions, std::vector<QString>{"Edit past session"});
    EXPECT_EQ(stored("e-old"), before);
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    question_answer = true;
    save_and_wait(*dialog);
    EXPECT_EQ(stored("e-old"), "9.00|Animal Oil 2 4.00|Animal Hide 3 1.50|Bone 1 0.20");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(LootEditorTest, BlankNamesAreDroppedAZeroTotalIsValidAndCellsThatDoNotReadAreRefused) {
    auto dialog = editor(old_kill, nullptr, false);
    QTableWidget* table = dialog->table();
    set_row(table, 0, "  ", "lots", "??");  // no name: dropped whatever it holds
    set_row(table, 1, "Animal Hide", "2.5", "1.50");
    set_row(table, 2, "Bone", "1", "letters");
    dialog->total_field()->setValue(0.0);
    const std::string before = stored("e-old");

    save_and_wait(*dialog);
    EXPECT_EQ(messages, std::vector<QString>{"Invalid loot"});
    EXPECT_EQ(stored("e-old"), before);
    const QColor marked(LootEditorDialog::INVALID_CELL_COLOR);
    EXPECT_EQ(table->item(1, column_index(LootEditorDialog::Column::QUANTITY))->background().color(), marked);
    EXPECT_EQ(table->item(2, column_index(LootEditorDialog::Column::VALUE))->background().color(), marked);
    EXPECT_EQ(table->item(0, column_index(LootEditorDialog::Column::QUANTITY))->background().style(), Qt::NoBrush);

    // Mended cells lose their mark as they are edited.
    table->item(1, column_index(LootEditorDialog::Column::QUANTITY))->setText("2");
    EXPECT_EQ(table->item(1, column_index(LootEditorDialog::Column::QUANTITY))->background().style(), Qt::NoBrush);
    table->item(2, column_index(LootEditorDialog::Column::VALUE))->setText("+0.25");
    dialog->add_row();
    EXPECT_EQ(loot_rows(table).last(), " 1 0.00");
    save_and_wait(*dialog);
    EXPECT_EQ(stored("e-old"), "0.00|Animal Hide 2 1.50|Bone 1 0.25");

    const struct {
        const char* text;
        std::optional<std::int64_t> quantity;
    } quantities[] = {{" 3 ", 3}, {"+2", 2}, {"2.5", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : quantities) EXPECT_EQ(parse_loot_quantity(c.text), c.quantity) << c.text;
    EXPECT_FALSE(parse_loot_value("1,5"));
    EXPECT_FALSE(parse_loot_value("inf"));
    EXPECT_EQ(parse_loot_value("1e1"), 10.0);
}

// The number fields of the gear override and session markup dialogs and the loot editor's value
// cells read one form: an optional sign, digits with at most one point and an optional exponent. A
// comma is no thousands separator ("0,125" was stored as 125): such text is blank for a gear
// override, refused for a session markup and marked in the loot editor. The fields' own rules then
// apply (a negative decay, percentage markup or loot value is refused).
TEST_F(LootEditorTest, NumberFieldsReadPlainDecimalsOnlyAndNeverACommaAsASeparator) {
    struct Case {
        const char* text;
        std::optional<double> number;  // how the fields read it
        const char* gear;              // the stored decay: a number, "null", or "refused"
        const char* session;           // the stored markup: a number, "numeric" (refused as text), "refused", "cleared"
        bool cell_marked;
    };
    const Case cases[] = {
        {"0,125", std::nullopt, "null", "numeric", true},
        {"1,500", std::nullopt, "null", "numeric", true},
        {"1,5", std::nullopt, "null", "numeric", true},
        {"1e2", 100.0, "100.0", "100.0", false},
        {" 5 ", 5.0, "5.0", "5.0", false},
        {"-0.5", -0.5, "refused", "refused", true},
        {"", std::nullopt, "null", "cleared", true},
    };
    HuntTables(db).insert_hunt_session("s1", "2026-04-01T10:00:00");
    auto tell = [this](QWidget*, MessageKind, const QString& title, const QString& text) {
        messages.push_back(title + "|" + text);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(parse_number_field(c.text), c.number);

        markups.set_gear_override("Opalo", {.decay_pec_per_use = 9.0});
        messages.clear();
        GearOverrideDialog gear("Opalo", db, bus, tell);
        wait_loaded(gear);
        gear.decay_field()->setText(c.text);
        gear.note_field()->setPlainText("n");  // a row is stored whatever the decay reads as
        gear.save_button()->click();
        ASSERT_TRUE(run_events_until([&] { return !gear.saving(); }));
        const Json decay = (*markups.get_gear_override("Opalo"))["decay_pec_per_use"];
        if (std::string(c.gear) == "refused") {
            EXPECT_EQ(messages, std::vector<QString>{"Invalid value|Decay must be 0 PEC or more."});
            EXPECT_EQ(decay, 9.0);
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(decay.is_null() ? std::string("null") : number_field_text(decay.get<double>()).toStdString(),
                      c.gear);
        }

        markups.set_session_item_markup("s1", "Animal Oil", 120.0);
        messages.clear();
        SessionMarkupDialog markup("Animal Oil", "s1", db, bus, tell);
        wait_loaded(markup);
        markup.value_field()->setText(c.text);
        markup.save_button()->click();
        ASSERT_TRUE(run_events_until([&] { return !markup.saving(); }));
        const Json entries = markups.get_session_item_markups("s1");
        const std::string session = std::string(c.session);
        if (session == "numeric") {
            EXPECT_EQ(messages, std::vector<QString>{"Invalid value|Enter a numeric markup."});
        } else if (session == "refused") {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].startsWith("Invalid value|Markup must be above 0")) << messages[0].toStdString();
        } else if (session == "cleared") {
            EXPECT_TRUE(messages.empty());
            EXPECT_FALSE(entries.contains("animal oil"));
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(number_field_text(entries["animal oil"]["value"].get<double>()).toStdString(), session);
        }
        if (session == "numeric" || session == "refused") {
            EXPECT_EQ(entries["animal oil"]["value"], 120.0);
        }

        auto editor_dialog = editor(old_kill, nullptr, false);
        QTableWidgetItem* value = editor_dialog->table()->item(0, column_index(LootEditorDialog::Column::VALUE));
        value->setText(c.text);
        EXPECT_EQ(value->background().color() == QColor(LootEditorDialog::INVALID_CELL_COLOR), c.cell_marked);
        // A quantity reads as a whole number without separators, too.
        QTableWidgetItem* quantity = editor_dialog->table()->item(0, column_index(LootEditorDialog::Column::QUANTITY));
        quantity->setText("1,500");
        EXPECT_EQ(quantity->background().color(), QColor(LootEditorDialog::INVALID_CELL_COLOR));
    }
    const struct {
        const char* text;
        std::optional<double> number;
    } more[] = {{".5", 0.5},
                {"5.", 5.0},
                {"+2", 2.0},
                {"-1E-2", -0.01},
                {"1.2.3", std::nullopt},
                {"1e", std::nullopt},
                {"inf", std::nullopt},
                {"nan", std::nullopt},
                {"1e999", std::nullopt},
                {"0x10", std::nullopt},
                {"1 000", std::nullopt},
                {"-", std::nullopt}};
    for (const auto& m : more) EXPECT_EQ(parse_number_field(m.text), m.number) << m.text;
}

TEST_F(LootEditorTest, AKillOfTheRunningSessionChangesInTheTrackerAndTheSummaryIsPublished) {
    start_session();
    shots("Opalo", 2);
    loot_and_close(1.0);
    ASSERT_EQ(tracker().view_snapshot(false).encounters.size(), 1u);
    const auto kill = tracker().view_snapshot(false).encounters.back();
    const double loot_before = tracker().session_summary()->totals.loot_total;
    take_published();

    auto dialog = editor(*kill, &tracker(), false);
    EXPECT_FALSE(dialog->warning_label());
    EXPECT_EQ(loot_rows(dialog->table()), QStringList({"Animal Hide 1 1.00"}));
    set_row(dialog->table(), 0, "Animal Hide", "4", "3.50");
    dialog->add_row();
    set_row(dialog->table(), 1, "Bone", "1", "0.50");
    dialog->total_field()->setValue(4.0);
    save_and_wait(*dialog);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(stored(kill->id), "4.00|Animal Hide 4 3.50|Bone 1 0.50");
    const auto edited = tracker().view_snapshot(false).encounters.back();
    EXPECT_DOUBLE_EQ(edited->loot_total_ped, 4.0);
    ASSERT_EQ(edited->loot_items.size(), 2u);
    EXPECT_EQ(edited->loot_items[0].quantity, 4);
    EXPECT_NEAR(tracker().session_summary()->totals.loot_total, loot_before + 3.0, 1e-9);
    const auto names = take_published();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.front(), EVENT_HUNT_ENCOUNTER_ENDED.name);  // the hunt page's copy follows
    EXPECT_EQ(names.back(), EVENT_HUNT_SESSION_UPDATED.name);

    // A global for the kill stores it again: the edited items are not written a second time.
    GlobalEvent global;
    global.target_name = edited->mob_name;
    global.value = 4.0;
    global.value_unit = "PED";
    bus.publish(EVENT_GLOBAL, global);
    ASSERT_TRUE(tracker().view_snapshot(false).encounters.back()->is_global);
    EXPECT_EQ(stored(kill->id), "4.00|Animal Hide 4 3.50|Bone 1 0.50");
}

TEST_F(LootEditorTest, AFailedSecondWriteLeavesTheStoreTheTrackerAndTheBusAsTheyWere) {
    start_session();
    shots("Opalo", 2);
    loot_and_close(1.0);
    ASSERT_EQ(tracker().view_snapshot(false).encounters.size(), 1u);
    const auto kill = tracker().view_snapshot(false).encounters.back();
    const std::string before = stored(kill->id);
    fail_item_writes();
    take_published();

    auto dialog = editor(*kill, &tracker(), false);
    dialog->total_field()->setValue(40.0);
    save_and_wait(*dialog);
    EXPECT_EQ(messages, std::vector<QString>{"Save failed"});
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(stored(kill->id), before);  // the total's write was rolled back with it
    EXPECT_DOUBLE_EQ(tracker().view_snapshot(false).encounters.back()->loot_total_ped, kill->loot_total_ped);
    EXPECT_DOUBLE_EQ(dialog->encounter().loot_total_ped, kill->loot_total_ped);
    EXPECT_TRUE(take_published().empty());
}

// Writes a picture of the dialog into QUILLANE_DIALOG_SHOTS when that names a folder.
void shot(QWidget& dialog, const std::string& file) {
    const char* folder = std::getenv("QUILLANE_DIALOG_SHOTS");
    if (!folder) return;
    QCoreApplication::sendPostedEvents();  // widgets just added show, and are laid out, as at the next turn
    if (dialog.isWindow()) dialog.adjustSize();
    dialog.grab().save(QString(folder) + "/" + QString::fromStdString(file));
}

// Holds the hunt tracker's lock on a thread of its own, as the chat log watcher's pass does, and
// with it the store's when one is given, as the pass's writes do, until released (or, should a
// test break, for at most a minute, so that it fails instead of hanging).
class TrackerLockHolder {
public:
    explicit TrackerLockHolder(HuntTracker& tracker, Database* store = nullptr)
        : thread_([this, &tracker, store] {
              // The write runs under the tracker's lock, whether or not the encounter is found.
              tracker.edit_encounter_loot("no-such-encounter", 0.0, {}, [this, store] {
                  const auto hold = [this] {
                      held_.set_value();
                      released_.wait_for(std::chrono::minutes(1));
                  };
                  // A unit of the store keeps its lock until it ends.
                  if (store) store->transaction(hold);
                  else hold();
              });
          }) {
        held_.get_future().wait();
    }
    ~TrackerLockHolder() { release(); }
    void release() {
        if (!thread_.joinable()) return;
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> held_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::thread thread_;
};

// The corrections call the tracker, whose lock the watcher's pass can hold for long: with the lock
// held, Save returns at once, the dialog says it is saving with its buttons off, refuses to close
// and still answers; once the lock is free the correction lands and the dialog closes accepted.
TEST_F(LootEditorTest, CorrectionsWaitForTheTrackersLockOffTheGuiThreadAndLandOnceItIsFree) {
    start_session();
    shots("Opalo", 2);
    loot_and_close(1.0);
    const auto kill = tracker().view_snapshot(false).encounters.back();
    const std::string session = *tracker().view_snapshot(false).session_id;
    auto tell = [this](QWidget*, MessageKind, const QString& title, const QString&) { messages.push_back(title); };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<SavingDialog>()> open;  // filled in, its save not yet asked for
        std::function<void(SavingDialog&)> save;
        std::function<bool()> landed;
        // The loot editor writes the store under the tracker's lock; the other two write it first
        // and wait for the lock when the tracker takes their event.
        bool writes_under_the_lock;
    };
    const Case cases[] = {
        {"gear override",
         [&] {
             auto dialog = std::make_unique<GearOverrideDialog>("Opalo", db, bus, tell);
             wait_loaded(*dialog);
             dialog->decay_field()->setText("2.5");
             return std::unique_ptr<SavingDialog>(std::move(dialog));
         },
         [](SavingDialog& d) { static_cast<GearOverrideDialog&>(d).save_button()->click(); },
         [&] {
             const auto row = markups.get_gear_override("Opalo");
             return row && (*row)["decay_pec_per_use"] == 2.5;
         },
         false},
        {"session markup",
         [&] {
             auto dialog = std::make_unique<SessionMarkupDialog>("Animal Hide", session, db, bus, tell);
             wait_loaded(*dialog);
             dialog->value_field()->setText("120");
             return std::unique_ptr<SavingDialog>(std::move(dialog));
         },
         [](SavingDialog& d) { static_cast<SessionMarkupDialog&>(d).save_button()->click(); },
         [&] { return markups.get_session_item_markups(session).contains("animal hide"); }, false},
        {"loot editor",
         [&] {
             auto dialog = editor(*kill, &tracker(), false);
             set_row(dialog->table(), 0, "Animal Hide", "4", "3.50");
             dialog->total_field()->setValue(3.5);
             return std::unique_ptr<SavingDialog>(std::move(dialog));
         },
         [](SavingDialog& d) { static_cast<LootEditorDialog&>(d).save_button()->click(); },
         [&] {
             return stored(kill->id) == "3.50|Animal Hide 4 3.50" &&
                    tracker().view_snapshot(false).encounters.back()->loot_total_ped == 3.5;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = c.open();
        int finished = 0;
        QObject::connect(dialog.get(), &QDialog::finished, [&] { ++finished; });
        auto* save = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
        TrackerLockHolder lock(tracker());
        c.save(*dialog);
        EXPECT_TRUE(dialog->saving());
        EXPECT_FALSE(dialog->status_label()->isHidden());
        EXPECT_EQ(dialog->status_label()->text(), "Saving...");
        EXPECT_FALSE(save->isEnabled());
        shot(*dialog, std::string(c.name) + " saving.png");
        dialog->reject();  // Esc, Cancel and the window's close all come here
        EXPECT_EQ(finished, 0);
        // The GUI thread answers while the save waits for the lock.
        bool answered = false;
        QTimer::singleShot(0, [&] { answered = true; });
        ASSERT_TRUE(run_events_until([&] { return answered; }));
        EXPECT_TRUE(dialog->saving());
        if (c.writes_under_the_lock) {
            EXPECT_FALSE(c.landed());
        }

        lock.release();
        ASSERT_TRUE(run_events_until([&] { return !dialog->saving(); }));
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(dialog->status_label()->isHidden());
        EXPECT_TRUE(save->isEnabled());
        EXPECT_TRUE(c.landed());
        shot(*dialog, std::string(c.name) + " saved.png");
    }
    EXPECT_TRUE(messages.empty());
    const auto names = take_published();
    for (std::string_view event :
         {EVENT_GEAR_OVERRIDE_CHANGED.name, EVENT_SESSION_MARKUP_CHANGED.name, EVENT_HUNT_ENCOUNTER_ENDED.name})
        EXPECT_NE(std::find(names.begin(), names.end(), event), names.end()) << event;
}

// The dialogs read what they show from the store, whose lock the watcher's pass holds with the
// tracker's for long: with both held, a dialog opens at once, says it is loading with its fields
// and buttons off, refuses to close and the loop still answers; once the locks are free the stored
// values show and the controls are on. A read that fails says so, and the fields stay blank; the
// loot editor then saves nothing, since its save would replace the items it could not read.
TEST_F(LootEditorTest, OpeningWaitsForNeitherTheStoreNorTheTrackerAndAFailedReadSaysSo) {
    markups.set_gear_override("Opalo", {.decay_pec_per_use = 9.0, .note = "checked"});
    markups.set_session_item_markup("s-old", "Animal Hide", 125.0, "percentage");
    auto tell = [this](QWidget*, MessageKind, const QString& title, const QString&) { messages.push_back(title); };
    struct Case {
        const char* name;
        const char* table;  // what the read uses
        std::function<std::unique_ptr<SavingDialog>()> open;
        std::function<QString(SavingDialog&)> shown;
        QString stored;
        bool saves_after_failed_read;  // the loot editor would write an empty list over unseen items
    };
    const Case cases[] = {
        {"gear override", "gear_overrides",
         [&] { return std::unique_ptr<SavingDialog>(std::make_unique<GearOverrideDialog>("Opalo", db, bus, tell)); },
         [](SavingDialog& d) {
             auto& gear = static_cast<GearOverrideDialog&>(d);
             return gear.decay_field()->text() + "|" + gear.note_field()->toPlainText();
         },
         "9.0|checked", true},
        {"session markup", "hunt_sessions",
         [&] {
             return std::unique_ptr<SavingDialog>(
                 std::make_unique<SessionMarkupDialog>("Animal Hide", "s-old", db, bus, tell));
         },
         [](SavingDialog& d) { return static_cast<SessionMarkupDialog&>(d).value_field()->text(); }, "125.0", true},
        {"loot editor", "encounter_loot_items",
         [&] { return std::unique_ptr<SavingDialog>(opening_editor(old_kill, &tracker(), true)); },
         [](SavingDialog& d) { return loot_rows(static_cast<LootEditorDialog&>(d).table()).join(", "); },
         "Animal Oil 2 4.00, Animal Hide 3 1.50, Bone 1 0.20", false},
    };
    tracker();  // made before the locks are held
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackerLockHolder lock(tracker(), &db);
        auto dialog = c.open();
        int finished = 0;
        QObject::connect(dialog.get(), &QDialog::finished, [&] { ++finished; });
        auto* save = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
        EXPECT_TRUE(dialog->loading());
        EXPECT_FALSE(dialog->status_label()->isHidden());
        EXPECT_EQ(dialog->status_label()->text(), "Loading...");
        EXPECT_FALSE(save->isEnabled());
        EXPECT_EQ(c.shown(*dialog).remove('|'), "");
        shot(*dialog, std::string(c.name) + " loading.png");
        dialog->reject();
        EXPECT_EQ(finished, 0);
        bool answered = false;
        QTimer::singleShot(0, [&] { answered = true; });
        ASSERT_TRUE(run_events_until([&] { return answered; }));
        EXPECT_TRUE(dialog->loading());

        lock.release();
        ASSERT_TRUE(run_events_until([&] { return !dialog->loading(); }));
        EXPECT_TRUE(dialog->status_label()->isHidden());
        EXPECT_TRUE(save->isEnabled());
        EXPECT_EQ(c.shown(*dialog), c.stored);
        EXPECT_EQ(finished, 0);
    }
    const std::string kept = stored(old_kill.id);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", failed read");
        db.execute(std::string("ALTER TABLE ") + c.table + " RENAME TO unreadable");
        auto dialog = c.open();
        ASSERT_TRUE(run_events_until([&] { return !dialog->loading(); }));
        db.execute(std::string("ALTER TABLE unreadable RENAME TO ") + c.table);
        EXPECT_FALSE(dialog->status_label()->isHidden());
        EXPECT_TRUE(dialog->status_label()->text().startsWith("The stored "))
            << dialog->status_label()->text().toStdString();
        EXPECT_TRUE(dialog->status_label()->text().contains("could not be read"));
        EXPECT_EQ(c.shown(*dialog).remove('|'), "");
        EXPECT_EQ(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->isEnabled(),
                  c.saves_after_failed_read);
        EXPECT_TRUE(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->isEnabled());
        if (!c.saves_after_failed_read) {
            // Nor does a save called anyway write anything.
            auto& editor = static_cast<LootEditorDialog&>(*dialog);
            editor.save();
            EXPECT_FALSE(editor.saving());
            EXPECT_EQ(stored(old_kill.id), kept);
        }
        shot(*dialog, std::string(c.name) + " failed read.png");
    }
    EXPECT_TRUE(messages.empty());
}

// A kill's combat events are the tracker's, read under its lock: with the lock held, a click shows
// the kill's figures at once and says its event log is loading; the log comes once the lock is free.
TEST_F(LootEditorTest, AKillOpensAtOnceAndItsEventLogComesOnceTheTrackersLockIsFree) {
    auto view = make_view(true);
    start_session();
    shots("Opalo", 3);
    loot_and_close(2.0);
    view->resize(1200, 800);
    view->show();
    refreshed(*view);
    ASSERT_EQ(view->recent_kills()->rowCount(), 1);
    const std::string id = view->recent_kills()->encounter_at(0)->id;
    const auto loading = [](const EncounterDetailView& kill) {
        const auto* label = kill.event_log()->findChild<QLabel*>();
        return !kill.event_log()->isHidden() && label && label->text() == "Loading the event log...";
    };

    TrackerLockHolder lock(tracker());
    emit view->recent_kills_view()->clicked(
        view->recent_kills()->index(0, column_index(RecentKillsModel::Column::MOB)));
    auto* kill = qobject_cast<EncounterDetailView*>(view->detail_panel()->stack()->currentWidget());
    ASSERT_TRUE(kill);
    EXPECT_EQ(kill->value_of("Shots fired"), "3");
    EXPECT_TRUE(loading(*kill));
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    ASSERT_TRUE(run_events_until([&] { return answered; }));
    EXPECT_TRUE(loading(*kill));
    shot(*view->detail_panel(), "kill loading.png");

    lock.release();
    ASSERT_TRUE(run_events_until([&] { return !loading(*kill); }));
    const std::size_t actions = tracker().combat_log()->get_by_encounter(id).size();
    const auto* table = kill->event_log()->findChild<QTableWidget*>();
    EXPECT_EQ(table ? static_cast<std::size_t>(table->rowCount()) : 0u, actions);
    EXPECT_EQ(kill->event_log()->isHidden(), actions == 0);
    shot(*view->detail_panel(), "kill loaded.png");
}

// A dialog that goes while its save still runs (its window closed with the page) joins the save
// thread; the correction still lands and its completion, queued meanwhile, is dropped with it.
// A failed save on a worker is shown, and the dialog stays open with its buttons on.
TEST_F(LootEditorTest, ADialogGoingDuringASaveIsSafeAndAFailureIsShown) {
    start_session();
    {
        auto dialog = std::make_unique<GearOverrideDialog>(
            "Opalo", db, bus,
            [this](QWidget*, MessageKind, const QString& title, const QString&) { messages.push_back(title); });
        wait_loaded(*dialog);
        dialog->decay_field()->setText("3");
        TrackerLockHolder lock(tracker());
        dialog->save_button()->click();
        ASSERT_TRUE(dialog->saving());
        lock.release();
        dialog.reset();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ((*markups.get_gear_override("Opalo"))["decay_pec_per_use"], 3.0);

    fail_item_writes();
    auto editor_dialog = editor(old_kill, nullptr, false);
    editor_dialog->total_field()->setValue(40.0);
    editor_dialog->save();
    EXPECT_TRUE(editor_dialog->saving());
    ASSERT_TRUE(run_events_until([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<QString>{"Save failed"});
    EXPECT_FALSE(editor_dialog->saving());
    EXPECT_NE(editor_dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(editor_dialog->save_button()->isEnabled());
    EXPECT_TRUE(editor_dialog->table()->isEnabled());
    shot(*editor_dialog, "loot editor failed.png");
}

// ---- Enhancer timeline ------------------------------------------------------------------------------

class EnhancerTimelineTest : public HuntDashboardTest {
protected:
    EnhancerTimelineTest() {
        HuntTables tables(db);
        tables.insert_hunt_session("s1", "2026-05-01T12:00:00");
        tables.insert_mob_encounter("3f2a9c1b-0000-7000-8000-000000000001", "s1", "Atrox", "ocr",
                                    "2026-05-01T12:00:01");
        tables.update_mob_encounter("3f2a9c1b-0000-7000-8000-000000000001",
                                    Json{{"end_time", "2026-05-01T12:00:30"}, {"cost", 12.345}});
        tables.insert_mob_encounter("e-running", "s1", "Daikiba", "ocr", "2026-05-01T12:01:00");
    }
    // A dialog whose lists are read (wait: false, still loading).
    std::unique_ptr<EnhancerTimelineDialog> timeline(const std::optional<std::string>& session = "s1",
                                                     bool wait = true) {
        auto dialog = opening_timeline(session);
        if (wait) wait_loaded(*dialog);
        return dialog;
    }
    std::unique_ptr<EnhancerTimelineDialog> opening_timeline(const std::optional<std::string>& session) {
        return std::make_unique<EnhancerTimelineDialog>(
            session,
            [this](const std::optional<std::string>& from) -> std::int64_t {
                replays.push_back(from.value_or("-"));
                if (replay_fails) throw std::runtime_error("recalculation failed");
                return 1;
            },
            db, clock.clock(),
            [this](QWidget*, MessageKind, const QString& title, const QString& text) {
                messages.push_back(title + "|" + text);
            });
    }
    std::vector<Json> stored_events() {
        return db.execute(
            "SELECT event_type, anchor_kind, anchor_encounter_id, description, enhancer_delta, tool_name, timestamp "
            "FROM session_loadout_events ORDER BY id");
    }
    // Saves and waits until the save thread is done (a refusal starts none).
    static void save_and_wait(EnhancerTimelineDialog& dialog) {
        dialog.save();
        EXPECT_TRUE(run_events_until([&] { return !dialog.saving(); }));
    }
    std::vector<std::string> replays;  // written on the save thread, read once it is done
    bool replay_fails = false;
};

TEST_F(EnhancerTimelineTest, EachSaveStoresOneAnchoredEventAndReplaysTheTimeline) {
    auto first = timeline();
    EXPECT_TRUE(first->encounter_list()->isHidden());
    ASSERT_EQ(first->encounter_list()->topLevelItemCount(), 1);  // the running fight is not listed
    const QTreeWidgetItem* atrox = first->encounter_list()->topLevelItem(0);
    EXPECT_EQ(atrox->text(0) + " " + atrox->text(1) + " " + atrox->text(2), "Atrox 12:00:01 12.35");
    first->slot_box()->setCurrentText("Heal");
    first->count_field()->setValue(0);
    save_and_wait(*first);
    EXPECT_EQ(first->result(), QDialog::Accepted);

    auto second = timeline();
    ASSERT_EQ(second->events_list()->topLevelItemCount(), 1);
    EXPECT_EQ(second->events_list()->topLevelItem(0)->text(1), "Heal:0");
    second->anchor_box()->setCurrentIndex(2);
    EXPECT_FALSE(second->encounter_list()->isHidden());
    second->slot_box()->setCurrentText("Economy");
    second->count_field()->setValue(2);
    second->save();
    EXPECT_EQ(messages, std::vector<QString>{"Pick encounter|Select an encounter to anchor to."});
    second->encounter_list()->setCurrentItem(second->encounter_list()->topLevelItem(0));
    second->note_field()->setText("  swapped in two  ");
    save_and_wait(*second);
    EXPECT_EQ(second->result(), QDialog::Accepted);

    const auto events = stored_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (Json{{"event_type", "enhancer_adjust"},
                               {"anchor_kind", "session_start"},
                               {"anchor_encounter_id", nullptr},
                               {"description", nullptr},
                               {"enhancer_delta", R"({"Heal":0})"},
                               {"tool_name", nullptr},
                               {"timestamp", to_iso(clock.now)}}));
    EXPECT_EQ(events[1]["anchor_encounter_id"], "3f2a9c1b-0000-7000-8000-000000000001");
    EXPECT_EQ(events[1]["description"], "swapped in two");
    EXPECT_EQ(replays, (std::vector<std::string>{"-", "3f2a9c1b-0000-7000-8000-000000000001"}));

    auto third = timeline();
    ASSERT_EQ(third->events_list()->topLevelItemCount(), 2);
    const QTreeWidgetItem* anchored = third->events_list()->topLevelItem(1);
    EXPECT_EQ(anchored->text(0), "encounter (3f2a9c1b)");
    EXPECT_EQ(anchored->text(1), "Economy:2");
    EXPECT_EQ(anchored->text(2), "swapped in two");
}

TEST_F(EnhancerTimelineTest, AFailedInsertRunsNoReplayAFailedReplayStillAcceptsAndNoSessionRefuses) {
    timeline(std::nullopt)->save();
    EXPECT_EQ(messages, std::vector<QString>{"No session|No active session to record against."});

    db.execute(
        "CREATE TRIGGER fail_events BEFORE INSERT ON session_loadout_events BEGIN SELECT RAISE(ABORT, 'full'); END");
    auto refused = timeline();
    save_and_wait(*refused);
    EXPECT_TRUE(messages.back().startsWith("Save failed|"));
    EXPECT_NE(refused->result(), QDialog::Accepted);
    EXPECT_TRUE(replays.empty());

    db.execute("DROP TRIGGER fail_events");
    replay_fails = true;
    auto stored = timeline();
    save_and_wait(*stored);
    EXPECT_EQ(stored->result(), QDialog::Accepted);
    EXPECT_EQ(stored_events().size(), 1u);
    EXPECT_EQ(replays.size(), 1u);
}

// The store's lock and the tracker's, held for long by the watcher's pass, hold neither the
// opening nor the save: the dialog says what it is doing with its controls off, refuses to close
// and the loop answers; the lists come, and the record and the replay are done, once the locks are
// free. A failed read of the lists is said and still lets an event be recorded.
TEST_F(EnhancerTimelineTest, OpeningAndSavingWaitForNeitherTheStoreNorTheTracker) {
    tracker();  // made before the locks are held
    const auto loop_answers = [] {
        bool answered = false;
        QTimer::singleShot(0, [&] { answered = true; });
        return run_events_until([&] { return answered; });
    };
    std::unique_ptr<EnhancerTimelineDialog> dialog;
    {
        TrackerLockHolder lock(tracker(), &db);
        dialog = timeline("s1", false);
        EXPECT_TRUE(dialog->loading());
        EXPECT_EQ(dialog->status_label()->text(), "Loading...");
        EXPECT_FALSE(dialog->save_button()->isEnabled());
        EXPECT_EQ(dialog->encounter_list()->topLevelItemCount(), 0);
        shot(*dialog, "enhancer timeline loading.png");
        ASSERT_TRUE(loop_answers());
        EXPECT_TRUE(dialog->loading());
    }
    wait_loaded(*dialog);
    EXPECT_EQ(dialog->encounter_list()->topLevelItemCount(), 1);
    EXPECT_TRUE(dialog->save_button()->isEnabled());

    int finished = 0;
    QObject::connect(dialog.get(), &QDialog::finished, [&] { ++finished; });
    {
        TrackerLockHolder lock(tracker(), &db);
        dialog->save_button()->click();
        EXPECT_TRUE(dialog->saving());
        EXPECT_EQ(dialog->status_label()->text(), "Saving...");
        shot(*dialog, "enhancer timeline saving.png");
        dialog->reject();
        ASSERT_TRUE(loop_answers());
        EXPECT_TRUE(dialog->saving());
        EXPECT_EQ(finished, 0);
    }
    ASSERT_TRUE(run_events_until([&] { return !dialog->saving(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(stored_events().size(), 1u);
    EXPECT_EQ(replays, std::vector<std::string>{"-"});

    db.execute("ALTER TABLE session_loadout_events RENAME TO unreadable");
    auto unread = timeline();
    db.execute("ALTER TABLE unreadable RENAME TO session_loadout_events");
    const QString why = unread->status_label()->text();
    EXPECT_TRUE(why.startsWith("The stored encounters and anchored events could not be read (")) << why.toStdString();
    EXPECT_FALSE(unread->status_label()->isHidden());
    EXPECT_EQ(unread->events_list()->topLevelItemCount(), 0);
    ASSERT_TRUE(unread->save_button()->isEnabled());
    shot(*unread, "enhancer timeline failed read.png");
    save_and_wait(*unread);
    EXPECT_EQ(unread->result(), QDialog::Accepted);
    EXPECT_EQ(stored_events().size(), 2u);
    EXPECT_TRUE(messages.empty());
}

TEST(EnhancerTimelineTexts, DeltasAndAnchorsAreWrittenAsStored) {
    const struct {
        Json stored;
        const char* shown;
    } deltas[] = {
        {R"({"Economy":2})", "Economy:2"},
        {R"({"Damage":1,"Range":0})", "Damage:1, Range:0"},
        {R"([1,2])", "[1,2]"},
        {"not json", "not json"},
        {nullptr, ""},
    };
    for (const auto& c : deltas) EXPECT_EQ(enhancer_delta_text(c.stored), c.shown) << c.stored.dump();
    EXPECT_EQ(enhancer_anchor_text("hunt_start", std::nullopt), "hunt_start");
    EXPECT_EQ(enhancer_anchor_text("encounter", "abc"), "encounter (abc)");
}

}  // namespace
}  // namespace quillane::testing
