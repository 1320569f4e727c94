#pragma once
// The Loadout Manager's Accessories tab: the set bar, the rings and the pet (fields left_ring,
// right_ring, pet) with the pet's abilities to choose one from, and the clothing and consumables
// lists with their searches (clothing_search, consumable_search). It keeps the worn clothing
// (the rings among it, by Side), the consumables and the chosen pet effect as the record holds
// them. GUI thread only.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/json.h"

class QLabel;
class QPushButton;

namespace quillane {

class LoadoutFormKit;

class LoadoutAccessoriesTab : public QWidget {
public:
    // An item of a catalogue list by name, null when the catalogue has none (or has not arrived).
    using FindItem = std::function<const Json*(std::string_view name, std::string_view list_key)>;
    LoadoutAccessoriesTab(LoadoutFormKit& kit, FindItem find_item, QWidget* parent = nullptr);

    const Json& clothing_items() const { return clothing_items_; }
    const Json& consumable_items() const { return consumable_items_; }
    const std::optional<std::string>& current_pet_effect() const { return current_pet_effect_; }
    // Shows these items and pet effect (of a record or a gear set) without announcing an edit.
    void show_items(Json clothing, Json consumables, std::optional<std::string> pet_effect);

    // The user's edits; each announces one.
    void add_clothing_by_name(const QString& name);
    void remove_clothing(const QString& name, const QString& slot);
    void add_consumable_by_name(const QString& name);
    void remove_consumable(const QString& name);
    void set_ring(const QString& side, const QString& name);
    void toggle_pet_effect(const QString& key);
    // Another pet was chosen: its effect is cleared.
    void pet_changed();
    // The pet's abilities again (the catalogue arrived or the pet changed).
    void refresh_pet_effects();

    QWidget* clothing_list() const { return clothing_list_container_; }
    QWidget* consumable_list() const { return consumable_list_container_; }
    QWidget* pet_effects_area() const { return pet_effects_container_; }
    // The pet-effect buttons shown, in order.
    std::vector<QPushButton*> pet_effect_buttons() const;

private:
    struct ListRow {
        QWidget* row = nullptr;
        QLabel* name = nullptr;
        QLabel* slot = nullptr;
        QPushButton* remove = nullptr;
    };
    void refresh_clothing_list();
    void refresh_consumables_list();
    void fill_list(QWidget* container, std::vector<ListRow>& pool, QLabel*& empty, const QString& empty_text,
                   const std::vector<std::pair<QString, QString>>& entries, bool with_slot,
                   const std::function<void(std::size_t)>& on_remove);

    LoadoutFormKit& kit_;
    FindItem find_item_;
    Json clothing_items_ = Json::array();
    Json consumable_items_ = Json::array();
    std::optional<std::string> current_pet_effect_;
    QWidget* pet_effects_container_ = nullptr;
    QWidget* clothing_list_container_ = nullptr;
    QWidget* consumable_list_container_ = nullptr;
    QLabel* pet_hint_ = nullptr;
    QWidget* pet_grid_widget_ = nullptr;
    std::vector<QPushButton*> pet_button_pool_;
    int pet_buttons_shown_ = 0;
    std::vector<ListRow> clothing_rows_;
    std::vector<ListRow> consumable_rows_;
    QLabel* clothing_empty_ = nullptr;
    QLabel* consumable_empty_ = nullptr;
};

}  // namespace quillane
