#pragma once
// The globals players scored on a mob, as the last article section of the mob view: a period row,
// six summary figures, the activity chart, the top players (re-sortable) and the recent globals,
// each ten to a page. A report is fetched on a "wiki-mob-globals" thread for the chosen period
// and, while the mob has globals in it, refreshed in place on a "wiki-mob-globals-refresh" thread
// every refresh interval (the cache bypassed) without rebuilding anything. A report reaches the
// panel only while the panel exists and only while its period is still the chosen one. The panel
// is a child of its view, so its timer stops with the view. GUI thread only.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/json.h"

class QLabel;
class QPushButton;
class QWidget;

namespace quillane {

class DataClient;
class DataSection;
class FancyTable;

class MobGlobalsPanel : public QObject {
    Q_OBJECT

public:
    static constexpr int GLOBALS_REFRESH_MS = 60000;
    static constexpr int PAGE_SIZE = 10;
    static constexpr const char* FAILED_TEXT = "Failed to load globals \u2014 try a shorter period";
    static constexpr const char* EMPTY_TEXT = "No globals recorded for this mob";

    // Adds nothing by itself: the section is the view's, and the first fetch starts at once.
    // clock: Unix seconds for the ages of recent globals.
    MobGlobalsPanel(DataSection* section, std::string mob_name, DataClient* data_client, std::function<double()> clock,
                    std::chrono::milliseconds refresh_interval, QObject* parent);

    const std::string& period() const { return period_; }
    const std::string& top_sort() const { return top_sort_; }
    int top_page() const { return top_page_; }
    int recent_page() const { return recent_page_; }
    bool refreshing() const { return refresh_timer_ != nullptr && refresh_timer_->isActive(); }
    // Reports applied (fetched or refreshed), for checks that wait for one.
    int reports_applied() const { return reports_applied_; }
    std::shared_ptr<std::atomic<int>> workers_running() const { return workers_; }

    // The widgets of the current build; null when it has none.
    QLabel* stat_label(const QString& caption) const;
    FancyTable* top_table() const { return top_pages_.table; }
    FancyTable* recent_table() const { return recent_pages_.table; }
    QLabel* page_label(bool top) const { return (top ? top_pages_ : recent_pages_).label; }
    QPushButton* previous_button(bool top) const { return (top ? top_pages_ : recent_pages_).previous; }
    QPushButton* next_button(bool top) const { return (top ? top_pages_ : recent_pages_).next; }
    QPushButton* period_button(const QString& period) const;
    QPushButton* sort_button(const QString& caption) const;
    QWidget* content() const { return content_; }

    void change_period(const std::string& period);
    void sort_top_players(const std::string& key);
    void turn_page(bool top, int step);
    // One tick of the refresh timer.
    void refresh();

private:
    struct Pages {
        QPointer<FancyTable> table;
        QPointer<QLabel> label;
        QPointer<QPushButton> previous;
        QPointer<QPushButton> next;
    };

    void fetch();
    void on_globals_loaded(const std::string& period, const Json& report);
    void on_globals_refreshed(const std::string& period, const Json& report);
    QWidget* build_content(const Json& report);
    QWidget* build_pagination(Pages& pages, std::size_t items);
    void show_page(bool top);
    void write_summary(const Json& summary);
    void start_refresh();
    void stop_refresh();
    std::vector<Json> top_sorted() const;
    void style_sort_buttons();

    DataSection* section_;
    std::string mob_name_;
    DataClient* data_client_;
    std::function<double()> clock_;
    std::chrono::milliseconds refresh_interval_;
    std::string period_ = "30d";
    Json top_players_ = Json::array();
    Json recent_list_ = Json::array();
    std::string top_sort_ = "value";
    int top_page_ = 1;
    int recent_page_ = 1;
    bool loading_shown_ = false;
    int reports_applied_ = 0;
    QPointer<QWidget> content_;
    std::map<QString, QPointer<QLabel>> stat_labels_;
    std::map<QString, QPointer<QPushButton>> period_buttons_;
    std::map<std::string, QPointer<QPushButton>> sort_buttons_;
    Pages top_pages_;
    Pages recent_pages_;
    QTimer* refresh_timer_ = nullptr;
    std::shared_ptr<std::atomic<int>> workers_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quillane
