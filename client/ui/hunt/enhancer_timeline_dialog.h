#pragma once
// Records after the fact that the number of enhancers in one slot changed at a point of the running
// hunt session: its start, the current hunt's start or a chosen encounter. The record is an
// anchored loadout event of the session; the session's enhancer timeline is then replayed, which
// recalculates the session and brings the dashboard's refresh. The record itself changes no cost.
//
// What the lists show is read from the store on the dialog's load thread, and the record and the
// replay run on its save thread (SavingDialog): the store's lock and the tracker's can be held for
// long by the chat log watcher's pass, and the window must answer meanwhile.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "hunt/hunt_clock.h"
#include "ui/hunt/hunt_prompts.h"
#include "ui/hunt/saving_dialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace quillane {

class Database;

inline constexpr const char* ANCHOR_SESSION_START = "session_start";
inline constexpr const char* ANCHOR_HUNT_START = "hunt_start";
inline constexpr const char* ANCHOR_ENCOUNTER = "encounter";
inline constexpr std::array<const char*, 8> ENHANCER_SLOTS{"Damage",   "Economy", "Accuracy", "Range",
                                                           "SkillMod", "Heal",    "Defense",  "Durability"};

// The replay of the session's enhancer timeline from an encounter (absent: from the start); the
// dashboard hands in the tracker's. It answers the number of anchored events. Called on the save
// thread.
using EnhancerReplay = std::function<std::int64_t(const std::optional<std::string>& from_encounter_id)>;

// What the events list shows of a stored event's delta: "Economy:2" for {"Economy": 2}, members
// joined by ", "; the raw text when it is not a JSON object; empty for none.
QString enhancer_delta_text(const Json& stored_delta);
// "encounter (3f2a9c1b)" for an event anchored to an encounter, else the anchor kind alone.
QString enhancer_anchor_text(const std::string& anchor_kind, const std::optional<std::string>& encounter_id);

class EnhancerTimelineDialog : public SavingDialog {
    Q_OBJECT

public:
    // Without a session id or a replay there is nothing to record against; Save says so. db must
    // outlive the dialog (its threads are joined when it goes).
    EnhancerTimelineDialog(std::optional<std::string> session_id, EnhancerReplay replay, Database& db,
                           HuntClock utc_now = {}, MessagePrompter tell = {}, QWidget* parent = nullptr);

    QComboBox* anchor_box() const { return anchor_; }
    QTreeWidget* encounter_list() const { return encounters_; }
    QComboBox* slot_box() const { return slot_; }
    QSpinBox* count_field() const { return count_; }
    QLineEdit* note_field() const { return note_; }
    QTreeWidget* events_list() const { return events_; }
    QPushButton* save_button() const { return save_; }

    // Checks the choice on the GUI thread, then stores the event and replays on the save thread;
    // the dialog is accepted once both are done (a failed replay is logged: the next recalculation
    // takes the stored event up), and a failed store is said and leaves it open.
    void save();

private:
    void load_lists();
    void show_encounters(const std::vector<Json>& rows);
    void show_events(const std::vector<Json>& rows);

    std::optional<std::string> session_id_;
    EnhancerReplay replay_;
    Database& db_;
    HuntClock utc_now_;
    MessagePrompter tell_;
    QComboBox* anchor_ = nullptr;
    QTreeWidget* encounters_ = nullptr;
    QComboBox* slot_ = nullptr;
    QSpinBox* count_ = nullptr;
    QLineEdit* note_ = nullptr;
    QTreeWidget* events_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace quillane
