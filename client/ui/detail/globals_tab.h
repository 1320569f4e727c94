#pragma once
// The Globals tab of a mob's card: the service's globals on the mob for a period the user picks
// ("24h" to "all", "30d" first), as four figures, the eight most recent and the ten best players
// in one of three orders. The layout is built once, at the first answer, and afterwards only its
// texts and the two row lists are rewritten. Each fetch ("overlay-mob-globals", then
// "overlay-mob-globals-refetch") carries the request number it was started with, and an answer
// whose number is no longer the newest is dropped, as is one that arrives after the tab is gone.
// GUI thread only.
#include <cstdint>
#include <map>
#include <string>

#include <QWidget>

#include "core/json.h"
#include "ui/detail/card_builders.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillane::card {

inline constexpr const char* GLOBALS_PERIODS[] = {"24h", "7d", "30d", "90d", "1y", "all"};

class GlobalsTab : public QWidget {
    Q_OBJECT

public:
    explicit GlobalsTab(const CardContext& context, QWidget* parent = nullptr);

    const std::string& period() const { return period_; }
    const std::string& sort_key() const { return sort_key_; }
    bool skeleton_built() const { return built_; }
    std::uint64_t requests() const { return request_; }

    void select_period(const std::string& period);
    void select_sort(const std::string& key);
    // Applies a report as if the newest request had answered (the rewrite the benchmark times).
    void apply_report(const Json& report);

private:
    void on_report(std::uint64_t request, Json report, bool first);
    void build_skeleton();
    void fill(const Json& report);
    void fill_recent(const Json& report, bool has_data);
    void fill_top_players();
    void update_period_styles();
    void update_sort_styles();

    DataClient* data_;
    std::string mob_;
    std::string period_ = "30d";
    std::string sort_key_ = "value";
    bool built_ = false;
    std::uint64_t request_ = 0;
    Json last_report_;
    QVBoxLayout* layout_;
    QLabel* loading_ = nullptr;
    std::map<std::string, QPushButton*> period_buttons_;
    std::map<std::string, QLabel*> stat_values_;
    std::map<std::string, QPushButton*> sort_buttons_;
    QLabel* message_ = nullptr;
    QLabel* recent_title_ = nullptr;
    QVBoxLayout* recent_rows_ = nullptr;
    QWidget* top_header_ = nullptr;
    QVBoxLayout* top_rows_ = nullptr;
};

// The tab for a mob record: "No mob name" without one.
QWidget* build_globals_tab_content(const CardContext& context);

}  // namespace quillane::card
