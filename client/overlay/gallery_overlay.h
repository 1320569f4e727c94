#pragma once
// The gallery of the user's screenshots and clips over the game.
// A placeholder for now: it moves to ui/gallery/ with its feature, which builds its content.
#include <string>

#include "overlay/overlay_widget.h"

namespace quillane {

class AppSignals;
class Database;
class QuillaneClient;

class GalleryOverlay : public OverlayWidget {
    Q_OBJECT

public:
    GalleryOverlay(SharedConfig& config, const std::string& config_path, AppSignals& app_signals,
                   OverlayManager* manager, Database* db, QuillaneClient* quillane_client);

private:
    AppSignals& app_signals_;
    Database* db_;
    QuillaneClient* quillane_client_;
};

}  // namespace quillane
