/*
 * Shows the stored hunt sessions as a tree and applies the user's merges, splits and deletions to
 * the store. A load reads plain rows on a worker thread and queues them to the GUI thread, where
 * the whole tree is rebuilt. Each session and hunt row carries its id, session and finished flag
 * as item data, which the edit handlers read back. Edits run directly in the handlers and, once
 * they succeed, start a new load instead of patching the tree.
 */
#include "ui/hunt/hunt_history_tab.h"

#include <utility>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "core/logging.h"
#include "gui_base/theme.h"
#include "hunt/hunt_id.h"
#include "hunt/hunt_tables.h"
#include "ui/hunt/hunt_view_texts.h"

namespace quillane {

namespace {

const Logger& history_log() { return get_logger("HuntPage"); }

// All roles sit on column 0. Encounter rows and the "Ungrouped Encounters" row set none of them,
// so their kind reads as an empty string.
constexpr int ROW_KIND_ROLE = Qt::UserRole;  // "session", "hunt" or nothing
constexpr int ROW_ID_ROLE = Qt::UserRole + 1;
constexpr int ROW_SESSION_ROLE = Qt::UserRole + 2;
constexpr int ROW_FINISHED_ROLE = Qt::UserRole + 3;  // the session has an end time

// A field that json_field does not yield reads as empty text, so callers need only test for empty.
std::string text_of(const Json& row, const char* key) { return json_field<std::string>(row, key).value_or(""); }

// A shorter text comes back whole. The 19 used for times keeps "2025-03-14T18:05:09" and cuts
// fractions and zone.
QString first_chars(const std::string& text, int count) { return QString::fromStdString(text).left(count); }

QString name_or(const Json& row, const char* key, const char* fallback) {
    const std::string name = text_of(row, key);
    return name.empty() ? QString(fallback) : QString::fromStdString(name);
}

// The row stands for a single encounter, hence the fixed "1" under Kills; missing figures show as
// zero.
void add_encounter_row(QTreeWidgetItem* parent, const Json& encounter) {
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, name_or(encounter, "mob_name", "?"));
    item->setText(1, name_or(encounter, "mob_name_source", "?"));
    item->setText(2, "1");
    item->setText(
        3, QString::fromStdString(hunt_view::fixed(json_field<double>(encounter, "damage_dealt").value_or(0), 1)));
    item->setText(
        4, QString::fromStdString(hunt_view::fixed(json_field<double>(encounter, "loot_total_ped").value_or(0), 2)));
    item->setText(5, first_chars(text_of(encounter, "start_time"), 19));
    item->setText(6, first_chars(text_of(encounter, "end_time"), 19));
}

}  // namespace

// Makes one call for the sessions, two more per session and one per hunt: 50 sessions of 3 hunts
// each take 1 + 100 + 150 = 251 calls, which is why it runs off the GUI thread.
std::vector<HistorySession> read_hunt_history(Database& db, int limit) {
    HuntTables tables(db);
    std::vector<HistorySession> sessions;
    for (Json& session : tables.get_recent_sessions(limit)) {
        HistorySession entry;
        // Copied before the row is moved into the entry, because the two queries below still need
        // it.
        const std::string id = text_of(session, "id");
        entry.session = std::move(session);
        for (Json& hunt : tables.get_session_hunts(id)) {
            HistorySession::HuntRows rows;
            // Must come before the move of the hunt row, which supplies the id.
            rows.encounters = tables.get_hunt_encounters(text_of(hunt, "id"));
            rows.hunt = std::move(hunt);
            entry.hunts.push_back(std::move(rows));
        }
        // This query also returns encounters that belong to hunts; keeping those with a null
        // hunt_id stops an encounter from showing twice.
        for (Json& encounter : tables.get_session_encounters(id))
            if (json_member(encounter, "hunt_id").is_null()) entry.ungrouped.push_back(std::move(encounter));
        sessions.push_back(std::move(entry));
    }
    return sessions;
}

HuntHistoryTab::HuntHistoryTab(Database* db, QuestionPrompter ask_question,
                               std::function<std::optional<std::string>()> running_session, QWidget* parent)
    : QWidget(parent), db_(db), ask_question_(std::move(ask_question)), running_session_(std::move(running_session)) {
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout();
    refresh_ = new QPushButton("Refresh", this);
    merge_ = new QPushButton("Merge Hunts", this);
    split_ = new QPushButton("Split Hunt", this);
    delete_ = new QPushButton("Delete Session", this);
    for (QPushButton* button : {refresh_, merge_, split_, delete_}) buttons->addWidget(button);
    buttons->addStretch(1);
    merge_->setEnabled(false);
    split_->setEnabled(false);
    delete_->setEnabled(false);
    layout->addLayout(buttons);

    notice_ = new QLabel(this);
    // Notices can carry the text of a store error, which must not be interpreted as rich text.
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setStyleSheet(QString("color: %1;").arg(theme::TEXT_MUTED));
    notice_->setText(db_ ? "Refresh lists the stored sessions, newest first. Sessions still running cannot be edited."
                         : "No local store: there is no hunt history to show.");
    layout->addWidget(notice_);

    tree_ = new QTreeWidget(this);
    tree_->setColumnCount(7);
    tree_->setHeaderLabels({"Session / Hunt / Encounter", "Mob", "Kills", "Damage", "Loot (PED)", "Start", "End"});
    // The tree holds at most 50 sessions, so its columns can follow their texts.
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call above, which sets the mode of all columns. The first column then
    // takes the spare width, and so the last one must not stretch.
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setStretchLastSection(false);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(tree_, 1);
    refresh_->setEnabled(db_ != nullptr);

    connect(refresh_, &QPushButton::clicked, this, &HuntHistoryTab::load_history);
    connect(merge_, &QPushButton::clicked, this, &HuntHistoryTab::merge_selected_hunts);
    connect(split_, &QPushButton::clicked, this, &HuntHistoryTab::split_selected_hunt);
    connect(delete_, &QPushButton::clicked, this, &HuntHistoryTab::delete_selected_session);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &HuntHistoryTab::update_buttons);
}

// A running load uses this object as the target of its queued calls, so it has to end first. Calls
// queued but not yet delivered are dropped by Qt with the widget.
HuntHistoryTab::~HuntHistoryTab() { loads_.wait(); }

void HuntHistoryTab::show_notice(const QString& text) { notice_->setText(text); }

void HuntHistoryTab::load_history() {
    if (!db_) return;
    // Each load gets its own number. If loads 1 and 2 overlap and 1 delivers last, 1 no longer
    // equals the current 2 and its rows are discarded.
    const std::uint64_t version = ++load_version_;
    Database* db = db_;
    loads_.post("hunt-history", [this, db, version](std::stop_token) {
        std::vector<HistorySession> sessions;
        try {
            sessions = read_hunt_history(*db);
        } catch (const std::exception& error) {
            history_log().warning("Reading the hunt history failed: {}", error.what());
            // A failed read leaves the tree as it was and changes only the notice.
            QMetaObject::invokeMethod(
                this, [this] { show_notice("The hunt history could not be read; see the log."); },
                Qt::QueuedConnection);
            return;
        }
        // Queued on the GUI thread; the tab joins this thread before it goes.
        QMetaObject::invokeMethod(
            this,
            [this, version, sessions = std::move(sessions)] {
                if (version == load_version_) apply_history(sessions);
            },
            Qt::QueuedConnection);
    });
}

// Replaces every row, so selection and expansion are lost and item pointers kept from before
// become invalid.
void HuntHistoryTab::apply_history(const std::vector<HistorySession>& sessions) {
    tree_->setUpdatesEnabled(false);
    tree_->clear();
    // Asked once, so that all rows of this rebuild are judged against the same running session.
    const std::optional<std::string> running = running_session_ ? running_session_() : std::nullopt;
    for (const HistorySession& entry : sessions) {
        const std::string id = text_of(entry.session, "id");
        const std::string end = text_of(entry.session, "end_time");
        // With no running session the empty optional differs from any id, and the end time alone
        // decides.
        const bool finished = !end.empty() && running != id;
        auto* session_item = new QTreeWidgetItem(tree_);
        session_item->setText(0, "Session: " + first_chars(id, 8) + "...");
        session_item->setText(1, name_or(entry.session, "primary_mob", "-"));
        session_item->setText(5, first_chars(text_of(entry.session, "start_time"), 19));
        session_item->setText(6, end.empty() ? QString("active") : first_chars(end, 19));
        session_item->setData(0, ROW_KIND_ROLE, "session");
        session_item->setData(0, ROW_ID_ROLE, QString::fromStdString(id));
        session_item->setData(0, ROW_SESSION_ROLE, QString::fromStdString(id));
        session_item->setData(0, ROW_FINISHED_ROLE, finished);
        int position = 0;
        for (const HistorySession::HuntRows& hunt : entry.hunts) {
            auto* hunt_item = new QTreeWidgetItem(session_item);
            // Numbers count from 1 within each session in the order of the rows, so they can shift
            // after a merge or split; edits go by the stored id.
            hunt_item->setText(0, QString("Hunt %1").arg(++position));
            hunt_item->setText(1, name_or(hunt.hunt, "primary_mob", "-"));
            hunt_item->setText(5, first_chars(text_of(hunt.hunt, "start_time"), 19));
            hunt_item->setText(6, first_chars(text_of(hunt.hunt, "end_time"), 19));
            hunt_item->setData(0, ROW_KIND_ROLE, "hunt");
            hunt_item->setData(0, ROW_ID_ROLE, QString::fromStdString(text_of(hunt.hunt, "id")));
            // Hunt rows repeat the session's id and flag so that editable() can judge a row
            // without looking at its parent.
            hunt_item->setData(0, ROW_SESSION_ROLE, QString::fromStdString(id));
            hunt_item->setData(0, ROW_FINISHED_ROLE, finished);
            for (const Json& encounter : hunt.encounters) add_encounter_row(hunt_item, encounter);
        }
        if (!entry.ungrouped.empty()) {
            auto* ungrouped = new QTreeWidgetItem(session_item);
            ungrouped->setText(0, "Ungrouped Encounters");
            for (const Json& encounter : entry.ungrouped) add_encounter_row(ungrouped, encounter);
        }
    }
    tree_->setUpdatesEnabled(true);
    // Written only for an empty result, so a message such as "Merged 3 hunts into one." survives
    // the reload that follows it.
    if (sessions.empty()) show_notice("No hunt sessions are stored yet: a session starts with your first shot.");
    update_buttons();
}

// The flag dates from the last rebuild, while the running session is asked for anew, as it may
// have changed since. A row without the flag counts as not editable.
bool HuntHistoryTab::editable(const QTreeWidgetItem* item) const {
    if (!item->data(0, ROW_FINISHED_ROLE).toBool()) return false;
    const std::optional<std::string> running = running_session_ ? running_session_() : std::nullopt;
    return !running || item->data(0, ROW_SESSION_ROLE).toString().toStdString() != *running;
}

void HuntHistoryTab::update_buttons() {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    int sessions = 0, hunts = 0;
    bool all_editable = true;
    for (const QTreeWidgetItem* item : selected) {
        const QString kind = item->data(0, ROW_KIND_ROLE).toString();
        if (kind == "session") ++sessions;
        if (kind == "hunt") ++hunts;
        // Rows without a kind are passed over: two hunts and an encounter selected together still
        // allow a merge. A selected session row does count, and blocks the edits if it is not
        // editable.
        if (!kind.isEmpty() && !editable(item)) all_editable = false;
    }
    // Deleting needs the session to be the whole selection, whereas merge and split only count the
    // hunts in it.
    delete_->setEnabled(selected.size() == 1 && sessions == 1 && all_editable);
    merge_->setEnabled(hunts >= 2 && all_editable);
    split_->setEnabled(hunts == 1 && all_editable);
}

void HuntHistoryTab::merge_selected_hunts() {
    if (!db_) return;
    std::vector<std::string> ids;
    for (const QTreeWidgetItem* item : tree_->selectedItems()) {
        if (item->data(0, ROW_KIND_ROLE).toString() != "hunt") continue;
        // One hunt that may not be edited cancels the whole merge, before anything is written.
        if (!editable(item)) return;
        ids.push_back(item->data(0, ROW_ID_ROLE).toString().toStdString());
    }
    if (ids.size() < 2) return;
    // The first hunt Qt lists as selected is the target and the rest are merged into it. With
    // three selected, two ids remain after the erase, so the notice adds one to report 3.
    const std::string target = ids.front();
    ids.erase(ids.begin());
    try {
        HuntTables(*db_).merge_hunts(target, ids);
        show_notice(QString("Merged %1 hunts into one.").arg(ids.size() + 1));
    } catch (const HuntEditRefused& refused) {
        // A refusal is an expected answer: its own text goes to the user, nothing is logged and
        // the tree is not reloaded.
        show_notice(QString::fromStdString(refused.what()));
        return;
    } catch (const std::exception& error) {
        history_log().warning("Merging hunts failed: {}", error.what());
        show_notice("The hunts could not be merged; see the log.");
        return;
    }
    load_history();
}

void HuntHistoryTab::split_selected_hunt() {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (!db_ || selected.isEmpty()) return;
    const QTreeWidgetItem* first = selected.front();
    if (first->data(0, ROW_KIND_ROLE).toString() != "hunt" || !editable(first)) return;
    const std::string hunt_id = first->data(0, ROW_ID_ROLE).toString().toStdString();
    try {
        HuntTables tables(*db_);
        // Read afresh from the store, since the tree may be older than the last write.
        const std::vector<Json> encounters = tables.get_hunt_encounters(hunt_id);
        // With one encounter the midpoint would be 0, and the split would move it and leave the
        // old hunt empty.
        if (encounters.size() < 2) {
            show_notice("A hunt of one encounter cannot be split.");
            return;
        }
        std::vector<std::string> moved;
        // The later half moves, and an odd count gives it the extra one: of 5 encounters, 5 / 2 =
        // 2, so indexes 0 and 1 stay and 2 to 4 move.
        for (std::size_t i = encounters.size() / 2; i < encounters.size(); ++i)
            moved.push_back(text_of(encounters[i], "id"));
        // The earliest encounter that moves gives the new hunt its start time and mob name.
        const Json& first_moved = encounters[encounters.size() / 2];
        tables.split_hunt(hunt_id, new_hunt_id(), text_of(first_moved, "start_time"), moved,
                          text_of(first_moved, "mob_name"));
        show_notice(QString("Split the hunt: its last %1 encounters form a new hunt.").arg(moved.size()));
    } catch (const std::exception& error) {
        history_log().warning("Splitting hunt {} failed: {}", hunt_id, error.what());
        show_notice("The hunt could not be split; see the log.");
        return;
    }
    load_history();
}

void HuntHistoryTab::delete_selected_session() {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (!db_ || selected.isEmpty()) return;
    const QTreeWidgetItem* first = selected.front();
    if (first->data(0, ROW_KIND_ROLE).toString() != "session" || !editable(first)) return;
    // Copied out of the row before the question, because a load that completes while the box is
    // open would delete the tree's items.
    const std::string id = first->data(0, ROW_ID_ROLE).toString().toStdString();
    const QString title = "Delete Session";
    const QString text = "Are you sure you want to delete this session and all its data?";
    // Without an injected prompter the standard yes/no box asks; any answer but yes leaves the
    // store untouched.
    if (!(ask_question_ ? ask_question_(this, title, text) : ask_yes_no(this, title, text))) return;
    try {
        HuntTables(*db_).delete_hunt_session(id);
        show_notice("Deleted the session.");
    } catch (const std::exception& error) {
        history_log().warning("Deleting session {} failed: {}", id, error.what());
        show_notice("The session could not be deleted; see the log.");
        return;
    }
    load_history();
}

}  // namespace quillane
