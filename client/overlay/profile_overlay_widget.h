#pragma once
// The card of one user's public profile.
// A placeholder for now: it moves to ui/profiles/ with its feature, which builds its content.
#include <cstdint>
#include <string>

#include "overlay/entity_overlay_widget.h"
#include "ui/shell/entity_ref.h"

namespace quillane {

class QuillaneClient;

class ProfileOverlayWidget : public EntityOverlayWidget {
    Q_OBJECT

public:
    ProfileOverlayWidget(std::string user_name, SharedConfig& config, const std::string& config_path,
                         QuillaneClient* quillane_client, OverlayManager* manager);

    const std::string& user_name() const { return user_name_; }

signals:
    // Opens the profile on the service's web site.
    void open_profile_web(const quillane::Json& item);
    void open_entity(const quillane::Json& item);
    // Opens the exchange order book of an item the user trades.
    void open_exchange(qint64 item_id);

private:
    QuillaneClient* quillane_client_;
    std::string user_name_;
};

}  // namespace quillane
