#pragma once
// The card of one society.
// A placeholder for now: it moves to ui/profiles/ with its feature, which builds its content.
#include <string>

#include "overlay/entity_overlay_widget.h"
#include "ui/shell/entity_ref.h"

namespace quillane {

class QuillaneClient;

class SocietyOverlayWidget : public EntityOverlayWidget {
    Q_OBJECT

public:
    SocietyOverlayWidget(std::string society_name, SharedConfig& config, const std::string& config_path,
                         QuillaneClient* quillane_client, OverlayManager* manager);

    const std::string& society_name() const { return society_name_; }

signals:
    void open_entity(const quillane::Json& item);

private:
    QuillaneClient* quillane_client_;
    std::string society_name_;
};

}  // namespace quillane
