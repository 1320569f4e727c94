#pragma once
// The compact card of one game entity (item, mob, skill, ...). It navigates in place to further
// entities, keeping the ones it showed before as history. Its signals ask the application to open
// an entity in the wiki, to open another entity (with "_force_new" true on a middle click), to
// create a loadout from the shown item, and to show a place in the map overlay.
// A placeholder for now: the card and its tabs come next.
#include <cstdint>
#include <string>
#include <vector>

#include "overlay/entity_overlay_widget.h"
#include "ui/shell/entity_ref.h"

namespace quillane {

class DataClient;
class QuillaneClient;

// Pixels by which each further detail overlay is moved right and down.
inline constexpr int STACK_OFFSET = 24;

class DetailOverlayWidget : public EntityOverlayWidget {
    Q_OBJECT

public:
    DetailOverlayWidget(EntityRef item, SharedConfig& config, const std::string& config_path, DataClient* data_client,
                        QuillaneClient* quillane_client, OverlayManager* manager);

    // Shows another entity in this overlay; the current one goes onto the history.
    void navigate_to(const EntityRef& item);
    // Goes back to the previous entity; false when there is none.
    bool go_back();
    const EntityRef& item() const { return item_; }
    const std::vector<EntityRef>& history() const { return history_; }

signals:
    void open_in_wiki(const quillane::Json& item);
    void open_entity(const quillane::Json& item);
    void create_loadout(const quillane::Json& data);
    // Shows a place of a planet (named as in the game data) in the map overlay.
    void open_map_location(const std::string& planet_name, std::int64_t location_id);

private:
    void show_item();

    DataClient* data_client_;
    QuillaneClient* quillane_client_;
    EntityRef item_;
    std::vector<EntityRef> history_;
};

}  // namespace quillane
