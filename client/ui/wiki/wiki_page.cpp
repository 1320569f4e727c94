/*
 * Shows the wiki as one scroll area whose content is swapped according to a path: the overview, a
 * group's cards, a leaf's table, one entity's detail page or the last search results. show_path
 * stores the path first and then picks the content, and results of background jobs compare
 * themselves with that path before they draw. Lists, prepared tables and built views are kept by
 * leaf title, and the least recently shown leaves are evicted together with their data. An
 * optional warm-up delivers changed lists through the same entry point as the page's own fetches,
 * and works from snapshots the page publishes.
 */
#include "ui/wiki/wiki_page.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/logging.h"
#include "data/wiki_categories.h"
#include "data/wiki_columns.h"
#include "data/wiki_values.h"
#include "gui_base/entity_routing.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"
#include "maps/planet_map.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page_registry.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_breadcrumb_bar.h"
#include "ui/wiki/wiki_column_prefs.h"
#include "ui/wiki/wiki_detail_views.h"
#include "ui/wiki/wiki_page_parts.h"
#include "ui/wiki/wiki_warmup.h"

namespace quillane {

namespace {

const Logger& wiki_log() {
    static const Logger& logger = get_logger("Wiki");
    return logger;
}

// The form in which a path leaves with navigation_changed and comes back through set_sub_state.
Json path_json(const std::vector<std::string>& path) {
    Json list = Json::array();
    for (const std::string& part : path) list.push_back(part);
    return list;
}

QString loading_text(const std::string& what) {
    return QStringLiteral("Loading %1...").arg(QString::fromStdString(what));
}

// Null, a value that is no array and an empty array all count as nothing held, so show_entity
// fetches again in these cases.
bool holds_records(const JsonPtr& list) { return list && list->is_array() && !list->empty(); }

// The result points into the list, so it is valid only while the caller holds that list. The match
// is exact, and the first of several equal names wins.
const Json* find_by_name(const JsonPtr& list, const std::string& name) {
    if (!list || !list->is_array()) return nullptr;
    for (const Json& record : *list)
        if (wiki::get_item_name(record) == name) return &record;
    return nullptr;
}

QString toggle_style(bool chosen) {
    if (chosen) {
        return QStringLiteral(
                   "QPushButton { background: %1; border: 1px solid %1; color: white; border-radius: 4px; "
                   "font-size: 12px; padding: 4px 12px; }")
            .arg(theme::ACCENT);
    }
    return QStringLiteral(
               "QPushButton { background: %1; border: 1px solid %2; color: %3; border-radius: 4px; "
               "font-size: 12px; padding: 4px 12px; } QPushButton:hover { background: %4; }")
        .arg(theme::SECONDARY, theme::BORDER, theme::TEXT, theme::HOVER);
}

void open_in_system_browser(const std::string& address) {
    // The address is taken as already percent-encoded. Strict mode makes a malformed one invalid,
    // and it is then dropped without a message.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
    if (url.isValid()) QDesktopServices::openUrl(url);
}

}  // namespace

WikiPage::WikiPage(WikiPageServices services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    if (!services_.open_browser) services_.open_browser = open_in_system_browser;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    breadcrumbs_ = new WikiBreadcrumbBar(services_.short_link_origin, this);
    breadcrumbs_->hide();
    column->addWidget(breadcrumbs_);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    toc_ = new WikiTocPanel(this);
    toc_->hide();
    body->addWidget(toc_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    body->addWidget(scroll_, 1);
    column->addLayout(body, 1);
    // The search view belongs to the page but to no layout. It stays hidden until set_content
    // places it in the scroll area.
    search_view_ = new WikiSearchResultsView(this);
    search_view_->hide();

    connect(breadcrumbs_, &WikiBreadcrumbBar::navigate, this, [this](const QStringList& target) {
        std::vector<std::string> path;
        for (const QString& part : target) path.push_back(part.toStdString());
        navigate_to(path);
    });
    connect(toc_, &WikiTocPanel::entry_clicked, this, &WikiPage::on_toc_entry_clicked);
    connect(search_view_, &WikiSearchResultsView::result_selected, this, &WikiPage::on_search_result_clicked);
    // The preference sync exists only together with a client, which on_columns_changed relies on
    // when it uses the client after testing pref_sync_ alone. The callback holds a plain pointer,
    // so the client must outlive the sync.
    if (QuillaneClient* client = services_.quillane_client) {
        pref_sync_ = std::make_unique<WikiPrefSync>(
            [client](const std::string& key, const Json& value) { client->save_preference(key, value); });
    }
    // Starts on the overview. show_path emits no navigation_changed, so opening the page reports
    // no navigation.
    show_path({});
    sync_column_prefs_from_server();
    if (services_.run_warmup) {
        // A changed list reaches the page on the GUI thread, while the page exists.
        auto deliver = [guard = QPointer<WikiPage>(this)](const std::string& title, WikiTableData changed) {
            QCoreApplication* app = QCoreApplication::instance();
            if (app == nullptr) return;
            // The call is queued on the application object because the page may be gone by the
            // time the warm-up reports. The guard is tested inside the queued call, just before
            // the page is used.
            QMetaObject::invokeMethod(
                app,
                [guard, title, changed = std::move(changed)]() mutable {
                    if (guard) guard->on_data_loaded(title, std::move(changed));
                },
                Qt::QueuedConnection);
        };
        warmup_ = std::make_unique<WikiWarmup>(services_.data_client, services_.warmup_interval, std::move(deliver));
        // Published before the start, so the warm-up has the page's state from its first round.
        publish_snapshot();
        warmup_->start();
    }
}

// Defaulted here, where WikiWarmup and WikiPrefSync are complete types, as deleting them through
// their owning pointers requires.
WikiPage::~WikiPage() = default;

void WikiPage::cleanup() {
    // Both helpers are optional: the warm-up depends on run_warmup, the sync on a client.
    if (warmup_) warmup_->stop();
    if (pref_sync_) pref_sync_->stop();
}

// Gives the warm-up a fresh object each time, so a snapshot it already holds is not altered. Call
// it after a change to the held lists, the built tables or the column choices, or the warm-up goes
// on working from the older state.
void WikiPage::publish_snapshot() {
    if (!warmup_) return;
    auto snapshot = std::make_shared<WikiWarmupSnapshot>();
    snapshot->held = leaf_items_;
    for (const auto& [title, view] : leaf_views_)
        if (view.primary) snapshot->built.insert(title);
    if (services_.config)
        snapshot->column_prefs =
            services_.config->read([](const AppConfig& values) { return values.wiki_column_prefs; });
    warmup_->publish(std::move(snapshot));
}

// ---- navigation ----

void WikiPage::navigate_to(const std::vector<std::string>& path) {
    // Asking for the path already shown does nothing, so a repeated click is not reported as a
    // second navigation.
    if (path == path_) return;
    show_path(path);
    emit navigation_changed(path_json(path_));
}

// Restores a path without emitting navigation_changed, so going back to a recorded state does not
// record it again. It is all or nothing: a state such as ["A", 3] leaves the page as it is,
// because the path is shown only after every part proved to be a string.
void WikiPage::set_sub_state(const Json& state) {
    if (!state.is_array()) return;
    std::vector<std::string> path;
    for (const Json& part : state) {
        if (!part.is_string()) return;
        path.push_back(part.get<std::string>());
    }
    show_path(path);
}

Json WikiPage::get_sub_state() const { return path_json(path_); }

std::optional<int> WikiPage::get_scroll_position() const { return scroll_->verticalScrollBar()->value(); }

void WikiPage::set_scroll_position(int offset) { scroll_->verticalScrollBar()->setValue(offset); }

void WikiPage::navigate_later(std::vector<std::string> path) {
    // After the click that asked for it has been handled by the table or view.
    QTimer::singleShot(0, this, [this, path = std::move(path)] { navigate_to(path); });
}

void WikiPage::show_path(const std::vector<std::string>& path) {
    // The path is stored before any content is chosen, because the jobs started below check it on
    // completion to see whether their result is still wanted.
    path_ = path;
    breadcrumbs_->update_breadcrumbs(path_);
    // The contents panel is hidden for each path. show_entity_record shows it again once it has
    // sections to list.
    toc_->hide();
    if (path_ == std::vector<std::string>{"Search"}) {
        // The results of the last search, which the page keeps.
        set_content(search_view_);
        return;
    }
    if (path_.empty()) {
        show_overview();
        return;
    }
    // Only a path of one part can be a group's card page. A longer path through a group names a
    // leaf or an entity and is resolved below.
    if (path_.size() == 1) {
        if (const wiki::WikiCategory* category = wiki::find_category(path_[0]); category && category->is_group()) {
            show_group(path_[0]);
            return;
        }
    }
    const auto target = wiki::resolve_wiki_path(path_);
    if (!target) return;
    if (target->entity) {
        show_entity(target->category, *target->entity);
    } else {
        show_leaf(target->category);
    }
}

// Makes the same choices as show_path without drawing, and gives a title only where that would
// show a leaf's table. on_data_loaded uses it to decide whether an arriving list is drawn now, so
// a new kind of path has to be added in both.
std::optional<std::string> WikiPage::shown_leaf(const std::vector<std::string>& path) const {
    if (path.empty() || path == std::vector<std::string>{"Search"}) return std::nullopt;
    if (path.size() == 1) {
        if (const wiki::WikiCategory* category = wiki::find_category(path[0]); category && category->is_group())
            return std::nullopt;
    }
    const auto target = wiki::resolve_wiki_path(path);
    if (!target || target->entity) return std::nullopt;
    return target->category;
}

QWidget* WikiPage::current_content() const { return scroll_->widget(); }

void WikiPage::set_content(QWidget* content) {
    if (scroll_->widget() == content) return;
    // The old widget is taken out first because QScrollArea deletes its current widget when it is
    // given another. Cached leaf views and the search view must survive the swap; other content is
    // deleted once control returns to the event loop, since the swap may have been started from
    // inside it.
    if (QWidget* old = scroll_->takeWidget()) {
        const bool kept =
            old == search_view_ || std::any_of(leaf_views_.begin(), leaf_views_.end(),
                                               [old](const auto& entry) { return entry.second.view == old; });
        if (kept) {
            // takeWidget leaves the widget without a parent, where a visible widget would be a
            // window of its own. It is therefore hidden before it is handed back to the page.
            old->hide();
            old->setParent(this);
            old->hide();
        } else {
            old->deleteLater();
        }
    }
    scroll_->setWidget(content);
    content->show();
    content_ = content;
    ++content_changes_;
}

void WikiPage::show_placeholder(const QString& text) { set_content(wiki_message_page(text)); }

// ---- overview and groups ----

void WikiPage::show_overview() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    const auto entries_of = [](const std::vector<wiki::WikiCategory>& categories) {
        std::vector<WikiCardEntry> entries;
        for (const wiki::WikiCategory& category : categories)
            entries.push_back({category.abbreviation, category.title, category.description});
        return entries;
    };
    // Opens a path of one title. show_path then decides whether that title is a group with further
    // cards or a leaf with a table.
    const auto open = [this](const QString& title) { navigate_to({title.toStdString()}); };
    column->addWidget(wiki_section_title(QStringLiteral("Items Database"), page));
    column->addWidget(build_card_grid(entries_of(wiki::ITEMS_CATEGORIES), open, page));
    column->addSpacing(12);
    column->addWidget(wiki_section_title(QStringLiteral("Information"), page));
    column->addWidget(build_card_grid(entries_of(wiki::INFO_CATEGORIES), open, page));
    column->addStretch(1);
    set_content(page);
}

void WikiPage::show_group(const std::string& title) {
    // Called by show_path only after the title was found and is a group, so neither the category
    // nor its list of subcategories is tested here.
    const wiki::WikiCategory* group = wiki::find_category(title);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    std::vector<WikiCardEntry> entries;
    for (const wiki::WikiSubCategory& sub : *group->sub_categories)
        entries.push_back({sub.abbreviation, sub.title, sub.description});
    column->addWidget(build_card_grid(
        entries,
        [this, title](const QString& sub) {
            navigate_to({title, sub.toStdString()});
        },
        page));
    column->addStretch(1);
    set_content(page);
}

// ---- leaves ----

std::string WikiPage::base_url() const {
    // Without a configuration the base is empty, and open_checked then refuses every address.
    return services_.config ? services_.config->get(&AppConfig::quillane_base_url) : std::string();
}

std::vector<std::string> WikiPage::active_keys(const std::string& page_type_id) const {
    const Json prefs = services_.config
                           ? services_.config->read([](const AppConfig& values) { return values.wiki_column_prefs; })
                           : Json::object();
    return wiki_active_keys(page_type_id, prefs);
}

// Keeps the titles in order of use, each at most once, with the next to be evicted in front.
// Touching A in A, B, C gives B, C, A.
void WikiPage::touch_leaf(const std::string& title) {
    leaf_order_.remove(title);
    leaf_order_.push_back(title);
}

// Tries the cheapest source first: a view already built, then data that arrived while the leaf was
// not shown, and only then a fetch behind a placeholder.
void WikiPage::show_leaf(const std::string& title) {
    if (const auto found = leaf_views_.find(title); found != leaf_views_.end() && found->second.view) {
        touch_leaf(title);
        set_content(found->second.view);
        return;
    }
    const wiki::LeafData* leaf = wiki::find_leaf(title);
    if (leaf == nullptr) {
        show_placeholder(QString::fromUtf8(COMING_SOON_TEXT));
        return;
    }
    if (const auto ready = precomputed_data_.find(title); ready != precomputed_data_.end()) {
        create_and_show_table(title, ready->second);
        return;
    }
    show_placeholder(loading_text(title));
    ++fetches_started_;
    // The work function captures the client pointer, the getter and the active column keys by
    // value, so it does not touch the page. Only the result function does.
    DataClient* client = &services_.data_client;
    run_gui_job<WikiTableData>(
        WorkKind::Service, "wiki-" + leaf->page_type_id, this,
        [client, getter = leaf->getter, page_type = leaf->page_type_id, keys = active_keys(leaf->page_type_id)] {
            return prepare_wiki_table(page_type, client->get_list(getter), keys);
        },
        [this, title](WikiTableData loaded) { on_data_loaded(title, std::move(loaded)); }, workers_);
}

// Builds the view of a leaf, with one table or with two tables and the buttons that switch them,
// then stores it, shows it and evicts older ones. The ready argument may refer to an entry of
// precomputed_data_, which evict_leaves can erase, so it is used only before that call.
void WikiPage::create_and_show_table(const std::string& title, const ReadyData& ready) {
    const wiki::LeafData* leaf = wiki::find_leaf(title);
    if (leaf == nullptr) return;
    const auto columns_changed = [this](const std::string& page_type_id, const std::vector<std::string>& keys) {
        on_columns_changed(page_type_id, keys);
    };
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(0);
    LeafView entry;
    entry.view = view;
    if (const wiki::LeafToggle* toggle = wiki::find_toggle(title)) {
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(0, 0, 0, 8);
        bar->setSpacing(8);
        auto* first = new QPushButton(QString::fromStdString(toggle->label_a), view);
        auto* second = new QPushButton(QString::fromStdString(toggle->label_b), view);
        for (QPushButton* button : {first, second}) {
            button->setCursor(Qt::PointingHandCursor);
            bar->addWidget(button);
        }
        bar->addStretch(1);
        column->addLayout(bar);
        connect(first, &QPushButton::clicked, this, [this, title] { choose_toggle(title, false); });
        connect(second, &QPushButton::clicked, this, [this, title] { choose_toggle(title, true); });
        // Both tables share one column of the layout and only one is visible at a time. This one
        // starts hidden, and choose_toggle sets the visibility of both further down.
        auto* alternate = new WikiTableView(toggle->page_type_id, services_.config, columns_changed, view);
        alternate->hide();
        connect(alternate, &WikiTableView::row_activated, this,
                [this, title](const Json& record) { on_row_activated(title, record, true); });
        connect(alternate, &WikiTableView::new_clicked, this, [this, title] {
            if (const auto link = wiki::create_url(base_url(), title)) open_checked(*link);
        });
        column->addWidget(alternate, 1);
        entry.alternate = alternate;
        entry.button_a = first;
        entry.button_b = second;
        // The alternate rows may have been loaded before this view existed, for an entity looked
        // up among them. They are put in here, and choose_toggle then finds them held and does not
        // load them again.
        if (const auto held = alt_items_.find(title); held != alt_items_.end())
            alternate->set_data(held->second, alt_caches_[title]);
    }
    auto* primary = new WikiTableView(leaf->page_type_id, services_.config, columns_changed, view);
    connect(primary, &WikiTableView::row_activated, this,
            [this, title](const Json& record) { on_row_activated(title, record, false); });
    connect(primary, &WikiTableView::new_clicked, this, [this, title] {
        if (const auto link = wiki::create_url(base_url(), title)) open_checked(*link);
    });
    column->addWidget(primary, 1);
    entry.primary = primary;
    std::optional<WikiTableSubset> subset;
    // A subset is used once: it is moved into the table and its entry erased. A table built later
    // from the same prepared data gets none.
    if (const auto waiting = precomputed_subsets_.find(title); waiting != precomputed_subsets_.end()) {
        subset = std::move(waiting->second);
        precomputed_subsets_.erase(waiting);
    }
    primary->set_data(ready.items, ready.cache, std::move(subset));
    // Stored before choose_toggle, which looks the entry up by title, and before set_content,
    // which keeps only the views it finds in this map.
    leaf_views_[title] = entry;
    touch_leaf(title);
    // A title without a remembered choice gets false here, the first table.
    if (entry.alternate) choose_toggle(title, toggle_second_[title]);
    // The view is shown before older ones are evicted, because evict_leaves spares the widget in
    // the scroll area. The snapshot comes last, so it holds neither the lists nor the views just
    // dropped.
    set_content(view);
    evict_leaves();
    publish_snapshot();
}

// Drops the leaves at the front until the limit is met, so with one title too many exactly one
// goes. The lists and prepared data go with the view, and the next visit has to ask the data
// client again.
void WikiPage::evict_leaves() {
    while (leaf_order_.size() > MAX_CACHED_VIEWS) {
        const std::string title = leaf_order_.front();
        leaf_order_.pop_front();
        const auto found = leaf_views_.find(title);
        if (found != leaf_views_.end()) {
            QWidget* view = found->second.view;
            leaf_views_.erase(found);
            // A view still in the scroll area is left alone. Its entry is already gone, so
            // set_content deletes it when other content replaces it.
            if (view != nullptr && view != scroll_->widget()) view->deleteLater();
        }
        toggle_second_.erase(title);
        alt_items_.erase(title);
        alt_caches_.erase(title);
        leaf_items_.erase(title);
        precomputed_data_.erase(title);
        precomputed_subsets_.erase(title);
    }
}

void WikiPage::choose_toggle(const std::string& title, bool second) {
    const auto found = leaf_views_.find(title);
    if (found == leaf_views_.end()) return;
    LeafView& entry = found->second;
    toggle_second_[title] = second;
    if (entry.button_a) entry.button_a->setStyleSheet(toggle_style(!second));
    if (entry.button_b) entry.button_b->setStyleSheet(toggle_style(second));
    if (entry.primary) entry.primary->setVisible(!second);
    if (entry.alternate) entry.alternate->setVisible(second);
    // Tests for an entry rather than for rows, so an alternate list that arrived empty is not
    // loaded again on each switch.
    if (second && alt_items_.find(title) == alt_items_.end()) load_alternate(title);
}

// Gets the second table's rows either by deriving them from the primary list or by fetching them
// with a method of their own, and builds their column cache in the same job.
void WikiPage::load_alternate(const std::string& title) {
    const wiki::LeafToggle* toggle = wiki::find_toggle(title);
    if (toggle == nullptr) return;
    JsonPtr primary;
    if (const auto held = leaf_items_.find(title); held != leaf_items_.end()) primary = held->second;
    // Derived rows need the primary list, so nothing starts without it. This also lets the work
    // function dereference the pointer untested. Its captured copy keeps the list alive even if
    // the leaf is evicted meanwhile.
    if (toggle->derive_fn && !primary) return;
    if (const auto table = leaf_views_.find(title); table != leaf_views_.end() && table->second.alternate)
        table->second.alternate->set_loading();
    ++fetches_started_;
    DataClient* client = &services_.data_client;
    using AltResult = std::pair<JsonPtr, wiki::WikiCachePtr>;
    run_gui_job<AltResult>(
        WorkKind::Service, "wiki-alt-" + toggle->page_type_id, this,
        [client, derive = toggle->derive_fn, method = toggle->method_name, page_type = toggle->page_type_id, primary] {
            JsonPtr rows;
            if (derive) {
                rows = std::make_shared<const Json>(derive(*primary));
            } else if (method) {
                rows = client->get_list(*method);
            }
            // A fetch without a result, or a toggle with neither source, gives an empty array, so
            // the cache below always has a list to read.
            if (!rows) rows = std::make_shared<const Json>(Json::array());
            auto cache =
                std::make_shared<const wiki::WikiCache>(wiki::build_column_cache(*rows, wiki::column_defs(page_type)));
            return AltResult{rows, cache};
        },
        [this, title](AltResult result) {
            on_alt_data_loaded(title, std::move(result.first), std::move(result.second));
        },
        workers_);
}

// Takes in a whole list, both from show_leaf's own fetch and from the warm-up. The data is stored
// in any case, then goes into the existing table, waits for a later visit, or builds the table at
// once if its leaf is the one on screen.
void WikiPage::on_data_loaded(const std::string& title, WikiTableData loaded) {
    leaf_items_[title] = loaded.items;
    publish_snapshot();
    precomputed_data_[title] = ReadyData{loaded.items, loaded.cache};
    precomputed_subsets_[title] = std::move(loaded.subset);
    if (const auto found = leaf_views_.find(title); found != leaf_views_.end() && found->second.primary) {
        // An existing table takes the subset directly, so it is removed again. The prepared data
        // stays stored.
        std::optional<WikiTableSubset> subset = std::move(precomputed_subsets_[title]);
        precomputed_subsets_.erase(title);
        found->second.primary->set_data(loaded.items, loaded.cache, std::move(subset));
        // Alternate rows already held belong to the previous list, so they are dropped and loaded
        // anew. If they were never loaded, this is left to choose_toggle.
        if (found->second.alternate && alt_items_.count(title) != 0) {
            alt_items_.erase(title);
            load_alternate(title);
        }
        return;
    }
    if (shown_leaf(path_) != title) return;  // kept for the next visit
    create_and_show_table(title, precomputed_data_[title]);
}

void WikiPage::on_alt_data_loaded(const std::string& title, JsonPtr rows, wiki::WikiCachePtr cache) {
    // Stored even when the view is gone: create_and_show_table fills a new alternate table from
    // here, and show_entity_record searches these rows.
    alt_items_[title] = rows;
    alt_caches_[title] = cache;
    if (const auto found = leaf_views_.find(title); found != leaf_views_.end() && found->second.alternate)
        found->second.alternate->set_data(rows, cache);
    // An entity that only these rows could hold waits for them.
    const auto target = wiki::resolve_wiki_path(path_);
    // The entity is drawn only while no detail view is on screen, that is, while the loading
    // placeholder waits. Otherwise a refresh of the rows would rebuild a page the user is reading.
    if (target && target->entity && target->category == title &&
        (current_content() == nullptr || current_content()->findChild<WikiDetailView*>() == nullptr))
        show_entity_record(title, *target->entity, leaf_items_[title]);
}

// Opens the page of the activated row by adding its name to the current path: {"Group", "Leaf"}
// and a record named "X" give {"Group", "Leaf", "X"}.
void WikiPage::on_row_activated(const std::string& title, const Json& record, bool alternate) {
    std::string name = wiki::get_item_name(record);
    if (alternate) {
        const wiki::LeafToggle* toggle = wiki::find_toggle(title);
        // A row of the alternate table can be part of another item. If the toggle names a parent
        // key and the record holds a text there, the parent's page is opened; otherwise the row's
        // own name is used.
        if (toggle != nullptr && toggle->parent_key && record.is_object()) {
            const auto parent = record.find(*toggle->parent_key);
            if (parent != record.end() && parent->is_string() && !parent->get<std::string>().empty())
                name = parent->get<std::string>();
        }
    }
    if (name.empty()) return;
    std::vector<std::string> path = path_;
    path.push_back(std::move(name));
    navigate_later(std::move(path));
}

// ---- entities ----

void WikiPage::show_entity(const std::string& category, const std::string& entity) {
    const auto held = leaf_items_.find(category);
    // A list already held for the leaf's table is enough to find the entity, so the fetch below
    // runs only when there are no records.
    if (held != leaf_items_.end() && holds_records(held->second)) {
        show_entity_record(category, entity, held->second);
        return;
    }
    const wiki::LeafData* leaf = wiki::find_leaf(category);
    if (leaf == nullptr) {
        show_placeholder(QString::fromUtf8(COMING_SOON_TEXT));
        return;
    }
    show_placeholder(loading_text(entity));
    ++fetches_started_;
    DataClient* client = &services_.data_client;
    run_gui_job<JsonPtr>(
        WorkKind::Service, "wiki-detail-fetch", this,
        [client, getter = leaf->getter] { return client->get_list(getter); },
        [this, category, entity](JsonPtr list) { on_detail_items_ready(category, entity, std::move(list)); }, workers_);
}

void WikiPage::on_detail_items_ready(const std::string& category, const std::string& entity, JsonPtr list) {
    // A missing list becomes an empty one, for which show_entity_record shows the coming soon
    // text.
    if (!list) list = std::make_shared<const Json>(Json::array());
    // Kept even if the user has moved on. Only the raw list is stored, so opening the leaf's table
    // later still runs show_leaf's job to prepare columns and cache.
    leaf_items_[category] = list;
    publish_snapshot();
    const auto target = wiki::resolve_wiki_path(path_);
    // Category and entity must both still match, or a slow fetch would replace the page opened
    // since.
    if (!target || !target->entity || target->category != category || *target->entity != entity) return;
    show_entity_record(category, entity, list);
}

// Finds the record by name, first among the primary rows and then, for a leaf with a toggle, among
// the alternate ones, and builds its detail page and contents panel.
void WikiPage::show_entity_record(const std::string& category, const std::string& entity, const JsonPtr& list) {
    const wiki::LeafData* leaf = wiki::find_leaf(category);
    if (leaf == nullptr || !holds_records(list)) {
        show_placeholder(QString::fromUtf8(COMING_SOON_TEXT));
        return;
    }
    const Json* record = find_by_name(list, entity);
    std::string page_type_id = leaf->page_type_id;
    if (record == nullptr) {
        if (const wiki::LeafToggle* toggle = wiki::find_toggle(category)) {
            const auto rows = alt_items_.find(category);
            // A missing entry means not loaded yet, while an empty list means loaded without rows.
            // on_alt_data_loaded stores its entry before it calls back here, so a name found
            // nowhere ends at the coming soon text instead of loading again and again.
            if (rows == alt_items_.end()) {
                // Only the alternate rows could hold it: they are loaded first.
                show_placeholder(loading_text(entity));
                load_alternate(category);
                return;
            }
            record = find_by_name(rows->second, entity);
            // A record from the alternate rows is of the toggle's page type, which selects both
            // its detail view and its edit address.
            page_type_id = toggle->page_type_id;
        }
    }
    if (record == nullptr) {
        show_placeholder(QString::fromUtf8(COMING_SOON_TEXT));
        return;
    }
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    const WikiViewServices view_services{
        .quillane_base_url = base_url(),
        .data_client = &services_.data_client,
        .quillane_client = services_.quillane_client,
        .config = services_.config,
        .open_map_location = services_.open_map_location,
        .stores = services_.stores,
    };
    WikiDetailView* view = make_detail_view(page_type_id, *record, view_services, page);
    if (const auto link = wiki::edit_url(base_url(), category, entity, page_type_id)) view->set_edit_url(*link);
    connect(view, &WikiDetailView::entity_navigate, this, &WikiPage::on_entity_navigate);
    column->addWidget(view);
    column->addStretch(1);
    set_content(page);
    std::vector<WikiArticleSection> sections;
    // Sections without a title have nothing to list in the panel. If none is left, the panel stays
    // hidden, as show_path set it.
    for (DataSection* section : view->article_sections())
        if (!section->title_text().isEmpty()) sections.push_back({section->title_text(), section});
    if (!sections.empty()) {
        toc_->set_sections(sections);
        toc_->show();
    }
}

void WikiPage::on_entity_navigate(const Json& ref) {
    // A planet has no wiki page: its link opens the Maps page there.
    if (const Json type = wiki::deep_get(ref, {"Type"}); type == Json("Planet")) {
        const Json name = wiki::deep_get(ref, {"Name"});
        // A planet without a name, or a page without a map handler, ignores the click. It does not
        // fall through to the wiki route below.
        if (services_.open_map_planet && name.is_string() && !name.get<std::string>().empty())
            services_.open_map_planet(planet_slug(name.get<std::string>()));
        return;
    }
    const EntityRoute route = route_entity(ref);
    // Routes of other kinds are ignored here; on_search_result_clicked is where they are followed.
    if (route.kind == EntityRoute::Kind::Wiki) navigate_later(route.path);
}

void WikiPage::on_toc_entry_clicked(QWidget* section) {
    // A null section stands for the top of the page.
    if (section == nullptr) {
        scroll_->verticalScrollBar()->setValue(0);
        return;
    }
    if (auto* article = qobject_cast<DataSection*>(section); article != nullptr && !article->expanded())
        article->toggle();
    // The position is read after a short delay, so that a section just expanded can be laid out
    // first. By then the page may have changed, hence the tracked pointer and the ancestor test,
    // which mapTo needs as well.
    QTimer::singleShot(50, this, [this, target = QPointer<QWidget>(section)] {
        QWidget* content = scroll_->widget();
        if (!target || content == nullptr || !content->isAncestorOf(target)) return;
        const int top = target->mapTo(content, QPoint(0, 0)).y();
        // Leaves 6 pixels above the section without going below zero: a top of 200 scrolls to 194,
        // a top of 4 to 0.
        scroll_->verticalScrollBar()->setValue(std::max(0, top - 6));
    });
}

// ---- search ----

void WikiPage::show_search_results(const QString& query, const Json& results) {
    // Sets the path itself instead of calling navigate_to, which would return early for a second
    // search in a row. The results are filled in before the view is shown, and each search is
    // reported as a navigation.
    path_ = {"Search"};
    breadcrumbs_->update_breadcrumbs(path_);
    toc_->hide();
    search_view_->show_results(query, results);
    set_content(search_view_);
    emit navigation_changed(path_json(path_));
}

// Profiles and societies open in the browser through open_checked, map results go to the host's
// handler if there is one, and wiki entries are opened after the click has been handled.
void WikiPage::on_search_result_clicked(const Json& result) {
    const EntityRoute route = route_entity(result);
    switch (route.kind) {
        case EntityRoute::Kind::None: return;
        case EntityRoute::Kind::Profile: open_checked(profile_address(base_url(), route.target)); return;
        case EntityRoute::Kind::Society: open_checked(society_address(base_url(), route.target)); return;
        case EntityRoute::Kind::Map:
            if (services_.open_elsewhere) services_.open_elsewhere(result);
            return;
        case EntityRoute::Kind::Wiki: navigate_later(route.path); return;
    }
}

// Hands an address to the browser only if it lies under the configured base address, and logs a
// warning otherwise.
void WikiPage::open_checked(const std::string& address) {
    std::string base = base_url();
    while (!base.empty() && base.back() == '/') base.pop_back();
    const QUrl base_parsed(QString::fromStdString(base));
    const bool web = base_parsed.isValid() && !base_parsed.host().isEmpty() &&
                     (base_parsed.scheme() == QLatin1String("http") || base_parsed.scheme() == QLatin1String("https"));
    // The character after the base must be a slash or a question mark. A matching prefix alone
    // would also accept a longer host name that merely begins with the base. An address equal to
    // the base is refused too, as nothing follows it.
    const bool under = address.size() > base.size() && address.compare(0, base.size(), base) == 0 &&
                       (address[base.size()] == '/' || address[base.size()] == '?');
    if (!web || !under) {
        wiki_log().warning("Not opening an address outside the service's web site: {}", address);
        return;
    }
    services_.open_browser(address);
}

// ---- column choices ----

void WikiPage::on_columns_changed(const std::string& page_type_id, const std::vector<std::string>& keys) {
    // The choice is written to the configuration first and published to the warm-up, and only then
    // sent to the account if the user is signed in.
    if (services_.config == nullptr) return;
    services_.config->update([&](AppConfig& values) {
        // Choices are stored under their page type, so a value that is not an object is replaced
        // by an empty one first.
        if (!values.wiki_column_prefs.is_object()) values.wiki_column_prefs = Json::object();
        values.wiki_column_prefs[page_type_id] = keys;
    });
    publish_snapshot();
    // Signed out, a choice stays on this computer.
    if (pref_sync_ && services_.quillane_client->is_authenticated())
        pref_sync_->submit(WIKI_COLUMNS_PREF_PREFIX + page_type_id, Json(keys));
}

// Called once, from the constructor, and does nothing without a client, a configuration or a
// signed-in user.
void WikiPage::sync_column_prefs_from_server() {
    QuillaneClient* client = services_.quillane_client;
    if (client == nullptr || services_.config == nullptr || !client->is_authenticated()) return;
    run_gui_job<Json>(
        WorkKind::Service, "wiki-pref-dl", this,
        [client] {
            // A missing reply becomes a null value, which merge_column_prefs ignores because it is
            // not an object.
            std::optional<Json> reply = client->get_preferences();
            return reply ? std::move(*reply) : Json();
        },
        [this](Json account) { merge_column_prefs(account); }, workers_);
}

void WikiPage::merge_column_prefs(const Json& account) {
    if (services_.config == nullptr || !account.is_object()) return;
    // The merge runs inside the configuration's update and reports whether it changed anything.
    // The warm-up gets a new snapshot only in that case.
    const bool changed = services_.config->update(
        [&](AppConfig& values) { return merge_account_column_prefs(values.wiki_column_prefs, account); });
    if (changed) publish_snapshot();
}

// ---- accessors ----

WikiTableView* WikiPage::leaf_table(const std::string& title) const {
    const auto found = leaf_views_.find(title);
    return found != leaf_views_.end() ? found->second.primary.data() : nullptr;
}

WikiTableView* WikiPage::alternate_table(const std::string& title) const {
    const auto found = leaf_views_.find(title);
    return found != leaf_views_.end() ? found->second.alternate.data() : nullptr;
}

// Null for a leaf that has no view yet, and also for one without a toggle, whose buttons were not
// created.
QPushButton* WikiPage::toggle_button(const std::string& title, bool second) const {
    const auto found = leaf_views_.find(title);
    if (found == leaf_views_.end()) return nullptr;
    return second ? found->second.button_b.data() : found->second.button_a.data();
}

// Least recently shown first, so the first title is the next to be evicted.
std::vector<std::string> WikiPage::cached_leaf_titles() const { return {leaf_order_.begin(), leaf_order_.end()}; }

// Builds the page and connects it to the main window. The callbacks hold the window by reference,
// so it must outlive the page. The page is created without a parent, which leaves its ownership to
// the caller.
QWidget* make_wiki_page(MainWindow& window, WikiCalculatorStores stores) {
    const MainWindowServices& services = window.services();
    // Tested before the pointer is dereferenced for the services below; the other pointers may be
    // null.
    if (services.data_client == nullptr) throw std::runtime_error("The wiki page needs the data client");
    auto* page = new WikiPage(WikiPageServices{
        .data_client = *services.data_client,
        .config = &services.config,
        .quillane_client = services.quillane_client,
        .stores = stores,
        .open_elsewhere = [&window](const Json& entity) { window.on_search_result_selected(entity); },
        .open_map_location =
            [&window](const std::string& planet, std::int64_t location_id) {
                window.sidebar()->set_active(PAGE_MAPS);
                // The Maps page is made if needed, and the call is skipped if it does not offer
                // these operations.
                if (auto* maps = page_operations<MapsOperations>(window.ensure_page(PAGE_MAPS)))
                    maps->navigate_to_location(planet, location_id);
            },
        .open_map_planet =
            [&window](const std::string& slug) {
                window.sidebar()->set_active(PAGE_MAPS);
                if (auto* maps = page_operations<MapsOperations>(window.ensure_page(PAGE_MAPS)))
                    maps->navigate_to_planet(slug);
            },
        .open_browser = {},
        .short_link_origin = SHORT_LINK_ORIGIN,
        .run_warmup = true,
        .warmup_interval = wiki_warmup_interval(),
    });
    // Connected after construction. Restoring a path through set_sub_state emits nothing, so only
    // navigate_to and new searches reach the window's history.
    QObject::connect(page, &WikiPage::navigation_changed, &window,
                     [&window](const Json& state) { window.record_navigation(PAGE_WIKI, state); });
    return page;
}

}  // namespace quillane
