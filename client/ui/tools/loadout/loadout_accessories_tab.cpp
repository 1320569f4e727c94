/*
 * Builds the accessories page of the loadout form and holds the clothing, the consumables and the
 * active pet effect that it edits. The name fields are registered with the shared form kit and
 * looked up there by key, while catalogue records come from find_item_. Rings and other clothing
 * share one array and are told apart by their slot. An edit changes the stored state, redraws the
 * part that shows it, if there is one, and then calls notify_edited; show_items replaces the state
 * without notifying. List rows and effect buttons are pooled: a refresh reuses them and hides the
 * surplus.
 */
#include "ui/tools/loadout/loadout_accessories_tab.h"

#include <utility>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "gui_base/theme.h"
#include "loadout/loadout_form_rules.h"
#include "loadout/value.h"
#include "ui/tools/loadout/loadout_form_kit.h"
#include "ui/widgets/fuzzy_line_edit.h"

namespace quillane {

namespace {

// The arguments go through printf-style formatting, so each must match its placeholder in type: a
// C string for %s, an int for %d.
QString accessories_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

QLabel* accessories_muted_label(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(accessories_css("color: %s; font-size: %dpx;", theme::TEXT_MUTED, pixels));
    return label;
}

}  // namespace

// The order matters here. A field must be registered before its signal is connected, since at()
// throws for a missing key, and the list containers must exist before the refreshes at the end.
LoadoutAccessoriesTab::LoadoutAccessoriesTab(LoadoutFormKit& kit, FindItem find_item, QWidget* parent)
    : QWidget(parent), kit_(kit), find_item_(std::move(find_item)) {
    QWidget* content = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(kit_.set_bar("Accessories"));

    // In a group box title a single ampersand marks a shortcut key; two of them show one.
    auto* rings = new QGroupBox("Rings && Pet", content);
    auto* grid = new QGridLayout(rings);
    grid->setColumnStretch(1, 1);
    // field is the key under which the form kit knows the edit, kind the picker that the browse
    // button opens.
    struct Row {
        const char* label;
        const char* field;
        const char* placeholder;
        const char* tooltip;
        const char* kind;
    };
    // The two keys of a ring differ in word order: "left_ring" is the form field and "ring_left"
    // the picker kind.
    const Row rows[] = {
        {"Left Ring:", "left_ring", "Select left ring...", "Browse left rings\u2026", "ring_left"},
        {"Right Ring:", "right_ring", "Select right ring...", "Browse right rings\u2026", "ring_right"},
        {"Pet:", "pet", "Select pet...", "Browse pets\u2026", "pet"},
    };
    int row = 0;
    for (const Row& spec : rows) {
        auto* label = new QLabel(spec.label, rings);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new FuzzyLineEdit(spec.placeholder, rings);
        kit_.register_field(spec.field, edit);
        QToolButton* browse = kit_.make_browse_button(QString::fromUtf8(spec.tooltip), spec.kind, edit);
        kit_.browse_buttons[spec.field] = browse;
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(browse, row, 2);
        ++row;
    }
    // A ring is set when a name is picked, not while it is typed.
    connect(kit_.fields.at("left_ring"), &FuzzyLineEdit::item_selected, this,
            [this](const QString& name) { set_ring("Left", name); });
    connect(kit_.fields.at("right_ring"), &FuzzyLineEdit::item_selected, this,
            [this](const QString& name) { set_ring("Right", name); });
    layout->addWidget(rings);

    // Holds the hint and the grid of effect buttons, of which refresh_pet_effects shows one at a
    // time.
    pet_effects_container_ = new QWidget(content);
    auto* pet_layout = new QVBoxLayout(pet_effects_container_);
    pet_layout->setContentsMargins(0, 0, 0, 0);
    pet_hint_ = new QLabel("Select a pet to view abilities.", pet_effects_container_);
    pet_hint_->setObjectName("petEffectsHint");
    pet_hint_->setStyleSheet(accessories_css("color: %s; font-style: italic;", theme::TEXT_MUTED));
    pet_layout->addWidget(pet_hint_);
    pet_grid_widget_ = new QWidget(pet_effects_container_);
    auto* pet_grid = new QGridLayout(pet_grid_widget_);
    pet_grid->setContentsMargins(0, 0, 0, 0);
    pet_grid->setSpacing(4);
    // The constructor does not refresh the pet effects, so this sets the state for no pet by hand:
    // hint shown, grid hidden.
    pet_grid_widget_->hide();
    pet_layout->addWidget(pet_grid_widget_);
    layout->addWidget(pet_effects_container_);

    // Builds one group with hint, search field and list container, and hands the container back
    // through list, which is how the member pointers get set. fill_list expects the container to
    // have a QVBoxLayout.
    auto list_group = [&](const char* title, const char* hint, const char* field_name, const char* placeholder,
                          QWidget*& list) {
        auto* group = new QGroupBox(title, content);
        auto* group_layout = new QVBoxLayout(group);
        auto* hint_label = accessories_muted_label(hint, 11, group);
        hint_label->setWordWrap(true);
        group_layout->addWidget(hint_label);
        auto* search = new FuzzyLineEdit(placeholder, group);
        kit_.register_field(field_name, search);
        group_layout->addWidget(search);
        list = new QWidget(group);
        auto* list_layout = new QVBoxLayout(list);
        list_layout->setContentsMargins(0, 0, 0, 0);
        list_layout->setSpacing(2);
        group_layout->addWidget(list);
        layout->addWidget(group);
    };
    list_group("Clothing", "Slots are unique. Picking a piece for an occupied slot replaces it.", "clothing_search",
               "Search clothing to add...", clothing_list_container_);
    list_group("Consumables", "Only the strongest consumable effect per type is applied.", "consumable_search",
               "Search consumable to add...", consumable_list_container_);
    connect(kit_.fields.at("clothing_search"), &FuzzyLineEdit::item_selected, this,
            [this](const QString& name) { add_clothing_by_name(name); });
    connect(kit_.fields.at("consumable_search"), &FuzzyLineEdit::item_selected, this,
            [this](const QString& name) { add_consumable_by_name(name); });
    layout->addStretch(1);
    // These two calls also create the labels that stand in for an empty list.
    refresh_clothing_list();
    refresh_consumables_list();
}

// Stores only the name and the slot of the piece. A name the catalogue does not know changes
// nothing.
void LoadoutAccessoriesTab::add_clothing_by_name(const QString& name) {
    const Json* item = find_item_(name.toStdString(), "clothing");
    if (item == nullptr) return;
    const std::string slot =
        json_field<std::string>(json_member(*item, "Properties"), "Slot").value_or(std::string("Unknown"));
    if (loadout::is_ring_slot(slot)) return;  // rings are set through the ring fields
    // An empty or "Unknown" slot says nothing about where a piece is worn, so such pieces are
    // added beside each other and replace nothing.
    if (!slot.empty() && slot != "Unknown") {
        // The other entries keep their order and the new piece goes last: with A on Head and B on
        // Feet, picking C for Head gives B, C.
        Json kept = Json::array();
        for (const Json& entry : clothing_items_) {
            const std::string entry_slot = json_field<std::string>(entry, "Slot").value_or("");
            if (entry_slot == slot && !loadout::is_ring_slot(entry_slot)) continue;
            kept.push_back(entry);
        }
        clothing_items_ = std::move(kept);
    }
    clothing_items_.push_back(Json{{"Name", name.toStdString()}, {"Slot", slot}});
    kit_.fields.at("clothing_search")->clear_selection();
    refresh_clothing_list();
    // Told last, so that whoever reacts finds the array and the list already in step.
    kit_.notify_edited();
}

// Name and slot must both match. A missing slot is compared as an empty text, the same form in
// which refresh_clothing_list hands it to the button.
void LoadoutAccessoriesTab::remove_clothing(const QString& name, const QString& slot) {
    Json kept = Json::array();
    for (const Json& entry : clothing_items_) {
        if (json_field<std::string>(entry, "Name") == name.toStdString() &&
            json_field<std::string>(entry, "Slot").value_or("") == slot.toStdString())
            continue;
        kept.push_back(entry);
    }
    clothing_items_ = std::move(kept);
    refresh_clothing_list();
    kit_.notify_edited();
}

// The name is stored as picked, without a look into the catalogue. One that is already in the list
// is ignored.
void LoadoutAccessoriesTab::add_consumable_by_name(const QString& name) {
    for (const Json& entry : consumable_items_)
        if (json_field<std::string>(entry, "Name") == name.toStdString()) return;
    consumable_items_.push_back(Json{{"Name", name.toStdString()}});
    kit_.fields.at("consumable_search")->clear_selection();
    refresh_consumables_list();
    kit_.notify_edited();
}

void LoadoutAccessoriesTab::remove_consumable(const QString& name) {
    Json kept = Json::array();
    // Every entry of that name goes, so a duplicate that came in through show_items is removed
    // along with the first.
    for (const Json& entry : consumable_items_)
        if (json_field<std::string>(entry, "Name") != name.toStdString()) kept.push_back(entry);
    consumable_items_ = std::move(kept);
    refresh_consumables_list();
    kit_.notify_edited();
}

// Takes out the ring of that side first and then adds the new one, so a side holds one ring at
// most. With A on the left and B on the right, setting C on the left gives B, C. An empty name
// only removes. Other clothing stays, because an entry must have both a ring slot and the same
// side to be dropped.
void LoadoutAccessoriesTab::set_ring(const QString& side, const QString& name) {
    Json kept = Json::array();
    for (const Json& entry : clothing_items_) {
        if (loadout::is_ring_slot(json_field<std::string>(entry, "Slot").value_or("")) &&
            json_field<std::string>(entry, "Side") == side.toStdString())
            continue;
        kept.push_back(entry);
    }
    clothing_items_ = std::move(kept);
    if (!name.isEmpty()) {
        const Json* item = find_item_(name.toStdString(), "clothing");
        std::string slot = item != nullptr
                               ? json_field<std::string>(json_member(*item, "Properties"), "Slot").value_or("")
                               : std::string();
        // A ring that the catalogue does not have, or has without a slot, is still kept, under a
        // plain "Ring".
        if (slot.empty()) slot = "Ring";
        clothing_items_.push_back(Json{{"Name", name.toStdString()}, {"Slot", slot}, {"Side", side.toStdString()}});
    }
    // The clothing list needs no refresh, since it leaves rings out.
    kit_.notify_edited();
}

// The active effect belongs to the former pet, so it is dropped before the buttons are rebuilt.
// The pet field must hold its new value by now, because the refresh reads the name from it.
void LoadoutAccessoriesTab::pet_changed() {
    current_pet_effect_.reset();
    refresh_pet_effects();
    kit_.notify_edited();
}

// A second click on the active effect turns it off. Another key replaces the current one, so only
// one is stored at a time.
void LoadoutAccessoriesTab::toggle_pet_effect(const QString& key) {
    if (current_pet_effect_ == key.toStdString()) {
        current_pet_effect_.reset();
    } else {
        current_pet_effect_ = key.toStdString();
    }
    refresh_pet_effects();
    kit_.notify_edited();
}

// Buttons are used from the front of the pool, so the first pet_buttons_shown_ are those on
// display.
std::vector<QPushButton*> LoadoutAccessoriesTab::pet_effect_buttons() const {
    return {pet_button_pool_.begin(), pet_button_pool_.begin() + pet_buttons_shown_};
}

// Row i of the pool shows entry i, and the pool grows to the longest list seen so far. Going from
// five entries to two reuses rows 0 and 1 and hides rows 2 to 4. pool and empty are references to
// the caller's own, which lets the widgets survive from one call to the next.
void LoadoutAccessoriesTab::fill_list(QWidget* container, std::vector<ListRow>& pool, QLabel*& empty,
                                      const QString& empty_text,
                                      const std::vector<std::pair<QString, QString>>& entries, bool with_slot,
                                      const std::function<void(std::size_t)>& on_remove) {
    // The former state is put back at the end, so a caller that had already paused updates keeps
    // them paused.
    const bool updates = container->updatesEnabled();
    container->setUpdatesEnabled(false);
    auto* layout = qobject_cast<QVBoxLayout*>(container->layout());
    if (empty == nullptr) {
        empty = accessories_muted_label(empty_text, 11, container);
        layout->addWidget(empty);
    }
    empty->setVisible(entries.empty());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Rows are made one at a time as i reaches the end of the pool, so pool[i] below always
        // exists.
        if (i == pool.size()) {
            ListRow row;
            row.row = new QWidget(container);
            auto* line = new QHBoxLayout(row.row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            row.name = new QLabel(row.row);
            // Names come from data; as plain text, any markup in them is shown as written.
            row.name->setTextFormat(Qt::PlainText);
            line->addWidget(row.name, 1);
            if (with_slot) {
                row.slot = accessories_muted_label(QString(), 10, row.row);
                row.slot->setTextFormat(Qt::PlainText);
                row.slot->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                line->addWidget(row.slot);
            }
            row.remove = new QPushButton("Remove", row.row);
            row.remove->setFixedHeight(20);
            // The theme's button padding is taller than the row: the text would be cut off.
            row.remove->setStyleSheet("QPushButton { padding: 0px 8px; }");
            line->addWidget(row.remove);
            layout->addWidget(row.row);
            pool.push_back(row);
        }
        ListRow& row = pool[i];
        row.name->setText(entries[i].first);
        if (row.slot != nullptr) row.slot->setText(entries[i].second);
        // A reused row still has the handler of the last refresh. Without this a click would run
        // both and remove an old entry as well.
        row.remove->disconnect(this);
        // Captures a copy of on_remove, because the caller's function object is gone by the time
        // of a click.
        connect(row.remove, &QPushButton::clicked, this, [on_remove, i] { on_remove(i); });
        row.row->show();
    }
    // Rows left over from a longer list are hidden and kept for later.
    for (std::size_t i = entries.size(); i < pool.size(); ++i) pool[i].row->hide();
    container->setUpdatesEnabled(updates);
}

void LoadoutAccessoriesTab::refresh_clothing_list() {
    std::vector<std::pair<QString, QString>> entries;
    std::vector<std::pair<QString, QString>> keys;
    for (const Json& entry : clothing_items_) {
        const std::string slot = json_field<std::string>(entry, "Slot").value_or("");
        if (loadout::is_ring_slot(slot)) continue;  // rings live in the ring fields
        const QString name = QString::fromStdString(json_field<std::string>(entry, "Name").value_or(""));
        entries.emplace_back(name, QString::fromStdString(slot));
    }
    // The row number counts only the entries listed, not the rings passed over: with a ring and
    // then a hat in the array, row 0 is the hat. The handler therefore keeps its own copy of the
    // names and slots and removes by those, not by index.
    keys = entries;
    fill_list(clothing_list_container_, clothing_rows_, clothing_empty_, "No clothing selected.", entries, true,
              [this, keys](std::size_t i) { remove_clothing(keys[i].first, keys[i].second); });
}

// Consumables have no slot, so the second text of each pair stays empty and the rows are made
// without a slot label.
void LoadoutAccessoriesTab::refresh_consumables_list() {
    std::vector<std::pair<QString, QString>> entries;
    for (const Json& entry : consumable_items_)
        entries.emplace_back(QString::fromStdString(json_field<std::string>(entry, "Name").value_or("")), QString());
    fill_list(consumable_list_container_, consumable_rows_, consumable_empty_, "No consumables selected.", entries,
              false, [this, entries](std::size_t i) { remove_consumable(entries[i].first); });
}

void LoadoutAccessoriesTab::refresh_pet_effects() {
    const bool updates = pet_effects_container_->updatesEnabled();
    pet_effects_container_->setUpdatesEnabled(false);
    const QString pet_name = kit_.fields.at("pet")->current_value();
    const Json* pet = pet_name.isEmpty() ? nullptr : find_item_(pet_name.toStdString(), "pets");
    // One side of the choice is a temporary, so the result is a copy, which the reference keeps
    // alive until the method ends.
    const Json& effects = pet == nullptr ? Json::array() : json_member(*pet, "Effects");
    // A pet not found, one without effects and one whose effects are not a list all end in the
    // same hint.
    const bool has_effects = effects.is_array() && !effects.empty();
    pet_buttons_shown_ = 0;
    if (pet_name.isEmpty() || !has_effects) {
        pet_hint_->setText(pet_name.isEmpty() ? "Select a pet to view abilities."
                                              : "No abilities available for this pet.");
        pet_hint_->show();
        pet_grid_widget_->hide();
    } else {
        pet_hint_->hide();
        auto* grid = qobject_cast<QGridLayout*>(pet_grid_widget_->layout());
        for (std::size_t i = 0; i < effects.size(); ++i) {
            const Json& effect = effects[i];
            const Json& properties = json_member(effect, "Properties");
            const Json& values = json_member(effect, "Values");
            // An effect without a name is called by its place, counted from 1.
            const std::string name =
                json_field<std::string>(effect, "Name").value_or("Effect " + std::to_string(i + 1));
            double strength = 0;
            // The first figure that is present and not zero wins: a Strength of 0 in Properties
            // and of 3 in Values gives 3. If none qualifies the strength stays 0, which is shown
            // as a dash.
            for (const std::optional<double>& candidate :
                 {json_field<double>(properties, "Strength"), json_field<double>(values, "Strength"),
                  json_field<double>(values, "Value")})
                if (candidate && *candidate != 0) {
                    strength = *candidate;
                    break;
                }
            const std::string unit = json_field<std::string>(properties, "Unit").value_or("");
            const std::string strength_text = loadout::to_text(loadout::Value(strength));
            QStringList lines{QString::fromStdString(name)};
            lines << (strength == 0 ? QString::fromUtf8("Strength: \u2014")
                                    : QString::fromStdString("Strength: " + strength_text + unit));
            const std::optional<double> upkeep = json_field<double>(properties, "NutrioConsumptionPerHour");
            // Unlike with the strength, a stated zero counts as a figure here; only a missing one
            // gives "N/A".
            lines << (upkeep ? QString::fromStdString("Upkeep: " + loadout::to_text(loadout::Value(*upkeep)) + "/h")
                             : QString("Upkeep: N/A"));
            const std::optional<double> level = json_field<double>(json_member(properties, "Unlock"), "Level");
            if (level) lines << QString::fromStdString("Unlock: Lv " + loadout::to_text(loadout::Value(*level)));
            // The strength is part of the key so that effects of the same name but different
            // strength can be told apart.
            const std::string key = name + "::" + strength_text;
            // The stored effect may also be a bare name, and then it matches whatever the
            // strength.
            const bool active = current_pet_effect_ == key || current_pet_effect_ == name;

            if (i == pet_button_pool_.size()) {
                auto* button = new QPushButton(pet_grid_widget_);
                button->setMinimumHeight(60);
                // The buttons of a row take the height of the tallest text.
                button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
                pet_button_pool_.push_back(button);
            }
            QPushButton* button = pet_button_pool_[i];
            // Three buttons to a row: the fifth, with i = 4, goes to row 1, column 1.
            grid->addWidget(button, static_cast<int>(i) / 3, static_cast<int>(i) % 3);
            button->setText(lines.join('\n'));
            button->setStyleSheet(
                active ? accessories_css("QPushButton { background: %s; color: %s; }", theme::ACCENT, theme::MAIN_DARK)
                       : accessories_css("QPushButton { background: %s; color: %s; }", theme::SECONDARY, theme::TEXT));
            // The button may have served another effect, whose key its old handler would still
            // toggle.
            button->disconnect(this);
            const QString qkey = QString::fromStdString(key);
            connect(button, &QPushButton::clicked, this, [this, qkey] { toggle_pet_effect(qkey); });
            button->show();
            ++pet_buttons_shown_;
        }
        pet_grid_widget_->show();
    }
    // With no effects the count is 0, so this hides every button in the pool.
    for (std::size_t i = static_cast<std::size_t>(pet_buttons_shown_); i < pet_button_pool_.size(); ++i)
        pet_button_pool_[i]->hide();
    pet_effects_container_->setUpdatesEnabled(updates);
}

// Loads a whole state, which is not an edit by the user and so is not reported as one. The pet
// field must be filled in before this call, because the effects are looked up by the name it
// holds.
void LoadoutAccessoriesTab::show_items(Json clothing, Json consumables, std::optional<std::string> pet_effect) {
    clothing_items_ = std::move(clothing);
    consumable_items_ = std::move(consumables);
    current_pet_effect_ = std::move(pet_effect);
    refresh_clothing_list();
    refresh_consumables_list();
    refresh_pet_effects();
}

}  // namespace quillane
