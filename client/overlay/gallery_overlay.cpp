/*
 * Builds an overlay that holds just a title label, and keeps the signals, database and client it
 * is given by reference or plain pointer, without deleting any of them.
 */
#include "overlay/gallery_overlay.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillane {

GalleryOverlay::GalleryOverlay(SharedConfig& config, const std::string&, AppSignals& app_signals,
                               OverlayManager* manager, Database* db, QuillaneClient* quillane_client)
    : OverlayWidget(config, "gallery_overlay_position", manager),
      app_signals_(app_signals),
      db_(db),
      quillane_client_(quillane_client) {
    auto* layout = new QVBoxLayout(container());
    auto* title = new QLabel("Gallery", container());
    title->setStyleSheet("color: white; font-weight: bold;");
    layout->addWidget(title);
}

}  // namespace quillane
