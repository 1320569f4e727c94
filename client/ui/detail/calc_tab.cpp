/*
 * Builds a weapon's loadout form and turns its picks into calculated figures. The tab's
 * constructor starts a worker that loads the data; on_loaded then builds the form or shows a
 * failure text. Edits restart a quiet-time timer, whose end runs recalculate: it collects the
 * picks through build_loadout, evaluates them on a worker and emits the figures unless a newer
 * evaluation has begun. data_ stays null until a load succeeds, and no evaluation starts before
 * that. MultiSlotWidget holds a varying number of search fields and reports edits through changed,
 * which feeds the same timer.
 */
#include "ui/detail/calc_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <stdexcept>

#include "core/logging.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "loadout/loadout_calculator.h"
#include "ui/detail/calc_search_input.h"
#include "ui/detail/card_style.h"

namespace quillane::card {

namespace {

const Logger& calc_log() {
    static const Logger& logger = get_logger("CalcTab");
    return logger;
}

QLabel* calc_heading(const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        QString("color: %1; font-size: 11px; font-weight: bold; background: transparent; padding-top: 4px;")
            .arg(ACCENT));
    return label;
}

QLabel* dim_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString("color: %1; font-size: 11px; background: transparent;").arg(TEXT_DIM));
    return label;
}

const char* const BOX_STYLE =
    "QSpinBox, QDoubleSpinBox { color: #e0e0e0; background: rgba(40, 40, 55, 200); border: 1px solid #555555; "
    "border-radius: 3px; font-size: 12px; }";

const char* const CALC_SCROLL_STYLE =
    "QScrollArea { background: transparent; border: none; }"
    "QScrollBar:vertical { width: 6px; background: transparent; }"
    "QScrollBar::handle:vertical { background: rgba(100, 100, 120, 150); border-radius: 3px; min-height: 20px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }";

// Returns an empty string when the class is missing or is no text; build_form then matches neither
// "Ranged" nor "Melee" and leaves out the fields that depend on them.
std::string weapon_class(const Json& weapon) {
    const Json value = wiki::deep_get(weapon, {"Properties", "Class"});
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

loadout::LoadoutStats evaluate_with_engine(const loadout::LoadoutRecord& record,
                                           const loadout::EntityCatalog& catalog) {
    // One calculator serves every call and is built by the first. recalculate calls this from
    // worker threads, and the language guards the initialization of a function's static against
    // two threads entering at once.
    static const loadout::LoadoutCalculator calculator;
    return calculator.evaluate(record, catalog);
}

// ---- slots ----

MultiSlotWidget::MultiSlotWidget(const QString& placeholder, int max_slots, QWidget* parent)
    : QWidget(parent), placeholder_(placeholder), max_slots_(max_slots) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    slots_layout_ = new QVBoxLayout();
    slots_layout_->setContentsMargins(0, 0, 0, 0);
    slots_layout_->setSpacing(2);
    column->addLayout(slots_layout_);
    add_ = new QPushButton("+", this);
    add_->setFixedSize(20, 18);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; font-size: 14px; "
                                "font-weight: bold; }")
                            .arg(ACCENT));
    connect(add_, &QPushButton::clicked, this, &MultiSlotWidget::add_slot);
    column->addWidget(add_, 0, Qt::AlignLeft);
    // The widget starts with one empty slot. This comes last because add_slot uses slots_layout_
    // and add_. The item list is still unset here; set_items hands it to this slot later.
    add_slot();
}

// Adds an empty row until max_slots_ is reached and hides "+" at the limit: with a maximum of 5,
// the fifth row makes 5 < 5 false. No changed signal goes out, since an empty slot adds no name to
// the selection.
void MultiSlotWidget::add_slot() {
    if (static_cast<int>(slots_.size()) >= max_slots_) return;
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);
    auto* input = new CalcSearchInput(items_, placeholder_, row);
    auto* remove = new QPushButton(QString::fromUtf8("−"), row);
    remove->setFixedSize(18, 22);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; font-size: 14px; }"
                                  "QPushButton:hover { color: #f87171; }")
                              .arg(TEXT_DIM));
    line->addWidget(input, 1);
    line->addWidget(remove);
    slots_layout_->addWidget(row);
    slots_.push_back({row, input, remove});
    connect(input, &CalcSearchInput::item_selected, this, [this] { emit changed(); });
    // The row pointer identifies the slot, as an index taken here would go stale once an earlier
    // row is removed.
    connect(remove, &QPushButton::clicked, this, [this, row] { remove_slot(row); });
    add_->setVisible(static_cast<int>(slots_.size()) < max_slots_);
}

void MultiSlotWidget::remove_slot(QWidget* row) {
    const auto found = std::find_if(slots_.begin(), slots_.end(), [row](const Slot& s) { return s.row == row; });
    if (found == slots_.end()) return;
    // The last remaining slot is emptied instead of removed, so one search field always stays in
    // view.
    if (slots_.size() == 1) {
        found->input->clear_selection();
        emit changed();
        return;
    }
    // erase makes found invalid, so the steps below use the row pointer. The clicked button sits
    // inside this row and its signal is still being delivered, which is why the row is hidden at
    // once and deleted later by the event loop.
    slots_.erase(found);
    row->hide();
    row->deleteLater();
    add_->setVisible(static_cast<int>(slots_.size()) < max_slots_);
    emit changed();
}

// The list is kept as well as passed on, because add_slot gives it to rows added later.
void MultiSlotWidget::set_items(JsonPtr items) {
    items_ = std::move(items);
    for (const Slot& slot : slots_) slot.input->set_items(items_);
}

// Names come in slot order. Slots without a selection are skipped, and a name picked in two slots
// appears twice.
std::vector<std::string> MultiSlotWidget::get_selected_names() const {
    std::vector<std::string> names;
    for (const Slot& slot : slots_)
        if (auto name = slot.input->selected_name()) names.push_back(*name);
    return names;
}

// ---- tab ----

CalcTab::CalcTab(DataClient* data_client, EntityRef weapon_item, CalcEvaluate evaluate, CalcLoad load,
                 std::shared_ptr<std::atomic<int>> running, QWidget* parent)
    : QScrollArea(parent),
      data_client_(data_client),
      weapon_item_(std::move(weapon_item)),
      evaluate_(evaluate ? std::move(evaluate) : CalcEvaluate(evaluate_with_engine)),
      load_(load ? std::move(load) : CalcLoad([](DataClient* client, const Json& weapon) {
          // This is thrown inside the worker's try block, so a tab without a client ends with the
          // failure text, not with an escaping exception.
          if (client == nullptr) throw std::runtime_error("no data client");
          return load_calc_data(*client, weapon);
      })),
      running_(std::move(running)) {
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(CALC_SCROLL_STYLE);
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(2);
    status_ = new QLabel("Loading data...", content_);
    status_->setAlignment(Qt::AlignCenter);
    status_->setStyleSheet(QString("color: %1; font-size: 13px; background: transparent;").arg(TEXT_DIM));
    layout->addWidget(status_);
    layout->addStretch(1);
    setWidget(content_);

    recalc_timer_.setSingleShot(true);
    recalc_timer_.setInterval(CALC_DEBOUNCE_MS);
    connect(&recalc_timer_, &QTimer::timeout, this, &CalcTab::recalculate);

    // The worker gets copies of what it needs and does not touch the tab, which may be gone before
    // the load ends. The client is copied as a bare pointer, so its owner must keep it alive until
    // then.
    DataClient* client = data_client_;
    const EntityRef weapon = weapon_item_;
    CalcLoad loader = load_;
    run_gui_job<std::shared_ptr<const CalcData>>(
        WorkKind::Service, "calc-fetch-data", this,
        [client, weapon, loader]() -> std::shared_ptr<const CalcData> {
            try {
                return loader(client, weapon);
            } catch (const std::exception& error) {
                calc_log().error("Failed to load calculator data: {}", error.what());
                return nullptr;
            }
        },
        [this](std::shared_ptr<const CalcData> loaded) { on_loaded(std::move(loaded)); }, running_);
}

void CalcTab::on_loaded(std::shared_ptr<const CalcData> loaded) {
    // Loading counts as over even after a failure. In that case data_ stays null, so ready() is
    // false, no form is built and no evaluation can start.
    loading_ = false;
    if (!loaded || !loaded->catalog) {
        status_->setText("Failed to load data");
        return;
    }
    // data_ must be set before build_form, which reads its lists, and before schedule_recalc,
    // which returns without it. The closing schedule_recalc gives figures for the untouched form
    // too.
    data_ = std::move(loaded);
    status_->hide();
    build_form();
    schedule_recalc();
}

// Adds a caption and a search field, and files the field under its label. build_loadout and
// on_field_changed look fields up by this exact text, so a changed label needs the same change
// there, or the pick reads as empty. The label also makes the placeholder: "Left Ring" gives
// "Search left ring...".
CalcSearchInput* CalcTab::add_field(QVBoxLayout* layout, const QString& label, JsonPtr items) {
    layout->addWidget(dim_label(label, content_));
    auto* input = new CalcSearchInput(std::move(items), "Search " + label.toLower() + "...", content_);
    layout->addWidget(input);
    fields_.emplace_back(label.toStdString(), input);
    connect(input, &CalcSearchInput::item_selected, this, [this, input] { on_field_changed(input); });
    return input;
}

void CalcTab::build_form() {
    auto* layout = static_cast<QVBoxLayout*>(content_->layout());
    // Everything goes before the closing stretch.
    QLayoutItem* stretch = layout->takeAt(layout->count() - 1);
    delete stretch;

    const Json& weapon = data_->weapon;
    const std::string weapon_class_name = weapon_class(weapon);
    std::string title = entity_text(weapon_item_, "DisplayName");
    if (title.empty()) title = entity_text(weapon_item_, "Name");
    if (title.empty()) title = "?";
    auto* heading_title = new QLabel(QString::fromStdString(title), content_);
    heading_title->setTextFormat(Qt::PlainText);
    heading_title->setStyleSheet(
        QString("color: %1; font-size: 13px; font-weight: bold; background: transparent;").arg(TEXT_COLOR));
    layout->addWidget(heading_title);

    layout->addWidget(calc_heading("ATTACHMENTS", content_));
    CalcSearchInput* amplifier = add_field(layout, "Amplifier", data_->list("all_compatible_amplifiers"));
    if (!weapon.is_null()) {
        const Json weapon_copy = weapon;
        amplifier->set_color_fn([weapon_copy](const Json& amp) -> std::optional<std::string> {
            if (is_overcapped(amp, weapon_copy)) return std::string(OVERCAP_COLOR);
            return std::nullopt;
        });
    }
    hide_overcapped_ = new QCheckBox("Hide overcapped amps", content_);
    hide_overcapped_->setStyleSheet(
        QString("QCheckBox { color: %1; font-size: 11px; background: transparent; }").arg(TEXT_DIM));
    connect(hide_overcapped_, &QCheckBox::toggled, this, [this, amplifier](bool on) {
        amplifier->set_items(data_->list(on ? "filtered_amplifiers" : "all_compatible_amplifiers"));
    });
    layout->addWidget(hide_overcapped_);
    // Scope and Sight exist for ranged weapons and Matrix for melee ones. For others field()
    // returns null and build_loadout leaves the pick empty.
    if (weapon_class_name == "Ranged") {
        add_field(layout, "Scope", data_->list("scopes"));
        add_field(layout, "Sight", data_->list("sights"));
    }
    add_field(layout, "Absorber", data_->list("absorbers"));
    if (weapon_class_name == "Melee") add_field(layout, "Matrix", data_->list("matrices"));
    add_field(layout, "Implant", data_->list("implants"));

    layout->addWidget(calc_heading("ENHANCERS", content_));
    auto* enhancer_row = new QHBoxLayout();
    enhancer_row->addWidget(dim_label("Damage", content_), 1);
    damage_enhancers_ = new QSpinBox(content_);
    damage_enhancers_->setRange(0, 10);
    damage_enhancers_->setFixedSize(48, 22);
    damage_enhancers_->setStyleSheet(BOX_STYLE);
    connect(damage_enhancers_, &QSpinBox::valueChanged, this, &CalcTab::schedule_recalc);
    enhancer_row->addWidget(damage_enhancers_);
    layout->addLayout(enhancer_row);

    layout->addWidget(calc_heading("ARMOR SET", content_));
    add_field(layout, "Armor Set", data_->list("armor_sets"));
    layout->addWidget(calc_heading("RINGS", content_));
    add_field(layout, "Left Ring", data_->list("rings"));
    add_field(layout, "Right Ring", data_->list("rings"));

    layout->addWidget(calc_heading("CLOTHING", content_));
    clothing_ = new MultiSlotWidget("Clothing", 5, content_);
    clothing_->set_items(data_->list("clothing_with_effects"));
    connect(clothing_, &MultiSlotWidget::changed, this, &CalcTab::schedule_recalc);
    layout->addWidget(clothing_);

    layout->addWidget(calc_heading("PET", content_));
    add_field(layout, "Pet", data_->list("pets"));
    pet_effect_ = new QComboBox(content_);
    pet_effect_->setFixedHeight(22);
    pet_effect_->setStyleSheet(QString("QComboBox { color: %1; background: rgba(40, 40, 55, 200); "
                                       "border: 1px solid #555555; border-radius: 3px; font-size: 12px; }")
                                   .arg(TEXT_COLOR));
    pet_effect_->hide();
    // Remembers the user's choice for later pets. "(no effect)" carries an empty key, so choosing
    // it forgets the earlier effect.
    connect(pet_effect_, &QComboBox::currentIndexChanged, this, [this] {
        chosen_effect_key_ = pet_effect_->currentData().toString().toStdString();
        schedule_recalc();
    });
    layout->addWidget(pet_effect_);

    layout->addWidget(calc_heading("CONSUMABLES", content_));
    consumables_ = new MultiSlotWidget("Consumable", 5, content_);
    consumables_->set_items(data_->list("stimulants"));
    connect(consumables_, &MultiSlotWidget::changed, this, &CalcTab::schedule_recalc);
    layout->addWidget(consumables_);

    layout->addWidget(calc_heading("BONUSES", content_));
    // The order is fixed by build_loadout, which reads bonuses_ 0 to 3 as damage, crit chance,
    // crit damage and reload.
    const std::array<const char*, 4> bonus_labels = {"% Damage", "% Crit Chance", "% Crit Damage", "% Reload"};
    for (std::size_t i = 0; i < bonus_labels.size(); ++i) {
        auto* row = new QHBoxLayout();
        row->addWidget(dim_label(bonus_labels[i], content_), 1);
        auto* box = new QDoubleSpinBox(content_);
        box->setRange(0, 100);
        box->setSingleStep(0.5);
        box->setDecimals(1);
        // The suffix is display only: a box showing 2.5% returns 2.5 from value().
        box->setSuffix("%");
        box->setFixedSize(64, 22);
        box->setStyleSheet(BOX_STYLE);
        connect(box, &QDoubleSpinBox::valueChanged, this, &CalcTab::schedule_recalc);
        row->addWidget(box);
        layout->addLayout(row);
        bonuses_[i] = box;
    }
    layout->addSpacing(4);
    create_ = new QPushButton("Create Loadout", content_);
    create_->setFixedHeight(24);
    create_->setCursor(Qt::PointingHandCursor);
    create_->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: 1px solid %1; "
                                   "border-radius: 3px; font-size: 12px; }"
                                   "QPushButton:hover { background: rgba(0, 204, 255, 40); }")
                               .arg(ACCENT));
    // The loadout is built from the form at the click, so it holds edits still waiting for the
    // timer.
    connect(create_, &QPushButton::clicked, this, [this] { emit create_loadout(build_loadout()); });
    layout->addWidget(create_);
    layout->addStretch(1);
}

CalcSearchInput* CalcTab::field(const std::string& label) const {
    for (const auto& [name, input] : fields_)
        if (name == label) return input;
    return nullptr;
}

void CalcTab::on_field_changed(CalcSearchInput* changed) {
    if (changed == field("Pet")) update_pet_effects();
    schedule_recalc();
}

void CalcTab::update_pet_effects() {
    CalcSearchInput* pet_field = field("Pet");
    const Json* pet = pet_field ? pet_field->selected_item() : nullptr;
    const std::string pet_name = pet ? item_name(*pet) : std::string();
    // Picking the same pet again keeps the list and the chosen effect. Without a pet the name is
    // empty, which equals the initial shown_pet_.
    if (pet_name == shown_pet_) return;
    shown_pet_ = pet_name;
    const std::vector<PetEffectChoice> choices = pet ? pet_effect_choices(*pet) : std::vector<PetEffectChoice>{};
    // clear and the first addItem change the current index. Unblocked, their signals would
    // overwrite chosen_effect_key_ with the key of whatever entry is current during the rebuild.
    const QSignalBlocker quiet(pet_effect_);
    pet_effect_->clear();
    if (choices.empty()) {
        pet_effect_->hide();
        return;
    }
    pet_effect_->addItem("(no effect)", QString());
    for (const PetEffectChoice& choice : choices)
        pet_effect_->addItem(QString::fromStdString(choice.label), QString::fromStdString(choice.key));
    // A pet that offers the effect chosen before keeps it.
    const int again =
        chosen_effect_key_.empty() ? -1 : pet_effect_->findData(QString::fromStdString(chosen_effect_key_));
    // A pet that lacks the effect shows "(no effect)" at index 0, but chosen_effect_key_ keeps the
    // old key for the pet after it.
    pet_effect_->setCurrentIndex(again >= 0 ? again : 0);
    pet_effect_->show();
}

void CalcTab::schedule_recalc() {
    if (loading_ || !data_) return;
    // Starting a running timer restarts it. Edits at 0, 200 and 400 ms therefore lead to one
    // evaluation, at about 700 ms.
    recalc_timer_.start();
}

// Reads the form as it stands and works before it exists too: missing fields and widgets leave
// their picks at the defaults.
loadout::LoadoutRecord CalcTab::build_loadout() const {
    CalcPicks picks;
    auto pick = [this](const char* label) {
        CalcSearchInput* input = field(label);
        return input ? input->selected_name().value_or(std::string()) : std::string();
    };
    picks.amplifier = pick("Amplifier");
    picks.scope = pick("Scope");
    picks.sight = pick("Sight");
    picks.absorber = pick("Absorber");
    picks.matrix = pick("Matrix");
    picks.implant = pick("Implant");
    picks.armor_set = pick("Armor Set");
    picks.left_ring = pick("Left Ring");
    picks.right_ring = pick("Right Ring");
    picks.pet = pick("Pet");
    if (damage_enhancers_) picks.damage_enhancers = damage_enhancers_->value();
    if (clothing_) picks.clothing = clothing_->get_selected_names();
    if (consumables_) picks.consumables = consumables_->get_selected_names();
    if (pet_effect_ && !picks.pet.empty()) picks.pet_effect_key = pet_effect_->currentData().toString().toStdString();
    // build_form creates the four boxes together, so the first one stands for all.
    if (bonuses_[0]) {
        picks.bonus_damage = bonuses_[0]->value();
        picks.bonus_crit_chance = bonuses_[1]->value();
        picks.bonus_crit_damage = bonuses_[2]->value();
        picks.bonus_reload = bonuses_[3]->value();
    }
    // The full "clothing" list goes along here, while the slots offer "clothing_with_effects".
    // Before the load an empty array takes its place.
    return build_calc_loadout(weapon_item_, picks, data_ ? *data_->list("clothing") : Json::array());
}

void CalcTab::recalculate() {
    // Stopping the timer keeps a direct call from being followed by the pending run for the same
    // picks.
    recalc_timer_.stop();
    if (!data_ || !data_->catalog) return;
    const loadout::LoadoutRecord record = build_loadout();
    // Numbers this run so a late result can be recognized. If run 4 is still computing when run 5
    // starts, 4 no longer equals calc_version_ on its return and its figures are dropped.
    const std::uint64_t version = ++calc_version_;
    // The shared pointer keeps the catalog alive for the worker even if the tab is destroyed
    // meanwhile.
    std::shared_ptr<const loadout::EntityCatalog> catalog = data_->catalog;
    CalcEvaluate evaluate = evaluate_;
    run_gui_job_latest<loadout::LoadoutStats>(
        WorkKind::Compute, "calc-run", this,
        [record, catalog, evaluate] {
            // A failed evaluation yields default figures, which are emitted like others and
            // replace the previous ones.
            try {
                return evaluate(record, *catalog);
            } catch (const std::exception& error) {
                calc_log().warning("Evaluating the loadout failed: {}", error.what());
                return loadout::LoadoutStats{};
            }
        },
        [this, version](loadout::LoadoutStats stats) {
            if (version == calc_version_) emit stats_updated(stats);
        },
        running_);
}

}  // namespace quillane::card
