/*
 * Checks the gear override, session markup and archive dialogs against a real store file. The
 * usual path is to seed rows, open a dialog and wait for it to load, fill its fields, click and
 * wait for the save thread, then compare the stored row, the published events and the message
 * boxes. The fixture records events and messages in lists, so a refused or failed save shows as a
 * message without an event. Rows that need exact or broken content are written through a second,
 * raw connection to the same file.
 */
#include <gtest/gtest.h>

#include <set>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "core/event_bus.h"
#include "core/store/database.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_tables.h"
#include "hunt/markup_tables.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/hunt/hunt_edit_dialogs.h"

namespace quillane::testing {
namespace {

// Clicks the button and waits until the dialog's save thread is done (a refused value starts none).
void click_and_wait(QPushButton* button, const SavingDialog& dialog) {
    button->click();
    EXPECT_TRUE(run_events_until([&] { return !dialog.saving(); }));
}

// Each test gets its own store file, event bus and record lists. Sessions are not seeded here, so
// a test that saves a session markup has to insert "s1" first.
class HuntEditDialogsTest : public ::testing::Test {
protected:
    HuntEditDialogsTest() {
        // Both events go into one list as their JSON text, so tests can check order and number
        // across the two kinds. The handlers hold this, which is fine because the bus is a member
        // and ends with the fixture.
        bus.subscribe(EVENT_GEAR_OVERRIDE_CHANGED.name,
                      [this](const Payload& p) { events.push_back(p.to_json().dump()); });
        bus.subscribe(EVENT_SESSION_MARKUP_CHANGED.name,
                      [this](const Payload& p) { events.push_back(p.to_json().dump()); });
    }

    // Stands in for the message boxes, which would otherwise wait for a user. Each message is kept
    // as "title|text", so a test can match the title and the start of the text in one comparison.
    MessagePrompter prompter() {
        return [this](QWidget*, MessageKind, const QString& title, const QString& text) {
            messages.push_back(title + "|" + text);
        };
    }
    // The dialogs once they show what is stored.
    std::unique_ptr<GearOverrideDialog> gear(const std::string& name) {
        return loaded(std::make_unique<GearOverrideDialog>(name, db, bus, prompter()));
    }
    std::unique_ptr<SessionMarkupDialog> session_markup(const std::string& item, const std::string& session = "s1") {
        return loaded(std::make_unique<SessionMarkupDialog>(item, session, db, bus, prompter()));
    }
    template <class Dialog>
    static std::unique_ptr<Dialog> loaded(std::unique_ptr<Dialog> dialog) {
        // Stored values arrive after the dialog is built. Waiting here means a test reads loaded
        // fields, and text it enters is not mixed up with a load still under way.
        EXPECT_TRUE(run_events_until([&] { return !dialog->loading(); }));
        return dialog;
    }
    // Every write of the two tables the dialogs change fails from now on, as on a store opened
    // read-only.
    void fail_writes() {
        // Triggers belong to the store's schema, so those created over this connection also stop
        // writes made through the dialogs' own connection.
        RawConnection raw(path);
        // SQLite runs triggers once per affected row, so an UPDATE or DELETE that matches nothing
        // would still succeed. Rows have to be seeded before this call, both for that reason and
        // because later inserts into these tables fail too.
        for (const char* table : {"gear_overrides", "hunt_sessions"})
            for (const char* action : {"INSERT", "UPDATE", "DELETE"})
                raw.exec(std::string("CREATE TRIGGER fail_") + table + "_" + action + " BEFORE " + action + " ON " +
                         table + " BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END;");
    }
    // Draws the widget at the size it would open with (into QUILLANE_DIALOG_SHOTS when that names
    // a folder): the picture holds more than a background, and no one-line label is narrower than
    // its text (a clipped title or header).
    static void draw(QWidget& widget, const std::string& file) {
        // WA_Resized is set once a widget was given an explicit size; such a size is kept, and
        // others get the size their layout asks for.
        if (!widget.testAttribute(Qt::WA_Resized)) widget.adjustSize();
        QImage image(widget.size(), QImage::Format_ARGB32);
        widget.render(&image);  // lays the children out as a show would
        // Saved before the checks, so the picture is there to look at when one of them fails.
        if (const char* folder = std::getenv("QUILLANE_DIALOG_SHOTS")) image.save(QString(folder) + "/" + file.c_str());
        ASSERT_FALSE(image.isNull()) << file;
        std::set<QRgb> colours;
        // Samples every second pixel both ways and stops after the row in which 16 colours are
        // reached. A plain background with little on it stays below that.
        for (int y = 0; y < image.height() && colours.size() < 16; y += 2)
            for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 16u) << file << ": the picture is nearly blank";
        for (const QLabel* label : widget.findChildren<QLabel*>()) {
            // Wrapped labels may be narrower than their full text, and empty or hidden ones have
            // nothing to clip. isVisibleTo is used because the widget is not shown, so isVisible
            // would be false for each label.
            if (label->wordWrap() || label->text().isEmpty() || !label->isVisibleTo(&widget)) continue;
            EXPECT_GE(label->width(), label->sizeHint().width()) << file << ": " << label->text().toStdString();
        }
    }

    // The order of these members matters: the path needs the folder, the database needs the path,
    // and the two table helpers need the database. Destruction runs backwards, so the database
    // closes before the folder object goes.
    TempDir dir;
    std::string path = dir.file("store.db");
    Database db{path};
    EventBus bus;
    MarkupTables markups{db};
    HuntTables hunts{db};
    std::vector<std::string> events;
    std::vector<QString> messages;
};

TEST_F(HuntEditDialogsTest, GearOverrideSavesWhatWasEnteredAndBlankFieldsAsNull) {
    struct Case {
        const char *decay, *ammo, *markup, *note;
        Json expected;  // the stored columns, or null for no row
    };
    // In order: all blank removes the row; a note alone is enough to keep one; "abc" as markup is
    // stored as null without a message; ammo alone is stored as a number; and " 1e1 " is trimmed
    // and read as 10.0. A markup type is stored only together with a markup, so the default
    // "percentage" is null in the cases without one.
    const Case cases[] = {
        {"", "", "", "", nullptr},
        {"", "", "", "checked",
         Json{{"decay_pec_per_use", nullptr},
              {"ammo_use_per_shot", nullptr},
              {"custom_markup", nullptr},
              {"custom_markup_type", nullptr},
              {"note", "checked"}}},
        {"2.5", "", "abc", "",
         Json{{"decay_pec_per_use", 2.5},
              {"ammo_use_per_shot", nullptr},
              {"custom_markup", nullptr},
              {"custom_markup_type", nullptr},
              {"note", nullptr}}},
        {"", "4", "", "",
         Json{{"decay_pec_per_use", nullptr},
              {"ammo_use_per_shot", 4.0},
              {"custom_markup", nullptr},
              {"custom_markup_type", nullptr},
              {"note", nullptr}}},
        {" 1e1 ", "", "120", "",
         Json{{"decay_pec_per_use", 10.0},
              {"ammo_use_per_shot", nullptr},
              {"custom_markup", 120.0},
              {"custom_markup_type", "percentage"},
              {"note", nullptr}}},
    };
    for (const auto& c : cases) {
        // Each case starts from a row with a decay of 9.0, so a field left blank has to overwrite
        // an old value and not merely stay empty.
        markups.set_gear_override("Example Rifle", {.decay_pec_per_use = 9.0});
        events.clear();
        // Opened in another case than the seeded name, and read back below in a third, to show
        // that the three spellings share one row.
        auto dialog = gear("example rifle");
        dialog->decay_field()->setText(c.decay);
        dialog->ammo_field()->setText(c.ammo);
        dialog->markup_field()->setText(c.markup);
        dialog->note_field()->setPlainText(c.note);
        click_and_wait(dialog->save_button(), *dialog);
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.decay << c.note;
        ASSERT_EQ(events.size(), 1u);
        // The event carries the name as the dialog was given it, not the spelling seeded in the
        // table.
        EXPECT_EQ(events[0], R"({"item_name":"example rifle"})");
        const auto row = markups.get_gear_override("EXAMPLE RIFLE");
        // An override with nothing in it is deleted, and the event is still published so that
        // listeners drop the old values.
        if (c.expected.is_null()) {
            EXPECT_EQ(row, std::nullopt);
            continue;
        }
        ASSERT_TRUE(row);
        for (const auto& [column, value] : c.expected.items()) EXPECT_EQ((*row)[column], value) << column;
        EXPECT_EQ(markups.get_all_gear_overrides().size(), 1u);  // the same row whatever the case
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(HuntEditDialogsTest, GearOverrideShowsStoredNumbersWithADecimalAndRefusesNegatives) {
    markups.set_gear_override("Example Rifle", {.decay_pec_per_use = 10,
                                                .ammo_use_per_shot = 0.85,
                                                .custom_markup = 3,
                                                .custom_markup_type = "absolute",
                                                .note = "n"});
    auto dialog = gear("EXAMPLE RIFLE");
    // A whole number gets a decimal when shown: 10 becomes "10.0", while 0.85 stays as it is.
    EXPECT_EQ(dialog->decay_field()->text(), "10.0");
    EXPECT_EQ(dialog->ammo_field()->text(), "0.85");
    EXPECT_EQ(dialog->markup_type()->currentText(), "absolute");
    EXPECT_EQ(dialog->note_field()->toPlainText(), "n");

    // Decay may not be negative, a percentage of 0 is refused, and so is an absolute markup below
    // 0. The last two have a valid decay of 1, so the message has to name the markup field.
    const struct {
        const char *decay, *markup, *type, *field;
    } refused[] = {{"-1", "", "percentage", "Decay"},
                   {"1", "0", "percentage", "Custom markup"},
                   {"1", "-0.5", "absolute", "Custom markup"}};
    // One dialog serves the three cases, since a refused save leaves it open. Messages are cleared
    // each time so that exactly one box per click is counted.
    for (const auto& r : refused) {
        messages.clear();
        dialog->decay_field()->setText(r.decay);
        dialog->markup_field()->setText(r.markup);
        dialog->markup_type()->setCurrentText(r.type);
        click_and_wait(dialog->save_button(), *dialog);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].startsWith("Invalid value|" + QString(r.field))) << messages[0].toStdString();
    }
    EXPECT_TRUE(events.empty());
    // Still the seeded 10.0: the valid decay of 1 was not saved on its own when the markup beside
    // it was refused.
    EXPECT_EQ((*markups.get_gear_override("Example Rifle"))["decay_pec_per_use"], 10.0);
}

TEST_F(HuntEditDialogsTest, FailedWritesShowTheirBoxPublishNothingAndKeepTheDialogOpen) {
    markups.set_gear_override("Example Rifle", {.decay_pec_per_use = 1.0});
    hunts.insert_hunt_session("s1", "2025-03-14T18:05:00");
    // Comes after the seeding, as the inserts above would fail otherwise, and before the dialogs,
    // which can still load because reads are not affected.
    fail_writes();
    auto dialog = gear("Example Rifle");
    dialog->decay_field()->setText("2");
    click_and_wait(dialog->save_button(), *dialog);
    // The same dialog is used again after its failed save, which shows that the failure left its
    // buttons working.
    click_and_wait(dialog->clear_button(), *dialog);
    auto markup = session_markup("Animal Oil");
    markup->value_field()->setText("120");
    click_and_wait(markup->save_button(), *markup);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[0].startsWith("Save failed|"));
    EXPECT_TRUE(messages[1].startsWith("Clear failed|"));
    EXPECT_TRUE(messages[2].startsWith("Save failed|"));
    EXPECT_TRUE(events.empty());
    // Accepted would mean the dialog closed as if saved, and the entered value would be lost to
    // the user.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_NE(markup->result(), QDialog::Accepted);
}

TEST_F(HuntEditDialogsTest, SessionMarkupSetsClearsAndKeysByTheFoldedName) {
    hunts.insert_hunt_session("s1", "2025-03-14T18:05:00");
    auto first = session_markup("Animal Oil");
    first->value_field()->setText("1e2");
    click_and_wait(first->save_button(), *first);
    // Finds the first dialog's value although the name is in capitals, as both fold to "animal
    // oil". The "1e2" entered there comes back as "100.0".
    auto second = session_markup("ANIMAL OIL");
    EXPECT_EQ(second->value_field()->text(), "100.0");
    second->value_field()->setText("5.5");
    second->markup_type()->setCurrentText("absolute");
    click_and_wait(second->save_button(), *second);
    // One entry remains under the folded key. The second save replaced value and type, and
    // display_name follows the spelling used last.
    EXPECT_EQ(markups.get_session_item_markups("s1"),
              (Json{{"animal oil", {{"value", 5.5}, {"type", "absolute"}, {"display_name", "ANIMAL OIL"}}}}));

    auto invalid = session_markup("Animal Oil");
    // A decimal comma is not read as a number, so this is refused and not taken as 1 or 15.
    invalid->value_field()->setText("1,5");
    click_and_wait(invalid->save_button(), *invalid);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Invalid value|Enter a numeric markup.");
    invalid->value_field()->setText("0");
    // The type is set explicitly because the dialog opens with the stored "absolute".
    invalid->markup_type()->setCurrentText("percentage");
    click_and_wait(invalid->save_button(), *invalid);
    ASSERT_EQ(messages.size(), 2u);  // a percentage of 0 is refused
    EXPECT_TRUE(messages[1].startsWith("Invalid value|Markup"));

    auto shrapnel = session_markup("Shrapnel");
    click_and_wait(shrapnel->save_button(), *shrapnel);  // nothing to clear: still published
    auto clear = session_markup("animal oil");
    clear->value_field()->clear();
    click_and_wait(clear->save_button(), *clear);
    RawConnection raw(path);
    // Clearing the last item sets the whole column back to NULL and does not leave an empty object
    // behind.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM hunt_sessions WHERE session_item_markups IS NULL"), 1);
    // Two saves, the Shrapnel clear and the final clear make four events; the two refused saves
    // add none. Shrapnel is therefore the third, at index 2.
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], R"({"session_id":"s1","item_name":"Shrapnel"})");
}

TEST_F(HuntEditDialogsTest, SessionMarkupOfAnUnknownTypeOrUnreadableJsonOpensAtItsDefaults) {
    hunts.insert_hunt_session("s1", "2025-03-14T18:05:00");
    hunts.insert_hunt_session("s2", "2025-03-14T18:05:00");
    RawConnection raw(path);
    // Written with raw SQL so that the column holds exactly this text. The key is the folded
    // "oil", which the dialog opened for "Oil" looks up.
    raw.exec(
        R"(UPDATE hunt_sessions SET session_item_markups = '{"oil": {"value": 120, "type": "weird"}}' WHERE id = 's1')");
    raw.exec("UPDATE hunt_sessions SET session_item_markups = '{not json' WHERE id = 's2'");
    auto weird = session_markup("Oil", "s1");
    // An unknown type costs only the type: the value 120 is kept and the type falls back to
    // "percentage". Text that is not JSON leaves the field blank.
    EXPECT_EQ(weird->value_field()->text(), "120.0");
    EXPECT_EQ(weird->markup_type()->currentText(), "percentage");
    auto unreadable = session_markup("Oil", "s2");
    EXPECT_TRUE(unreadable->value_field()->text().isEmpty());
}

TEST_F(HuntEditDialogsTest, HeadersEscapeTheNamesForRichText) {
    auto dialog = gear("<b>Rifle</b> & co");
    // The header is shown as rich text, so markup in a name has to appear as typed and not format
    // the label. The window title is plain text and keeps the name unescaped.
    EXPECT_TRUE(dialog->header()->text().contains("&lt;b&gt;Rifle&lt;/b&gt; &amp; co"));
    EXPECT_EQ(dialog->windowTitle(), "Overrides - <b>Rifle</b> & co");
    auto markup = session_markup("<i>Oil</i>");
    EXPECT_TRUE(markup->header()->text().contains("&lt;i&gt;Oil&lt;/i&gt;"));
}

TEST_F(HuntEditDialogsTest, ArchiveListsTheNewestSessionsWithTheirKillsInPed) {
    for (int i = 0; i < 101; ++i) {
        char start[32];
        // Gives one session per hour: i = 0 starts on January 1 at 00:00 and i = 100 on January 5
        // at 04:00, since 100 / 24 is 4 and 100 % 24 is 4.
        std::snprintf(start, sizeof start, "2025-01-%02dT%02d:00:00", 1 + i / 24, i % 24);
        hunts.insert_hunt_session("old" + std::to_string(i), start);
    }
    hunts.insert_hunt_session("s1", "2025-03-14T18:05:00");
    hunts.insert_hunt_session("raw", "not a time");
    RawConnection raw(path);
    // The end time is put into the SQL without quotes so that NULL can be passed; a real time
    // therefore brings its own quotes. Costs are given in hundredths of a PED, loot in PED.
    const auto encounter = [&](const char* id, const char* mob, double cost, double loot, const char* outcome,
                               const char* end) {
        raw.exec(
            std::string("INSERT INTO mob_encounters (id, session_id, mob_name, mob_name_source, start_time, end_time, "
                        "cost, loot_total_ped, outcome) VALUES ('") +
            id + "', 's1', '" + mob + "', 'ocr', '2025-03-14T18:06:00', " + end + ", " + std::to_string(cost) + ", " +
            std::to_string(loot) + ", '" + outcome + "')");
    };
    encounter("e1", "Atrox", 500, 10, "kill", "'2025-03-14T18:07:30'");
    encounter("e2", "", 0, 0, "abandoned", "NULL");
    encounter("e3", "Atrox", 300, 2, "timeout", "'2025-03-14T18:09:00'");

    ArchiveDialog dialog(db);
    QTreeWidget* sessions = dialog.sessions();
    // The store has 103 sessions here, 101 old ones and two more, but the list stops at 100 and
    // leaves out the earliest three.
    ASSERT_EQ(sessions->topLevelItemCount(), 100);
    QTreeWidgetItem* newest = sessions->topLevelItem(0);
    EXPECT_EQ(newest->text(0), "not a time");  // text sorts after the dates and shows raw
    QTreeWidgetItem* s1 = sessions->topLevelItem(1);
    // Only e1 has the outcome "kill", so the count is 1, but cost and loot take in the other
    // fights too: (500 + 0 + 300) / 100 = 8.00 and 10 + 0 + 2 = 12.00.
    EXPECT_EQ((QStringList{s1->text(0), s1->text(1), s1->text(2), s1->text(3), s1->text(4)}),
              (QStringList{"2025-03-14 18:05", "-", "1", "8.00", "12.00"}));
    s1->setSelected(true);
    QTableWidget* kills = dialog.encounters();
    ASSERT_EQ(kills->rowCount(), 3);
    const auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < 5; ++c) cells << kills->item(r, c)->text();
        return cells.join("|").toStdString();
    };
    // The time shown is the end, or the start when there is none, as in the second row. The return
    // is loot over cost: 10 / 5 gives 2.00x and 2 / 3 gives 0.67x. With a cost of 0 there is
    // nothing to divide by, so "-" is shown.
    EXPECT_EQ(row(0), "2025-03-14 18:07|Atrox|5.00|2.00x|10.00");
    EXPECT_EQ(row(1), "2025-03-14 18:06|Unknown|0.00|-|0.00");
    EXPECT_EQ(row(2), "2025-03-14 18:09|Atrox|3.00|0.67x|2.00");
    // Without a selected session the kills table must be emptied, or it would go on showing fights
    // of a session no longer picked.
    s1->setSelected(false);
    EXPECT_EQ(kills->rowCount(), 0);
}

TEST_F(HuntEditDialogsTest, TheDialogsDrawFromASeededStore) {
    markups.set_gear_override("Example Rifle", {.decay_pec_per_use = 10,
                                                .custom_markup = 120,
                                                .custom_markup_type = "percentage",
                                                .note = "Checked at the TT"});
    hunts.insert_hunt_session("s1", "2025-03-14T18:05:00");
    markups.set_session_item_markup("s1", "Animal Oil Residue", 104.5);
    auto dialog = gear("Example Rifle");
    draw(*dialog, "119_gear_override.png");
    EXPECT_EQ(dialog->decay_field()->text(), "10.0");
    // The seeded override has no ammo value, and a missing number shows as a blank field, not as
    // 0.
    EXPECT_TRUE(dialog->ammo_field()->text().isEmpty());
    EXPECT_EQ(dialog->markup_field()->text(), "120.0");
    EXPECT_EQ(dialog->markup_type()->currentText(), "percentage");
    EXPECT_EQ(dialog->note_field()->toPlainText(), "Checked at the TT");
    auto markup = session_markup("Animal Oil Residue");
    draw(*markup, "119_session_markup.png");
    EXPECT_EQ(markup->value_field()->text(), "104.5");
    hunts.insert_hunt_session("s0", "2025-03-12T20:40:00");
    RawConnection raw(path);
    raw.exec(
        "INSERT INTO mob_encounters (id, session_id, mob_name, mob_name_source, start_time, end_time, cost, "
        "loot_total_ped, outcome) VALUES ('e1', 's1', 'Atrox Young', 'ocr', '2025-03-14T18:06:00', "
        "'2025-03-14T18:07:10', 812.5, 9.4, 'kill'), ('e2', 's1', 'Atrox Young', 'ocr', '2025-03-14T18:08:00', "
        "'2025-03-14T18:09:20', 640, 21.25, 'kill'), ('e3', 's1', '', 'interpolated', '2025-03-14T18:10:00', NULL, "
        "0, 0, 'abandoned')");
    ArchiveDialog archive(db);
    ASSERT_EQ(archive.sessions()->topLevelItemCount(), 2);
    // s0 was inserted after s1 but started two days earlier, so s1 on top shows that the list goes
    // by start time and not by insertion.
    QTreeWidgetItem* newest = archive.sessions()->topLevelItem(0);
    EXPECT_EQ(newest->text(0), "2025-03-14 18:05");
    EXPECT_EQ(newest->text(2), "2");  // two kills; the abandoned fight is no kill
    // Selected before drawing, so the picture and its label checks cover the dialog with the kills
    // table filled, including the nameless fight without an end.
    newest->setSelected(true);
    ASSERT_EQ(archive.encounters()->rowCount(), 3);
    draw(archive, "119_archive.png");
}

}  // namespace
}  // namespace quillane::testing
