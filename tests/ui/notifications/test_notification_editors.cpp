// The rule and keyword editors as the Rules tab runs them: real widgets, offscreen.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "support/modal_driver.h"
#include "support/ui_wait.h"
#include "ui/notifications/notification_editors.h"

namespace quillane {
namespace {

using testing::run_events_until;
using testing::when_modal;

// Finds a child by type and object name. A missing one is reported with its name and returned as
// null, so a widget renamed in the dialogs has to be renamed here too.
template <class W>
W* child(QWidget* parent, const char* name) {
    W* found = parent->findChild<W*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Finds the first button with this text that is really visible, which holds only once the window
// around it has been shown. Call show() on the dialog first.
QPushButton* button_with_text(QWidget* parent, const QString& text) {
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Feeds the dialog values it cannot show as they are and reads the rule back, so both the way in
// and the way out are checked.
TEST(RuleEditDialog, ShowsStoredValuesInRangeAndWritesTheEditedRule) {
    GlobalNotificationRule stored;
    stored.id = "r1";
    // Not an action the editor offers by that name: it shows as "Suppress" and is written back as
    // "suppress".
    stored.action = "mute";
    // Above the spin box's upper end, so it is cut to 999, and the edited rule keeps the cut
    // value.
    stored.priority = 1500;
    // The minimum is edited in whole numbers, so 12.6 comes back as 13.
    stored.min_value = 12.6;
    stored.require_hof = true;
    stored.mob_name = "Atrox";
    // Given in the reverse of the editor's order; the result lists "kill" before "pvp", whatever
    // the stored order was.
    stored.global_types = std::vector<std::string>{"pvp", "kill"};
    RuleEditDialog dialog(stored);
    EXPECT_EQ(dialog.windowTitle(), "Edit Rule");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(child<QComboBox>(&dialog, "ruleAction")->currentText(), "Suppress");
    EXPECT_EQ(child<QSpinBox>(&dialog, "rulePriority")->value(), 999);
    EXPECT_EQ(child<QLineEdit>(&dialog, "ruleMob")->text(), "Atrox");
    EXPECT_TRUE(child<QCheckBox>(&dialog, "kind_pvp")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&dialog, "kind_hof")->isChecked());
    EXPECT_EQ(dialog.findChildren<QCheckBox*>(QRegularExpression("^kind_")).size(), 11);
    EXPECT_EQ(dialog.findChild<QCheckBox*>("kind_fish"), nullptr);

    child<QLineEdit>(&dialog, "rulePlayer")->setText("  Bob ");
    // Only spaces count as no filter: the mob name is unset in the result instead of being stored
    // as an empty text.
    child<QLineEdit>(&dialog, "ruleMob")->setText("   ");
    const GlobalNotificationRule edited = dialog.to_rule();
    EXPECT_EQ(edited.id, "r1");
    EXPECT_EQ(edited.action, "suppress");
    EXPECT_EQ(edited.priority, 999);
    EXPECT_EQ(edited.min_value, 13.0);
    EXPECT_EQ(edited.player_name, "Bob");
    EXPECT_FALSE(edited.mob_name);
    EXPECT_EQ(edited.global_types, (std::vector<std::string>{"kill", "pvp"}));
    // The stored flag was true, but it is not carried through the editor.
    EXPECT_FALSE(edited.require_hof);

    // A blank rule: the minimum reads "Any", and the result keeps only the four fixed fields.
    RuleEditDialog blank(GlobalNotificationRule{.id = "r2"});
    EXPECT_EQ(child<QDoubleSpinBox>(&blank, "ruleMinValue")->text(), "Any");
    // Filters that are not set are left out of the record, so an untouched blank rule stays this
    // short.
    EXPECT_EQ(blank.to_rule().to_dict(),
              (Json{{"id", "r2"}, {"enabled", true}, {"action", "notify"}, {"priority", 0}}));
}

// Provides thirteen exchange items: one whose name begins with "At" and twelve that only contain
// "at". The search test depends on this mix. The list is shared and const, so no dialog can change
// it for another.
class KeywordEditor : public ::testing::Test {
protected:
    KeywordEditor() {
        Json list = Json::array();
        list.push_back({{"n", "Atrox Hide"}, {"i", 7}});
        for (int i = 0; i < 12; ++i) list.push_back({{"n", "Bat Wing " + std::to_string(i)}, {"i", 100 + i}});
        items = std::make_shared<const Json>(std::move(list));
    }
    ExchangeItems items;
};

// Calls accept() as the OK button would and tells from the dialog's visibility whether it was let
// through. The same dialog goes from blank to invalid to valid, so leftovers of an earlier refusal
// would show.
TEST_F(KeywordEditor, OkNeedsAPatternAndACompilingRegex) {
    TradeKeywordEditDialog dialog(TradeKeywordEntry{.id = "k"}, items);
    dialog.show();
    auto* pattern = child<QLineEdit>(&dialog, "keywordPattern");
    auto* regex = child<QCheckBox>(&dialog, "keywordRegex");
    auto* error = child<QLabel>(&dialog, "keywordError");

    for (const char* blank : {"", "   "}) {
        pattern->setText(blank);
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << '"' << blank << '"';
        // A blank pattern keeps the dialog open without a message; the error line is for
        // expressions that do not compile.
        EXPECT_TRUE(error->isHidden());
    }
    // Both the group and the character set are left open, so this cannot compile.
    pattern->setText("([a-z");
    regex->setChecked(true);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(error->isHidden());
    // Only the start is compared, since the rest is the detail of what is wrong with the
    // expression.
    EXPECT_TRUE(error->text().startsWith("Invalid regex: ")) << error->text().toStdString();

    pattern->setText(" wt[sb] ");
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The message from the failed attempt is gone once a pattern is accepted.
    EXPECT_TRUE(error->isHidden());
    const TradeKeywordEntry entry = dialog.to_entry();
    EXPECT_EQ(entry.pattern, "wt[sb]");
    EXPECT_TRUE(entry.is_regex);
}

TEST_F(KeywordEditor, ItemSearchListsTheTopEightAndPickingThenARegexDropsTheItem) {
    // Starts from a planet the chooser does not know and from a disabled entry, to see what the
    // editor does with values it cannot show.
    TradeKeywordEditDialog dialog(TradeKeywordEntry{.id = "k", .planet = "Planet X", .enabled = false}, items);
    dialog.show();
    EXPECT_EQ(child<QComboBox>(&dialog, "keywordPlanet")->currentText(), "All Planets");
    auto* search = child<QLineEdit>(&dialog, "keywordSearch");
    auto* results = child<QListWidget>(&dialog, "keywordResults");

    QTest::keyClicks(search, "at");
    // The results are waited for rather than read at once, because the search need not have run
    // when the last key returns.
    ASSERT_TRUE(run_events_until([&] { return results->count() > 0; }));
    // All thirteen names contain "at", and the list is cut to eight.
    EXPECT_EQ(results->count(), 8);
    EXPECT_EQ(results->item(0)->text(), "Atrox Hide");  // the prefix beats the substrings

    // One letter is too short to search for, though it occurs in every name; the earlier results
    // are cleared.
    search->setText("a");
    ASSERT_TRUE(run_events_until([&] { return results->count() == 0; }));

    search->setText("atrox");
    ASSERT_TRUE(run_events_until([&] { return results->count() == 1; }));
    // Clicks where the row is drawn, so the pick goes through the list's real mouse handling.
    const QRect rect = results->visualItemRect(results->item(0));
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(child<QLineEdit>(&dialog, "keywordPattern")->text(), "Atrox Hide");
    // Picking fills the pattern but leaves the typed search alone.
    EXPECT_EQ(search->text(), "atrox");
    TradeKeywordEntry picked = dialog.to_entry();
    EXPECT_TRUE(picked.is_item);
    EXPECT_EQ(picked.item_id, 7);
    EXPECT_EQ(picked.planet, "");  // the unknown planet is saved as all planets
    EXPECT_FALSE(picked.enabled);  // the editor never changes enabled

    // An entry is either an item or an expression: ticking the box drops the item mark and its id
    // together.
    child<QCheckBox>(&dialog, "keywordRegex")->setChecked(true);
    const TradeKeywordEntry regex = dialog.to_entry();
    EXPECT_TRUE(regex.is_regex);
    EXPECT_FALSE(regex.is_item);
    EXPECT_FALSE(regex.item_id);
}

TEST_F(KeywordEditor, WithoutExchangeItemsTheSearchListsNothing) {
    TradeKeywordEditDialog dialog(TradeKeywordEntry{.id = "k"}, nullptr);
    dialog.show();
    auto* search = child<QLineEdit>(&dialog, "keywordSearch");
    auto* results = child<QListWidget>(&dialog, "keywordResults");
    // Without this entry the list would be empty from the start and the wait below would prove
    // nothing.
    results->addItem("stale");  // the search clears the list before it looks
    search->setText("atrox");
    ASSERT_TRUE(run_events_until([&] { return results->count() == 0; }));
}

// Runs every operation on one dialog, so the positions carry over: two stored entries, one added,
// one removed.
TEST_F(KeywordEditor, KeywordsDialogAddsEditsTogglesAndRemovesOnItsOwnCopies) {
    const std::vector<TradeKeywordEntry> stored{{.id = "a", .pattern = "ore"},
                                                {.id = "b", .pattern = "wt[sb]", .is_regex = true}};
    TradeKeywordsDialog dialog(stored, items);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Trade Chat Keywords");
    auto rows = dialog.findChildren<TradeKeywordRow*>();
    ASSERT_EQ(rows.size(), 2);

    // Untick the first entry.
    rows[0]->findChild<QCheckBox*>()->setChecked(false);
    EXPECT_FALSE(dialog.get_entries()[0].enabled);

    // Edit the second through its editor.
    when_modal<TradeKeywordEditDialog>([](TradeKeywordEditDialog* editor) {
        editor->findChild<QLineEdit*>("keywordPattern")->setText("wtb");
        editor->findChild<QCheckBox*>("keywordRegex")->setChecked(false);
        editor->accept();
    });
    button_with_text(rows[1], "Edit")->click();
    EXPECT_EQ(dialog.get_entries()[1].pattern, "wtb");
    // Editing replaces the contents but keeps the entry's id and place.
    EXPECT_EQ(dialog.get_entries()[1].id, "b");

    // Add one, then cancel an add.
    when_modal<TradeKeywordEditDialog>([](TradeKeywordEditDialog* editor) {
        editor->findChild<QLineEdit*>("keywordPattern")->setText("nanocube");
        editor->accept();
    });
    child<QPushButton>(&dialog, "addKeyword")->click();
    when_modal<TradeKeywordEditDialog>([](TradeKeywordEditDialog* editor) { editor->reject(); });
    child<QPushButton>(&dialog, "addKeyword")->click();
    auto entries = dialog.get_entries();
    // Two stored plus one added; the cancelled editor left nothing behind.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].pattern, "nanocube");
    EXPECT_TRUE(entries[2].enabled);
    EXPECT_EQ(entries[2].id.size(), 36u);

    // "X" removes at once.
    button_with_text(rows[0], "X")->click();
    entries = dialog.get_entries();
    ASSERT_EQ(entries.size(), 2u);
    // The former second entry has moved to the front.
    EXPECT_EQ(entries[0].id, "b");
    EXPECT_EQ(stored[0].enabled, true);  // the caller's entries are untouched
}

TEST(TradeKeywordRow, ShowsPrefixPlanetAndEnabledState) {
    TradeKeywordRow row(TradeKeywordEntry{.id = "x", .pattern = "Ingot", .is_item = true, .planet = "Arkadia"});
    const auto labels = row.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), "[item] Ingot");
    EXPECT_EQ(labels[0]->toolTip(), "[item] Ingot");
    EXPECT_EQ(labels[1]->text(), "Arkadia");
    // The row is updated in place, so the label pointers fetched above stay good.
    row.update_entry(
        TradeKeywordEntry{.id = "x", .pattern = "a+", .is_regex = true, .is_item = true, .enabled = false});
    // With both marks set, the one for expressions wins over the one for items.
    EXPECT_EQ(labels[0]->text(), "[re] a+");
    // The new entry names no planet, which reads as "All".
    EXPECT_EQ(labels[1]->text(), "All");
    EXPECT_FALSE(row.findChild<QCheckBox*>()->isChecked());
    EXPECT_FALSE(row.to_entry().enabled);
}

}  // namespace
}  // namespace quillane
