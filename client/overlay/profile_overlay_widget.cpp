/*
 * Puts up a card titled with a user's name and adds one button that asks, through a signal, for
 * that user's web profile. The base class supplies the title and the body that the constructor
 * fills.
 */
#include "overlay/profile_overlay_widget.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillane {

ProfileOverlayWidget::ProfileOverlayWidget(std::string user_name, SharedConfig& config, const std::string&,
                                           QuillaneClient* quillane_client, OverlayManager* manager)
    : EntityOverlayWidget(config, "profile_overlay_position", manager),
      quillane_client_(quillane_client),
      user_name_(std::move(user_name)) {
    // Reads the member, because the parameter was already moved from in the initializer list.
    set_title(QString::fromStdString(user_name_));
    auto* web = new QPushButton("View on Web", container());
    connect(web, &QPushButton::clicked, this, [this] {
        emit open_profile_web(Json{{"Type", "User"}, {"Name", user_name_}});
    });
    body()->addWidget(web);
    // Opened on request, so shown at once (while the game has the focus).
    set_wants_visible(true);
}

}  // namespace quillane
