/*
 * Builds the stream overlay on the common overlay base, under the name "stream_overlay_position",
 * and puts a single heading into its container; the client pointer is just stored.
 */
#include "overlay/stream_overlay.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillane {

StreamOverlay::StreamOverlay(SharedConfig& config, const std::string&, QuillaneClient* quillane_client,
                             OverlayManager* manager)
    : OverlayWidget(config, "stream_overlay_position", manager), quillane_client_(quillane_client) {
    auto* layout = new QVBoxLayout(container());
    auto* title = new QLabel("Streams", container());
    title->setStyleSheet("color: white; font-weight: bold;");
    layout->addWidget(title);
}

}  // namespace quillane
