#pragma once
// The History tab of the hunt page: the 50 newest stored sessions with their hunts and encounters,
// read on a "hunt-history" thread when the user asks (Refresh, and after every edit), and the
// corrections of the grouping: merging hunts, splitting a hunt in two and deleting a session after
// a question. A session that is still running (no end time, or the tracker's running session)
// offers no edits: the engine keeps its own copy of it and goes on writing its rows. The store
// keeps each hunt's figures right through merges and splits and refuses a merge across sessions.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/job_group.h"
#include "core/json.h"
#include "ui/hunt/hunt_prompts.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillane {

class Database;

inline constexpr int HISTORY_SESSION_LIMIT = 50;

// One stored session as the tab shows it.
struct HistorySession {
    Json session;  // the stored row
    struct HuntRows {
        Json hunt;
        std::vector<Json> encounters;  // oldest start first
    };
    std::vector<HuntRows> hunts;  // oldest start first
    std::vector<Json> ungrouped;  // encounters of no hunt
};

// Reads what the tree shows; raises what the store raises.
std::vector<HistorySession> read_hunt_history(Database& db, int limit = HISTORY_SESSION_LIMIT);

class HuntHistoryTab : public QWidget {
    Q_OBJECT

public:
    // running_session answers the id of the session the tracker runs, if any.
    HuntHistoryTab(Database* db, QuestionPrompter ask_question,
                   std::function<std::optional<std::string>()> running_session, QWidget* parent = nullptr);
    ~HuntHistoryTab() override;

    // Starts a load; the tree is replaced when it completes.
    void load_history();
    void apply_history(const std::vector<HistorySession>& sessions);
    // The selection rules, also after a session starts or stops.
    void update_buttons();

    void merge_selected_hunts();
    void split_selected_hunt();
    void delete_selected_session();

    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* merge_button() const { return merge_; }
    QPushButton* split_button() const { return split_; }
    QPushButton* delete_button() const { return delete_; }
    QTreeWidget* tree() const { return tree_; }
    QLabel* notice() const { return notice_; }
    // Waits for the loads started so far.
    void join_loads() { loads_.wait(); }

private:
    bool editable(const QTreeWidgetItem* item) const;
    void show_notice(const QString& text);

    Database* db_;
    QuestionPrompter ask_question_;
    std::function<std::optional<std::string>()> running_session_;
    std::uint64_t load_version_ = 0;
    QPushButton* refresh_ = nullptr;
    QPushButton* merge_ = nullptr;
    QPushButton* split_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* notice_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    JobGroup loads_{WorkKind::Store};  // last: waited for before the members a load posts to
};

}  // namespace quillane
