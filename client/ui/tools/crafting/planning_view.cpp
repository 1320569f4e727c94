/*
 * Lets the user pick target blueprints and set quantity, non-fail chance and condition for each,
 * and shows the results computed for them elsewhere. The view holds the plan as JSON and the rows
 * are a picture of it: reconcile_rows makes, moves and drops rows to match the targets. A user's
 * edit goes from the row's box through a callback into the JSON and is then reported by signal and
 * callback. Data set from outside runs the other way with the boxes' signals blocked, so it is not
 * reported back. The blueprint list arrives later from a loader thread, and rows show fallback
 * texts until then.
 */
#include "ui/tools/crafting/planning_view.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <utility>

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/main_thread.h"
#include "core/threads.h"
#include "gui_base/theme.h"
#include "tools/construction_calc.h"
#include "ui/tools/crafting/crafting_plans.h"

namespace quillane {

namespace {

const Logger& planning_log() { return get_logger("Construction"); }

// The arguments must match the format's fields in number, order and type, as with printf.
QString planning_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

// The separator between two summary fields: a non-breaking space, a middle dot and another.
const QString SUMMARY_SEPARATOR = QString::fromUtf8("\u00a0\u00b7\u00a0");

// Label and value are escaped here, so callers pass plain text, while the colour goes into the
// markup as it is. The non-breaking space keeps a label and its value on the same line when the
// summary wraps.
QString summary_field(const QString& label, const QString& value, const char* colour) {
    return planning_css("<span style=\"color:%s\">", theme::TEXT_MUTED) + label.toHtmlEscaped() +
           QString::fromUtf8("\u00a0") + planning_css("<span style=\"color:%s; font-weight:600\">", colour) +
           value.toHtmlEscaped() + "</span></span>";
}

// The TT value of one attempt's materials, without markup.
double cost_per_click(const Json& record) {
    double total = 0;
    const Json& materials = json_member(record, "Materials");
    if (!materials.is_array()) return 0;
    for (const Json& material : materials) {
        const Json& amount = json_member(material, "Amount");
        const Json& tt =
            json_member(json_member(json_member(json_member(material, "Item"), "Properties"), "Economy"), "MaxTT");
        // A material without a numeric amount or MaxTT adds nothing. Three at 0.50 and two without
        // a MaxTT give 1.50.
        total += (tt.is_number() ? tt.get<double>() : 0.0) * (amount.is_number() ? amount.get<double>() : 0.0);
    }
    return total;
}

int whole_quantity(const Json& target) {
    const Json& quantity = json_member(target, "quantity");
    if (quantity.is_number()) {
        const double value = quantity.get<double>();
        // Clamping comes before the cast, as a double outside the range of int has no defined
        // conversion. 2.9 gives 2, 0 gives 1, and a quantity that is no number gives 1 as well.
        if (std::isfinite(value)) return static_cast<int>(std::clamp(value, 1.0, double(TARGET_QUANTITY_MAX)));
    }
    return 1;
}

std::optional<std::int64_t> target_id(const Json& target) {
    const Json& id = json_member(target, "blueprintId");
    return json_whole<std::int64_t>(id, Fraction::Truncate);
}

// Always an object, so that on_non_fail and on_condition can write into the stored maps by key;
// indexing an array or a number by text would throw.
Json map_or_empty(const Json& config, std::string_view key) {
    const Json& map = json_member(config, key);
    return map.is_object() ? map : Json::object();
}

void erase_key(Json& map, std::int64_t id) {
    // Erasing by key throws on anything but an object.
    if (map.is_object()) map.erase(blueprint_key(id));
}

QSpinBox* make_spin(QWidget* parent, int low, int high, int width, const QString& suffix = {}) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setFixedWidth(width);
    // The suffix is display only; value() still gives the bare number.
    if (!suffix.isEmpty()) box->setSuffix(suffix);
    return box;
}

QLabel* muted_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(planning_css("color: %s; background: transparent; border: none;", theme::TEXT_MUTED));
    return label;
}

}  // namespace

QString blueprint_fallback_name(std::int64_t id) { return QString("Blueprint #%1").arg(id); }

QString format_thousands(std::int64_t value) {
    QString digits = QString::number(value < 0 ? -value : value);
    // Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
    // 1234,567 at position 4 and 1,234,567 at position 1. The sign is added at the end and so is
    // not counted as a digit.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ',');
    return value < 0 ? "-" + digits : digits;
}

QString format_money(double value) {
    if (!std::isfinite(value)) value = 0;
    QString text = QString::number(value, 'f', 2);
    // A tiny negative such as -0.001 rounds to "-0.00"; the sign would suggest an amount that is
    // not there.
    if (text == "-0.00") text = "0.00";
    return text;
}

// --- A target row -------------------------------------------------------------------------------

PlanningTargetRow::PlanningTargetRow(std::int64_t id, const Json* record, int quantity, const Json& config,
                                     const Json* root, Callbacks callbacks, QWidget* parent)
    : QFrame(parent), id_(id), callbacks_(std::move(callbacks)) {
    // The row keeps its own copy, so it does not depend on how long the caller's record lives.
    // Without a record it shows the fallback name and maximum until set_record brings one.
    if (record != nullptr) record_ = *record;
    setObjectName("targetRow");
    setStyleSheet(
        planning_css("QFrame#targetRow { background: %s; border: 1px solid %s; border-radius: 6px; }"
                     "QLabel { background: transparent; border: none; color: %s; }",
                     theme::SECONDARY, theme::BORDER, theme::TEXT));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);

    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    name_->setStyleSheet(planning_css("color: %s; font-size: 14px; font-weight: 600;", theme::TEXT));
    // The name's length is left out of the row's width, so a long name is cut instead of pushing
    // the quantity and the remove button out of view.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name_, 1);
    first->addWidget(muted_label("Qty", this));
    quantity_ = make_spin(this, 1, TARGET_QUANTITY_MAX, 80);
    first->addWidget(quantity_);
    remove_ = new QToolButton(this);
    remove_->setText(QString::fromUtf8("\u00d7"));
    remove_->setFixedSize(24, 24);
    remove_->setToolTip("Remove target");
    remove_->setCursor(Qt::PointingHandCursor);
    remove_->setStyleSheet(
        planning_css("QToolButton { color: %s; background: transparent; border: none; font-size: "
                     "16px; } QToolButton:hover { color: %s; }",
                     theme::TEXT_MUTED, theme::ERROR));
    first->addWidget(remove_);
    layout->addLayout(first);

    auto* second = new QHBoxLayout();
    second->setSpacing(8);
    second->addWidget(muted_label("Non-fail", this));
    // The upper end is provisional: apply_record_texts sets the blueprint's own maximum before a
    // value goes in.
    non_fail_ = make_spin(this, 1, 90, 72, "%");
    second->addWidget(non_fail_);
    second->addWidget(muted_label("Condition", this));
    condition_ = make_spin(this, int(tools::CONDITION_MIN), int(tools::CONDITION_MAX), 72, "%");
    condition_->setToolTip(QString::fromUtf8("Condition slider (0\u2013100%)"));
    second->addWidget(condition_);
    second->addSpacing(16);
    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::RichText);
    summary_->setWordWrap(true);
    summary_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    summary_->setStyleSheet("font-size: 12px;");
    second->addWidget(summary_, 1);
    layout->addLayout(second);

    // Every value is in place before the boxes report anything.
    apply_record_texts();
    quantity_->setValue(quantity);
    const std::optional<std::int64_t> non_fail = keyed_whole(json_member(config, "nonFailChances"), id_);
    // A stored 0 means not set, so the box shows the maximum. The plan's value is remembered
    // before the box can cut it to its range, and set_record needs it uncut.
    if (non_fail && *non_fail != 0) configured_non_fail_ = int(*non_fail);
    non_fail_->setValue(configured_non_fail_.value_or(max_non_fail_));
    const std::optional<std::int64_t> condition = keyed_whole(json_member(config, "conditionPercents"), id_);
    if (condition) {
        condition_->setValue(int(*condition));
    } else {
        // Without an entry in the plan, the box starts at the condition the calculated root
        // carries, or at 0. Unlike the non-fail chance, a stored condition of 0 is a real value.
        const Json* chosen = root != nullptr ? &json_member(*root, "conditionPercent") : nullptr;
        condition_->setValue(chosen != nullptr && chosen->is_number() ? int(chosen->get<double>()) : 0);
    }
    set_root(root);

    // The connections come after the first values, so building a row does not report an edit.
    connect(quantity_, &QSpinBox::valueChanged, this, [this](int value) {
        if (callbacks_.quantity) callbacks_.quantity(id_, value);
    });
    connect(non_fail_, &QSpinBox::valueChanged, this, [this](int value) {
        // Remembered here too, so that a record arriving later does not put an older plan value
        // back into the box.
        configured_non_fail_ = value;
        if (callbacks_.non_fail) callbacks_.non_fail(id_, value);
    });
    connect(condition_, &QSpinBox::valueChanged, this, [this](int value) {
        if (callbacks_.condition) callbacks_.condition(id_, value);
    });
    connect(remove_, &QToolButton::clicked, this, [this] {
        // This ends in the view's reconcile_rows, which drops this very row while its button's
        // signal is still running.
        if (callbacks_.remove) callbacks_.remove(id_);
    });
}

void PlanningTargetRow::apply_record_texts() {
    // Gives the reference below something that outlives the statement when there is no record.
    static const Json NO_NAME;
    const Json& name = record_ ? json_member(*record_, "Name") : NO_NAME;
    name_->setText(name.is_string() && !name.get_ref<const std::string&>().empty()
                       ? QString::fromStdString(name.get<std::string>())
                       : blueprint_fallback_name(id_));
    max_non_fail_ = record_ ? int(tools::get_max_non_fail_chance(*record_)) : int(tools::MAX_NON_FAIL_NON_SIB);
    // A smaller range changes the value in the box. Unblocked, that would be reported as the
    // user's choice and overwrite the plan's value.
    const QSignalBlocker quiet(non_fail_);
    non_fail_->setRange(1, max_non_fail_);
    const bool sib = record_ && tools::has_sib(*record_);
    non_fail_->setToolTip(QString("Non-fail chance (max %1% for %2)").arg(max_non_fail_).arg(sib ? "SiB" : "non-SiB"));
}

void PlanningTargetRow::set_quantity(int quantity) {
    // The quantity comes from the view's own targets, so it is set silently; a signal would send
    // it back through on_quantity and report the targets once more.
    if (quantity_->value() == quantity) return;
    const QSignalBlocker quiet(quantity_);
    quantity_->setValue(quantity);
}

void PlanningTargetRow::apply_config(const Json& config) {
    // An id without an entry, or with 0, leaves the box and the remembered value as they are.
    if (const auto non_fail = keyed_whole(json_member(config, "nonFailChances"), id_); non_fail && *non_fail != 0) {
        // Stored as the plan has it, though the box below may cut it to its present range.
        configured_non_fail_ = int(*non_fail);
        if (non_fail_->value() != *non_fail) {
            const QSignalBlocker quiet(non_fail_);
            non_fail_->setValue(int(*non_fail));
        }
    }
    if (const auto condition = keyed_whole(json_member(config, "conditionPercents"), id_);
        condition && condition_->value() != *condition) {
        const QSignalBlocker quiet(condition_);
        condition_->setValue(int(*condition));
    }
}

void PlanningTargetRow::set_record(const Json* record) {
    // A blueprint the loaded list does not contain keeps its fallback name and maximum.
    if (record == nullptr) return;
    record_ = *record;
    apply_record_texts();
    // The range may have cut the plan's value, or the box shows the fallback maximum: show again
    // what the engine uses, the plan's value or this blueprint's maximum.
    const int shown = std::min(configured_non_fail_.value_or(max_non_fail_), max_non_fail_);
    // Say the plan holds 92 and the fallback range had cut the box to 90. If the record allows 95,
    // min(92, 95) brings 92 back; if it allows 80, the box shows 80. Without a plan value it shows
    // the record's maximum. The signal is blocked because the plan itself has not changed.
    if (non_fail_->value() != shown) {
        const QSignalBlocker quiet(non_fail_);
        non_fail_->setValue(shown);
    }
}

void PlanningTargetRow::set_root(const Json* root) {
    // No root means that no result has been set for this target yet, as for one just added.
    if (root == nullptr) {
        summary_->setText(QString::fromUtf8("Loading\u2026"));
        return;
    }
    const Json& attempts_value = json_member(*root, "estimatedAttempts");
    // Missing attempts count as none; a number that no count holds (1e300, an infinity) is no
    // count, and neither the total nor the time can follow from it.
    const std::optional<std::int64_t> attempts = attempts_value.is_number()
                                                     ? json_whole<std::int64_t>(attempts_value, Fraction::Truncate)
                                                     : std::optional<std::int64_t>(0);
    const Json& rate = json_member(*root, "successRate");
    // The rate is a fraction of one: 0.4567 becomes 45.67 here and is shown rounded, as 46%.
    const double success = rate.is_number() ? rate.get<double>() * 100 : 0;
    const double per_click = record_ ? cost_per_click(*record_) : 0;
    const QString missing = QString::fromUtf8("\u2014");
    // With 120 attempts at 1.25 a click this reads 150.00 PED. Without a record the cost counts as
    // 0, so the total reads 0.00 until set_record and the next set_root.
    const QString total = attempts ? format_money(per_click * static_cast<double>(*attempts)) + " PED" : missing;
    const QString time =
        attempts ? QString::fromStdString(format_time(static_cast<double>(*attempts) * tools::SECONDS_PER_ATTEMPT))
                 : missing;
    const QStringList fields = {
        summary_field("Attempts", attempts ? format_thousands(*attempts) : missing, theme::TEXT),
        summary_field("Success", QString::number(std::llround(success)) + "%", theme::TEXT),
        summary_field("Cost/click", format_money(per_click) + " PED", theme::TEXT),
        summary_field("Total", total, theme::ACCENT),
        summary_field("Time", time, theme::TEXT),
    };
    summary_->setText(fields.join(SUMMARY_SEPARATOR));
}

// --- The view -----------------------------------------------------------------------------------

PlanningView::PlanningView(DataClient* data_client, TargetsCallback on_targets, ConfigCallback on_config,
                           QWidget* parent)
    : QWidget(parent), on_targets_(std::move(on_targets)), on_config_(std::move(on_config)) {
    setObjectName("planningView");
    // A plain QWidget subclass does not paint the background of its style sheet without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(planning_css("QWidget#planningView { background: %s; }", theme::MAIN_DARK));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel("Target Blueprints", this);
    title->setStyleSheet(planning_css("color: %s; font-size: 14px; font-weight: bold;", theme::TEXT));
    header->addWidget(title);
    header->addStretch(1);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Add blueprint...");
    search_->setMinimumWidth(220);
    search_->setMaximumWidth(360);
    search_->setFixedHeight(32);
    search_->setStyleSheet(
        planning_css("QLineEdit { background: %s; color: %s; border: 1px solid %s; border-radius: "
                     "4px; padding: 0 8px; } QLineEdit:focus { border: 1px solid %s; }",
                     theme::SECONDARY, theme::TEXT, theme::BORDER, theme::ACCENT));
    header->addWidget(search_, 1);
    layout->addLayout(header);

    // A filtering model over the names: each keystroke filters the one list, nothing is rebuilt.
    picker_model_ = new QStringListModel(this);
    completer_ = new QCompleter(picker_model_, this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setFilterMode(Qt::MatchContains);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setMaxVisibleItems(12);
    // Every name is one line of the same font: the popup sizes one row and lays out the rest
    // from it, in place of measuring every match's text at each keystroke.
    if (auto* list = qobject_cast<QListView*>(completer_->popup())) list->setUniformItemSizes(true);
    completer_->popup()->setStyleSheet(planning_css(
        "QListView { background: %s; color: %s; border: 1px solid %s; } QListView::item:selected { background: %s; }",
        theme::SECONDARY, theme::TEXT, theme::BORDER, theme::ACCENT));
    search_->setCompleter(completer_);
    // The signal also has an overload for a model index; this one delivers the entry's text, which
    // is the key of picker_ids_.
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, &PlanningView::on_picked);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    column_ = new QWidget(scroll);
    column_->setObjectName("targetColumn");
    // The selector names this one widget, so the transparent background does not spread to the
    // rows inside it.
    column_->setStyleSheet("QWidget#targetColumn { background: transparent; }");
    column_layout_ = new QVBoxLayout(column_);
    column_layout_->setContentsMargins(0, 0, 0, 0);
    column_layout_->setSpacing(8);
    // Keeps a few rows at their own height at the top instead of stretching them over the column.
    column_layout_->setAlignment(Qt::AlignTop);
    empty_ = new QLabel("No target blueprints yet. Search and add blueprints above.", column_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setStyleSheet(planning_css("color: %s; padding: 40px 0;", theme::TEXT_MUTED));
    column_layout_->addWidget(empty_);
    scroll->setWidget(column_);
    layout->addWidget(scroll, 1);

    // Comes last because the installed result goes into the picker model and the column made
    // above. Without a client the view still works, with fallback names and an empty picker.
    if (data_client != nullptr) load_blueprints(data_client);
}

PlanningView::~PlanningView() = default;

void PlanningView::load_blueprints(DataClient* client) {
    // The posted call finds a null pointer if the view has gone meanwhile. The client has no such
    // guard and must outlive the thread.
    QPointer<PlanningView> self(this);
    loader_ = start_jthread("construction-bp-load", [client, self](std::stop_token stop) {
        Json list = Json::array();
        try {
            JsonPtr fetched = client->get_blueprints();
            if (fetched && fetched->is_array()) list = *fetched;
        } catch (const std::exception& error) {
            // A failed fetch goes on with an empty list, so the install still happens and loaded_
            // is set.
            planning_log().warning("Loading the blueprint list failed: {}", error.what());
        }
        if (stop.stop_requested()) return;
        // Thousands of blueprints: normalised, indexed and sorted here, not on the GUI thread.
        auto prepared = std::make_shared<PreparedBlueprints>(prepare_blueprints(list));
        if (stop.stop_requested()) return;
        // The prepared data crosses over as one shared object, and the view's own members are
        // touched only in install_blueprints.
        invoke_on_main([self, prepared] {
            if (self) self->install_blueprints(std::move(*prepared));
        });
    });
}

PlanningView::PreparedBlueprints PlanningView::prepare_blueprints(const Json& list) {
    // Runs on the loader thread, so it works on its argument and locals and touches no member of
    // the view.
    Json normalised = Json::array();
    // Name to the ids that carry it, in the list's order.
    std::map<std::string, std::vector<std::int64_t>> names;
    if (list.is_array()) {
        for (const Json& record : list) {
            const std::optional<std::int64_t> id = blueprint_id(record);
            if (!id) continue;
            // Done before the name is checked: a blueprint without a name is missing from the
            // picker but can still be found by id.
            normalised.push_back(normalised_blueprint(record));
            const Json& name = json_member(record, "Name");
            if (!name.is_string() || name.get_ref<const std::string&>().empty()) continue;
            std::vector<std::int64_t>& ids = names[name.get<std::string>()];
            // A record listed twice under the same name must not look like two blueprints sharing
            // it.
            if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
        }
    }
    PreparedBlueprints prepared;
    prepared.cache = std::make_shared<const tools::BlueprintCache>(normalised);

    // Names that several blueprints share get one entry per blueprint, told apart by the id.
    for (const auto& [name, ids] : names) {
        const QString text = QString::fromStdString(name);
        for (const std::int64_t id : ids) {
            // If 5 and 9 are both called "Press", the picker offers "Press #5" and "Press #9"; a
            // name with one id stays bare. The same text is the key in ids, so a picked entry
            // leads back to its blueprint.
            const QString entry = ids.size() == 1 ? text : QString("%1 #%2").arg(text).arg(id);
            prepared.ids.insert(entry, id);
            prepared.entries.push_back(entry);
        }
    }
    // Sorted without regard to case. Names that differ only in case compare equal, and the stable
    // sort keeps them in the map's order.
    std::stable_sort(prepared.entries.begin(), prepared.entries.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return prepared;
}

void PlanningView::install_blueprints(PreparedBlueprints prepared) {
    // The cache goes in first, since record_of reads it for the rows below.
    cache_ = std::move(prepared.cache);
    loaded_ = true;
    picker_ids_ = std::move(prepared.ids);
    picker_model_->setStringList(std::move(prepared.entries));

    // Rows made before the load get their names and maximums here; reconcile_rows would refresh
    // their quantity, settings and root but not their record.
    for (auto& [id, row] : rows_) row->set_record(record_of(id));
    reconcile_rows();
    // The targets are the same as before, but their blueprints can now be looked up. Only the
    // signal goes out; on_targets_ is kept for edits of the plan.
    emit targets_changed(targets_);
}

std::optional<std::int64_t> PlanningView::picker_entry_id(const QString& entry) const {
    auto it = picker_ids_.find(entry);
    // Text that is not an entry of the picker has no id, and on_picked then adds nothing.
    if (it == picker_ids_.end()) return std::nullopt;
    return it.value();
}

void PlanningView::on_picked(const QString& entry) {
    const std::optional<std::int64_t> id = picker_entry_id(entry);
    // The completer writes the entry into the field after this signal; empty it afterwards.
    QTimer::singleShot(0, search_, [field = QPointer<QLineEdit>(search_)] {
        if (field) field->clear();
    });
    if (id) add_blueprint(*id);
}

// Null before the list is loaded and for an unknown id. The record belongs to cache_, so the
// pointer must not be kept past the next install.
const Json* PlanningView::record_of(std::int64_t id) const { return cache_ ? cache_->find(id) : nullptr; }

// The pointer goes into roots_ and holds until set_roots replaces it, so the rows read from it at
// once and do not store it.
const Json* PlanningView::root_of(std::int64_t id) const {
    if (!roots_.is_array()) return nullptr;
    for (const Json& root : roots_) {
        const Json& value = json_member(json_member(root, "blueprint"), "Id");
        // A root without a usable id gives an empty optional, which equals no id.
        if (json_whole<std::int64_t>(value, Fraction::Truncate) == id) return &root;
    }
    return nullptr;
}

int PlanningView::target_index(std::int64_t id) const {
    // The first entry with the id counts, the same one that reconcile_rows takes the row's
    // quantity from.
    for (std::size_t i = 0; i < targets_.size(); ++i)
        if (target_id(targets_[i]) == id) return static_cast<int>(i);
    return -1;
}

void PlanningView::set_targets(const Json& targets) {
    // Anything but an array clears the targets. Nothing is reported, as the caller already has
    // them.
    targets_ = targets.is_array() ? targets : Json::array();
    reconcile_rows();
}

void PlanningView::set_config(const Json& config) {
    // Null leaves the settings alone. Any other value replaces all of them, and a part that is
    // missing goes back to its default or to an empty map.
    if (config.is_null()) return;
    const Json& roll = json_member(config, "rollChance");
    roll_chance_ = roll.is_number() ? roll : Json(tools::DEFAULT_ROLL_CHANCE);
    const Json& certainty = json_member(config, "certainty");
    certainty_ = certainty.is_number() ? certainty : Json(tools::DEFAULT_CERTAINTY);
    non_fail_chances_ = map_or_empty(config, "nonFailChances");
    condition_percents_ = map_or_empty(config, "conditionPercents");
    material_craft_config_ = map_or_empty(config, "materialCraftConfig");
    // The parameter hides the method of the same name, hence this->. The rows get the cleaned
    // settings, not the raw input.
    const Json current = this->config();
    for (auto& [id, row] : rows_) row->apply_config(current);
}

Json PlanningView::config() const {
    Json config = Json::object();
    config["rollChance"] = roll_chance_.is_number() ? roll_chance_ : Json(tools::DEFAULT_ROLL_CHANCE);
    config["certainty"] = certainty_.is_number() ? certainty_ : Json(tools::DEFAULT_CERTAINTY);
    config["nonFailChances"] = non_fail_chances_;
    config["conditionPercents"] = condition_percents_;
    // No box here edits this part. It is carried along because report_config sends the whole
    // config, and the receiver would otherwise lose it.
    config["materialCraftConfig"] = material_craft_config_;
    return config;
}

void PlanningView::set_roots(const Json& roots) {
    roots_ = roots.is_array() ? roots : Json::array();
    // A target the new roots do not cover gets null and goes back to the loading text.
    for (auto& [id, row] : rows_) row->set_root(root_of(id));
}

void PlanningView::add_blueprint(std::int64_t id) {
    // Picking a blueprint that is already a target raises its quantity by one, up to
    // TARGET_QUANTITY_MAX, instead of adding a second entry.
    const int index = target_index(id);
    if (index >= 0) {
        Json& target = targets_[static_cast<std::size_t>(index)];
        const int quantity = std::min(whole_quantity(target) + 1, TARGET_QUANTITY_MAX);
        target["quantity"] = quantity;
        // The row takes the number silently, so the pick is reported once, by the call at the end.
        if (PlanningTargetRow* existing = row(id)) existing->set_quantity(quantity);
    } else {
        targets_.push_back(Json{{"blueprintId", id}, {"quantity", 1}});
        reconcile_rows();
    }
    report_targets();
}

void PlanningView::remove_target(std::int64_t id) {
    // Every entry with this id goes, not just the first, or a duplicate would bring the row
    // straight back.
    Json kept = Json::array();
    for (const Json& target : targets_)
        if (target_id(target) != id) kept.push_back(target);
    targets_ = std::move(kept);
    // The blueprint's own settings go with it, so adding it again starts from the defaults. This
    // is why the config is reported here as well as the targets.
    erase_key(non_fail_chances_, id);
    erase_key(condition_percents_, id);
    reconcile_rows();
    report_targets();
    report_config();
}

void PlanningView::on_quantity(std::int64_t id, int value) {
    const int index = target_index(id);
    // A box can still report for an id that is no longer a target; that is ignored.
    if (index < 0) return;
    // The box already shows the value, so no row needs an update.
    targets_[static_cast<std::size_t>(index)]["quantity"] = std::max(1, value);
    report_targets();
}

void PlanningView::on_non_fail(std::int64_t id, int value) {
    // The row's range may still be the fallback one; the loaded record has the last word on what
    // is stored.
    if (const Json* record = record_of(id)) value = std::min(value, int(tools::get_max_non_fail_chance(*record)));
    non_fail_chances_[blueprint_key(id)] = value;
    report_config();
}

void PlanningView::on_condition(std::int64_t id, int value) {
    condition_percents_[blueprint_key(id)] = value;
    report_config();
}

void PlanningView::report_targets() {
    // Signal and callback get the same copy, even if a slot calls set_targets in between and
    // replaces targets_.
    const Json targets = targets_;
    emit targets_changed(targets);
    if (on_targets_) on_targets_(targets);
}

void PlanningView::report_config() {
    // Built once before the signal, so the callback gets the same settings whatever a slot
    // changes.
    const Json settings = config();
    emit config_changed(settings);
    if (on_config_) on_config_(settings);
}

std::vector<PlanningTargetRow*> PlanningView::rows() const {
    std::vector<PlanningTargetRow*> ordered;
    // Goes by the layout because rows_ is ordered by id, not as shown. The cast passes over the
    // label for the empty list.
    for (int i = 0; i < column_layout_->count(); ++i)
        if (auto* target_row = qobject_cast<PlanningTargetRow*>(column_layout_->itemAt(i)->widget()))
            ordered.push_back(target_row);
    return ordered;
}

PlanningTargetRow* PlanningView::row(std::int64_t id) const {
    auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

void PlanningView::reconcile_rows() {
    // Painting is held back so that half-moved rows do not flicker. Each way out of this method
    // must switch it on again.
    setUpdatesEnabled(false);
    std::set<std::int64_t> wanted;
    for (const Json& target : targets_)
        if (const auto id = target_id(target)) wanted.insert(*id);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (wanted.count(it->first) == 0) {
            // Later, not now: the removal may come from the row's own button.
            column_layout_->removeWidget(it->second);
            // Out of the layout the row is still a child of the column and would stay painted
            // until its deletion runs, so it is hidden at once.
            it->second->hide();
            it->second->deleteLater();
            // Leaves the map now, so adding the same blueprint again before the deletion runs
            // makes a new row and does not revive this one.
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    if (targets_.empty()) {
        // The label may already be in the layout, from the constructor or an earlier call; it must
        // not be added twice.
        if (column_layout_->indexOf(empty_) < 0) column_layout_->addWidget(empty_);
        empty_->show();
        setUpdatesEnabled(true);
        return;
    }
    // The label and the dropped rows must be out before the loop, as position counts layout items
    // from 0 and they would shift it.
    column_layout_->removeWidget(empty_);
    empty_->hide();
    const Json current = config();
    int position = 0;
    std::set<std::int64_t> placed;
    for (const Json& target : targets_) {
        const std::optional<std::int64_t> id = target_id(target);
        // A repeated id keeps the place and quantity of its first entry. Skipped entries do not
        // advance position, so the layout has no gaps.
        if (!id || !placed.insert(*id).second) continue;
        const int quantity = whole_quantity(target);
        PlanningTargetRow* target_row = row(*id);
        if (target_row == nullptr) {
            // The callbacks hold the plain view pointer; the rows are children of the column
            // inside this view and go with it.
            PlanningTargetRow::Callbacks callbacks{
                .quantity = [this](std::int64_t bp, int value) { on_quantity(bp, value); },
                .non_fail = [this](std::int64_t bp, int value) { on_non_fail(bp, value); },
                .condition = [this](std::int64_t bp, int value) { on_condition(bp, value); },
                .remove = [this](std::int64_t bp) { remove_target(bp); },
            };
            target_row =
                new PlanningTargetRow(*id, record_of(*id), quantity, current, root_of(*id), callbacks, column_);
            rows_[*id] = target_row;
            column_layout_->insertWidget(position, target_row);
        } else {
            // An existing row is updated in place by calls that send no signals, so refreshing the
            // rows reports nothing.
            target_row->set_quantity(quantity);
            target_row->apply_config(current);
            target_row->set_root(root_of(*id));
            // Only rows out of place move. From A, B, C to C, A, B, the row C goes from 2 to 0; A
            // and B are then already at 1 and 2 and stay untouched.
            if (column_layout_->indexOf(target_row) != position) {
                column_layout_->removeWidget(target_row);
                column_layout_->insertWidget(position, target_row);
            }
        }
        ++position;
    }
    setUpdatesEnabled(true);
}

// --- Placeholder --------------------------------------------------------------------------------

PlaceholderView::PlaceholderView(const QString& title, const QString& description, QWidget* parent) : QWidget(parent) {
    setObjectName("placeholderView");
    // Needed here too for the style sheet's background to be painted.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(planning_css("QWidget#placeholderView { background: %s; }", theme::MAIN_DARK));
    auto* layout = new QVBoxLayout(this);
    // This stretch and the equal one at the end share the free height, which centres the two texts
    // vertically.
    layout->addStretch(1);
    auto* heading = new QLabel(title, this);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(planning_css("color: %s; font-size: 18px; font-weight: bold;", theme::TEXT));
    auto* text = new QLabel(description, this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(planning_css("color: %s; font-size: 13px;", theme::TEXT_MUTED));
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addStretch(1);
}

}  // namespace quillane
