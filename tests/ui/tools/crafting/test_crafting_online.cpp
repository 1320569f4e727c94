// The crafting page's Online source against the real web client and a fake service: the plan the
// page starts with, pushes after edits, conflicts, share links and what is pushed at quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "api/tool_sync_manager.h"
#include "core/events.h"
#include "crafting_fixture.h"
#include "notifications/notification.h"
#include "ui/tools/crafting/crafting_plans.h"

namespace quillane::test {
namespace {

// The list is read and new plans are posted here; saving and deleting use this path with "/" and
// the plan's id behind it.
constexpr const char* PLANS = "/api/tools/construction/plans";

// last_update is the service's time for the plan. Serving the same plan with a later one makes it
// look changed on the server.
Json plan_with_stamp(const std::string& id, const std::string& name, const std::string& stamp) {
    Json plan = make_new_plan();
    plan["id"] = id;
    plan["name"] = name;
    plan["last_update"] = stamp;
    return plan;
}

// Signs the fixture in against a fake web service and records what the page asks and announces, so
// a test can follow a plan from its local- id to the service's id, through conflicts, and over
// several pages that share one temp folder.
class CraftingOnlineTest : public CraftingFixture {
protected:
    CraftingOnlineTest() {
        // Comes first because it scripts the empty default replies, and because services() hands
        // out the web client made here.
        use_web_service(true);
        // A created plan gets the service's id; every stored plan a new time.
        web.on("POST", PLANS, [this](const httplib::Request& request, httplib::Response& response) {
            // Sends the plan back as it came with just the id and time replaced, so the page can
            // swap its local- id for "srv-1" and keep the rest.
            Json plan = Json::parse(request.body);
            plan["id"] = "srv-" + std::to_string(++created);
            // The fixed 0 leaves room for one digit, so the text is a valid time for up to nine
            // created plans in a test.
            plan["last_update"] = "2026-01-01T00:00:0" + std::to_string(created) + "+00:00";
            response.set_content(plan.dump(), "application/json");
        });
        // Copies each notification out of its payload; a payload that holds no Notification gives
        // null and is passed over.
        bus.subscribe(EVENT_NOTIFICATION.name, [this](const Payload& payload) {
            if (const Notification* notice = payload.get<Notification>()) notices.push_back(*notice);
        });
    }

    CraftingHooks online_hooks() {
        CraftingHooks made = hooks();
        made.online_file = dir.path() / "cache" / "construction_plans_online.json";
        // The first number is the quiet period between an edit and its push, short here so that
        // the tests need not wait. The quit test raises it to keep an edit unsent.
        made.sync_timing = std::make_pair(30, 60000);
        // Records the name it was asked about, so an empty conflicts list means that the page did
        // not ask at all.
        made.prompts.keep_local = [this](QWidget*, const QString& name) {
            conflicts.push_back(name);
            return keep_local;
        };
        made.prompts.cannot_share = [this](QWidget*) { ++cannot_share; };
        // Keeps the text here instead of putting it on the clipboard, and reports success.
        made.prompts.copy_text = [this](const QString& text) {
            copied.push_back(text);
            return true;
        };
        return made;
    }

    // Changes what later reads get; a page that is already open learns of it with its next poll.
    void serve_plans(const Json& plans) { web.reply("GET", PLANS, 200, plans.dump()); }
    // Plays a service that accepts the save: the sent plan comes back with the given time. The
    // stamp is captured by value because the handler runs long after this call has returned.
    void answer_saves(const std::string& id, const std::string& stamp) {
        web.on("PUT", std::string(PLANS) + "/" + id,
               [stamp](const httplib::Request& request, httplib::Response& response) {
                   Json plan = Json::parse(request.body);
                   plan["last_update"] = stamp;
                   response.set_content(plan.dump(), "application/json");
               });
    }
    // The body of the last request of that method and path.
    Json last_body(const std::string& method, const std::string& path) const {
        // Later matches overwrite earlier ones; with no match the result stays null.
        Json body;
        for (const auto& request : web.requests())
            if (request.method == method && request.path == path) body = Json::parse(request.body);
        return body;
    }
    // No push is running and none waits for its quiet period. That is also true after a push that
    // failed, so it does not prove that the edit reached the service.
    static bool synced(const ConstructionPage& page) {
        const ToolSyncManager* sync = page.sync_manager();
        return sync != nullptr && !sync->save_in_flight() && !sync->save_scheduled();
    }

    int created = 0;
    std::vector<QString> conflicts;
    bool keep_local = true;
    int cannot_share = 0;
    std::vector<QString> copied;
    std::vector<Notification> notices;
};

TEST_F(CraftingOnlineTest, SignedInWithNoPlansALocalPlanWaitsForItsFirstEditAndThenShares) {
    auto page = loaded_page(online_hooks());
    EXPECT_EQ(page->active_source(), SOURCE_ONLINE);
    EXPECT_TRUE(page->source_button(SOURCE_ONLINE)->isEnabled());
    EXPECT_TRUE(page->sidebar_button("Import from Web")->isEnabled());
    ASSERT_EQ(page->plans(SOURCE_ONLINE).size(), 1u);
    const std::string local_id = plan_id(page->plans(SOURCE_ONLINE)[0]);
    EXPECT_EQ(local_id.rfind("local-", 0), 0u);
    // Polls keep it and create nothing.
    ToolSyncManager* sync = page->sync_manager();
    // Read before the poll, so the wait below ends on an answer that came after this point.
    const int answered = sync->polls_answered();
    sync->poll_now();
    ASSERT_TRUE(testing::run_events_until([&] { return sync->polls_answered() > answered; }));
    ASSERT_EQ(page->plans(SOURCE_ONLINE).size(), 1u);
    EXPECT_EQ(web.count("POST", PLANS), 0u);
    // The plan still has its local- id, which the service does not know, so there is no link to
    // give and the page says so instead.
    page->share_active_plan();
    EXPECT_EQ(cannot_share, 1);
    EXPECT_FALSE(page->share_button()->isEnabled());

    page->planning_view()->add_blueprint(101);
    // The request is counted when it arrives at the service, before the page has dealt with the
    // reply; synced covers the rest of the way.
    ASSERT_TRUE(testing::run_events_until([&] { return web.count("POST", PLANS) == 1 && synced(*page); }));
    const Json sent = last_body("POST", PLANS);
    EXPECT_EQ(sent["id"], local_id);
    EXPECT_EQ(sent["data"]["targets"][0]["blueprintId"], 101);
    ASSERT_TRUE(testing::run_events_until([&] { return plan_id(*page->active_plan()) == "srv-1"; }));
    // The list item carries the plan's id as its data, so it has to follow the change from the
    // local- id to the service's.
    EXPECT_EQ(page->plan_list()->item(0)->data(Qt::UserRole).toString(), "srv-1");
    EXPECT_TRUE(page->share_button()->isEnabled());

    page->share_button()->click();
    const std::string link = web.base_url() + "/tools/construction/srv-1";
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].toStdString(), link);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].source, "construction");
    EXPECT_EQ(notices[0].title, "Link copied");
    EXPECT_EQ(notices[0].body, link);
    EXPECT_EQ(notices[0].priority, "low");
    EXPECT_EQ(page->share_link()->toStdString(), link);

    // A Local plan never shares.
    page->switch_source(SOURCE_LOCAL);
    page->share_active_plan();
    EXPECT_EQ(cannot_share, 2);
}

TEST_F(CraftingOnlineTest, ServerPlansAreListedEditsArePushedAndAChangeOnBothSidesAsks) {
    // Both plans are kept in a variable because the test later changes the first one and serves
    // the list again.
    Json plans = Json::array({plan_with_stamp("p1", "Server plan", "2026-01-01T10:00:00+00:00"),
                              plan_with_stamp("p2", "Second", "2026-01-01T10:00:00+00:00")});
    serve_plans(plans);
    answer_saves("p1", "2026-01-02T00:00:00+00:00");
    auto page = loaded_page(online_hooks());
    // The server's two and the plan the page started with, which the server has not made yet.
    ASSERT_TRUE(testing::run_events_until([&] { return page->plan_list()->count() == 3; }));
    EXPECT_EQ(page->plan_list()->item(0)->text(), "Server plan");
    EXPECT_EQ(plan_id(page->plans(SOURCE_ONLINE)[2]).rfind("local-", 0), 0u);
    // The edit must go to a plan the service already has, so that it is saved with PUT; an edit of
    // the local- plan would create one with POST.
    page->select_plan("p1");

    page->planning_view()->add_blueprint(103);
    ASSERT_TRUE(
        testing::run_events_until([&] { return web.count("PUT", std::string(PLANS) + "/p1") == 1 && synced(*page); }));
    // The plan takes the time from the service's reply; the page does not set one itself.
    EXPECT_EQ((*page->active_plan())["last_update"], "2026-01-02T00:00:00+00:00");

    // Changed here and on the server: the page asks, and keeps its copy.
    plans[0]["last_update"] = "2026-01-03T00:00:00+00:00";
    plans[0]["name"] = "Renamed elsewhere";
    serve_plans(plans);
    web.on("PUT", std::string(PLANS) + "/p1", [](const httplib::Request&, httplib::Response& response) {
        response.status = 503;  // the service is busy: the edit stays unsent
    });
    // Adding a blueprint that is already a target raises its quantity from 1 to 2 instead of
    // making a second row.
    page->planning_view()->add_blueprint(103);
    // The push has failed by now and the edit is still unsent, which together with the newer
    // server time makes the conflict.
    ASSERT_TRUE(testing::run_events_until([&] { return synced(*page); }));
    page->sync_manager()->poll_now();
    ASSERT_TRUE(testing::run_events_until([&] { return !conflicts.empty(); }));
    // Asked once, and with the name this side knows, not with "Renamed elsewhere".
    EXPECT_EQ(conflicts, std::vector<QString>{"Server plan"});
    EXPECT_EQ((*page->active_plan())["name"], "Server plan");
    // The 2 shows that the unsent edit outlived the conflict along with the name.
    EXPECT_EQ(page->planning_view()->targets()[0]["quantity"], 2);
}

TEST_F(CraftingOnlineTest, AnEditJustBeforeQuittingIsPushedAtQuitOrAtTheNextStart) {
    serve_plans(Json::array({plan_with_stamp("p1", "Plan", "2026-01-01T10:00:00+00:00")}));
    answer_saves("p1", "2026-01-05T00:00:00+00:00");
    CraftingHooks made = online_hooks();
    made.sync_timing = std::make_pair(60000, 60000);  // the quiet period outlasts the run
    {
        auto page = loaded_page(std::move(made));
        // The served plan and the local- plan that the page started with.
        ASSERT_TRUE(testing::run_events_until([&] { return page->plan_list()->count() == 2; }));
        page->select_plan("p1");
        page->planning_view()->add_blueprint(101);
        EXPECT_EQ(web.count("PUT", std::string(PLANS) + "/p1"), 0u);
        // cleanup pushes before it returns: the count is checked at once, with no events run in
        // between.
        page->cleanup();
        EXPECT_EQ(web.count("PUT", std::string(PLANS) + "/p1"), 1u);
    }

    // The service down at quit: the edit waits in the file for the next start.
    serve_plans(Json::array({plan_with_stamp("p1", "Plan", "2026-01-05T00:00:00+00:00")}));
    web.on("PUT", std::string(PLANS) + "/p1",
           [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
    {
        auto page = loaded_page(online_hooks());
        // The temp folder is the same, so this page comes up with the plan the last one had
        // selected and nothing has to be selected here.
        ASSERT_EQ(plan_id(*page->active_plan()), "p1");
        page->planning_view()->add_blueprint(102);
        page->cleanup();
    }
    // The unsent edit is noted in a file of its own beside the online plans, which is how the next
    // page knows that it still has something to push.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "cache" / "construction_plans_online.dirty.json"));
    answer_saves("p1", "2026-01-06T00:00:00+00:00");
    // The time is the one the page already knows, so the server's side has not changed and the
    // unsent edit can be pushed without a question.
    serve_plans(Json::array({plan_with_stamp("p1", "Plan", "2026-01-05T00:00:00+00:00")}));
    // Forgets the saves of the two pages before, so the count and the last body below belong to
    // the third page.
    web.clear_requests();
    auto page = loaded_page(online_hooks());
    ASSERT_TRUE(testing::run_events_until([&] { return web.count("PUT", std::string(PLANS) + "/p1") >= 1; }));
    const Json pushed = last_body("PUT", std::string(PLANS) + "/p1");
    EXPECT_EQ(pushed["data"]["targets"].size(), 2u);  // 101 and the unsent 102
    EXPECT_TRUE(conflicts.empty());
    EXPECT_EQ(page->planning_view()->targets().size(), 2u);
}

TEST_F(CraftingOnlineTest, SignedOutThePageStartsLocalAndDeletesOnlineOnesOnTheServer) {
    auth.signed_in = false;
    auto page = loaded_page(online_hooks());
    EXPECT_EQ(page->active_source(), SOURCE_LOCAL);
    // Being signed out does not disable Online; it takes a missing web client to do that.
    EXPECT_TRUE(page->source_button(SOURCE_ONLINE)->isEnabled());
    auth.signed_in = true;
    serve_plans(Json::array({plan_with_stamp("p9", "Kept", "t")}));
    web.reply("DELETE", std::string(PLANS) + "/p9", 204, "");
    // Switches the source as well, so the plans fetched after signing in are the ones shown.
    page->import_from_web();
    EXPECT_EQ(page->active_source(), SOURCE_ONLINE);
    // The served p9 and the local- plan made for the Online list.
    ASSERT_TRUE(testing::run_events_until([&] { return page->plans(SOURCE_ONLINE).size() == 2; }));
    page->select_plan("p9");
    page->delete_active_plan();
    // The delete request goes out while events run, so the test waits for it to arrive.
    ASSERT_TRUE(testing::run_events_until([&] { return web.count("DELETE", std::string(PLANS) + "/p9") == 1; }));
    ASSERT_EQ(page->plans(SOURCE_ONLINE).size(), 1u);
    EXPECT_EQ(plan_id(page->plans(SOURCE_ONLINE)[0]).rfind("local-", 0), 0u);
    page->delete_active_plan();  // the last one: a new local- plan, nothing asked of the server
    ASSERT_EQ(page->plans(SOURCE_ONLINE).size(), 1u);
    // Still the one request for p9: the service had never heard of the local- plan.
    EXPECT_EQ(web.count("DELETE", std::string(PLANS) + "/p9"), 1u);
}

}  // namespace
}  // namespace quillane::test
