#pragma once
// The read-only views of the dashboard's detail panel: a tool's figures summed over the scope's
// encounters (four kinds, by what the tool is), and one encounter with its tools, combat events
// and loot. Each is built once from what its constructor is given and never refreshes itself
// (the encounter's combat events come once, when the dashboard has read them); the dashboard
// builds a new one for every click.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "hunt/combat_action_log.h"
#include "hunt/hunt_session.h"
#include "hunt/mob_encounter.h"
#include "ui/hunt/scope_totals.h"

class QGridLayout;
class QPushButton;

namespace quillane {

// A label in #b8b8b8 in column 0 and its value right-aligned in column 1.
void stat_row(QGridLayout* layout, int row, const QString& label, const QString& value);

class ToolDetailView : public QWidget {
    Q_OBJECT

public:
    const std::string& tool_name() const { return tool_name_; }
    const ToolAggregate& aggregate() const { return aggregate_; }
    // The value shown beside a label, or empty when the view has no such row.
    QString value_of(const QString& label) const;

signals:
    void edit_override_requested(const QString& tool_name);

protected:
    ToolDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent);
    // The grid of stat rows, the "Edit overrides" button and a closing stretch; compact grids set
    // 12 px between columns and 3 px between rows.
    QGridLayout* build_frame(bool compact);
    QPushButton* make_edit_button();

private:
    std::string tool_name_;
    ToolAggregate aggregate_;
};

class WeaponToolDetailView : public ToolDetailView {
    Q_OBJECT
public:
    WeaponToolDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent = nullptr);
};

class HealingDetailView : public ToolDetailView {
    Q_OBJECT
public:
    HealingDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent = nullptr);
};

class ArmorDetailView : public ToolDetailView {
    Q_OBJECT
public:
    ArmorDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent = nullptr);
};

class UtilityDetailView : public ToolDetailView {
    Q_OBJECT
public:
    UtilityDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent = nullptr);
};

// The view for the tool: armour by item type, then healing by item type, then by the dashboard
// category (offense: weapon, defense: armour), else utility.
ToolDetailView* tool_detail_for(const std::string& tool_name, const ToolAggregate& figures,
                                const std::optional<std::string>& category, const std::optional<std::string>& item_type,
                                QWidget* parent = nullptr);

class EncounterDetailView : public QWidget {
    Q_OBJECT

public:
    // Without its combat events; the dashboard reads them off the GUI thread and hands them on.
    explicit EncounterDetailView(const MobEncounter& encounter, QWidget* parent = nullptr);
    QString value_of(const QString& label) const;

    // The event log's place says "Loading the event log..." until set_event_log.
    void show_event_log_loading();
    // The encounter's combat events, listed once; none leaves the place empty.
    void set_event_log(const std::vector<CombatAction>& actions);
    // The event log's place: hidden, loading, or its title and table.
    QWidget* event_log() const { return event_log_; }

private:
    QWidget* event_log_ = nullptr;
};

}  // namespace quillane
