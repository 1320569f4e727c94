#pragma once
// The live-stream viewer over the game.
// A placeholder for now: it moves to ui/streams/ with its feature, which builds its content.
#include <string>

#include "overlay/overlay_widget.h"

namespace quillane {

class QuillaneClient;

class StreamOverlay : public OverlayWidget {
    Q_OBJECT

public:
    StreamOverlay(SharedConfig& config, const std::string& config_path, QuillaneClient* quillane_client,
                  OverlayManager* manager);

private:
    QuillaneClient* quillane_client_;
};

}  // namespace quillane
