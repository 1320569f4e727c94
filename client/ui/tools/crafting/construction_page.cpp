/*
 * Keeps the player's crafting plans and turns the selected one into a tree, steps and a shopping
 * list. Plans live in two JSON arrays, local and online; the active one is found by source and id,
 * edited in place, then saved to the local file or reported to the sync manager. An edit that
 * affects the result restarts a short timer, after which a worker builds from a copy of the inputs
 * and posts the result to the GUI thread. The result is kept whole, and a view takes its part only
 * when it is visible. Dialogs go through replaceable prompts, and since those may run the event
 * loop, plan pointers are looked up again after them.
 */
#include "ui/tools/crafting/construction_page.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "api/quillane_client.h"
#include "api/tool_sync_manager.h"
#include "core/config.h"
#include "core/durable_file.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/iso_time.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/main_thread.h"
#include "core/text_trim.h"
#include "core/threads.h"
#include "core/utf8_text.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "notifications/notification.h"
#include "tools/construction_calc.h"
#include "ui/tools/crafting/calculator_settings_dialog.h"
#include "ui/tools/crafting/crafting_plans.h"
#include "ui/tools/crafting/markup_sources.h"
#include "ui/tools/crafting/ownership_dialog.h"
#include "ui/tools/crafting/planning_view.h"
#include "ui/tools/crafting/shopping_view.h"
#include "ui/tools/crafting/steps_view.h"
#include "ui/tools/crafting/tree_view.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {

namespace {

const Logger& page_log() { return get_logger("Construction"); }

// Formats with printf rules: the arguments must match the %s places in number and order and be C
// strings, and a literal percent sign has to be doubled.
QString page_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

QString toggle_button_css() {
    return page_css(
        "QPushButton { background: %s; color: %s; border: 1px solid %s; border-radius: 4px; padding: 4px 10px; }"
        "QPushButton:hover { background: %s; }"
        "QPushButton:checked { background: %s; }"
        "QPushButton:disabled { background: %s; color: %s; }",
        theme::SECONDARY, theme::TEXT, theme::BORDER, theme::HOVER, theme::ACCENT, theme::SECONDARY, theme::TEXT_MUTED);
}

QString icon_button_css() {
    return page_css(
        "QToolButton { background: %s; border: 1px solid %s; border-radius: 4px; }"
        "QToolButton:hover { background: %s; border: 1px solid %s; }"
        "QToolButton:disabled { background: %s; }",
        theme::SECONDARY, theme::BORDER, theme::HOVER, theme::ACCENT, theme::PRIMARY);
}

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// Searching backwards from position 0 can match only at the very start, so this tests a prefix
// without scanning the rest.
bool starts_with_local(const std::string& id) { return id.rfind(PLAN_LOCAL_PREFIX, 0) == 0; }

}  // namespace

// The standard dialogs behind each question the page asks. A cancelled dialog that returns a value
// gives nullopt, which callers treat as "change nothing". Each dialog runs its own event loop, so
// plans may change while it is open.
CraftingPrompts default_crafting_prompts() {
    CraftingPrompts prompts;
    prompts.confirm_delete = [](QWidget* parent, const QString& name) {
        QMessageBox box(QMessageBox::Question, "Delete plan",
                        QString("Delete \"%1\"? This cannot be undone.").arg(name), QMessageBox::Yes | QMessageBox::No,
                        parent);
        // The plan name is part of the text, so markup in it must not be interpreted.
        box.setTextFormat(Qt::PlainText);
        // Enter on the freshly opened box answers No, as the deletion cannot be undone.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    prompts.rename = [](QWidget* parent, const QString& current) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(parent, "Rename plan", "Plan name:", QLineEdit::Normal, current, &ok);
        // Cancel and an empty name are different answers: Cancel gives nullopt and changes
        // nothing, while OK on an empty field returns the empty text for the caller to turn into a
        // name.
        if (!ok) return std::nullopt;
        return text;
    };
    prompts.settings = [](QWidget* parent, int roll_chance, int certainty) -> std::optional<std::pair<int, int>> {
        CalculatorSettingsDialog dialog(roll_chance, certainty, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.values();
    };
    prompts.keep_local = [](QWidget* parent, const QString& name) {
        QMessageBox box(QMessageBox::Warning, "Plan Conflict",
                        QString("\"%1\" has been modified on the server.\n\nKeep your local changes or use the server "
                                "version?")
                            .arg(name),
                        QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        box.addButton("Keep Local", QMessageBox::AcceptRole);
        // Only a click on this button counts as choosing the server, so its pointer is kept for
        // the comparison after exec().
        QPushButton* server = box.addButton("Use Server", QMessageBox::DestructiveRole);
        box.exec();
        // Closing or escaping the box keeps what the user has here.
        return box.clickedButton() != server;
    };
    prompts.cannot_share = [](QWidget* parent) {
        QMessageBox::information(
            parent, "Cannot share",
            "This plan hasn't been saved online yet. Switch to the Online source and edit the plan "
            "to push it to the server first.");
    };
    prompts.copy_text = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // False tells the caller that nothing was copied, so that it does not announce a copied
        // link.
        if (clipboard == nullptr) return false;
        clipboard->setText(text);
        return true;
    };
    prompts.ownership = [](QWidget* parent, const Json& rows, const Json& ownership) -> std::optional<Json> {
        OwnershipDialog dialog(rows, ownership, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.ownership_map();
    };
    return prompts;
}

// The blueprints that make each product, for the tree's blueprint selectors; it points into the
// cache it was made from, which it keeps.
struct ConstructionPage::ProductIndex {
    std::shared_ptr<const tools::BlueprintCache> cache;
    tools::ProductBlueprintMap map;
};

// The order of construction matters. The resolver, the sync manager and the build timer come
// before the layout, because the shopping view takes the resolver and the import button is enabled
// only with a sync manager. Plans load once the widgets exist, and polling starts only after a
// plan has been selected, so that server records meet a finished page.
ConstructionPage::ConstructionPage(const ToolServices& services, CraftingHooks hooks, QWidget* parent)
    : QWidget(parent), services_(services), hooks_(std::move(hooks)) {
    const CraftingPrompts defaults = default_crafting_prompts();
    prompts_ = hooks_.prompts;
    // Each prompt is filled in separately, so a caller may replace one question and keep the
    // standard dialogs for the others.
    if (!prompts_.confirm_delete) prompts_.confirm_delete = defaults.confirm_delete;
    if (!prompts_.rename) prompts_.rename = defaults.rename;
    if (!prompts_.ownership) prompts_.ownership = defaults.ownership;
    if (!prompts_.settings) prompts_.settings = defaults.settings;
    if (!prompts_.keep_local) prompts_.keep_local = defaults.keep_local;
    if (!prompts_.cannot_share) prompts_.cannot_share = defaults.cannot_share;
    if (!prompts_.copy_text) prompts_.copy_text = defaults.copy_text;

    resolver_ = new MarkupSourceResolver(services_.quillane_client, this);
    resolver_->set_custom_overrides(custom_markups_);
    // New markup data goes through the same debounced build as an edit of the plan.
    connect(resolver_, &MarkupSourceResolver::sources_loaded, this, [this] { request_tree_build(); });
    if (!hooks_.build) hooks_.build = build_crafting_result;
    local_file_ = hooks_.local_file.empty() ? local_plans_file() : hooks_.local_file;
    online_file_ = hooks_.online_file.empty() ? online_plans_file() : hooks_.online_file;
    // Without a client there is no sync manager, and sync_ stays null for the life of the page.
    // The rest of the page takes that null to mean that the Online source is not available.
    if (QuillaneClient* client = services_.quillane_client) {
        SyncIO io;
        // These functions hold the client and not the page, so the client must outlive the
        // manager's use of them.
        io.fetch_remote = [client] { return client->get_construction_plans(); };
        io.save_remote = [client](const std::string& id, const Json& plan) {
            return client->save_construction_plan(id, plan);
        };
        io.create_remote = [client](const Json& plan) { return client->create_construction_plan(plan); };
        io.delete_remote = [client](const std::string& id) { return client->delete_construction_plan(id); };
        io.record_id = [](const Json& plan) -> std::optional<std::string> {
            const std::string id = plan_id(plan);
            // A plan without an id has no identity to sync by, which is reported as nullopt and
            // not as an empty id.
            if (id.empty()) return std::nullopt;
            return id;
        };
        io.record_timestamp = [](const Json& plan) -> std::optional<std::string> {
            const Json& stamp = json_member(plan, "last_update");
            // A missing or non-text time counts as no time; it is not converted.
            if (!stamp.is_string()) return std::nullopt;
            return stamp.get<std::string>();
        };
        io.record_label = [](const Json& plan) { return plan_name(plan, "Plan"); };
        ToolSyncManager::Options timing;
        if (hooks_.sync_timing) timing = {hooks_.sync_timing->first, hooks_.sync_timing->second};
        sync_ = new ToolSyncManager(std::move(io), online_file_, timing, this);
        connect_sync();
    }

    build_timer_ = new QTimer(this);
    // Single shot, and restarted by each request: several quick edits lead to one build,
    // TREE_BUILD_DEBOUNCE_MS after the last of them.
    build_timer_->setSingleShot(true);
    build_timer_->setInterval(TREE_BUILD_DEBOUNCE_MS);
    connect(build_timer_, &QTimer::timeout, this, [this] { start_tree_build(); });

    build_layout();
    // Until this is set, request_tree_build does nothing, so signals raised while the widgets are
    // being made cannot reach views that do not exist yet.
    views_ready_ = true;

    load_plans();
    refresh_source_buttons();
    // A signed-in player with no cached plans gets one to work on, so the Online list does not
    // open empty.
    if (active_source_ == SOURCE_ONLINE && online_plans_.empty()) add_bootstrap_plan();
    const Json& active = list(active_source_);
    rebuild_plan_list();
    if (!active.empty()) select_plan(plan_id(active.front()));
    if (sync_ != nullptr) {
        sync_->start();
        sync_->poll_now();
    }
    resolver_->load_sources_async();
}

// Defined here, where ProductIndex is a complete type, because destroying the member that owns it
// needs the full definition.
ConstructionPage::~ConstructionPage() = default;

// Only the sync manager needs closing down: local plans are written to their file as part of each
// change. The manager is stopped first and flushed after that.
void ConstructionPage::cleanup() {
    if (sync_ == nullptr) return;
    sync_->stop();
    sync_->flush();
}

// --- Layout -------------------------------------------------------------------------------------

void ConstructionPage::build_layout() {
    setObjectName("constructionPage");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(page_css("QWidget#constructionPage { background: %s; }", theme::MAIN_DARK));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(build_sidebar());

    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_header());
    views_ = new QStackedWidget(main);
    planning_ = new PlanningView(
        services_.data_client, [this](const Json& targets) { on_planning_targets(targets); },
        [this](const Json& config) { on_planning_config(config); }, views_);
    // Queued: an edit's signal comes before its callback stores the targets in the plan.
    connect(
        planning_, &PlanningView::targets_changed, this, [this] { request_tree_build(); }, Qt::QueuedConnection);
    // The keys used for this map must match the names in CRAFTING_VIEWS, since set_view and the
    // view buttons find the widgets by them.
    view_widgets_["planning"] = planning_;
    steps_ = new StepsView(StepsCallbacks{
                               .set_condition = [this](std::int64_t id, int percent) { set_condition(id, percent); },
                               .apply_preset = [this](const std::string& mode) { apply_condition_preset(mode); },
                               .markup_for = [this](const std::string& key) { return markup_for(key); },
                           },
                           views_);
    view_widgets_["steps"] = steps_;
    // The tree holds no plan data of its own rules: it asks the page through these callbacks for
    // ownership, targets and chances, and sends its edits back the same way.
    tree_ = new TreeView(tree_callbacks(), views_);
    view_widgets_["tree"] = tree_;
    shopping_ =
        new ShoppingView(ShoppingCallbacks{
                             .markup_for = [this](const std::string& key) { return markup_for(key); },
                             .set_markup = [this](const std::string& key, double percent) { set_markup(key, percent); },
                             .plan_web_address = [this] { return share_link(); },
                         },
                         resolver_, views_);
    // A new source prices the steps too: they show it when next shown, without a new tree.
    connect(shopping_->selector(), &MarkupSourceSelector::source_changed, this,
            [this] { stale_views_.insert("steps"); });
    view_widgets_["shopping"] = shopping_;
    // Every name in CRAFTING_VIEWS must have its widget in the map by now; the [] lookup would
    // quietly create a null entry for a missing one.
    for (const char* view : CRAFTING_VIEWS) views_->addWidget(view_widgets_[view]);
    column->addWidget(views_, 1);
    row->addWidget(main, 1);
    view_buttons_["planning"]->setChecked(true);
}

QWidget* ConstructionPage::build_sidebar() {
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName("constructionSidebar");
    sidebar->setAttribute(Qt::WA_StyledBackground);
    sidebar->setFixedWidth(CRAFTING_SIDEBAR_WIDTH);
    sidebar->setStyleSheet(page_css("QWidget#constructionSidebar { background: %s; border-right: 1px solid %s; }",
                                    theme::PRIMARY, theme::BORDER));
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* title = new QLabel("Construction Plans", sidebar);
    title->setStyleSheet(page_css("color: %s; font-size: 14px; font-weight: bold;", theme::TEXT));
    layout->addWidget(title);

    auto* sources = new QHBoxLayout();
    sources->setSpacing(4);
    for (const auto& [source, label] : {std::pair{SOURCE_ONLINE, "Online"}, std::pair{SOURCE_LOCAL, "Local"}}) {
        auto* button = new QPushButton(label, sidebar);
        // A checkable button flips by itself on a click, even when the source does not change.
        // That is why switch_source sets the buttons again also when it refuses or has nothing to
        // do.
        button->setCheckable(true);
        button->setStyleSheet(toggle_button_css());
        button->setCursor(Qt::PointingHandCursor);
        // The lambda outlives the loop's pair, so it captures a string of its own.
        const std::string id = source;
        connect(button, &QPushButton::clicked, this, [this, id] { switch_source(id); });
        source_buttons_[source] = button;
        sources->addWidget(button, 1);
    }
    layout->addLayout(sources);

    plan_search_ = new QLineEdit(sidebar);
    plan_search_->setPlaceholderText("Search plans...");
    plan_search_->setStyleSheet(
        page_css("QLineEdit { background: %s; color: %s; border: 1px solid %s; border-radius: 4px; padding: 4px 6px; }"
                 "QLineEdit:focus { border: 1px solid %s; }",
                 theme::SECONDARY, theme::TEXT, theme::BORDER, theme::ACCENT));
    // Typing only filters the list. The active plan stays active, even when the filter hides its
    // entry.
    connect(plan_search_, &QLineEdit::textChanged, this, [this] { rebuild_plan_list(); });
    layout->addWidget(plan_search_);

    auto* operations = new QHBoxLayout();
    operations->setSpacing(4);
    const std::pair<const char*, void (ConstructionPage::*)()> actions[] = {
        {"New", &ConstructionPage::new_plan},
        {"Clone", &ConstructionPage::clone_active_plan},
        {"Delete", &ConstructionPage::delete_active_plan},
    };
    for (const auto& [text, action] : actions) {
        auto* button = new QPushButton(text, sidebar);
        button->setStyleSheet(toggle_button_css());
        button->setCursor(Qt::PointingHandCursor);
        // The table of actions is local to this function, so the member pointer is copied into the
        // lambda.
        connect(button, &QPushButton::clicked, this, [this, action = action] { (this->*action)(); });
        // The caption is also the key for sidebar_button, so a changed caption changes what
        // callers must ask for.
        sidebar_buttons_[text] = button;
        operations->addWidget(button, 1);
    }
    layout->addLayout(operations);

    auto* import = new QPushButton("Import from Web", sidebar);
    import->setStyleSheet(toggle_button_css());
    import->setToolTip("Pull the plans saved on the Quillane web site into the online list.");
    import->setEnabled(sync_ != nullptr);
    connect(import, &QPushButton::clicked, this, [this] { import_from_web(); });
    sidebar_buttons_["Import from Web"] = import;
    layout->addWidget(import);

    plan_list_ = new QListWidget(sidebar);
    plan_list_->setStyleSheet(
        page_css("QListWidget { background: %s; color: %s; border: 1px solid %s; border-radius: 4px; }"
                 "QListWidget::item { padding: 6px 8px; } QListWidget::item:selected { background: %s; color: %s; }",
                 theme::SECONDARY, theme::TEXT, theme::BORDER, theme::ACCENT, theme::TEXT));
    connect(plan_list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The id is copied out of the item first, because select_plan rebuilds the list and
        // thereby deletes the item.
        if (item != nullptr) select_plan(item->data(Qt::UserRole).toString().toStdString());
    });
    layout->addWidget(plan_list_, 1);
    return sidebar;
}

QWidget* ConstructionPage::build_header() {
    auto* header = new QWidget(this);
    header->setObjectName("constructionHeader");
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(CRAFTING_HEADER_HEIGHT);
    header->setStyleSheet(page_css("QWidget#constructionHeader { background: %s; border-bottom: 1px solid %s; }",
                                   theme::PRIMARY, theme::BORDER));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 0, 12, 0);
    bar->setSpacing(6);
    plan_name_ = new QLabel(header);
    plan_name_->setTextFormat(Qt::PlainText);
    plan_name_->setCursor(Qt::PointingHandCursor);
    plan_name_->setToolTip("Click to rename");
    plan_name_->setStyleSheet(page_css("color: %s; font-size: 14px; font-weight: bold;", theme::TEXT));
    // The label's own width is ignored, so a long plan name cannot force the header wider; the
    // label takes whatever the buttons leave.
    plan_name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A QLabel has no clicked signal, so eventFilter watches for the mouse release and starts the
    // rename.
    plan_name_->installEventFilter(this);
    bar->addWidget(plan_name_, 1);

    // The two arrays run in parallel: the label at index i belongs to the view name at index i.
    for (std::size_t i = 0; i < CRAFTING_VIEWS.size(); ++i) {
        auto* button = new QPushButton(CRAFTING_VIEW_LABELS[i], header);
        button->setCheckable(true);
        button->setStyleSheet(toggle_button_css());
        button->setCursor(Qt::PointingHandCursor);
        const std::string view = CRAFTING_VIEWS[i];
        connect(button, &QPushButton::clicked, this, [this, view] { set_view(view); });
        view_buttons_[view] = button;
        bar->addWidget(button);
    }
    bar->addSpacing(8);

    auto icon_button = [&](std::string_view icon, const QString& tip) {
        auto* button = new QToolButton(header);
        button->setFixedSize(28, 28);
        QIcon drawn = svg_icon(icon, theme::TEXT, 16);
        // The disabled state gets a muted drawing of its own, so the share button looks
        // unavailable for a plan without a link.
        drawn.addPixmap(svg_pixmap(icon, theme::TEXT_MUTED, 16), QIcon::Disabled);
        button->setIcon(drawn);
        button->setIconSize(QSize(16, 16));
        button->setToolTip(tip);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(icon_button_css());
        bar->addWidget(button);
        return button;
    };
    settings_button_ = icon_button(icons::SETTINGS, "Settings");
    connect(settings_button_, &QToolButton::clicked, this, [this] { open_settings(); });
    ownership_button_ = icon_button(icons::CHECK, "Blueprint Ownership");
    connect(ownership_button_, &QToolButton::clicked, this, [this] { open_ownership_dialog(); });
    share_button_ =
        icon_button(icons::LINK, "Copy this plan's web URL to the clipboard. Only available for plans saved online.");
    // Disabled until refresh_share_button finds an active plan that has a link.
    share_button_->setEnabled(false);
    connect(share_button_, &QToolButton::clicked, this, [this] { share_active_plan(); });
    return header;
}

bool ConstructionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plan_name_ && event->type() == QEvent::MouseButtonRelease) {
        // Later, so the dialog does not open inside the label's own mouse handling.
        QTimer::singleShot(0, this, [this] { rename_active_plan(); });
        // The release is consumed here, so the label does not process it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QPushButton* ConstructionPage::source_button(const std::string& source) const {
    auto it = source_buttons_.find(source);
    return it == source_buttons_.end() ? nullptr : it->second;
}

QPushButton* ConstructionPage::sidebar_button(const QString& text) const {
    auto it = sidebar_buttons_.find(text);
    return it == sidebar_buttons_.end() ? nullptr : it->second;
}

QPushButton* ConstructionPage::view_button(const std::string& view) const {
    auto it = view_buttons_.find(view);
    return it == view_buttons_.end() ? nullptr : it->second;
}

QWidget* ConstructionPage::view_widget(const std::string& view) const {
    auto it = view_widgets_.find(view);
    return it == view_widgets_.end() ? nullptr : it->second;
}

// How often a view has been filled, 0 for one that never was. A view that is merely marked stale
// does not count until it is shown.
int ConstructionPage::refreshes(const std::string& view) const {
    auto it = refreshes_.find(view);
    return it == refreshes_.end() ? 0 : it->second;
}

// --- Plans --------------------------------------------------------------------------------------

Json& ConstructionPage::list(const std::string& source) {
    // Every name other than SOURCE_ONLINE means the local list, so callers that take a source from
    // outside check it first, as switch_source does.
    return source == SOURCE_ONLINE ? online_plans_ : local_plans_;
}

const Json& ConstructionPage::plans(const std::string& source) const {
    return source == SOURCE_ONLINE ? online_plans_ : local_plans_;
}

// Searches the active source for the active id on each call. The pointer leads into the JSON array
// and is good only until that array changes, so it must not be kept across a dialog or an
// insertion or removal. Null means that no plan is selected or that the selected one has gone.
Json* ConstructionPage::active_plan_mutable() {
    if (active_id_.empty()) return nullptr;
    for (Json& plan : list(active_source_))
        if (plan_id(plan) == active_id_) return &plan;
    return nullptr;
}

// The cast only reuses the search, which changes nothing, and the result is const again.
const Json* ConstructionPage::active_plan() const { return const_cast<ConstructionPage*>(this)->active_plan_mutable(); }

// Fills both lists and picks the starting source: Online when a sync manager exists and the client
// reports a signed-in user, otherwise Local. It runs once, after the sync manager has been created
// and connected.
void ConstructionPage::load_plans() {
    std::string error;
    local_plans_ = read_plan_file(local_file_, &error);
    if (!error.empty()) {
        // A file the page cannot read is kept aside, not overwritten by the new plan below.
        std::error_code failed;
        const std::filesystem::path aside = set_aside_name(local_file_, "broken");
        // The error_code form does not throw: a failed rename is only logged, and loading goes on.
        std::filesystem::rename(local_file_, aside, failed);
        page_log().warning("Local crafting plans not read: {}; {}", error,
                           failed ? "it could not be kept aside: " + failed.message()
                                  : "it was moved to " + aside.string() + " and is kept there");
    }
    // The local list is never left empty. The constructor, switch_source and delete_active_plan
    // rely on that when they take the first plan.
    if (local_plans_.empty()) {
        local_plans_.push_back(make_new_plan());
        write_local_file();
    }
    active_source_ = SOURCE_LOCAL;
    if (sync_ == nullptr) return;
    // The manager learns the cached plans and their times before its first poll.
    online_plans_ = sync_->load_local();
    bool signed_in = false;
    try {
        // sync_ is created only with a client, so past the check above the client is not null. A
        // failure to tell counts as signed out, and the page opens on Local.
        signed_in = services_.quillane_client->is_authenticated();
    } catch (const std::exception&) {
        signed_in = false;
    }
    if (signed_in) active_source_ = SOURCE_ONLINE;
}

Json ConstructionPage::new_plan_for(const std::string& source) const {
    // An online plan starts with an id under PLAN_LOCAL_PREFIX, which marks it as not yet stored
    // by the server. on_plan_saved later replaces that id; a local plan needs no such mark.
    return make_new_plan(std::chrono::system_clock::now(), source == SOURCE_ONLINE ? PLAN_LOCAL_PREFIX : "");
}

void ConstructionPage::add_bootstrap_plan() {
    // Not marked changed: the server learns of it with its first edit.
    online_plans_.push_back(new_plan_for(SOURCE_ONLINE));
    // The manager still has to hold the same records as the page, even though nothing is to be
    // sent yet.
    if (sync_ != nullptr) sync_->update_records(online_plans_);
}

// --- Online plans -------------------------------------------------------------------------------

void ConstructionPage::connect_sync() {
    // From here on the manager reports by signal: replaced lists, saved plans with their new ids,
    // new times, conflicts and errors. The page's copy of the online plans is brought into line in
    // each handler.
    connect(sync_, &ToolSyncManager::plans_replaced, this, [this](const Json& records) { on_plans_replaced(records); });
    connect(sync_, &ToolSyncManager::plan_saved, this, [this](const QString& old_id, const QString& new_id) {
        on_plan_saved(old_id.toStdString(), new_id.toStdString());
    });
    // Only the time is copied over. The plan is not marked changed, which would start another save
    // for a time that came from the manager itself.
    connect(sync_, &ToolSyncManager::record_stamped, this, [this](const QString& id, const QString& stamp) {
        for (Json& plan : online_plans_)
            if (plan_id(plan) == id.toStdString()) plan["last_update"] = stamp.toStdString();
    });
    connect(sync_, &ToolSyncManager::conflict_detected, this,
            [this](const QString& id, const Json& local) { on_conflict(id.toStdString(), local); });
    connect(sync_, &ToolSyncManager::sync_error, this,
            [](const QString& message) { page_log().warning("Plan sync: {}", message.toStdString()); });
}

// Takes over the manager's list. While Local is shown only the data changes; otherwise the active
// plan is selected again by its id, which reloads its contents into the views. If it has gone, the
// first remaining plan takes its place.
void ConstructionPage::on_plans_replaced(const Json& records) {
    online_plans_ = records.is_array() ? records : Json::array();
    if (active_source_ != SOURCE_ONLINE) return;
    // The selection is remembered by id, because pointers into the old array are no longer good.
    const std::string keep = active_id_;
    rebuild_plan_list();
    for (const Json& plan : online_plans_)
        if (plan_id(plan) == keep) {
            select_plan(keep);
            return;
        }
    active_id_.clear();
    if (!online_plans_.empty()) select_plan(plan_id(online_plans_.front()));
}

// Carries out the change of id after a save. A new plan has a prefixed id until the server names
// it: with old id A and new id 57, the plan, the active id and the share link all move to 57. For
// an ordinary save both ids may be equal, and only the time changes.
void ConstructionPage::on_plan_saved(const std::string& old_id, const std::string& new_id) {
    std::optional<Json> stored;
    // The manager's record is looked up under the new id to obtain the time that goes with it.
    for (const Json& record : sync_->records())
        if (plan_id(record) == new_id) stored = record;
    for (Json& plan : online_plans_) {
        if (plan_id(plan) != old_id) continue;
        plan["id"] = new_id;
        if (stored && json_member(*stored, "last_update").is_string()) plan["last_update"] = (*stored)["last_update"];
    }
    // The active id has to follow, or active_plan would find nothing and later edits would be
    // dropped.
    if (active_source_ == SOURCE_ONLINE && active_id_ == old_id) active_id_ = new_id;
    if (active_source_ == SOURCE_ONLINE) rebuild_plan_list();
    // A plan that has just lost its prefixed id can be shared from now on.
    refresh_share_button();
}

// Asks the player and passes the answer on. The page's own lists are not touched here; the manager
// settles the conflict.
void ConstructionPage::on_conflict(const std::string& id, const Json& local) {
    const bool keep = prompts_.keep_local(this, qt_text(plan_name(local, "Plan")));
    if (sync_ != nullptr) sync_->resolve_conflict(id, keep);
}

void ConstructionPage::import_from_web() {
    if (sync_ == nullptr) return;
    // The source is switched before the poll, so the records that arrive find the Online list on
    // display.
    switch_source(SOURCE_ONLINE);
    sync_->poll_now();
}

// Runs the request off the GUI thread. The job captures the client and a copy of the id but not
// the page, so it needs nothing from the page while it runs.
void ConstructionPage::start_delete_thread(const std::string& id) {
    QuillaneClient* client = services_.quillane_client;
    // The result is ignored: a plan the server still has comes back with the next merge.
    deletes_.post("construction-delete", [client, id](std::stop_token) { client->delete_construction_plan(id); });
}

// Copies the link first and announces it second. Without a link the player is told why; when the
// clipboard is missing, or there is no event bus, the method ends with no notice.
void ConstructionPage::share_active_plan() {
    const std::optional<QString> link = share_link();
    if (!link) {
        prompts_.cannot_share(this);
        return;
    }
    if (!prompts_.copy_text(*link)) return;
    if (services_.event_bus == nullptr) return;
    Notification notice;
    notice.id = new_notification_id();
    notice.source = "construction";
    notice.title = "Link copied";
    notice.body = link->toStdString();
    notice.timestamp = std::chrono::system_clock::now();
    notice.priority = "low";
    // The link is already on the clipboard, so a notice that cannot be published is only logged.
    try {
        services_.event_bus->publish(EVENT_NOTIFICATION.name, notice);
    } catch (const std::exception& error) {
        page_log().warning("Share notice not shown: {}", error.what());
    }
}

void ConstructionPage::write_local_file() {
    try {
        // Writes the whole local list each time, not just the changed plan.
        write_plan_file(local_file_, local_plans_);
    } catch (const std::exception& failure) {
        // The plans stay in memory; the next change tries again.
        page_log().warning("Writing {} failed: {}", local_file_.string(), failure.what());
    }
}

// Shared end of New and Clone: adds the plan to the shown source, saves or reports it, and selects
// it. The plan must already have its id.
void ConstructionPage::store_new_plan(Json plan) {
    // Read before the plan is moved into the list, after which the parameter no longer holds it.
    const std::string id = plan_id(plan);
    list(active_source_).push_back(std::move(plan));
    if (active_source_ == SOURCE_LOCAL) {
        write_local_file();
    } else if (sync_ != nullptr) {
        // The server creates it after the quiet period.
        sync_->update_records(online_plans_);
        sync_->mark_dirty(id);
    }
    rebuild_plan_list();
    select_plan(id);
}

void ConstructionPage::new_plan() { store_new_plan(new_plan_for(active_source_)); }

void ConstructionPage::clone_active_plan() {
    const Json* active = active_plan();
    if (active == nullptr) return;
    // An online copy gets a prefixed id of its own, so it is created as a new record and does not
    // overwrite the plan it came from.
    store_new_plan(clone_plan(*active, active_source_ == SOURCE_ONLINE ? PLAN_LOCAL_PREFIX : ""));
}

// Removes the active plan after a confirmation and selects the first one left. The list is
// refilled with a new plan when it becomes empty, so there is always a first one to select.
void ConstructionPage::delete_active_plan() {
    const Json* active = active_plan();
    if (active == nullptr) return;
    if (!prompts_.confirm_delete(this, qt_text(plan_name(*active)))) return;
    active = active_plan();  // the question ran the event loop
    if (active == nullptr) return;
    // The id is copied out because the erase below destroys the plan that active points to.
    const std::string id = plan_id(*active);
    Json& plans = list(active_source_);
    for (auto it = plans.begin(); it != plans.end(); ++it) {
        if (plan_id(*it) == id) {
            plans.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            break;
        }
    }
    if (active_source_ == SOURCE_LOCAL) {
        if (plans.empty()) plans.push_back(make_new_plan());
        write_local_file();
    } else {
        if (plans.empty()) add_bootstrap_plan();
        // A prefixed id is unknown to the server, so there is nothing to delete there.
        if (sync_ != nullptr && !starts_with_local(id)) start_delete_thread(id);
        // Tells the manager the list without the deleted plan, also in the case where no
        // replacement had to be added.
        if (sync_ != nullptr) sync_->update_records(online_plans_);
    }
    active_id_.clear();
    rebuild_plan_list();
    select_plan(plan_id(plans.front()));
}

void ConstructionPage::rename_active_plan() {
    const Json* active = active_plan();
    if (active == nullptr) return;
    const std::optional<QString> typed = prompts_.rename(this, qt_text(plan_name(*active, NEW_PLAN_NAME)));
    if (!typed) return;
    // Looked up again, as the list may have been replaced while the dialog was open and the
    // earlier pointer would then lead nowhere.
    Json* plan = active_plan_mutable();
    if (plan == nullptr) return;
    (*plan)["name"] = plan_name_from_input(typed->toStdString());
    plan_name_->setText(qt_text(plan_name(*plan)));
    mark_active_changed();
    rebuild_plan_list();
}

// Makes a plan of the shown source active and loads it into the planning view, the list, the tree
// and the share button. It takes an id and not a pointer, so callers can pass one from a list item
// or from a list that has just been rebuilt.
void ConstructionPage::select_plan(const std::string& id) {
    const Json* found = nullptr;
    for (const Json& plan : list(active_source_))
        if (plan_id(plan) == id) found = &plan;
    // An unknown id leaves the current selection as it is.
    if (found == nullptr) return;
    active_id_ = id;
    plan_name_->setText(qt_text(plan_name(*found, NEW_PLAN_NAME)));
    planning_->set_config(plan_config(*found));
    planning_->set_ownership(ownership_);
    const Json& targets = json_member(json_member(*found, "data"), "targets");
    // A plan without a targets array is shown as one with no targets, which also clears those of
    // the plan shown before.
    planning_->set_targets(targets.is_array() ? targets : Json::array());
    rebuild_plan_list();
    request_tree_build();
    refresh_share_button();
}

void ConstructionPage::switch_source(const std::string& source) {
    if (source != SOURCE_LOCAL && source != SOURCE_ONLINE) return;
    if (source == active_source_) {
        // The click has already flipped the checkable button, so its state is put back even though
        // the source stays the same.
        refresh_source_buttons();
        return;
    }
    // Without a sync manager there is no Online source to choose.
    if (source == SOURCE_ONLINE && sync_ == nullptr) {
        refresh_source_buttons();
        return;
    }
    active_source_ = source;
    Json& plans = list(active_source_);
    // An empty list gets its first plan before anything is selected, because front() on the last
    // line needs one. The online plan is only told to the manager, while the local one is written
    // to the file.
    if (plans.empty() && source == SOURCE_ONLINE) {
        add_bootstrap_plan();
    } else if (plans.empty()) {
        plans.push_back(make_new_plan());
        write_local_file();
    }
    // The old id belongs to the other source, so it is cleared before the new list is drawn.
    active_id_.clear();
    refresh_source_buttons();
    rebuild_plan_list();
    select_plan(plan_id(plans.front()));
}

void ConstructionPage::refresh_source_buttons() {
    for (auto& [source, button] : source_buttons_) {
        button->setChecked(source == active_source_);
        // Local is always offered; Online only when there is a sync manager behind it.
        if (source == SOURCE_ONLINE) button->setEnabled(sync_ != nullptr);
    }
}

// Draws the list again for the shown source, the search text and the active id. It only displays:
// selecting a plan or building a tree is up to the caller.
void ConstructionPage::rebuild_plan_list() {
    // Blanks around the search text are dropped and case is ignored on both sides, so " Steel "
    // finds "Steelworks". An empty search shows every plan.
    const std::string needle = utf8_lower(trim_blanks(plan_search_->text().toStdString()));
    // The list's signals stay blocked until the method returns, so clearing and refilling it
    // reaches no listener.
    const QSignalBlocker quiet(plan_list_);
    plan_list_->clear();
    for (const Json& plan : list(active_source_)) {
        const std::string name = plan_name(plan, NEW_PLAN_NAME);
        if (!needle.empty() && utf8_lower(name).find(needle) == std::string::npos) continue;
        auto* item = new QListWidgetItem(qt_text(name), plan_list_);
        // The id travels with the item, because plan names may repeat and cannot identify a plan.
        item->setData(Qt::UserRole, qt_text(plan_id(plan)));
        item->setToolTip(plain_tool_tip(qt_text(name)));
        if (plan_id(plan) == active_id_) item->setSelected(true);
    }
}

bool ConstructionPage::has_share_link(const Json& plan) const {
    const std::string id = plan_id(plan);
    // A link needs an id given by the server, so the plan must be from the Online source and no
    // longer carry the local prefix. The check uses the source now shown, so it fits only plans of
    // that source.
    return active_source_ == SOURCE_ONLINE && !id.empty() && !starts_with_local(id);
}

void ConstructionPage::refresh_share_button() {
    const Json* active = active_plan();
    share_button_->setEnabled(active != nullptr && has_share_link(*active));
}

// To be called after each edit of the active plan: stamps it with the present time, announces it
// and saves it by the rule of its source. Edits that skip this call stay in memory only until
// something else saves the list.
void ConstructionPage::mark_active_changed() {
    Json* plan = active_plan_mutable();
    if (plan == nullptr) return;
    (*plan)["last_update"] = format_utc_stamp(std::chrono::system_clock::now());
    emit plan_changed(*plan);
    if (active_source_ == SOURCE_LOCAL) {
        write_local_file();
    } else if (sync_ != nullptr) {
        const std::string id = plan_id(*plan);
        // The manager receives the edited records before it is told which id is dirty, so that it
        // has the new contents when it acts on the mark.
        sync_->update_records(online_plans_);
        sync_->mark_dirty(id);
    }
}

// --- Edits --------------------------------------------------------------------------------------

void ConstructionPage::on_planning_targets(const Json& targets) {
    Json* plan = active_plan_mutable();
    if (plan == nullptr) return;
    // Called for its effect alone: the plan has its data and config in place before the targets
    // are set beside them.
    ensure_plan_config(*plan);
    (*plan)["data"]["targets"] = targets;
    mark_active_changed();
    request_tree_build();
}

void ConstructionPage::on_planning_config(const Json& config) {
    Json* plan = active_plan_mutable();
    if (plan == nullptr) return;
    ensure_plan_config(*plan);
    (*plan)["data"]["config"] = config;
    // The view sent a complete config, and it has replaced the old one as a whole, including the
    // chances and material choices set from other views.
    mark_active_changed();
    request_tree_build();
}

// --- Edits from the tree ------------------------------------------------------------------------

TreeCallbacks ConstructionPage::tree_callbacks() {
    TreeCallbacks callbacks;
    // Ownership is recorded by exception: only an explicit false means not owned. With blueprint
    // 12 stored as false and no entry for 13, 12 is not owned and 13 is.
    callbacks.is_owned = [this](std::int64_t id) {
        const Json& value = json_member(ownership_, blueprint_key(id));
        return !(value.is_boolean() && !value.get<bool>());
    };
    callbacks.is_buying = [this](std::int64_t id) { return buy_preferences_.count(id) > 0; };
    callbacks.is_target = [this](std::int64_t id) { return is_target(id); };
    callbacks.toggle_ownership = [this](std::int64_t id) { toggle_ownership(id); };
    callbacks.toggle_buy_preference = [this](std::int64_t id) { toggle_buy_preference(id); };
    callbacks.set_non_fail = [this](std::int64_t id, int value) { set_non_fail(id, value); };
    callbacks.get_non_fail = [this](std::int64_t id) -> std::optional<std::int64_t> {
        const Json* plan = active_plan();
        if (plan == nullptr) return std::nullopt;
        // Gives nullopt when the config has no whole number for this blueprint, so the tree can
        // tell "not set" from 0.
        return keyed_whole(json_member(plan_config(*plan), "nonFailChances"), id);
    };
    callbacks.material_blueprint_opts = [this](const std::string& material) { return material_options(material); };
    callbacks.select_material_bp = [this](const std::string& material, std::int64_t id) {
        select_material_blueprint(material, id);
    };
    return callbacks;
}

bool ConstructionPage::is_target(std::int64_t id) const {
    const Json* plan = active_plan();
    if (plan == nullptr) return false;
    const Json& targets = json_member(json_member(*plan, "data"), "targets");
    if (!targets.is_array()) return false;
    // A target whose blueprintId is missing or not a whole number gives no value, which is equal
    // to no id.
    for (const Json& target : targets)
        if (whole_value(json_member(target, "blueprintId")) == id) return true;
    return false;
}

std::optional<std::vector<Json>> ConstructionPage::material_options(const std::string& material) {
    // Without loaded blueprints there is nothing to choose from, and the caller gets nullopt, the
    // same answer as for a material that no blueprint makes.
    const auto cache = planning_->blueprint_cache();
    if (!cache) return std::nullopt;
    // The index is rebuilt only when the planning view holds another cache object. Comparing
    // pointers is enough, because the index keeps its own cache alive and so no new cache can
    // appear at the same address.
    if (!products_ || products_->cache != cache) {
        products_ = std::make_unique<ProductIndex>();
        products_->cache = cache;
        products_->map = tools::build_product_to_blueprint_map(*cache);
    }
    const auto options = tools::get_all_material_blueprints(material, products_->map);
    if (!options) return std::nullopt;
    std::vector<Json> records;
    // The options point into the cache; the records are copied so that the caller does not depend
    // on its lifetime.
    for (const Json* option : *options) records.push_back(*option);
    return records;
}

// Switches between "not owned" and "no entry". A first call for blueprint 12 stores false and a
// second one erases it again; true is never stored here, since a missing entry already means
// owned.
void ConstructionPage::toggle_ownership(std::int64_t id) {
    const std::string key = blueprint_key(id);
    const Json& value = json_member(ownership_, key);
    if (value.is_boolean() && !value.get<bool>()) {
        ownership_.erase(key);
    } else {
        ownership_[key] = false;
    }
    // The planning view was given its own ownership data by select_plan, so it has to be told of
    // the change.
    planning_->set_ownership(ownership_);
    request_tree_build();
}

void ConstructionPage::toggle_buy_preference(std::int64_t id) {
    // erase returns how many entries it removed: 0 means that the id was not in the set, so it is
    // added, and the call works as a toggle. The set is not part of the plan, so the plan is not
    // marked changed.
    if (buy_preferences_.erase(id) == 0) buy_preferences_.insert(id);
    request_tree_build();
}

// Shared end of the config edits that do not come from the planning view: gives that view the new
// config, saves the plan and asks for a new tree.
void ConstructionPage::settings_edited() {
    Json* plan = active_plan_mutable();
    if (plan == nullptr) return;
    // The planning view sends back a whole config with its next edit, so it must know of edits
    // made elsewhere, or that edit could undo them.
    planning_->set_config(plan_config(*plan));
    mark_active_changed();
    request_tree_build();
}

void ConstructionPage::set_non_fail(std::int64_t id, int value) {
    Json* plan = active_plan_mutable();
    if (plan == nullptr) return;
    ensure_plan_config(*plan)["nonFailChances"][blueprint_key(id)] = value;
    settings_edited();
}

void ConstructionPage::select_material_blueprint(const std::string& material, std::optional<std::int64_t> id) {
    Json* plan = active_plan_mutable();
    if (plan == nullptr) return;
    Json& choice = ensure_plan_config(*plan)["materialCraftConfig"][material];
    // Anything stored here that is not an object, including the null that [] creates for a new
    // material, is replaced, so the two fields below can be set.
    if (!choice.is_object()) choice = Json::object();
    // No id is stored as an explicit null, so an earlier choice is cleared and not left behind.
    choice["selectedBlueprintId"] = id ? Json(*id) : Json();
    choice["craft"] = true;
    settings_edited();
}

// --- Edits from the steps and the shopping list -------------------------------------------------

void ConstructionPage::set_condition(std::int64_t id, int percent) {
    Json* plan = active_plan_mutable();
    if (plan == nullptr) return;
    // The percentage is kept per blueprint in the plan's config, so each plan has conditions of
    // its own.
    ensure_plan_config(*plan)["conditionPercents"][blueprint_key(id)] = percent;
    settings_edited();
}

// Sets the condition of every blueprint in the current steps at once: "stability" gives 0,
// "attempts" takes the value found for attempts, and any other mode takes the one for output.
// Nothing happens until a build has produced steps.
void ConstructionPage::apply_condition_preset(const std::string& mode) {
    Json* plan = active_plan_mutable();
    if (plan == nullptr || !latest_ || latest_->steps.empty()) return;
    Json& conditions = ensure_plan_config(*plan)["conditionPercents"];
    // The tree thread searched both conditions with the steps; nothing is searched here.
    for (const Json& step : latest_->steps) {
        const std::optional<std::int64_t> id = node_blueprint_id(step);
        if (!id) continue;
        if (mode == "stability") {
            conditions[blueprint_key(*id)] = 0;
            continue;
        }
        const Json& presets = json_member(latest_->presets, blueprint_key(*id));
        const std::optional<std::int64_t> worth =
            whole_value(json_member(presets, mode == "attempts" ? "attempts" : "output"));
        // A blueprint for which the build found no value keeps the condition it has.
        if (worth) conditions[blueprint_key(*id)] = *worth;
    }
    // One save and one rebuild for the whole preset, not one for each step.
    settings_edited();
}

double ConstructionPage::markup_for(const std::string& key) const { return resolver_->markup_for(key); }

// Markups belong to the page and not to a plan, so no plan is marked changed. The resolver gets
// the value before the build is requested, so the refreshed views read the new price.
void ConstructionPage::set_markup(const std::string& key, double percent) {
    custom_markups_[key] = percent;
    resolver_->set_custom(key, percent);
    request_tree_build();
}

void ConstructionPage::open_settings() {
    Json* plan = active_plan_mutable();
    if (plan == nullptr) return;
    const Json& settings = plan_config(*plan);
    const std::optional<std::pair<int, int>> chosen =
        prompts_.settings(this, int(config_whole(settings, "rollChance", std::int64_t(tools::DEFAULT_ROLL_CHANCE))),
                          int(config_whole(settings, "certainty", std::int64_t(tools::DEFAULT_CERTAINTY))));
    plan = active_plan_mutable();  // the dialog ran the event loop
    // Cancelled, or the plan has gone in the meantime: the config stays untouched.
    if (!chosen || plan == nullptr) return;
    Json& config = ensure_plan_config(*plan);
    config["rollChance"] = chosen->first;
    config["certainty"] = chosen->second;
    settings_edited();
}

// Gives a link only for a plan that the server knows by its own id; a plan with the local prefix,
// a local plan or no plan at all gives nullopt. The share button and the shopping view both take
// the address from here.
std::optional<QString> ConstructionPage::share_link() const {
    const Json* plan = active_plan();
    if (plan == nullptr || !has_share_link(*plan)) return std::nullopt;
    const std::string base = services_.config.get(&AppConfig::quillane_base_url);
    // Only the service's own web address is ever handed to the browser.
    if (base.rfind("https://", 0) != 0 && base.rfind("http://", 0) != 0) return std::nullopt;
    return QString::fromStdString(base + "/tools/construction/" + plan_id(*plan));
}

// Opens the dialog with the blueprints of an up-to-date tree. With a result in hand and no build
// running, pending or scheduled it opens at once; otherwise the wish is noted and apply_result
// opens it when the tree is ready.
void ConstructionPage::open_ownership_dialog() {
    if (latest_ && !build_running_ && !build_pending_ && !build_timer_->isActive()) {
        show_ownership_dialog();
        return;
    }
    // The GUI thread builds no tree: the dialog waits for the build under way, or asks for one.
    ownership_wanted_ = true;
    // A running or scheduled build will deliver a result anyway, so only an idle page asks for
    // one. With no targets, the request applies an empty result at once and the dialog opens with
    // no rows.
    if (!build_running_ && !build_timer_->isActive()) request_tree_build();
}

void ConstructionPage::show_ownership_dialog() {
    // Cleared before the dialog opens: results that arrive while it is open must not open a second
    // one.
    ownership_wanted_ = false;
    const Json rows = latest_ ? tools::get_all_blueprints_in_tree(latest_->roots) : Json::array();
    const std::optional<Json> edited = prompts_.ownership(this, rows, ownership_);
    if (!edited) return;
    // An answer that is not an object counts as an empty map, which means that everything is
    // owned.
    ownership_ = edited->is_object() ? *edited : Json::object();
    planning_->set_ownership(ownership_);
    request_tree_build();
}

// --- Tree pipeline ------------------------------------------------------------------------------

bool ConstructionPage::tree_build_scheduled() const { return build_timer_->isActive(); }

// The entry point for everything that makes the shown result out of date. With targets and
// blueprints it restarts the timer; without them it applies an empty result at once, so the views
// do not keep showing the tree of another plan.
void ConstructionPage::request_tree_build() {
    if (!views_ready_) return;
    const Json* plan = active_plan();
    const bool has_targets = plan != nullptr && json_member(json_member(*plan, "data"), "targets").is_array() &&
                             !json_member(json_member(*plan, "data"), "targets").empty();
    const auto cache = planning_->blueprint_cache();
    if (!has_targets || !cache || cache->empty()) {
        build_timer_->stop();
        apply_result(std::make_shared<const CraftingBuildResult>());
        return;
    }
    // Starting a running timer begins its interval anew, which is what merges quick edits into one
    // build.
    build_timer_->start();
}

// Copies everything the build needs and hands it to one worker at a time. A request that comes
// while a build is running only sets build_pending_; the input is gathered afresh when the
// follow-up build starts, so several such requests cost one extra build.
void ConstructionPage::start_tree_build() {
    if (build_running_) {
        build_pending_ = true;
        return;
    }
    const Json* plan = active_plan();
    if (plan == nullptr) return;
    CraftingBuildInput input;
    const Json& targets = json_member(json_member(*plan, "data"), "targets");
    input.targets = targets.is_array() ? targets : Json::array();
    input.config = plan_config(*plan);
    // The shared pointer keeps this cache alive for the worker, even if the planning view loads
    // another one meanwhile.
    input.cache = planning_->blueprint_cache();
    input.presets = presets_;
    input.ownership = ownership_;
    // A blueprint the player prefers to buy is passed on as not owned. This changes only the copy
    // in the input: if 12 is to be bought, ownership_ itself still has no false entry for it.
    for (const std::int64_t id : buy_preferences_) input.ownership[blueprint_key(id)] = false;

    if (tree_thread_.joinable()) tree_thread_.join();  // done: only one build runs at a time
    build_running_ = true;
    ++builds_started_;
    // The worker only carries this guarded pointer along; it is tested and used on the GUI thread,
    // where the page is also destroyed.
    QPointer<ConstructionPage> self(this);
    tree_thread_ =
        start_jthread("construction-tree", [self, build = hooks_.build, input = std::move(input)](std::stop_token) {
            std::shared_ptr<const CraftingBuildResult> result;
            try {
                result = std::make_shared<const CraftingBuildResult>(build(input));
            } catch (const std::exception& error) {
                page_log().warning("Crafting tree build failed: {}", error.what());
                // A failed build still delivers an empty result. Without it build_running_ would
                // stay set, and no further build could start.
                result = std::make_shared<const CraftingBuildResult>();
            }
            invoke_on_main([self, result] {
                if (!self) return;  // the page is gone: nobody wants the result
                // Cleared before the result is applied, so the page is seen as idle while the
                // views update. build_pending_ is left until afterwards, because apply_result
                // checks it to see whether a newer tree is on its way.
                self->build_running_ = false;
                self->apply_result(result);
                if (self->build_pending_) {
                    self->build_pending_ = false;
                    // The follow-up goes through the timer again, so edits still being made are
                    // merged into it.
                    self->build_timer_->start();
                }
            });
        });
}

// Replaces the shown result as a whole and marks every view out of date, but fills only the
// visible one. The others catch up in set_view, so a hidden tree costs nothing on each edit.
void ConstructionPage::apply_result(std::shared_ptr<const CraftingBuildResult> result) {
    latest_ = std::move(result);
    stale_views_ = {CRAFTING_VIEWS.begin(), CRAFTING_VIEWS.end()};
    refresh_visible_view();
    emit tree_applied();
    // With another build pending this result is already old, so the dialog waits for the next one.
    if (ownership_wanted_ && !build_pending_) {
        // Later: the dialog runs its own loop, which must not run inside this result's delivery.
        QTimer::singleShot(0, this, [this] {
            // Tested again, as the dialog may have been opened by another path before this call
            // runs.
            if (ownership_wanted_) show_ownership_dialog();
        });
    }
}

void ConstructionPage::set_view(const std::string& view) {
    // An unknown name is ignored; past this point the lookup by [] always finds a widget.
    if (view_widgets_.count(view) == 0) return;
    current_view_ = view;
    // All buttons are set, so the previous one is released and a second click on the current one
    // leaves it checked.
    for (auto& [id, button] : view_buttons_) button->setChecked(id == view);
    views_->setCurrentWidget(view_widgets_[view]);
    refresh_visible_view();
}

// Fills the current view from the latest result, but only when it is marked stale, so switching
// back and forth without a new result does no work. It reads certainty and the other settings from
// the active plan at this moment, with defaults when no plan is active.
void ConstructionPage::refresh_visible_view() {
    if (!latest_ || stale_views_.count(current_view_) == 0) return;
    stale_views_.erase(current_view_);
    ++refreshes_[current_view_];
    // The planning view receives the roots whichever view is visible, since it is given them
    // nowhere else.
    planning_->set_roots(latest_->roots);
    const Json* plan = active_plan();
    const Json& settings = plan != nullptr ? plan_config(*plan) : Json::object();
    const int certainty = int(config_whole(settings, "certainty", std::int64_t(tools::DEFAULT_CERTAINTY)));
    if (current_view_ == "tree") {
        tree_->set_roots(latest_->roots);
    } else if (current_view_ == "steps") {
        // Collected into a set, so names that occur several times in the tree count once.
        std::set<std::string> crafted;
        for (const Json& name : crafted_material_names(latest_->roots)) crafted.insert(name.get<std::string>());
        const Json& non_fail = json_member(settings, "nonFailChances");
        // The steps view expects an object of chances, so a config without one is passed on as an
        // empty object.
        steps_->set_steps(latest_->steps, crafted, certainty, non_fail.is_object() ? non_fail : Json::object(),
                          latest_->presets);
    } else if (current_view_ == "shopping") {
        shopping_->set_shopping(latest_->shopping, certainty,
                                int(config_whole(settings, "rollChance", std::int64_t(tools::DEFAULT_ROLL_CHANCE))));
    }
}

}  // namespace quillane
