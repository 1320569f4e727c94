#include "ui/inventory/inventory_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <utility>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/exchange_records.h"
#include "core/inventory_utils.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "core/text_trim.h"
#include "exchange/constants.h"
#include "exchange/order_utils.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"
#include "ui/inventory/inventory_conflict_dialog.h"
#include "ui/inventory/inventory_history_dialog.h"
#include "ui/inventory/inventory_import_dialog.h"
#include "ui/inventory/item_detail_dialog.h"
#include "ui/inventory/markup_editor_dialog.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/background_populate.h"

namespace quillane {

namespace {

const Logger& page_log() {
    static const Logger& log = get_logger("Inventory");
    return log;
}

constexpr const char* LOGIN_TEXT = "Log in to view your inventory.";
constexpr const char* FAILED_TEXT = "Failed to load inventory. Please check your login.";
constexpr const char* FILTER_RUN = "filter";
constexpr const char* WRITE_SCOPE = "inventory:write";
constexpr auto CLEANUP_WAIT = std::chrono::milliseconds(2000);
constexpr int PREF_SAVE_DELAY_MS = 500;

bool is_category(const std::string& name) {
    return std::find(ALL_CATEGORIES.begin(), ALL_CATEGORIES.end(), name) != ALL_CATEGORIES.end();
}

bool is_period(const std::string& key) {
    return std::any_of(INGAME_PRICE_PERIODS.begin(), INGAME_PRICE_PERIODS.end(),
                       [&key](const IngamePeriod& period) { return period.key == key; });
}

// What the loader's thread brings back.
struct LoadResult {
    std::optional<Json> items;
    Json slims = Json::array();
    std::optional<Json> markups;
    std::optional<Json> ingame;
    std::string error;
};

QVariant key_variant(const SortKey& key) {
    if (const auto* number = std::get_if<double>(&key)) return *number;
    if (const auto* text = std::get_if<std::string>(&key)) return QString::fromStdString(*text);
    return {};
}

QString toggle_style(bool active) {
    if (active) {
        return QString(
                   "QPushButton { background: %1; border: 1px solid %1; color: %2; font-weight: bold; "
                   "font-size: 12px; padding: 4px 12px; border-radius: 4px; }")
            .arg(theme::ACCENT, theme::MAIN_DARK);
    }
    return QString(
               "QPushButton { background: %1; border: 1px solid %2; color: %3; font-size: 12px; "
               "padding: 4px 12px; border-radius: 4px; } QPushButton:hover { background: %4; color: %5; } "
               "QPushButton:disabled { color: %6; }")
        .arg(theme::SECONDARY, theme::BORDER, theme::TEXT_MUTED, theme::HOVER, theme::TEXT, theme::DISABLED);
}

QString view_style() {
    return QString(
               "QTreeWidget { background: %1; alternate-background-color: %2; border: 1px solid %3; "
               "border-radius: 4px; } QTreeWidget::item { min-height: 24px; } "
               "QTreeWidget::item:selected { background: %4; color: white; } "
               "QTreeWidget::item:hover { background: %5; }")
        .arg(theme::PRIMARY, theme::TABLE_ROW_ALT, theme::BORDER, theme::ACCENT, theme::HOVER);
}

}  // namespace

Json sanitized_view_prefs(const Json& prefs) {
    Json out = Json::object();
    if (!prefs.is_object()) return out;
    auto text = [&prefs](const char* key) -> std::optional<std::string> {
        const auto found = prefs.find(key);
        if (found == prefs.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    if (const auto mode = prefs.find("view_mode"); mode != prefs.end() && mode->is_number_integer()) {
        const auto value = mode->get<std::int64_t>();
        if (value == VIEW_LIST || value == VIEW_TREE) out["view_mode"] = value;
    }
    if (const auto planet = text("planet"); planet && !planet->empty()) out["planet"] = *planet;
    if (const auto category = text("category"); category && (*category == "all" || is_category(*category)))
        out["category"] = *category;
    if (const auto filter = text("markup_filter");
        filter && (*filter == "all" || *filter == "has-markup" || *filter == "no-markup"))
        out["markup_filter"] = *filter;
    if (const auto source = text("markup_source"); source && (*source == "ingame" || *source == "exchange"))
        out["markup_source"] = *source;
    if (const auto period = text("ingame_period"); period && is_period(*period)) out["ingame_period"] = *period;
    return out;
}

bool NumericItem::operator<(const QTreeWidgetItem& other) const {
    const QTreeWidget* widget = treeWidget();
    const int column = widget != nullptr ? widget->sortColumn() : 0;
    const bool ascending = widget == nullptr || widget->header()->sortIndicatorOrder() == Qt::AscendingOrder;
    const auto is_container = [](const QTreeWidgetItem& item) {
        const QVariant key = item.data(0, KEY_ROLE);
        return key.typeId() == QMetaType::QString && key.toString().startsWith("0:");
    };
    const bool mine = is_container(*this);
    const bool theirs = is_container(other);
    if (mine != theirs) return ascending ? mine : !mine;
    const QVariant a = data(column, KEY_ROLE);
    const QVariant b = other.data(column, KEY_ROLE);
    if (a.isValid() && b.isValid()) {
        const bool a_number = a.typeId() == QMetaType::Double;
        const bool b_number = b.typeId() == QMetaType::Double;
        if (a_number && b_number) return a.toDouble() < b.toDouble();
        return a.toString() < b.toString();
    }
    return QTreeWidgetItem::operator<(other);
}

InventoryPage::InventoryPage(InventoryPageServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), enriched_(std::make_shared<const ValuedEntries>()) {
    shown_ = enriched_;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addStretch();
    list_button_ = new QPushButton("List");
    tree_button_ = new QPushButton("Tree");
    import_button_ = new QPushButton("Import");
    import_button_->setToolTip("Import inventory from paste or file");
    history_button_ = new QPushButton("History");
    history_button_->setToolTip("View import history and portfolio value");
    for (QPushButton* button : {import_button_, history_button_}) button->setStyleSheet(toggle_style(false));
    refresh_ = new QPushButton(QString::fromUtf8("\u21bb"));
    refresh_->setToolTip("Refresh inventory");
    refresh_->setFixedWidth(28);
    refresh_->setStyleSheet(toggle_style(false) + " QPushButton { font-size: 14px; padding: 2px; }");
    for (QPushButton* button : {list_button_, tree_button_, import_button_, history_button_, refresh_}) {
        button->setCursor(Qt::PointingHandCursor);
        header->addWidget(button);
    }
    connect(list_button_, &QPushButton::clicked, this, [this] { set_view(VIEW_LIST); });
    connect(tree_button_, &QPushButton::clicked, this, [this] { set_view(VIEW_TREE); });
    connect(refresh_, &QPushButton::clicked, this, [this] { load_data(); });
    connect(import_button_, &QPushButton::clicked, this, [this] { on_import_clicked(); });
    connect(history_button_, &QPushButton::clicked, this, [this] { on_history_clicked(); });
    layout->addLayout(header);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    planet_combo_ = new QComboBox;
    planet_combo_->setMinimumWidth(130);
    planet_combo_->addItem("All Planets", "all");
    category_combo_ = new QComboBox;
    category_combo_->setMinimumWidth(130);
    category_combo_->addItem("All Categories", "all");
    for (std::string_view category : ALL_CATEGORIES) {
        const QString name = QString::fromUtf8(category.data(), static_cast<qsizetype>(category.size()));
        category_combo_->addItem(name, name);
    }
    markup_combo_ = new QComboBox;
    markup_combo_->setMinimumWidth(110);
    markup_combo_->addItem("All Markups", "all");
    markup_combo_->addItem("Has Markup", "has-markup");
    markup_combo_->addItem("No Markup", "no-markup");
    source_combo_ = new QComboBox;
    source_combo_->setMinimumWidth(100);
    source_combo_->addItem("In-Game", "ingame");
    source_combo_->addItem("Exchange", "exchange");
    period_combo_ = new QComboBox;
    period_combo_->setMinimumWidth(90);
    for (const IngamePeriod& period : INGAME_PRICE_PERIODS) {
        period_combo_->addItem(QString::fromUtf8(period.label.data(), static_cast<qsizetype>(period.label.size())),
                               QString::fromUtf8(period.key.data(), static_cast<qsizetype>(period.key.size())));
    }
    search_ = new QLineEdit;
    search_->setPlaceholderText("Search items...");
    search_->setClearButtonEnabled(true);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{planet_combo_, category_combo_, markup_combo_, source_combo_, period_combo_}) {
        filters->addWidget(widget);
    }
    filters->addWidget(search_, 1);
    layout->addLayout(filters);
    for (QComboBox* combo : {planet_combo_, category_combo_, markup_combo_}) {
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { on_filter_changed(); });
    }
    connect(source_combo_, &QComboBox::currentIndexChanged, this, [this] { on_source_changed(); });
    connect(period_combo_, &QComboBox::currentIndexChanged, this, [this] { on_period_changed(); });
    search_timer_.setSingleShot(true);
    search_timer_.setInterval(200);
    connect(&search_timer_, &QTimer::timeout, this, [this] { on_filter_changed(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { search_timer_.start(); });

    summary_ = new QLabel;
    summary_->setTextFormat(Qt::PlainText);
    summary_->setStyleSheet(QString("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    layout->addWidget(summary_);

    stack_ = new QStackedWidget;
    table_ = new QTreeWidget;
    table_->setRootIsDecorated(false);
    table_->setIndentation(0);
    table_->setAlternatingRowColors(true);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSortingEnabled(true);
    table_->setUniformRowHeights(true);
    QStringList headers;
    for (const char* text : COL_HEADERS) headers << text;
    table_->setHeaderLabels(headers);
    table_->header()->setStretchLastSection(false);
    table_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->header()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    table_->setStyleSheet(view_style());
    table_->sortByColumn(COL_NAME, Qt::AscendingOrder);
    tree_ = new QTreeWidget;
    tree_->setAlternatingRowColors(true);
    tree_->setSortingEnabled(true);
    tree_->setUniformRowHeights(true);
    tree_->setHeaderLabels({"Name", "Items", "TT Value", "Est. Value"});
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->setStyleSheet(view_style());
    tree_->sortByColumn(0, Qt::AscendingOrder);
    stack_->addWidget(table_);
    stack_->addWidget(tree_);
    layout->addWidget(stack_, 1);
    connect(table_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        const std::optional<Json> record = record_of(item);
        if (!record || column != COL_MARKUP) return;
        const std::optional<double> id = json_number(record->value("item_id", Json()));
        if (!id || *id <= 0) return;
        emit markup_edit_requested(static_cast<qint64>(*id),
                                   QString::fromStdString(record->value("item_name", std::string())));
        start_markup_edit(*record);
    });
    connect(table_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (const std::optional<Json> record = record_of(item)) show_detail(*record);
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (const std::optional<Json> record = record_of(item)) show_detail(*record);
    });

    loading_label_ = new QLabel(QString::fromUtf8("Loading\u2026"));
    loading_label_->setAlignment(Qt::AlignCenter);
    loading_label_->setStyleSheet(QString("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    loading_label_->hide();
    layout->addWidget(loading_label_);
    status_ = new QLabel;
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setStyleSheet(QString("color: %1; font-size: 14px;").arg(theme::TEXT_MUTED));
    status_->hide();
    layout->addWidget(status_, 1);

    pref_timer_.setSingleShot(true);
    pref_timer_.setInterval(PREF_SAVE_DELAY_MS);
    connect(&pref_timer_, &QTimer::timeout, this, [this] { persist_prefs(); });

    // The stored view comes first; the service's copy, when it arrives, wins over it.
    const Json prefs =
        sanitized_view_prefs(services_.config ? services_.config->get(&AppConfig::inventory_prefs) : Json::object());
    suppress_pref_save_ = true;
    style_toggles();
    update_summary();
    connect(&services_.app_signals, &AppSignals::auth_state_changed, this, [this] { on_auth_changed(); });
    if (!services_.signed_in || !services_.signed_in()) show_status(LOGIN_TEXT);
    apply_saved_filters(prefs);
    suppress_pref_save_ = false;
    sync_server_prefs();
}

InventoryPage::~InventoryPage() = default;

int InventoryPage::jobs_running() const {
    return loader_jobs_.unposted() + saver_jobs_.unposted() + other_jobs_.unposted();
}

void InventoryPage::cleanup() {
    pref_timer_.stop();
    loader_jobs_.wait_for(CLEANUP_WAIT);
    saver_jobs_.wait_for(CLEANUP_WAIT);
    other_jobs_.wait_for(CLEANUP_WAIT);
}

bool InventoryPage::may_write_inventory() const {
    if (!services_.signed_in || !services_.signed_in() || !services_.scopes) return false;
    const std::vector<std::string> scopes = services_.scopes();
    return std::find(scopes.begin(), scopes.end(), WRITE_SCOPE) != scopes.end();
}

std::optional<std::int64_t> InventoryPage::current_user() const {
    return services_.user_id ? services_.user_id() : std::nullopt;
}

void InventoryPage::select_data(QComboBox* combo, const std::string& value) {
    const int at = combo->findData(QString::fromStdString(value));
    if (at >= 0) combo->setCurrentIndex(at);
}

std::vector<Json> InventoryPage::filtered() const {
    std::vector<Json> out;
    out.reserve(kept_.size());
    for (int index : kept_) out.push_back(shown_->record(static_cast<std::size_t>(index)));
    return out;
}

std::vector<Json> InventoryPage::enriched() const { return enriched_->records(); }

std::optional<Json> InventoryPage::record_of(const QTreeWidgetItem* item) const {
    if (item == nullptr) return std::nullopt;
    const QVariant index = item->data(0, NumericItem::RECORD_ROLE);
    if (!index.isValid()) return std::nullopt;
    const int at = index.toInt();
    if (at < 0 || static_cast<std::size_t>(at) >= shown_->size()) return std::nullopt;
    return shown_->record(static_cast<std::size_t>(at));
}

void InventoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!data_loaded_ && !loading_) load_data();
}

void InventoryPage::load_data() {
    if (!services_.signed_in || !services_.signed_in()) {
        show_status(LOGIN_TEXT);
        return;
    }
    if (loading_) return;
    if (services_.quillane_client == nullptr) {
        show_status("The inventory service is not available in this build.");
        return;
    }
    loading_ = true;
    refresh_->setEnabled(false);
    show_status("Loading inventory...");
    QuillaneClient* client = services_.quillane_client;
    const std::uint64_t generation = auth_generation_;
    run_gui_job<LoadResult>(
        WorkKind::Service, "inv-loader", this,
        [client, token = loader_jobs_.hold()] {
            LoadResult result;
            try {
                result.items = client->get_inventory();
                if (!result.items) {
                    result.error = FAILED_TEXT;
                    return result;
                }
                result.slims = client->get_exchange_items();
                result.markups = client->get_inventory_markups();
                result.ingame = client->get_ingame_prices();
            } catch (const std::exception& error) {
                page_log().error("DataLoader error: {}", error.what());
                result.error = error.what();
            }
            return result;
        },
        [this, generation](LoadResult result) {
            on_data_loaded(generation, std::move(result.items), std::move(result.slims), std::move(result.markups),
                           std::move(result.ingame), std::move(result.error));
        },
        loader_jobs_.posting());
}

void InventoryPage::on_data_loaded(std::uint64_t generation, std::optional<Json> items, Json slims,
                                   std::optional<Json> markups, std::optional<Json> ingame, std::string error) {
    // A load begun before the sign-in changed belongs to nobody now: another user may be signed in.
    if (generation != auth_generation_) return;
    loading_ = false;
    refresh_->setEnabled(true);
    if (!error.empty()) {
        show_status(QString::fromStdString(error));
        return;
    }
    raw_items_ = std::make_shared<const Json>(items && items->is_array() ? std::move(*items) : Json::array());
    data_loaded_ = true;
    unsaved_markups_.clear();  // the service's markups are the ones that hold now
    slim_list_ = std::make_shared<Json>(slims.is_array() ? std::move(slims) : Json::array());
    slim_lookup_ = make_item_lookup(*slim_list_);
    markup_lookup_.clear();
    if (markups && markups->is_array()) {
        for (const Json& record : *markups) {
            if (!record.is_object() || !record.contains("item_id") || !record.contains("markup")) continue;
            const std::optional<double> id = json_number(record["item_id"]);
            const std::optional<double> markup = json_number(record["markup"]);
            if (!id || !markup) continue;
            markup_lookup_[static_cast<std::int64_t>(*id)] = *markup;
        }
    }
    raw_ingame_ = ingame && ingame->is_array() ? std::move(*ingame) : Json::array();
    rebuild_ingame_lookup();
    rebuild_enriched();
    update_planet_filter();
    if (apply_stored_planet_) {
        apply_stored_planet_ = false;
        const int at = planet_combo_->findData(QString::fromStdString(stored_planet_));
        if (stored_planet_ != "all" && at >= 0) {
            const QSignalBlocker blocker(planet_combo_);
            planet_combo_->setCurrentIndex(at);
        }
    }
    hide_status();
    on_filter_changed();
}

void InventoryPage::on_auth_changed() {
    ++auth_generation_;
    loading_ = false;
    refresh_->setEnabled(true);
    const bool signed_in = services_.signed_in && services_.signed_in();
    data_loaded_ = false;
    if (signed_in) {
        if (isVisible()) load_data();
        QTimer::singleShot(500, this, [this] { check_pending_imports(); });
        return;
    }
    raw_items_ = std::make_shared<const Json>(Json::array());
    enriched_ = std::make_shared<const ValuedEntries>();
    shown_ = enriched_;
    kept_.clear();
    table_->clear();
    tree_->clear();
    // A filter run still computing for the old user is superseded by this empty one.
    populate_in_background(
        this, FILTER_RUN, [] { return FilterResult{}; }, [this](FilterResult) { loading_label_->hide(); });
    update_summary();
    show_status(LOGIN_TEXT);
}

void InventoryPage::set_stored_planet(const std::string& planet) {
    stored_planet_ = planet.empty() ? std::string("all") : planet;
    apply_stored_planet_ = true;
}

void InventoryPage::rebuild_ingame_lookup() { ingame_lookup_ = build_ingame_lookup(raw_ingame_, ingame_period_); }

void InventoryPage::rebuild_enriched() {
    const IngameLookup* ingame = markup_source_ == "ingame" ? &ingame_lookup_ : nullptr;
    enriched_ = std::make_shared<const ValuedEntries>(raw_items_, slim_list_, slim_lookup_, markup_lookup_, ingame,
                                                      unsaved_markups_);
}

void InventoryPage::rebuild_and_refresh() {
    if (!data_loaded_) return;
    rebuild_enriched();
    on_filter_changed();
}

void InventoryPage::on_source_changed() {
    const std::string value = combo_value(source_combo_);
    markup_source_ = value == "all" ? std::string("ingame") : value;
    period_combo_->setVisible(markup_source_ == "ingame");
    rebuild_and_refresh();
    schedule_pref_save();
}

void InventoryPage::on_period_changed() {
    const std::string value = combo_value(period_combo_);
    ingame_period_ = value == "all" ? std::string("1d") : value;
    rebuild_ingame_lookup();
    rebuild_and_refresh();
    schedule_pref_save();
}

std::string InventoryPage::combo_value(const QComboBox* combo) const {
    const QVariant value = combo->currentData();
    return value.isValid() ? value.toString().toStdString() : std::string("all");
}

void InventoryPage::update_planet_filter() {
    const QSignalBlocker blocker(planet_combo_);
    const QString remembered = planet_combo_->currentData().toString();
    planet_combo_->clear();
    planet_combo_->addItem(QString("All Planets (%1)").arg(enriched_->size()), "all");
    std::map<std::string, int> counts;
    for (const EntryView& view : enriched_->views()) ++counts[std::string(view.container)];
    std::vector<std::pair<std::string, int>> ordered(counts.begin(), counts.end());
    std::stable_partition(ordered.begin(), ordered.end(), [](const auto& entry) { return entry.first != "Carried"; });
    for (const auto& [name, count] : ordered) {
        const QString value = QString::fromStdString(name);
        planet_combo_->addItem(QString("%1 (%2)").arg(value).arg(count), value);
    }
    const int at = planet_combo_->findData(remembered);
    planet_combo_->setCurrentIndex(at >= 0 ? at : 0);
}

void InventoryPage::on_filter_changed() {
    InventoryFilter filter;
    filter.planet = combo_value(planet_combo_);
    filter.category = combo_value(category_combo_);
    filter.markup = combo_value(markup_combo_);
    filter.search =
        QString::fromStdString(std::string(trim_blanks(search_->text().toStdString()))).toLower().toStdString();
    filter.view = view_;
    if (!status_shown_) {
        loading_label_->show();
        stack_->hide();
    }
    populate_in_background(
        this, FILTER_RUN, [list = enriched_, filter] { return run_filter(list, filter); },
        [this](FilterResult result) { apply_filter_result(std::move(result)); });
    schedule_pref_save();
}

void InventoryPage::apply_filter_result(FilterResult result) {
    loading_label_->hide();
    if (!status_shown_) stack_->show();
    if (!result.list) return;  // a failed computation keeps what is shown
    shown_ = result.list;
    kept_ = std::move(result.kept);
    summary_->setText(QString::fromStdString(result.summary));
    if (result.view == VIEW_TREE) {
        apply_tree_data(result);
    } else {
        apply_table_rows(result);
    }
}

void InventoryPage::apply_table_rows(const FilterResult& result) {
    table_->setUpdatesEnabled(false);
    table_->setSortingEnabled(false);
    table_->clear();
    const QColor accent(theme::ACCENT);
    const QColor muted(theme::TEXT_MUTED);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(result.rows.size()));
    for (const TableRow& row : result.rows) {
        auto* item = new NumericItem;
        for (int column = 0; column < static_cast<int>(row.texts.size()); ++column) {
            item->setText(column, QString::fromStdString(row.texts[static_cast<std::size_t>(column)]));
            const QVariant key = key_variant(row.keys[static_cast<std::size_t>(column)]);
            if (key.isValid()) item->setData(column, NumericItem::KEY_ROLE, key);
        }
        item->setData(0, NumericItem::RECORD_ROLE, row.index);
        item->setForeground(COL_MARKUP, row.markup_accent ? accent : muted);
        if (!row.markup_source.empty())
            item->setToolTip(COL_MARKUP, "Markup source: " + QString::fromStdString(row.markup_source));
        if (row.markup_unsaved) {
            item->setText(COL_MARKUP, item->text(COL_MARKUP) + " (unsaved)");
            item->setToolTip(COL_MARKUP, "Not saved on the service; the next refresh shows the stored markup.");
        }
        if (row.total_accent) item->setForeground(COL_TOTAL, accent);
        items.push_back(item);
    }
    table_->addTopLevelItems(items);
    table_->setSortingEnabled(true);
    table_->setUpdatesEnabled(true);
}

void InventoryPage::add_tree_node(QTreeWidgetItem* item, const TreeNode& node, bool root) {
    item->setText(0, QString::fromStdString(node.name));
    item->setData(
        0, NumericItem::KEY_ROLE,
        QString::fromStdString("0:" + QString::fromStdString(root ? node.key : node.name).toLower().toStdString()));
    if (!root) item->setData(0, NumericItem::CONTAINER_KEY_ROLE, QString::fromStdString(node.key));
    QFont font = item->font(0);
    font.setBold(root);
    item->setFont(0, font);
    item->setForeground(0, QColor(root ? theme::TEXT : theme::TEXT_MUTED));
    item->setText(1, QString::number(node.count));
    item->setData(1, NumericItem::KEY_ROLE, static_cast<double>(node.count));
    item->setText(2, QString::fromStdString(format_ped(node.tt) + " PED"));
    item->setData(2, NumericItem::KEY_ROLE, node.tt);
    item->setText(3, QString::fromStdString(format_ped(node.est) + " PED"));
    item->setData(3, NumericItem::KEY_ROLE, node.est);
    for (const TreeNode& child : node.children) add_tree_node(new NumericItem(item), child, false);
    const QColor accent(theme::ACCENT);
    for (const TreeLeaf& leaf : node.leaves) {
        auto* entry = new NumericItem(item);
        entry->setText(0, QString::fromStdString(leaf.name));
        entry->setData(0, NumericItem::KEY_ROLE, QString::fromStdString(leaf.name_key));
        entry->setData(0, NumericItem::RECORD_ROLE, leaf.index);
        entry->setText(2, QString::fromStdString(leaf.tt));
        if (!leaf.tt.empty()) entry->setData(2, NumericItem::KEY_ROLE, leaf.tt_key);
        entry->setText(3, QString::fromStdString(leaf.est));
        if (!leaf.est.empty()) entry->setData(3, NumericItem::KEY_ROLE, leaf.est_key);
        if (leaf.est_accent) entry->setForeground(3, accent);
    }
}

void InventoryPage::apply_tree_data(const FilterResult& result) {
    tree_->setUpdatesEnabled(false);
    tree_->setSortingEnabled(false);
    tree_->clear();
    for (const TreeNode& root : result.roots) {
        auto* item = new NumericItem;
        add_tree_node(item, root, true);
        tree_->addTopLevelItem(item);
        item->setExpanded(true);
    }
    tree_->setSortingEnabled(true);
    tree_->setUpdatesEnabled(true);
}

void InventoryPage::update_summary() { summary_->setText(QString::fromStdString(summary_text(*shown_, kept_))); }

void InventoryPage::show_status(const QString& text) {
    status_shown_ = true;
    status_->setText(text);
    status_->show();
    stack_->hide();
    summary_->hide();
    loading_label_->hide();
}

void InventoryPage::hide_status() {
    status_shown_ = false;
    status_->hide();
    stack_->show();
    summary_->show();
}

void InventoryPage::set_view(int mode) {
    view_ = mode == VIEW_TREE ? VIEW_TREE : VIEW_LIST;
    stack_->setCurrentIndex(view_);
    style_toggles();
    on_filter_changed();
    schedule_pref_save();
}

void InventoryPage::style_toggles() {
    list_button_->setStyleSheet(toggle_style(view_ == VIEW_LIST));
    tree_button_->setStyleSheet(toggle_style(view_ == VIEW_TREE));
}

void InventoryPage::show_detail(const Json& record) {
    ItemDetailDialog dialog(record, this);
    connect(&dialog, &ItemDetailDialog::open_wiki, &services_.app_signals, &AppSignals::inventory_open_wiki);
    dialog.exec();
}

// ---- View preferences ------------------------------------------------------------------------

void InventoryPage::apply_saved_filters(const Json& prefs) {
    stored_planet_ = prefs.value("planet", std::string("all"));
    stored_category_ = prefs.value("category", std::string("all"));
    stored_markup_filter_ = prefs.value("markup_filter", std::string("all"));
    if (prefs.value("view_mode", VIEW_LIST) == VIEW_TREE) set_view(VIEW_TREE);
    select_data(category_combo_, stored_category_);
    select_data(markup_combo_, stored_markup_filter_);
    select_data(source_combo_, prefs.value("markup_source", std::string("ingame")));
    period_combo_->setVisible(markup_source_ == "ingame");
    select_data(period_combo_, prefs.value("ingame_period", std::string("1d")));
}

void InventoryPage::sync_server_prefs() {
    if (services_.quillane_client == nullptr || !services_.signed_in || !services_.signed_in()) return;
    QuillaneClient* client = services_.quillane_client;
    run_gui_job<Json>(
        WorkKind::Service, "inv-pref-sync", this,
        [client, token = other_jobs_.hold()] {
            const std::optional<Json> prefs = client->get_preferences();
            if (!prefs || !prefs->is_object()) return Json();
            const auto found = prefs->find(INVENTORY_PREF_KEY);
            return found != prefs->end() && found->is_object() ? *found : Json();
        },
        [this](Json server_prefs) {
            if (server_prefs.is_object()) apply_server_prefs(server_prefs);
        },
        other_jobs_.posting());
}

void InventoryPage::store_prefs_locally(const Json& prefs) {
    if (services_.config == nullptr) return;
    services_.config->set(&AppConfig::inventory_prefs, prefs);
}

void InventoryPage::apply_server_prefs(const Json& server_prefs) {
    // Only known keys with valid values are kept, so a bad value from elsewhere never returns.
    const Json valid = sanitized_view_prefs(server_prefs);
    store_prefs_locally(valid);
    // A key the service lacks takes its default; one with a value that is not valid changes nothing.
    auto pick = [&](const char* key, const Json& fallback) -> std::optional<Json> {
        if (!server_prefs.contains(key)) return fallback;
        if (valid.contains(key)) return valid[key];
        return std::nullopt;
    };
    suppress_pref_save_ = true;
    if (const auto mode = pick("view_mode", VIEW_LIST); mode && mode->get<int>() != view_) set_view(mode->get<int>());
    if (const auto category = pick("category", "all"); category && category->get<std::string>() != stored_category_) {
        stored_category_ = category->get<std::string>();
        select_data(category_combo_, stored_category_);
    }
    if (const auto filter = pick("markup_filter", "all");
        filter && filter->get<std::string>() != stored_markup_filter_) {
        stored_markup_filter_ = filter->get<std::string>();
        select_data(markup_combo_, stored_markup_filter_);
    }
    if (const auto source = pick("markup_source", "ingame"); source && source->get<std::string>() != markup_source_) {
        select_data(source_combo_, source->get<std::string>());
        period_combo_->setVisible(markup_source_ == "ingame");
    }
    if (const auto period = pick("ingame_period", "1d"); period && period->get<std::string>() != ingame_period_)
        select_data(period_combo_, period->get<std::string>());
    if (const auto planet = pick("planet", "all")) set_stored_planet(planet->get<std::string>());
    suppress_pref_save_ = false;
}

void InventoryPage::schedule_pref_save() {
    if (!suppress_pref_save_) pref_timer_.start();
}

void InventoryPage::persist_prefs() {
    Json prefs = Json::object();
    prefs["view_mode"] = view_;
    prefs["planet"] = combo_value(planet_combo_);
    prefs["category"] = combo_value(category_combo_);
    prefs["markup_filter"] = combo_value(markup_combo_);
    prefs["markup_source"] = markup_source_;
    prefs["ingame_period"] = ingame_period_;
    store_prefs_locally(prefs);
    if (services_.quillane_client == nullptr || !services_.signed_in || !services_.signed_in()) return;
    QuillaneClient* client = services_.quillane_client;
    run_gui_job<bool>(
        WorkKind::Service, "inv-pref-save", this,
        [client, prefs, token = other_jobs_.hold()] { return client->save_preference(INVENTORY_PREF_KEY, prefs); },
        [](bool) {}, other_jobs_.posting());
}

// ---- Markups ---------------------------------------------------------------------------------

void InventoryPage::start_markup_edit(const Json& record) {
    const std::optional<double> id = json_number(record.value("item_id", Json()));
    if (!id || *id <= 0) return;
    const auto item_id = static_cast<std::int64_t>(*id);
    const auto absolute = record.find("_is_absolute");
    const bool is_absolute = absolute == record.end() || !absolute->is_boolean() || absolute->get<bool>();
    std::optional<double> current;
    if (const auto found = markup_lookup_.find(item_id); found != markup_lookup_.end()) current = found->second;
    MarkupEditorDialog editor(record.value("item_name", std::string()), is_absolute, current, this);
    if (editor.exec() != QDialog::Accepted) return;
    do_save_markup(item_id, editor.chosen());
}

void InventoryPage::do_save_markup(std::int64_t item_id, std::optional<double> markup) {
    if (markup) markup_lookup_[item_id] = *markup;
    else markup_lookup_.erase(item_id);
    unsaved_markups_.erase(item_id);
    rebuild_and_refresh();
    // One item's saves are sent one after another, the newest last, so the service ends with it.
    if (saving_.contains(item_id)) {
        next_markup_[item_id] = markup;
        return;
    }
    start_markup_saver(item_id, markup);
}

void InventoryPage::start_markup_saver(std::int64_t item_id, std::optional<double> markup) {
    saving_.insert(item_id);
    struct SaveResult {
        bool ok = false;
        std::string reason;
    };
    QuillaneClient* client = services_.quillane_client;
    run_gui_job<SaveResult>(
        WorkKind::Service, "inv-markup-save", this,
        [client, item_id, markup, token = saver_jobs_.hold()] {
            SaveResult result;
            try {
                QuillaneClient::CallOutcome outcome;
                if (client != nullptr) {
                    outcome = markup ? client->save_inventory_markups_status(
                                           Json::array({{{"item_id", item_id}, {"markup", *markup}}}))
                                     : client->delete_inventory_markup_status(item_id);
                }
                result.ok = outcome.ok;
                if (!outcome.ok) {
                    result.reason = outcome.status == 403 ? "403 Forbidden" : "Save failed";
                }
            } catch (const std::exception& error) {
                result.reason = error.what();
            }
            return result;
        },
        [this, item_id](SaveResult result) { on_markup_saved(item_id, result.ok, result.reason); },
        saver_jobs_.posting());
}

void InventoryPage::on_markup_saved(std::int64_t item_id, bool ok, const std::string& reason) {
    saving_.erase(item_id);
    const auto next = next_markup_.find(item_id);
    if (next != next_markup_.end()) {
        // A newer value waits: it goes now, and its own result decides what is shown.
        const std::optional<double> markup = next->second;
        next_markup_.erase(next);
        start_markup_saver(item_id, markup);
        return;
    }
    if (ok) return;
    page_log().warning("Failed to save markup: {}", reason);
    unsaved_markups_.insert(item_id);
    rebuild_and_refresh();
    std::string lower = reason;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (reason.find("403") != std::string::npos || reason.find("Permission") != std::string::npos ||
        lower.find("denied") != std::string::npos) {
        QMessageBox::warning(this, "Permission Required",
                             "Saving markups requires the 'inventory:write' permission.\nPlease log out and log "
                             "back in to grant this permission.");
    }
}

// ---- Imports saved offline -------------------------------------------------------------------

void InventoryPage::check_pending_imports() {
    // One check at a time: two signed-in states of one sign-in upload once.
    if (pending_check_running_) return;
    if (services_.database == nullptr || services_.quillane_client == nullptr || !may_write_inventory()) return;
    const std::optional<std::int64_t> user = current_user();
    std::vector<RowRecord> pending;
    try {
        // Another user's imports are never offered; one that belongs to nobody is asked about.
        pending = services_.database->get_pending_inventory_imports(user);
    } catch (const std::exception& error) {
        page_log().warning("Reading offline imports failed: {}", error.what());
        return;
    }
    if (pending.empty()) return;
    Json candidate = std::move(pending.front());
    pending_check_running_ = true;
    QuillaneClient* client = services_.quillane_client;
    const std::uint64_t generation = auth_generation_;
    run_gui_job<std::optional<Json>>(
        WorkKind::Service, "inv-pending-check", this,
        [client, token = other_jobs_.hold()] { return client->get_inventory(); },
        [this, generation, candidate = std::move(candidate)](std::optional<Json> items) mutable {
            if (generation != auth_generation_ || !items || !items->is_array()) {
                finish_pending_check();
                return;
            }
            const bool owned = candidate.value("user_id", Json()).is_number_integer();
            if (items->empty() && owned) {
                sync_pending_import(std::move(candidate));
                return;
            }
            const std::string stamp = candidate.value("imported_at", std::string());
            std::string date = stamp.substr(0, 16);
            std::replace(date.begin(), date.end(), 'T', ' ');
            InventoryConflictDialog dialog(candidate.value("raw_count", std::int64_t{0}), date,
                                           static_cast<std::int64_t>(items->size()), this);
            dialog.exec();
            if (dialog.result_code() == InventoryConflictDialog::USE_OFFLINE && generation == auth_generation_) {
                sync_pending_import(std::move(candidate));
                return;
            }
            if (dialog.result_code() == InventoryConflictDialog::USE_ONLINE) {
                try {
                    services_.database->discard_pending_inventory_imports(current_user());
                    page_log().info("Discarded pending offline imports, keeping server inventory.");
                } catch (const std::exception& error) {
                    page_log().warning("Discarding offline imports failed: {}", error.what());
                }
            }
            finish_pending_check();
        },
        other_jobs_.posting());
}

void InventoryPage::finish_pending_check() { pending_check_running_ = false; }

void InventoryPage::sync_pending_import(Json pending) {
    const std::int64_t id = pending.value("id", std::int64_t{0});
    // The service gets its own members only.
    Json items = Json::array();
    for (const char* part : {"items", "unresolved"}) {
        const Json& list = pending.value(part, Json::array());
        if (!list.is_array()) continue;
        for (const Json& item : list) items.push_back(without_client_members(item));
    }
    struct SyncResult {
        std::optional<Json> answer;
        std::string error;
    };
    QuillaneClient* client = services_.quillane_client;
    const std::uint64_t generation = auth_generation_;
    run_gui_job<SyncResult>(
        WorkKind::Service, "inv-pending-upload", this,
        [client, items = std::move(items), token = other_jobs_.hold()] {
            SyncResult result;
            try {
                result.answer = client->import_inventory(items, true);
            } catch (const std::exception& error) {
                result.error = error.what();
            }
            return result;
        },
        [this, id, generation](SyncResult result) {
            finish_pending_check();
            if (!result.error.empty()) {
                page_log().error("Failed to sync offline import #{}: {}", id, result.error);
                return;
            }
            if (!result.answer) {
                page_log().warning("Sync of offline import #{} returned no result.", id);
                return;
            }
            try {
                // Older imports of the same user are behind this one: none is offered after it.
                services_.database->mark_pending_inventory_synced_through(id);
            } catch (const std::exception& error) {
                page_log().warning("Marking offline import #{} synced failed: {}", id, error.what());
            }
            page_log().info("Synced offline import #{}: {}", id, result.answer->dump());
            if (generation != auth_generation_) return;
            data_loaded_ = false;
            load_data();
        },
        other_jobs_.posting());
}

// ---- Import and history ----------------------------------------------------------------------

void InventoryPage::on_import_clicked() {
    const bool signed_in = services_.signed_in && services_.signed_in();
    const bool online = signed_in && may_write_inventory();
    if (signed_in && !online) {
        QMessageBox::information(this, "Permission Required",
                                 "Online import requires the 'inventory:write' permission.\nYou can still save "
                                 "imports locally for later sync,\nor log out and back in to grant this permission.");
    }
    if ((slim_list_ == nullptr || slim_list_->empty()) && services_.quillane_client != nullptr) {
        // Names are resolved against the exchange's items: fetched first when nothing is loaded.
        QuillaneClient* client = services_.quillane_client;
        import_button_->setEnabled(false);
        run_gui_job<Json>(
            WorkKind::Service, "inv-import-items", this,
            [client, token = other_jobs_.hold()] { return client->get_exchange_items(); },
            [this, online](Json slims) {
                import_button_->setEnabled(true);
                if (slims.is_array() && !slims.empty()) {
                    slim_list_ = std::make_shared<Json>(std::move(slims));
                    slim_lookup_ = make_item_lookup(*slim_list_);
                }
                open_import_dialog(online);
            },
            other_jobs_.posting());
        return;
    }
    open_import_dialog(online);
}

void InventoryPage::open_import_dialog(bool online) {
    ImportDialogSetup setup;
    setup.client = online ? services_.quillane_client : nullptr;
    setup.current_items = online ? enriched_ : nullptr;
    setup.exchange_list = slim_list_;
    setup.db = services_.database;
    setup.online = online;
    setup.user_id = current_user();
    setup.pick_file = services_.pick_file;
    if (run_inventory_import_dialog(std::move(setup), this) && online) {
        data_loaded_ = false;
        load_data();
    }
}

void InventoryPage::on_history_clicked() {
    if (!services_.signed_in || !services_.signed_in() || services_.quillane_client == nullptr) {
        QMessageBox::information(this, "Login Required", "Please log in to view history.");
        return;
    }
    run_inventory_history_dialog(*services_.quillane_client, this);
}

QWidget* make_inventory_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    ShellAuth* auth = services.auth;
    return new InventoryPage(InventoryPageServices{
        .app_signals = services.app_signals,
        .quillane_client = services.quillane_client,
        .signed_in = [auth] { return auth != nullptr && auth->signed_in(); },
        .database = services.database,
        .config = &services.config,
        .config_path = services.config_path,
        .scopes = [auth] { return auth != nullptr ? auth->scopes() : std::vector<std::string>(); },
        .user_id = [auth] { return auth != nullptr ? auth->user_id() : std::nullopt; },
    });
}

}  // namespace quillane
