// The profession and skill views over records as the data API sends them: their cards, their
// tables' shares, texts and first order, and the double click that walks to the other kind.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>

#include "support/ui_wait.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_detail_views.h"
#include "ui/wiki/wiki_generic_view.h"

namespace quillane {

using testing::run_events_until;

namespace {

// Row texts of a section table in display order, cells left to right.
std::vector<std::vector<QString>> table_texts(FancyTable* table) {
    // Only rows that have a widget at this moment are read, so the caller must first wait for the
    // table to lay some out, as shown_table does.
    std::vector<std::vector<QString>> rows;
    for (const auto& [index, row] : table->row_widgets()) {
        auto labels = row->findChildren<QLabel*>();
        // findChildren follows the object tree, which need not be the order on screen, so the
        // labels are sorted by x. This needs a row that has been laid out: labels that still share
        // one x would come out in no certain order.
        std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
        std::vector<QString> texts;
        for (QLabel* label : labels) texts.push_back(label->text());
        rows.push_back(texts);
    }
    return rows;
}

// Returns the first section whose title matches exactly, or null. Tests that dereference the
// result unchecked have already had shown_table find the same section.
DataSection* section_named(WikiDetailView& view, const QString& title) {
    for (DataSection* section : view.article_sections())
        if (section->title_text() == title) return section;
    return nullptr;
}

// Label to value of every row of the view's cards (tier-1 labels are in capitals).
std::map<QString, QString> card_rows(WikiDetailView& view) {
    // A label that occurs twice keeps the value read last, and tier-1 rows are read after the
    // plain ones. The map therefore tells whether a row exists, not how often.
    std::map<QString, QString> rows;
    for (auto* row : view.findChildren<StatRow*>()) rows[row->label_text()] = row->value_text();
    for (auto* row : view.findChildren<Tier1StatRow*>()) rows[row->label_text()] = row->value_text();
    return rows;
}

// Duplicates are kept, so a test can count a title and tell "absent" from "shown once".
std::vector<QString> card_titles(WikiDetailView& view) {
    std::vector<QString> titles;
    for (auto* card : view.findChildren<InfoboxSection*>()) titles.push_back(card->title());
    return titles;
}

// Null stands for three failures: no such section, a section without a table, or a table that got
// no rows in time. Callers therefore use ASSERT_NE before they read the rows.
FancyTable* shown_table(WikiDetailView& view, const QString& section) {
    view.resize(900, 1400);
    view.show();
    DataSection* found = section_named(view, section);
    if (found == nullptr) return nullptr;
    auto* table = found->findChild<FancyTable*>();
    if (table == nullptr) return nullptr;
    if (!run_events_until([&] { return !table->row_widgets().empty(); })) return nullptr;
    return table;
}

// Sends press, release and double click in the order a real second click would produce them.
// sendEvent delivers synchronously, so a spy can be read right after the call.
void double_click(QWidget* widget) {
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        // The last button argument is the state after the event: on release the left button is no
        // longer down, so it is NoButton, while the argument before it still names the left button
        // as the cause.
        QMouseEvent event(type, QPointF(5, 5), QPointF(widget->mapToGlobal(QPoint(5, 5))), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

// By default "Unlocks" is present but an empty array; a test that needs the key to be absent
// writes its own record.
Json profession(Json skills, Json unlocks = Json::array()) {
    return Json{{"Name", "Laser Sniper (Hit)"},
                {"Category", {{"Name", "Combat"}}},
                {"Skills", std::move(skills)},
                {"Unlocks", std::move(unlocks)}};
}

}  // namespace

TEST(WikiProfessionView, WeightsGiveSharesSortedByWeightAndAClickWalksToTheSkill) {
    // The weights 1 and 3 sum to 4, so the shares are 1/4 = 25.0% and 3/4 = 75.0%. Rifle comes
    // first in the record, and the expected order with Anatomy on top shows that the table sorts
    // by weight, highest first.
    ProfessionDetailView view(profession(
        Json::array({{{"Skill", {{"Name", "Rifle"}}}, {"Weight", 1}},
                     {{"Skill", {{"Name", "Anatomy"}, {"Properties", {{"IsHidden", true}}}}}, {"Weight", 3}}}),
        Json::array({{{"Skill", {{"Name", "Aim"}}}, {"Level", 20}}, {{"Name", "Dexterity"}, {"Level", 5}}})));
    // The map is not const because operator[] is used below: a missing row then reads as an empty
    // string and fails its comparison instead of throwing.
    auto rows = card_rows(view);
    EXPECT_EQ(rows[QStringLiteral("SKILLS")], QStringLiteral("2"));
    EXPECT_EQ(rows[QStringLiteral("TOTAL WEIGHT")], QStringLiteral("4"));
    EXPECT_EQ(rows[QStringLiteral("UNLOCKS")], QStringLiteral("2"));
    EXPECT_EQ(rows[QStringLiteral("Category")], QStringLiteral("Combat"));
    // Anatomy alone carries IsHidden, hence 1.
    EXPECT_EQ(rows[QStringLiteral("Hidden Skills")], QStringLiteral("1"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("COMBAT"));

    FancyTable* components = shown_table(view, QStringLiteral("Skill Components"));
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(section_named(view, QStringLiteral("Skill Components"))->subtitle_text(), QStringLiteral("2 skills"));
    const auto texts = table_texts(components);
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[0], (std::vector<QString>{"Anatomy", "3", "75.0%"}));
    EXPECT_EQ(texts[1], (std::vector<QString>{"Rifle", "1", "25.0%"}));
    FancyTable* unlocks = shown_table(view, QStringLiteral("Skill Unlocks"));
    ASSERT_NE(unlocks, nullptr);
    // Unlocks run the other way, lowest level first: Dexterity at 5 stands above Aim at 20.
    // Dexterity also has its name directly in the entry and not under "Skill", so both shapes must
    // be read.
    EXPECT_EQ(table_texts(unlocks)[0], (std::vector<QString>{"Dexterity", "5"}));

    // The spy has to exist before the click. The first row is Anatomy, and the signal must carry
    // its name together with the kind of page to open.
    QSignalSpy navigate(&view, &WikiDetailView::entity_navigate);
    double_click(components->row_widgets().at(0));
    ASSERT_EQ(navigate.count(), 1);
    EXPECT_EQ(navigate.at(0).at(0).value<Json>(), (Json{{"Name", "Anatomy"}, {"Type", "Skill"}}));
}

TEST(WikiProfessionView, EmptyAndZeroWeightsSayWhatIsMissing) {
    ProfessionDetailView zeros(profession(
        Json::array({{{"Skill", {{"Name", "Rifle"}}}, {"Weight", 0}}, {{"Skill", {{"Name", "Aim"}}}, {"Weight", 0}}})));
    FancyTable* table = shown_table(zeros, QStringLiteral("Skill Components"));
    ASSERT_NE(table, nullptr);
    // With a weight sum of 0 there is nothing to divide by, so the share cell stays empty instead
    // of showing a percentage.
    for (const auto& row : table_texts(table)) EXPECT_EQ(row.at(2), QString());
    EXPECT_EQ(card_rows(zeros).count(QStringLiteral("Hidden Skills")), 0U);

    // A record with nothing but a name: the headline numbers fall to 0 and the category to a dash,
    // while the badge and the unlock count are left out.
    ProfessionDetailView empty(Json{{"Name", "Nobody"}});
    const auto rows = card_rows(empty);
    EXPECT_EQ(rows.at(QStringLiteral("SKILLS")), QStringLiteral("0"));
    EXPECT_EQ(rows.at(QStringLiteral("TOTAL WEIGHT")), QStringLiteral("0"));
    EXPECT_EQ(rows.count(QStringLiteral("UNLOCKS")), 0U);
    EXPECT_EQ(rows.at(QStringLiteral("Category")), QStringLiteral("-"));
    EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("wikiBadge")), nullptr);
    // Without unlocks their section is dropped, but the components section stays and carries the
    // message about missing data.
    ASSERT_EQ(empty.article_sections().size(), 1U);
    DataSection* section = empty.article_sections()[0];
    EXPECT_EQ(section->subtitle_text(), QStringLiteral("No data"));
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("noDataLabel"))->text(),
              QStringLiteral("No skill data available."));
}

TEST(WikiSkillView, HealthCardsUnlocksAndMissingWeightsSortLast) {
    // Without HpIncrease the headline still has its row, reading N/A, while the Health Points card
    // is left out altogether.
    SkillDetailView plain(Json{{"Name", "Anatomy"}, {"Properties", {{"IsExtractable", true}}}});
    auto rows = card_rows(plain);
    EXPECT_EQ(rows.at(QStringLiteral("POINTS/HP")), QStringLiteral("N/A"));
    EXPECT_EQ(rows.at(QStringLiteral("Extractable")), QStringLiteral("Yes"));
    EXPECT_EQ(rows.at(QStringLiteral("Visibility")), QStringLiteral("Visible"));
    EXPECT_EQ(rows.count(QStringLiteral("Unlock Required")), 0U);
    const auto titles = card_titles(plain);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Health Points")), 0);
    EXPECT_EQ(plain.article_sections()[0]->findChild<QLabel*>(QStringLiteral("noDataLabel"))->text(),
              QStringLiteral("No profession data available."));

    // The professions mix nested and direct names, and Medic has no weight. The expected order is
    // Brawler 7, Laser Sniper 3, Medic with a dash: a missing weight sorts below every number.
    SkillDetailView skill(
        Json{{"Name", "Anatomy"},
             {"Category", {{"Name", "Medical"}}},
             {"Properties", {{"HpIncrease", 200}, {"IsHidden", true}}},
             {"Professions", Json::array({{{"Profession", {{"Name", "Medic"}}}},
                                          {{"Profession", {{"Name", "Laser Sniper (Hit)"}}}, {"Weight", 3}},
                                          {{"Name", "Brawler"}, {"Weight", 7}}})},
             {"Unlocks", Json::array({{{"Profession", {{"Name", "Medic"}}}, {"Level", 30}},
                                      {{"Profession", {{"Name", "Healer"}}}, {"Level", 10}}})}});
    rows = card_rows(skill);
    const auto skill_titles = card_titles(skill);
    EXPECT_EQ(std::count(skill_titles.begin(), skill_titles.end(), QStringLiteral("Health Points")), 1);
    EXPECT_EQ(rows.at(QStringLiteral("POINTS/HP")), QStringLiteral("200"));
    EXPECT_EQ(rows.at(QStringLiteral("Points per HP")), QStringLiteral("200"));
    EXPECT_EQ(rows.at(QStringLiteral("PROFESSIONS")), QStringLiteral("3"));
    EXPECT_EQ(rows.at(QStringLiteral("Visibility")), QStringLiteral("Hidden"));
    EXPECT_EQ(rows.at(QStringLiteral("Unlock Required")), QStringLiteral("Yes"));
    FancyTable* affected = shown_table(skill, QStringLiteral("Affected Professions"));
    ASSERT_NE(affected, nullptr);
    const auto texts = table_texts(affected);
    ASSERT_EQ(texts.size(), 3U);
    EXPECT_EQ(texts[0], (std::vector<QString>{"Brawler", "7"}));
    EXPECT_EQ(texts[2], (std::vector<QString>{"Medic", "-"}));
    FancyTable* unlocked = shown_table(skill, QStringLiteral("Unlocked By"));
    ASSERT_NE(unlocked, nullptr);
    // Levels sort ascending, so Healer at 10 comes before Medic at 30 although the record lists
    // Medic first.
    EXPECT_EQ(table_texts(unlocked)[0], (std::vector<QString>{"Healer", "10"}));
    EXPECT_EQ(section_named(skill, QStringLiteral("Unlocked By"))->subtitle_text(), QStringLiteral("2 unlocks"));

    QSignalSpy navigate(&skill, &WikiDetailView::entity_navigate);
    double_click(unlocked->row_widgets().at(0));
    ASSERT_EQ(navigate.count(), 1);
    EXPECT_EQ(navigate.at(0).at(0).value<Json>(), (Json{{"Name", "Healer"}, {"Type", "Profession"}}));
}

TEST(WikiDetailDispatch, ProfessionsAndSkillsGetTheirViewsAndOtherKindsTheGenericView) {
    // The same record serves all three page types, which shows that the page type picks the view.
    // Its name holds markup for the text checks at the end.
    const Json item{{"Name", "<b>Thing</b>"}, {"Properties", {{"Description", "<p>Text</p>"}}}};
    // make_detail_view hands back a plain pointer that the caller owns here. The empty services
    // leave the view without any client.
    std::unique_ptr<WikiDetailView> profession_view(make_detail_view("professions", item, {}));
    std::unique_ptr<WikiDetailView> skill_view(make_detail_view("skills", item, {}));
    std::unique_ptr<WikiDetailView> other(make_detail_view("mobs-maturities", item, {}));
    // qobject_cast gives null for an object of another class, so each check proves the actual type
    // of the view.
    EXPECT_NE(qobject_cast<ProfessionDetailView*>(profession_view.get()), nullptr);
    EXPECT_NE(qobject_cast<SkillDetailView*>(skill_view.get()), nullptr);
    EXPECT_NE(qobject_cast<GenericItemDetailView*>(other.get()), nullptr);
    EXPECT_EQ(other->page_type_id(), "mobs-maturities");
    // The view was not shown, so isVisible() would be false for every child; isHidden() tells
    // whether the label itself was hidden.
    EXPECT_FALSE(other->description()->isHidden());
    auto* name = other->findChild<QLabel*>(QStringLiteral("wikiEntityName"));
    EXPECT_EQ(name->text(), QStringLiteral("<b>Thing</b>"));
    // text() returns the source string whether or not tags are rendered, so the format is checked
    // too: plain text keeps QLabel from detecting and rendering the markup.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

}  // namespace quillane
