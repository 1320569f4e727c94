// The gear sets of the Loadout Manager: per gear section a bar that adds, switches, renames and
// deletes alternative sets, kept in the edited record's Sets. The form always shows the active
// set of each section; a set's entry is brought up to date when the user leaves it or adds one.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include "core/json_field.h"
#include "core/text_trim.h"
#include "loadout/loadout_form_rules.h"
#include "loadout/loadout_record.h"
#include "ui/tools/loadout/loadout_accessories_tab.h"
#include "ui/tools/loadout/loadout_page.h"

#include "loadout/loadout_draft.h"
#include "ui/widgets/fuzzy_line_edit.h"

namespace quillane {

namespace {

// The same nine keys drive the empty entry, the extraction and the filling of a weapon set's
// markups. A key left out here would be neither stored in a set nor restored from it.
const std::vector<std::string> SET_WEAPON_MARKUPS = {"Weapon",     "Ammo",     "Amplifier", "Scope",  "Sight",
                                                     "ScopeSight", "Absorber", "Matrix",    "Implant"};

// The position counts from zero, so an entry at position 2 without a usable name is shown as "Set
// 3". The star for the default set is added to the shown text only and is not part of the stored
// name.
QString set_label(const Json& entry, std::size_t position) {
    const Json& name = json_member(entry, "name");
    QString text = name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString();
    if (text.isEmpty()) text = "Set " + QString::number(position + 1);
    if (json_field<bool>(entry, "isDefault").value_or(false)) text += " \u2605";
    return text;
}

// Blank text becomes null rather than an empty string, so a field holding only spaces is stored as
// no choice.
Json set_text_or_null(const QString& text) {
    const QString value = text.trimmed();
    if (value.isEmpty()) return nullptr;
    return value.toStdString();
}

// Anything but a string, such as the null stored for an empty choice, gives empty text, which
// clears the field it is set on.
QString set_name_text(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The gear of one section as the top-level Gear holds it.
Json section_of_gear(const Json& gear, const std::string& section) {
    // Accessories is no key of Gear: its three parts lie beside the other sections and are
    // gathered into one object here. A set's gear has this same shape, so the two can be compared
    // directly.
    if (section == "Accessories")
        return Json{{"Clothing", json_member(gear, "Clothing")},
                    {"Consumables", json_member(gear, "Consumables")},
                    {"Pet", json_member(gear, "Pet")}};
    return json_member(gear, section);
}

Json make_empty_set_entry(const std::string& section, std::size_t number) {
    const Json empty = loadout::create_empty_loadout();
    Json gear;
    if (section == "Accessories") {
        gear = Json{{"Clothing", Json::array()},
                    {"Consumables", Json::array()},
                    {"Pet", Json{{"Name", nullptr}, {"Effect", nullptr}}}};
    } else {
        // The section is taken from an empty loadout, so the entry follows the record's own shape
        // and need not be kept in step by hand.
        gear = json_member(json_member(empty, "Gear"), section);
    }
    Json markup = Json::object();
    if (section == "Weapon") {
        // 100 is also what apply_section_markup assumes for a missing value, so an empty entry and
        // an incomplete one fill the spin boxes alike.
        for (const std::string& key : SET_WEAPON_MARKUPS) markup[key] = 100;
    } else if (section == "Armor") {
        markup["ArmorSet"] = 100;
        markup["PlateSet"] = 100;
        Json per_slot = Json::object();
        for (std::string_view slot : loadout::ARMOR_SLOTS) per_slot[std::string(slot)] = 100;
        markup["Armors"] = per_slot;
        markup["Plates"] = per_slot;
    } else if (section == "Healing") {
        // Accessories gets no branch, as it has no markups of its own here; its entry keeps an
        // empty object.
        markup["HealingTool"] = 100;
    }
    Json entry = Json::object();
    entry["name"] = "Set " + std::to_string(number);
    entry["isDefault"] = false;
    entry["gear"] = std::move(gear);
    entry["markup"] = std::move(markup);
    return entry;
}

}  // namespace

// The set whose gear is the record's live gear is the one the form shows; else the default set,
// else the first. So a switch away stores the form into the set it came from.
int choose_active_set(const Json& list, const Json& gear, const std::string& section) {
    // 0 is also the answer when there are no sets, so the result must not be used as an index
    // without checking the list.
    if (!list.is_array() || list.empty()) return 0;
    const Json live = section_of_gear(gear, section);
    // The whole gear is compared by value and markups play no part. With three sets where only the
    // last equals the live gear the result is 2, even if the first is the default; of two equal
    // sets the earlier one wins.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (json_member(list[i], "gear") == live) return static_cast<int>(i);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (json_field<bool>(list[i], "isDefault").value_or(false)) return static_cast<int>(i);
    return 0;
}

// Builds the bar and registers its widgets under the section's name, which is how refresh_set_bar
// and the accessors find them later. The bar is returned without a parent, so the caller has to
// place it in a layout or widget.
QWidget* LoadoutPage::build_set_bar(const std::string& section) {
    auto* bar = new QWidget();
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 2);
    row->setSpacing(4);
    auto* combo = new QComboBox(bar);
    combo->setMinimumWidth(150);
    // The selector, Rename and Delete start hidden, and refresh_set_bar shows them once there are
    // two sets to choose between.
    combo->hide();
    row->addWidget(combo);
    auto button = [&](const char* text) {
        auto* b = new QPushButton(text, bar);
        b->setFixedHeight(24);
        b->setStyleSheet("QPushButton { padding: 2px 8px; font-size: 11px; }");
        row->addWidget(b);
        return b;
    };
    QPushButton* add = button("+ Add Set");
    add->setToolTip("Add another set of this tab's gear, starting as a copy of the current one");
    QPushButton* rename = button("Rename");
    rename->hide();
    QPushButton* remove = button("Delete");
    remove->hide();
    row->addStretch(1);
    set_combos_[section] = combo;
    set_add_btns_[section] = add;
    set_rename_btns_[section] = rename;
    set_delete_btns_[section] = remove;
    // The sets are looked up when the signal arrives, not when the bar is built, because the
    // edited record changes over the page's life. The range check also drops the -1 a combo box
    // reports when it has no current item.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, section](int index) {
        const Json* sets = get_sets(section);
        if (sets != nullptr && index >= 0 && index < static_cast<int>(sets->size())) switch_set(section, index);
    });
    connect(add, &QPushButton::clicked, this, [this, section] { add_set(section); });
    connect(rename, &QPushButton::clicked, this, [this, section] { rename_set(section); });
    connect(remove, &QPushButton::clicked, this, [this, section] { delete_set(section); });
    // This has to follow the registration above: refresh_set_bar returns at once for a section
    // without a combo box, and it uses the two buttons without checking them.
    refresh_set_bar(section);
    return bar;
}

// Returns a pointer into the edited record itself, so writes through it change the record. It is
// null when no record is edited or when Sets or the section's list is missing or of the wrong
// type; unlike ensure_sets it creates nothing.
Json* LoadoutPage::get_sets(const std::string& section) {
    Json* record = current_record();
    if (record == nullptr) return nullptr;
    auto sets = record->find("Sets");
    if (sets == record->end() || !sets->is_object()) return nullptr;
    auto list = sets->find(section);
    if (list == sets->end() || !list->is_array()) return nullptr;
    return &*list;
}

// Creates whatever is missing on the way to the section's list. Without an edited record it
// returns a shared empty array that is reset on each such call, so anything written there is lost;
// add_set therefore checks for a record first.
Json& LoadoutPage::ensure_sets(const std::string& section) {
    static Json none;
    Json* record = current_record();
    if (record == nullptr) {
        none = Json::array();
        return none;
    }
    // Indexing inserts a null member when the key is missing, and the type check then turns that,
    // or any value of the wrong type, into an empty container.
    Json& sets = (*record)["Sets"];
    if (!sets.is_object()) sets = Json::object();
    Json& list = sets[section];
    if (!list.is_array()) list = Json::array();
    return list;
}

// Gives 0 for a section that has no index yet. The value is not checked against the number of
// sets, so callers clamp it or test its range.
int LoadoutPage::active_set_index(const std::string& section) const {
    auto it = active_set_indices_.find(section);
    return it == active_set_indices_.end() ? 0 : it->second;
}

void LoadoutPage::refresh_set_bar(const std::string& section) {
    QComboBox* combo = set_combo(section);
    if (combo == nullptr) return;
    const Json* sets = get_sets(section);
    const std::size_t count = sets != nullptr ? sets->size() : 0;
    {
        // Clearing and refilling the combo box changes its current index, which would otherwise
        // reach switch_set. With set 2 active, the first item added would become current and the
        // page would switch to set 0 in the middle of the refresh.
        QSignalBlocker block(combo);
        combo->clear();
        if (count >= 2) {
            for (std::size_t i = 0; i < count; ++i) combo->addItem(set_label((*sets)[i], i));
            // An index past the end selects the last item: with 3 sets and a stored index of 4,
            // item 2 is shown. The stored index itself stays as it is.
            combo->setCurrentIndex(std::min(active_set_index(section), static_cast<int>(count) - 1));
        }
    }
    combo->setVisible(count >= 2);
    set_rename_button(section)->setVisible(count >= 2);
    set_delete_button(section)->setVisible(count >= 2);
}

// Adds a copy of the active set and makes the copy active. The first use on a section makes two
// entries: the form becomes "Set 1", the default, and its copy "Set 2" becomes the active one. The
// form is not refilled, since it already shows what the copy holds. At MAX_SETS entries the call
// does nothing.
void LoadoutPage::add_set(const std::string& section) {
    if (current_record() == nullptr) return;
    Json& list = ensure_sets(section);
    if (list.size() >= static_cast<std::size_t>(MAX_SETS)) return;
    int& active = active_set_indices_[section];
    if (list.empty()) {
        Json first = Json::object();
        first["name"] = "Set 1";
        first["isDefault"] = true;
        first["gear"] = extract_section_gear(section);
        first["markup"] = extract_section_markup(section);
        list.push_back(std::move(first));
        active = 0;
    } else if (active >= 0 && active < static_cast<int>(list.size())) {
        // The form may hold edits the active entry lacks. They are stored first, so that both the
        // set being left and the copy made from it below include them.
        list[static_cast<std::size_t>(active)]["gear"] = extract_section_gear(section);
        list[static_cast<std::size_t>(active)]["markup"] = extract_section_markup(section);
    }
    // The number comes from the list's length alone: with two sets left the next is "Set 3",
    // whatever the others are called. Sets are told apart by index, so names need not be unique.
    const std::size_t number = list.size() + 1;
    Json entry;
    if (active >= 0 && active < static_cast<int>(list.size())) {
        // This is a full copy, so the name and default flag changed next do not touch the set it
        // came from.
        entry = list[static_cast<std::size_t>(active)];
        entry["name"] = "Set " + std::to_string(number);
        entry["isDefault"] = false;
    } else {
        // Reached only when the stored index points outside the list, so that there is no current
        // set to copy.
        entry = make_empty_set_entry(section, number);
    }
    list.push_back(std::move(entry));
    active = static_cast<int>(list.size()) - 1;
    refresh_set_bar(section);
    schedule_recalc();
}

// Runs the form rules that depend on a section's gear, once after the whole section is filled.
// Both callers clear applying_ beforehand. Armor and Accessories have no such step here.
void LoadoutPage::run_set_follow_ups(const std::string& section) {
    if (section == "Weapon") {
        update_weapon_fields();
        update_loadout_combo_label();
    } else if (section == "Healing") {
        apply_healing_chip_rule();
    }
}

// Stores the form into the set being left, fills it from the chosen one and evaluates at once. An
// index outside the list is ignored.
void LoadoutPage::switch_set(const std::string& section, int index) {
    Json* sets = get_sets(section);
    if (sets == nullptr || sets->empty() || index < 0 || index >= static_cast<int>(sets->size())) return;
    int& active = active_set_indices_[section];
    // Choosing the set already shown must not reload it, because its stored entry may be older
    // than the form and the user's edits would be overwritten.
    if (index == active) return;
    // This must come before the index changes and the fields are filled: going from set 0 to set
    // 2, the form still shows set 0 here and is written to entry 0.
    if (active >= 0 && active < static_cast<int>(sets->size())) {
        (*sets)[static_cast<std::size_t>(active)]["gear"] = extract_section_gear(section);
        (*sets)[static_cast<std::size_t>(active)]["markup"] = extract_section_markup(section);
    }
    active = index;
    // A copy, so filling the form does not depend on the record's list staying unchanged
    // meanwhile.
    const Json entry = (*sets)[static_cast<std::size_t>(index)];
    // While this is set, schedule_recalc ignores the changes the filling causes. It has to be
    // cleared again before the call below, which would otherwise not mark the record edited.
    applying_ = true;
    apply_section_gear(section, json_member(entry, "gear"));
    apply_section_markup(section, json_member(entry, "markup"));
    applying_ = false;
    run_set_follow_ups(section);
    refresh_set_bar(section);
    schedule_recalc();
    // schedule_recalc has marked the record edited and started both timers. Only the evaluation
    // timer is stopped, as the evaluation follows directly; the autosave timer runs on and stores
    // the switch.
    recalc_timer_->stop();
    on_gear_changed();
}

// Removes the active set and shows its neighbour. The last remaining set cannot be deleted. The
// form is not stored first, since the set it belongs to is the one going.
void LoadoutPage::delete_set(const std::string& section) {
    Json* sets = get_sets(section);
    if (sets == nullptr || sets->size() < 2) return;
    int& active = active_set_indices_[section];
    const int removed = std::clamp(active, 0, static_cast<int>(sets->size()) - 1);
    sets->erase(sets->begin() + removed);
    // The set before the removed one becomes active: removing index 2 leads to 1. Removing index 0
    // stays at 0, which is now the former second set.
    active = std::max(removed - 1, 0);
    const Json entry = (*sets)[static_cast<std::size_t>(active)];
    applying_ = true;
    apply_section_gear(section, json_member(entry, "gear"));
    apply_section_markup(section, json_member(entry, "markup"));
    applying_ = false;
    run_set_follow_ups(section);
    refresh_set_bar(section);
    schedule_recalc();
    recalc_timer_->stop();
    on_gear_changed();
}

void LoadoutPage::rename_set(const std::string& section) {
    Json* sets = get_sets(section);
    const int active = active_set_index(section);
    if (sets == nullptr || sets->empty() || active < 0 || active >= static_cast<int>(sets->size())) return;
    Json& entry = (*sets)[static_cast<std::size_t>(active)];
    // An entry without a name is offered under the same numbered name the combo box shows for it,
    // so active index 1 gives "Set 2".
    const QString current =
        entry.contains("name") ? set_name_text(entry["name"]) : "Set " + QString::number(active + 1);
    const std::optional<QString> answer = prompts_.set_name(this, current);
    // A cancelled prompt and a blank answer both leave the old name.
    if (!answer || answer->trimmed().isEmpty()) return;
    entry["name"] = answer->trimmed().toStdString();
    refresh_set_bar(section);
    // A name changes no gear, but this call is also what marks the record edited and starts the
    // autosave.
    schedule_recalc();
}

// Turns the whole form into a record and takes one section from it, so a set holds its gear just
// as the top-level Gear does, but for the scope sight below.
Json LoadoutPage::extract_section_gear(const std::string& section) const {
    const Json record = build_loadout_from_ui();
    Json gear = section_of_gear(json_member(record, "Gear"), section);
    if (section == "Weapon") {
        // The scope sight is kept even without a scope, so a switch back restores it.
        gear["Scope"]["Sight"]["Name"] = set_text_or_null(field("scope_sight")->current_value());
    }
    return gear;
}

// The result holds only the section's own markups. For Armor, "Armors" and "Plates" are objects
// with one value per slot. Accessories yields an empty object.
Json LoadoutPage::extract_section_markup(const std::string& section) const {
    const Json all = collect_all_markup();
    Json markup = Json::object();
    if (section == "Weapon") {
        for (const std::string& key : SET_WEAPON_MARKUPS) markup[key] = all[key];
    } else if (section == "Armor") {
        for (const char* key : {"ArmorSet", "PlateSet", "Armors", "Plates"}) markup[key] = all[key];
    } else if (section == "Healing") {
        markup["HealingTool"] = all["HealingTool"];
    }
    return markup;
}

// Fills every field of the section, so nothing of the previous set remains: a missing name clears
// its field and a missing enhancer count becomes 0. Callers set applying_ around it and run the
// follow-up rules and the evaluation themselves.
void LoadoutPage::apply_section_gear(const std::string& section, const Json& gear) {
    // Accepts an attachment either as an object with a Name or as the bare name, so {"Sight":
    // {"Name": "A"}} and {"Sight": "A"} both give "A".
    auto name_of = [](const Json& object, const char* key) {
        const Json& inner = json_member(object, key);
        return set_name_text(inner.is_object() ? json_member(inner, "Name") : inner);
    };
    auto number = [](const Json& object, const char* key) {
        const Json& value = json_member(object, key);
        return value.is_number() ? value.get<int>() : 0;
    };
    if (section == "Weapon") {
        field("weapon")->set_value(set_name_text(json_member(gear, "Name")));
        field("amp")->set_value(name_of(gear, "Amplifier"));
        field("absorber")->set_value(name_of(gear, "Absorber"));
        const Json& scope = json_member(gear, "Scope");
        field("scope")->set_value(set_name_text(json_member(scope, "Name")));
        // This sight belongs to the scope and is read from inside Scope; the weapon's own sight on
        // the next line comes from the top level of the gear.
        field("scope_sight")->set_value(name_of(scope, "Sight"));
        field("sight")->set_value(name_of(gear, "Sight"));
        field("matrix")->set_value(name_of(gear, "Matrix"));
        field("implant")->set_value(name_of(gear, "Implant"));
        const Json& enhancers = json_member(gear, "Enhancers");
        for (std::string_view key : loadout::WEAPON_ENHANCERS)
            weapon_enhancer(key)->setValue(number(enhancers, std::string(key).c_str()));
    } else if (section == "Armor") {
        const Json& individual = json_member(gear, "ManageIndividual");
        armor_individual_box()->setChecked(individual.is_boolean() && individual.get<bool>());
        field("armor_set")->set_value(set_name_text(json_member(gear, "SetName")));
        field("plate")->set_value(set_name_text(json_member(gear, "PlateName")));
        // The slot fields are filled whether or not ManageIndividual is set, just as the set and
        // plate names above are.
        for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
            const std::string slot(slot_view);
            const Json& piece = json_member(gear, slot);
            field("armor_" + slot)->set_value(set_name_text(json_member(piece, "Name")));
            field("plate_" + slot)->set_value(name_of(piece, "Plate"));
        }
        const Json& enhancers = json_member(gear, "Enhancers");
        for (std::string_view key : loadout::ARMOR_ENHANCERS)
            armor_enhancer(key)->setValue(number(enhancers, std::string(key).c_str()));
    } else if (section == "Healing") {
        field("heal")->set_value(set_name_text(json_member(gear, "Name")));
        const Json& enhancers = json_member(gear, "Enhancers");
        for (std::string_view key : loadout::HEALING_ENHANCERS)
            heal_enhancer(key)->setValue(number(enhancers, std::string(key).c_str()));
    } else if (section == "Accessories") {
        const Json& clothing = json_member(gear, "Clothing");
        const Json& consumables = json_member(gear, "Consumables");
        const Json& pet = json_member(gear, "Pet");
        field("pet")->set_value(set_name_text(json_member(pet, "Name")));
        const QString effect = set_name_text(json_member(pet, "Effect"));
        // Both lists and the effect are handed over together. A list of the wrong type counts as
        // empty, and an empty effect name as no effect.
        accessories_tab_->show_items(clothing.is_array() ? clothing : Json::array(),
                                     consumables.is_array() ? consumables : Json::array(),
                                     effect.isEmpty() ? std::nullopt : std::optional(effect.toStdString()));
    }
}

// The counterpart of extract_section_markup. A missing or non-numeric value becomes 100, so no
// spin box keeps the previous set's figure; Accessories matches no branch and changes nothing.
void LoadoutPage::apply_section_markup(const std::string& section, const Json& markup) {
    auto value = [](const Json& object, const std::string& key) {
        const Json& v = json_member(object, key);
        return v.is_number() ? v.get<double>() : 100.0;
    };
    if (section == "Weapon") {
        for (const std::string& key : SET_WEAPON_MARKUPS) markup_spin(key)->setValue(value(markup, key));
    } else if (section == "Armor") {
        markup_spin("ArmorSet")->setValue(value(markup, "ArmorSet"));
        markup_spin("PlateSet")->setValue(value(markup, "PlateSet"));
        for (std::string_view slot_view : loadout::ARMOR_SLOTS) {
            const std::string slot(slot_view);
            // The nested values map to flat spin box names: a slot's entry in "Armors" goes to
            // "Armor_" plus the slot's name, and the one in "Plates" to "Plate_" plus the same
            // name.
            markup_spin("Armor_" + slot)->setValue(value(json_member(markup, "Armors"), slot));
            markup_spin("Plate_" + slot)->setValue(value(json_member(markup, "Plates"), slot));
        }
    } else if (section == "Healing") {
        markup_spin("HealingTool")->setValue(value(markup, "HealingTool"));
    }
}

}  // namespace quillane
