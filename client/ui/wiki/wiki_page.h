#pragma once
// The wiki page: the overview of all categories, the card grid of a group, the table of a leaf
// (two tables for "Mobs" and "Missions"), the page of one entity and the full search results,
// below the breadcrumb bar. Where the page stands is its wiki path (a list of names from the top
// of the wiki), which the main window's history records and restores.
//
// Column choices are kept in the configuration's `wiki_column_prefs` and, while someone is
// signed in, mirrored to the account's preferences: downloaded once at construction
// ("wiki-pref-dl", the account wins) and uploaded by one "wiki-pref-sync" worker, newest choice
// per page type first.
//
// Lists come from the data client in named service jobs ("wiki-" and the page type id,
// "wiki-alt-" and the alternate page type id, "wiki-detail-fetch"), which also build the tables'
// cells; their results reach the page on the GUI thread only while it exists (run_gui_job).
// Everything else, every map of the page included, belongs to the GUI thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "api/data_client.h"
#include "core/json.h"
#include "data/wiki_cell_cache.h"
#include "ui/shell/shell_page.h"
#include "ui/wiki/wiki_table_view.h"
#include "ui/wiki/wiki_view_services.h"

class QHBoxLayout;
class QPushButton;
class QScrollArea;

namespace quillane {

class MainWindow;
class QuillaneClient;
class SharedConfig;
class WikiBreadcrumbBar;
class WikiSearchResultsView;
class WikiPrefSync;
class WikiTocPanel;
class WikiWarmup;

struct WikiPageServices {
    DataClient& data_client;
    // The configuration of the column choices and the service's base address; may be null.
    SharedConfig* config = nullptr;
    QuillaneClient* quillane_client = nullptr;
    // The calculators' shared markups and markup sources.
    WikiCalculatorStores stores;
    // Shows an entity the wiki does not show (a map result opens the maps page); may be empty.
    std::function<void(const Json& entity)> open_elsewhere;
    // Switches the window to the Maps page at a location of a planet (a mob's spawn); may be empty.
    std::function<void(const std::string& planet, std::int64_t location_id)> open_map_location;
    // Switches the window to the Maps page at a planet, by its slug (a fish's planet link); may be
    // empty.
    std::function<void(const std::string& slug)> open_map_planet;
    // Opens an address in the system browser; by default QDesktopServices. Only addresses under
    // the configured http or https base address reach it.
    std::function<void(const std::string& address)> open_browser;
    // The short-link host of Copy Link.
    std::string short_link_origin;
    // The data warm-up, started last by the constructor, and its interval between cycles.
    bool run_warmup = true;
    std::chrono::milliseconds warmup_interval = std::chrono::seconds(900);
};

class WikiPage : public QWidget, public ShellPage, public WikiOperations {
    Q_OBJECT

public:
    // Leaf views kept built, least recently shown dropped first.
    static constexpr std::size_t MAX_CACHED_VIEWS = 10;

    explicit WikiPage(WikiPageServices services, QWidget* parent = nullptr);
    ~WikiPage() override;

    // WikiOperations
    void navigate_to(const std::vector<std::string>& path) override;
    void show_search_results(const QString& query, const Json& results) override;

    // ShellPage: the sub-state is the path as a list of texts.
    bool offers_sub_state() const override { return true; }
    void set_sub_state(const Json& state) override;
    Json get_sub_state() const;
    bool offers_scroll_position() const override { return true; }
    std::optional<int> get_scroll_position() const override;
    void set_scroll_position(int offset) override;
    bool offers_cleanup() const override { return true; }
    void cleanup() override;

    const std::vector<std::string>& path() const { return path_; }
    WikiBreadcrumbBar* breadcrumb_bar() const { return breadcrumbs_; }
    WikiTocPanel* toc_panel() const { return toc_; }
    QScrollArea* content_area() const { return scroll_; }
    WikiSearchResultsView* search_results_view() const { return search_view_; }
    // The content widget shown now.
    QWidget* current_content() const;
    // The primary and the alternate table of a leaf that is built, else null.
    WikiTableView* leaf_table(const std::string& title) const;
    WikiTableView* alternate_table(const std::string& title) const;
    // The titles of the built leaf views, least recently shown first.
    std::vector<std::string> cached_leaf_titles() const;
    // The toggle buttons of a built two-view leaf, else null.
    QPushButton* toggle_button(const std::string& title, bool second) const;
    // Times the content was replaced, and list fetches started (leaf, alternate and entity).
    int content_changes() const { return content_changes_; }
    int fetches_started() const { return fetches_started_; }
    // The data warm-up; null when the page runs none.
    WikiWarmup* warmup() const { return warmup_.get(); }
    // The uploader of column choices; null without a web client.
    WikiPrefSync* pref_sync() const { return pref_sync_.get(); }
    // The page's list jobs under way; they use the data client until this drops to zero.
    std::shared_ptr<std::atomic<int>> workers_running() const { return workers_; }

signals:
    void navigation_changed(const quillane::Json& path);

private:
    struct LeafView {
        QPointer<QWidget> view;
        QPointer<WikiTableView> primary;
        QPointer<WikiTableView> alternate;
        QPointer<QPushButton> button_a;
        QPointer<QPushButton> button_b;
    };
    struct ReadyData {
        JsonPtr items;
        wiki::WikiCachePtr cache;
    };

    void show_path(const std::vector<std::string>& path);
    void set_content(QWidget* content);
    void show_overview();
    void show_group(const std::string& title);
    void show_leaf(const std::string& title);
    void show_placeholder(const QString& text);
    void create_and_show_table(const std::string& title, const ReadyData& ready);
    void evict_leaves();
    void touch_leaf(const std::string& title);
    void choose_toggle(const std::string& title, bool second);
    void load_alternate(const std::string& title);
    void show_entity(const std::string& category, const std::string& entity);
    void show_entity_record(const std::string& category, const std::string& entity, const JsonPtr& list);
    void on_data_loaded(const std::string& title, WikiTableData loaded);
    void on_alt_data_loaded(const std::string& title, JsonPtr rows, wiki::WikiCachePtr cache);
    void on_detail_items_ready(const std::string& category, const std::string& entity, JsonPtr list);
    void on_row_activated(const std::string& title, const Json& record, bool alternate);
    void on_entity_navigate(const Json& ref);
    void on_search_result_clicked(const Json& result);
    void on_toc_entry_clicked(QWidget* section);
    void on_columns_changed(const std::string& page_type_id, const std::vector<std::string>& keys);
    void sync_column_prefs_from_server();
    // Hands the warm-up what it may read of the page: the held lists and the built tables.
    void publish_snapshot();
    void merge_column_prefs(const Json& account);
    void navigate_later(std::vector<std::string> path);
    void open_checked(const std::string& address);
    // The leaf title the path shows, if it shows a leaf's table.
    std::optional<std::string> shown_leaf(const std::vector<std::string>& path) const;
    std::vector<std::string> active_keys(const std::string& page_type_id) const;
    std::string base_url() const;

    WikiPageServices services_;
    std::vector<std::string> path_;
    std::map<std::string, JsonPtr> leaf_items_;
    std::map<std::string, ReadyData> precomputed_data_;
    std::map<std::string, WikiTableSubset> precomputed_subsets_;
    // Built leaf views in least-recently-shown order (front first).
    std::list<std::string> leaf_order_;
    std::map<std::string, LeafView> leaf_views_;
    std::map<std::string, bool> toggle_second_;
    std::map<std::string, JsonPtr> alt_items_;
    std::map<std::string, wiki::WikiCachePtr> alt_caches_;

    WikiBreadcrumbBar* breadcrumbs_ = nullptr;
    WikiTocPanel* toc_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    WikiSearchResultsView* search_view_ = nullptr;
    QPointer<QWidget> content_;
    int content_changes_ = 0;
    int fetches_started_ = 0;
    std::shared_ptr<std::atomic<int>> workers_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<WikiPrefSync> pref_sync_;
    std::unique_ptr<WikiWarmup> warmup_;
};

// The wiki page over the window's data client, configuration and web client, with the
// calculators' shared stores.
QWidget* make_wiki_page(MainWindow& window, WikiCalculatorStores stores = {});

}  // namespace quillane
