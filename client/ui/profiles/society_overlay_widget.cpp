#include "ui/profiles/society_overlay_widget.h"

namespace quillane {

SocietyOverlayWidget::SocietyOverlayWidget(std::string society_name, SharedConfig& config, const std::string&,
                                           QuillaneClient* quillane_client, OverlayManager* manager)
    : EntityOverlayWidget(config, "society_overlay_position", manager),
      quillane_client_(quillane_client),
      society_name_(std::move(society_name)) {
    set_title(QString::fromStdString(society_name_));
    // Opened on request, so shown at once (while the game has the focus).
    set_wants_visible(true);
}

}  // namespace quillane
