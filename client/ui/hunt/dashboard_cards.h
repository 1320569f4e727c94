#pragma once
// The hunt dashboard's cards: passive widgets that show what the dashboard hands them through one
// setter each and report the user's choices as signals; none reads the hunt engine or the
// configuration. Mob, item and tool names come from the chat log and the screen: they are shown
// as plain text, and escaped where a card draws rich text (the tool card's enhancer line).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QString>

#include "hunt/hunt_clock.h"
#include "hunt/mob_encounter.h"
#include "ui/hunt/dashboard_format.h"

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace quillane {

// The frame every card shares: a bold title over a body whose rows sit at the top.
class HuntCard : public QFrame {
    Q_OBJECT

public:
    explicit HuntCard(const QString& title, QWidget* parent = nullptr);
    void set_title(const QString& text);
    QLabel* title_label() const { return title_; }

protected:
    // Inserts a row above the body's closing stretch, after the rows added before.
    void add_row(QWidget* row);
    QLabel* add_label(const QString& text, int pixel_size = 0);

private:
    QLabel* title_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    int rows_ = 0;
};

class CurrentToolCard : public HuntCard {
    Q_OBJECT

public:
    explicit CurrentToolCard(QWidget* parent = nullptr);
    // cost_per_shot in PED; the enhancer entries as "Damage 3" and the like.
    void set_tool(const std::string& name, std::optional<double> cost_per_shot, std::optional<double> dpp,
                  const std::vector<std::string>& declared_enhancers,
                  const std::vector<std::string>& inferred_enhancers);
    QLabel* name_label() const { return name_; }
    QLabel* cost_label() const { return cost_; }
    QLabel* dpp_label() const { return dpp_; }
    QLabel* enhancers_label() const { return enhancers_; }
    QPushButton* edit_enhancers_button() const { return edit_; }

private:
    QLabel* name_ = nullptr;
    QLabel* cost_ = nullptr;
    QLabel* dpp_ = nullptr;
    QLabel* enhancers_ = nullptr;
    QPushButton* edit_ = nullptr;
};

class CurrentEncounterCard : public HuntCard {
    Q_OBJECT

public:
    explicit CurrentEncounterCard(DashboardFormat format = DashboardFormat(), QWidget* parent = nullptr);
    void set_active(const MobEncounter& encounter);
    void set_idle(const MobEncounter* last);
    // Every second: an active encounter without an end advances its duration.
    void refresh_duration();
    bool idle() const { return idle_; }
    QLabel* mob_label() const { return mob_; }
    QLabel* damage_label() const { return damage_; }
    QLabel* shots_label() const { return shots_; }
    QLabel* duration_label() const { return duration_; }

private:
    void render(const MobEncounter& encounter, const QString& prefix);
    void show_duration();

    DashboardFormat format_;
    bool idle_ = true;
    std::optional<HuntTime> start_;
    std::optional<HuntTime> end_;
    QLabel* mob_ = nullptr;
    QLabel* damage_ = nullptr;
    QLabel* shots_ = nullptr;
    QLabel* duration_ = nullptr;
};

class LastKillCard : public HuntCard {
    Q_OBJECT

public:
    explicit LastKillCard(QWidget* parent = nullptr);
    // Null clears the card.
    void set_kill(const MobEncounter* encounter);
    const std::optional<std::string>& current_mob() const { return current_mob_; }
    // Session markups are set only while a session runs; the menu's entry is disabled otherwise.
    void set_session_running(bool running) { session_running_ = running; }
    // The loot table's menu at a viewport position; null outside the rows. The caller runs it.
    QMenu* make_loot_menu(const QPoint& position);

    QLabel* mob_label() const { return mob_; }
    QLabel* cost_label() const { return cost_; }
    QLabel* multiplier_label() const { return multiplier_; }
    QLabel* shots_label() const { return shots_; }
    QLabel* badge_label() const { return badge_; }
    QToolButton* loot_toggle() const { return toggle_; }
    QTableWidget* loot_table() const { return loot_; }

signals:
    void markup_edit_requested(const QString& item_name);
    void blacklist_global_requested(const QString& item_name);
    void blacklist_per_mob_requested(const QString& item_name);

private:
    std::optional<std::string> current_mob_;
    bool session_running_ = false;
    QLabel* mob_ = nullptr;
    QLabel* cost_ = nullptr;
    QLabel* multiplier_ = nullptr;
    QLabel* shots_ = nullptr;
    QLabel* badge_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QTableWidget* loot_ = nullptr;
};

// What the statistics card shows; the dashboard computes it.
struct StatsFigures {
    std::optional<double> return_pct;
    std::optional<double> profit_loss;
    std::string return_mode = "percent";  // "percent" or "signed_ped"
    std::optional<double> duration_s;
    std::optional<double> avg_kill_cost;  // PED
    std::int64_t globals_count = 0;
    std::int64_t hof_count = 0;
    std::optional<double> mu_consumed;  // PED
    // Encounters without any cost: the card says where the cost comes from.
    bool cost_unknown = false;
};

class StatsBlock : public HuntCard {
    Q_OBJECT

public:
    explicit StatsBlock(QWidget* parent = nullptr);
    void set_stats(const StatsFigures& figures);
    // "Return", "Duration", "Avg kill cost", "Globals / HoFs", "MU consumed".
    QLabel* value_label(int row) const { return values_[static_cast<std::size_t>(row)]; }
    QLabel* cost_note() const { return cost_note_; }

private:
    std::array<QLabel*, 5> values_{};
    QLabel* cost_note_ = nullptr;
};

struct GlobalFeedEntry {
    HuntTime time{};
    std::string mob_name;
    double amount = 0.0;  // PED
    bool is_hof = false;
};

class GlobalFeedPanel : public HuntCard {
    Q_OBJECT

public:
    static constexpr int MAX_ROWS = 5;
    explicit GlobalFeedPanel(DashboardFormat format = DashboardFormat(), QWidget* parent = nullptr);
    void set_entries(const std::vector<GlobalFeedEntry>& entries);
    QTableWidget* table() const { return table_; }

private:
    DashboardFormat format_;
    std::vector<GlobalFeedEntry> entries_;
    QTableWidget* table_ = nullptr;
};

class OpenEncountersPanel : public HuntCard {
    Q_OBJECT

public:
    explicit OpenEncountersPanel(QWidget* parent = nullptr);
    // One row per encounter, in order. The action widgets of the rows replaced are deleted later:
    // a rebuild may run inside the click of one of their buttons.
    void set_encounters(const std::vector<MobEncounter>& encounters);
    // While the open encounters are being read again (after a change or one of the buttons): the
    // rows stay, their buttons are off and a note says so until the new rows come.
    void set_loading(bool loading);
    bool loading() const { return loading_; }
    QTableWidget* table() const { return table_; }
    QLabel* loading_label() const { return loading_label_; }

signals:
    void abandon_requested(const QString& encounter_id);
    void undo_merge_requested(const QString& encounter_id);
    // loot: a number in PED, or null when the user is to be asked.
    void resolve_as_kill_requested(const QString& encounter_id, const QVariant& loot);

private:
    QTableWidget* table_ = nullptr;
    QLabel* loading_label_ = nullptr;
    bool loading_ = false;
};

}  // namespace quillane
