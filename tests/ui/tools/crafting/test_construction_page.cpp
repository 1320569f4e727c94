// The crafting page: its Local plans and their file, the plan operations, and the tree pipeline
// (quiet period, one build at a time, the visible view alone refreshed).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

#include "crafting_fixture.h"
#include "ui/tools/crafting/crafting_build.h"
#include "ui/tools/crafting/crafting_plans.h"

namespace quillane::test {
namespace {

using ConstructionPageTest = CraftingFixture;

// Starts from make_new_plan, so the fields not replaced here are those of a fresh plan and the
// file holds plans in the shape the page writes.
Json plan_with(const std::string& id, const std::string& name, const Json& data) {
    Json plan = make_new_plan();
    plan["id"] = id;
    plan["name"] = name;
    plan["data"] = data;
    return plan;
}

// Reads the texts from the list widget, not from plans(), so a test sees the list in its shown
// order and after the search filter.
std::vector<std::string> listed_names(const ConstructionPage& page) {
    std::vector<std::string> names;
    for (int i = 0; i < page.plan_list()->count(); ++i)
        names.push_back(page.plan_list()->item(i)->text().toStdString());
    return names;
}

TEST_F(ConstructionPageTest, AFirstStartHasOneNewLocalPlanInTheListAndItsFile) {
    // The temp folder holds no plan file yet, so the page has to make the first plan and write it
    // without any edit from the user.
    auto page = loaded_page();
    ASSERT_EQ(page->plans(SOURCE_LOCAL).size(), 1u);
    EXPECT_EQ(page->plans(SOURCE_LOCAL)[0]["name"], "New Plan");
    EXPECT_EQ(listed_names(*page), std::vector<std::string>{"New Plan"});
    EXPECT_EQ(read_plan_file(local_file()), page->plans(SOURCE_LOCAL));
    EXPECT_EQ(page->active_source(), SOURCE_LOCAL);
    EXPECT_TRUE(page->source_button(SOURCE_LOCAL)->isChecked());
    // use_web_service was not called, so services() hands the page a null web client and there is
    // nothing Online could talk to.
    EXPECT_FALSE(page->source_button(SOURCE_ONLINE)->isEnabled());
    EXPECT_EQ(page->plan_name_label()->text(), "New Plan");
    EXPECT_FALSE(page->share_button()->isEnabled());
    // Nothing to build: the empty result is there at once.
    ASSERT_NE(page->latest_result(), nullptr);
    EXPECT_TRUE(page->latest_result()->roots.empty());
}

TEST_F(ConstructionPageTest, AStoredFileIsReadWithItsTextKeysAndAnUnreadableOneIsKeptAside) {
    // Both maps are keyed by the id as text, as JSON objects demand, while the rows are looked up
    // by number. The 85 and 12 reach the boxes below only if "101" is matched to blueprint 101.
    const Json data = Json::parse(R"({"targets": [{"blueprintId": 101, "quantity": 2}],
        "config": {"nonFailChances": {"101": 85}, "conditionPercents": {"101": 12}}})");
    write_plan_file(local_file(), Json::array({plan_with("a", "Projectiles", data), plan_with("b", "Other", {})}));
    {
        // The block ends this page before the loop below removes the folder its file lies in.
        auto page = loaded_page();
        EXPECT_EQ(listed_names(*page), (std::vector<std::string>{"Projectiles", "Other"}));
        PlanningTargetRow* row = page->planning_view()->row(101);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->quantity_box()->value(), 2);
        EXPECT_EQ(row->non_fail_box()->value(), 85);
        EXPECT_EQ(row->condition_box()->value(), 12);
        // The first tree arrived: the summary shows it.
        EXPECT_TRUE(row->summary_label()->text().contains("Attempts"));
    }

    // Two ways to be unreadable: text cut off in the middle of a value, and valid JSON whose top
    // level is an object where a list of plans is expected.
    for (const char* content : {"[{\"id\": ", "{\"id\": \"x\"}"}) {
        // Removing the whole folder also drops the copy kept aside in the round before; otherwise
        // the second round would find two of them. The data client's cache lies in the same folder
        // and goes too.
        std::filesystem::remove_all(local_file().parent_path());
        std::filesystem::create_directories(local_file().parent_path());
        testing::write_file(local_file(), content);
        auto page = loaded_page();
        ASSERT_EQ(page->plans(SOURCE_LOCAL).size(), 1u) << content;
        EXPECT_EQ(read_plan_file(local_file()), page->plans(SOURCE_LOCAL));
        // The copy is found by the ".broken-" in its name, since the rest of the name is not known
        // here. It must hold the bad text byte for byte, and there must be exactly one.
        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(local_file().parent_path()))
            if (entry.path().filename().string().find(".broken-") != std::string::npos)
                aside.push_back(testing::read_file(entry.path()));
        EXPECT_EQ(aside, std::vector<std::string>{content});
    }
}

TEST_F(ConstructionPageTest, NewCloneDeleteAndRenameKeepTheFileInStep) {
    auto page = loaded_page();
    // The spy starts after loading, so it counts the edits alone: 1 for the added blueprint, none
    // for the clone, 2 and 3 for the two renames that are answered, none for the cancelled one.
    QSignalSpy changed(page.get(), &ConstructionPage::plan_changed);
    page->planning_view()->add_blueprint(103);
    ASSERT_EQ(changed.count(), 1);
    const std::string first = plan_id(*page->active_plan());

    page->clone_active_plan();
    ASSERT_EQ(page->plans(SOURCE_LOCAL).size(), 2u);
    const Json& copy = page->plans(SOURCE_LOCAL)[1];
    EXPECT_EQ(copy["name"], "New Plan (copy)");
    EXPECT_NE(plan_id(copy), first);
    EXPECT_EQ(copy["data"], page->plans(SOURCE_LOCAL)[0]["data"]);
    EXPECT_EQ(plan_id(*page->active_plan()), plan_id(copy));
    EXPECT_EQ(read_plan_file(local_file()), page->plans(SOURCE_LOCAL));

    // 200 characters are cut to 120, in the stored name and in the label alike.
    rename_answer = QString(200, 'x');
    page->rename_active_plan();
    EXPECT_EQ((*page->active_plan())["name"], std::string(120, 'x'));
    EXPECT_EQ(page->plan_name_label()->text(), QString(120, 'x'));
    EXPECT_EQ(changed.count(), 2);
    // A name of blanks counts as no name and falls back to that of a new plan; it is still a
    // change and is signalled.
    rename_answer = "   ";
    page->rename_active_plan();
    EXPECT_EQ((*page->active_plan())["name"], "New Plan");
    // No answer stands for a cancelled question: the name stays and no signal is sent.
    rename_answer = std::nullopt;
    page->rename_active_plan();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(read_plan_file(local_file()), page->plans(SOURCE_LOCAL));

    // The question is recorded before it is answered, so asked_delete shows that the page asked
    // although both plans are still there.
    answer_delete = false;
    page->delete_active_plan();
    EXPECT_EQ(page->plans(SOURCE_LOCAL).size(), 2u);
    EXPECT_EQ(asked_delete.back(), "New Plan");
    answer_delete = true;
    // Two plans are left here: the first call removes the active copy and the second one meets the
    // last plan.
    page->delete_active_plan();
    page->delete_active_plan();
    // The last plan's deletion leaves a new one.
    ASSERT_EQ(page->plans(SOURCE_LOCAL).size(), 1u);
    EXPECT_NE(plan_id(page->plans(SOURCE_LOCAL)[0]), first);
    EXPECT_TRUE(page->plans(SOURCE_LOCAL)[0]["data"]["targets"].empty());
    EXPECT_EQ(read_plan_file(local_file()), page->plans(SOURCE_LOCAL));
    EXPECT_EQ(page->planning_view()->rows().size(), 0u);

    page->new_plan();
    EXPECT_EQ(listed_names(*page), (std::vector<std::string>{"New Plan", "New Plan"}));
    // The search ignores blanks at the ends and upper or lower case, so " PLAN " finds both plans
    // named "New Plan".
    page->plan_search()->setText(" PLAN ");
    EXPECT_EQ(page->plan_list()->count(), 2);
    page->plan_search()->setText("nothing");
    EXPECT_EQ(page->plan_list()->count(), 0);
}

// Holds every build until the test opens it, and records what the builds saw.
struct GatedBuild {
    std::mutex mutex;  // guards open, inputs
    std::condition_variable opened;
    // Starts open, so the builds that run while the page loads pass without the test's help.
    bool open = true;
    // In the order the builds passed the gate, so back() belongs to the last one.
    std::vector<Json> inputs;
    // Builds that entered the hook and have not passed the gate; most_running keeps the highest
    // value it reached. Both are atomic because they change outside the mutex.
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};

    // The returned function keeps a pointer to this gate, so the gate must outlive the page. The
    // tests declare it before the page, which is then destroyed first.
    std::function<CraftingBuildResult(const CraftingBuildInput&)> hook() {
        return [this](const CraftingBuildInput& input) {
            const int now = ++running;
            int seen = most_running.load();
            // Raises the maximum without a lock. A failed exchange loads the current value into
            // seen, so the loop ends once this thread has stored now or another has stored at
            // least as much.
            while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
            }
            {
                // running was raised before this wait, so two builds held here together would show
                // as 2 in most_running. The input is recorded after it, so inputs lists builds let
                // through, not those still held.
                std::unique_lock lock(mutex);
                opened.wait(lock, [&] { return open; });
                inputs.push_back(input.targets);
            }
            --running;
            return build_crafting_result(input);
        };
    }
    void set_open(bool value) {
        {
            // open changes under the mutex, so a build between its check and its sleep cannot miss
            // the change; waking comes after the unlock, so the woken build need not wait for it.
            std::lock_guard lock(mutex);
            open = value;
        }
        opened.notify_all();
    }
};

TEST_F(ConstructionPageTest, ABurstOfEditsRunsOneBuildAtATimeAndTheLastEditGetsOne) {
    GatedBuild gate;
    CraftingHooks made = hooks();
    made.build = gate.hook();
    auto page = loaded_page(std::move(made));
    page->planning_view()->add_blueprint(103);
    ASSERT_TRUE(wait_settled(*page));
    // Counted once the added blueprint's own build is done, so the difference below belongs to the
    // burst alone.
    const int before = page->builds_started();

    // Closed before the first edit, so the build for quantity 2 is held for as long as the burst
    // lasts.
    gate.set_open(false);
    QSpinBox* quantity = page->planning_view()->row(103)->quantity_box();
    quantity->setValue(2);
    ASSERT_TRUE(testing::run_events_until([&] { return page->tree_build_running(); }));
    // 49 more edits while that build is held. Events run after each one, so the page meets them
    // one by one and has to merge them itself.
    for (int value = 3; value <= 51; ++value) {
        quantity->setValue(value);
        QCoreApplication::processEvents();
    }
    // Opening the gate only after a further build is pending makes sure the edits really met a
    // running build.
    ASSERT_TRUE(testing::run_events_until([&] { return page->tree_build_pending(); }));
    gate.set_open(true);
    ASSERT_TRUE(wait_settled(*page));

    EXPECT_EQ(gate.most_running.load(), 1);
    // One build for quantity 2 and one for 51; the values 3 to 50 get none of their own.
    EXPECT_EQ(page->builds_started(), before + 2);
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.inputs.back()[0]["quantity"], 51);
    EXPECT_EQ(page->latest_result()->roots[0]["quantityWanted"], 51);
}

TEST_F(ConstructionPageTest, OnlyTheVisibleViewTakesAResult) {
    auto page = loaded_page();
    page->set_view("steps");
    // Taken after the switch to the view, so a refresh caused by showing it is not counted.
    const int steps = page->refreshes("steps");
    const int builds = page->builds_started();
    page->planning_view()->add_blueprint(101);
    ASSERT_TRUE(wait_settled(*page));
    EXPECT_EQ(page->builds_started(), builds + 1);
    EXPECT_EQ(page->refreshes("steps"), steps + 1);
    // Hidden views skip the finished build; each takes the latest result when it is next shown.
    EXPECT_EQ(page->refreshes("tree"), 0);
    EXPECT_EQ(page->refreshes("shopping"), 0);
    page->set_view("tree");
    page->set_view("planning");
    page->set_view("tree");
    EXPECT_EQ(page->refreshes("tree"), 1);  // shown twice, the same result once
    EXPECT_TRUE(page->view_button("tree")->isChecked());
    EXPECT_FALSE(page->view_button("steps")->isChecked());
    // An unknown name leaves the current view as it is.
    page->set_view("nowhere");
    EXPECT_EQ(page->current_view(), "tree");
}

TEST_F(ConstructionPageTest, ABuildThatEndsAfterThePageIsGoneChangesNothing) {
    GatedBuild gate;
    CraftingHooks made = hooks();
    made.build = gate.hook();
    auto page = loaded_page(std::move(made));
    gate.set_open(false);
    page->planning_view()->add_blueprint(101);
    ASSERT_TRUE(testing::run_events_until([&] { return page->tree_build_running(); }));
    // Must come before reset(): the page joins its build thread, which would otherwise wait at the
    // closed gate forever.
    gate.set_open(true);
    page.reset();  // joins the build; its result is posted for a page that is gone
    // Delivers whatever the build posted, which must not reach the destroyed page.
    QCoreApplication::processEvents();
    std::lock_guard lock(gate.mutex);
    // Loading an empty plan sends nothing through the hook, so the one input is the held build's
    // and shows that it ran on to its end.
    EXPECT_EQ(gate.inputs.size(), 1u);
}

}  // namespace
}  // namespace quillane::test
