#pragma once
// The search bar over the game: the logo (brings the main window up), the search field and the
// menu of the other overlays. A chosen result is handed on as an entity reference.
#include <QString>

#include <string>

#include "overlay/overlay_widget.h"
#include "ui/entity_ref.h"

class QLabel;

namespace quillane {

class DataClient;

class SearchOverlayWidget : public OverlayWidget {
    Q_OBJECT

public:
    SearchOverlayWidget(SharedConfig& config, const std::string& config_path, DataClient* data_client,
                        OverlayManager* manager, bool dev_build);

    void set_unread_count(int count);
    int unread_count() const { return unread_count_; }

signals:
    void result_selected(const quillane::Json& item);
    void logo_clicked();
    // "map", "exchange", "notifications", "recording", "gallery", "streams" and, in development
    // builds, "custom_grid".
    void menu_action(const QString& action);

private:
    DataClient* data_client_;
    int unread_count_ = 0;
    QLabel* unread_label_ = nullptr;
};

}  // namespace quillane
