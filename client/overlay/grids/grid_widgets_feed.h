#pragma once
// The built-in grid widgets fed by the chat log: an event log, a loot list and a skill-gain table.
// They keep what they show in memory only; a re-created widget starts empty.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "overlay/grids/grid_widget.h"
#include "overlay/grids/skill_gain_tally.h"

class QVBoxLayout;

namespace quillane {

struct LootItem;

// One event-log row: its tag and text; absent for a payload the log does not read.
struct EventLogEntry {
    std::string tag;
    std::string text;
    bool operator==(const EventLogEntry&) const = default;
};
std::optional<EventLogEntry> event_log_entry(const std::string& event_name, const Payload& payload);

// "Stim Pack x25" (the quantity only above 1) and "1.50".
std::string loot_row_name(const LootItem& item);

// The frame of the event log and the loot list: a title over a scroll area whose column shows the
// newest row on top and keeps at most max_rows.
class FeedColumn {
public:
    FeedColumn(QWidget* parent, const char* title, const char* placeholder, const char* placeholder_colour,
               std::size_t max_rows);

    QWidget* widget() const { return box_; }
    // Inserts the row at the top, dropping the oldest rows beyond the limit. One of the column's own
    // rows moves to the top.
    void add_row(QWidget* row);
    // The oldest row once the column holds max_rows, for the caller to show the new row's texts in
    // and add again; null below the cap. A full feed then keeps its rows' widgets: making and styling
    // new ones costs several times more than new texts in old ones.
    QWidget* oldest_at_cap() const;
    void on_resize(int height);

    QWidget* content() const { return content_; }
    QLabel* title() const { return title_; }
    QLabel* placeholder() const { return placeholder_; }
    // The rows, newest first.
    std::vector<QWidget*> rows() const;

private:
    std::size_t max_rows_;
    QPointer<QWidget> box_;
    QPointer<QLabel> title_;
    QPointer<QWidget> content_;
    QVBoxLayout* column_ = nullptr;
    QPointer<QLabel> placeholder_;
};

class EventLogWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.event_log";
    static constexpr const char* DISPLAY_NAME = "Event Log";
    static constexpr const char* DESCRIPTION =
        "Scrolling feed of recent game events (skill gains, globals, enhancer breaks, etc.).";
    static constexpr int DEFAULT_COLSPAN = 6;
    static constexpr int DEFAULT_ROWSPAN = 5;
    static constexpr int MIN_WIDTH = 120;
    static constexpr int MIN_HEIGHT = 60;
    static constexpr std::size_t MAX_ROWS = 30;

    using GridWidget::GridWidget;

    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    void on_resize(int width, int height) override;

    // Adds the payload's row, as a delivery does.
    void add_event(const std::string& event_name, const Payload& payload);
    const FeedColumn* column() const { return column_ ? &*column_ : nullptr; }

private:
    std::optional<FeedColumn> column_;
};

class LootListWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.loot_list";
    static constexpr const char* DISPLAY_NAME = "Loot List";
    static constexpr const char* DESCRIPTION = "Shows a scrolling feed of the most recent loot drops.";
    static constexpr int DEFAULT_COLSPAN = 5;
    static constexpr int DEFAULT_ROWSPAN = 5;
    static constexpr int MIN_WIDTH = 100;
    static constexpr int MIN_HEIGHT = 60;
    static constexpr std::size_t MAX_ROWS = 20;

    using GridWidget::GridWidget;

    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    void on_resize(int width, int height) override;

    void add_loot(const Payload& payload);
    const FeedColumn* column() const { return column_ ? &*column_ : nullptr; }

private:
    std::optional<FeedColumn> column_;
};

// The skill reference as the widget reads it: names and categories; a missing or unreadable file
// reads as empty.
struct SkillReferenceEntry {
    std::string name;
    std::string category;
};
std::vector<SkillReferenceEntry> read_skill_reference_entries();

class SkillGainWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.skill_gain";
    static constexpr const char* DISPLAY_NAME = "Skill Gains";
    static constexpr const char* DESCRIPTION = "Running totals of skill experience gained this session.";
    static constexpr int DEFAULT_COLSPAN = 5;
    static constexpr int DEFAULT_ROWSPAN = 5;
    static constexpr int MIN_COLSPAN = 2;
    static constexpr int MIN_ROWSPAN = 2;
    static constexpr std::size_t _MAX_VISIBLE_SKILLS = SkillGainTally::MAX_VISIBLE_SKILLS;

    explicit SkillGainWidget(const Json& settings = Json::object());

    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    Json get_config() const override;
    void on_resize(int width, int height) override;
    std::optional<Json> configure(QWidget* parent, const GridSlotHints& hints) override;
    void on_config_changed(const Json& settings) override;

    // Counts one gain, as a delivery does.
    void add_gain(const std::string& skill, double amount, bool is_attribute);
    // The "Reset" button.
    void reset();

    const SkillGainTally& tally() const { return tally_; }
    // Reference reads since construction (one per settings change, never one per gain).
    int reference_reads() const { return reference_reads_; }

    QPushButton* reset_button() const { return reset_button_; }
    QProgressBar* goal_bar() const { return goal_bar_; }
    QLabel* placeholder() const { return placeholder_; }
    // (name, total) of the rows, top to bottom.
    std::vector<std::pair<QString, QString>> shown_rows() const;
    // The name label of a skill's row, or null.
    QLabel* name_label(const std::string& skill) const;

private:
    struct Row {
        QPointer<QWidget> line;
        QPointer<QLabel> name;
        QPointer<QLabel> total;
    };

    void apply_settings();
    void reload_filter();
    void resort();
    void refresh_goal();
    void style_row(const Row& row) const;
    double goal_total() const;

    QObject guard_;  // context of the Qt connections: none outlives this widget
    SkillGainTally tally_;
    std::map<std::string, Row> rows_;
    int label_font_ = 10;
    int reference_reads_ = 0;
    std::uint64_t reference_generation_ = 0;
    QPointer<QWidget> box_;
    QPointer<QLabel> title_;
    QPointer<QPushButton> reset_button_;
    QPointer<QProgressBar> goal_bar_;
    QVBoxLayout* column_ = nullptr;
    QPointer<QLabel> placeholder_;
};

}  // namespace quillane
