#pragma once
// The base of the overlays that show one entity (detail, profile, society): a title, a pin button
// and the pinned state. A pinned entity overlay is never replaced or reused by the entity router.
#include <QString>

#include "overlay/overlay_widget.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillane {

class EntityOverlayWidget : public OverlayWidget {
    Q_OBJECT

public:
    EntityOverlayWidget(SharedConfig& config, std::string position_key, OverlayManager* manager);

    bool pinned() const { return pinned_; }
    void set_pinned(bool pinned);

protected:
    void set_title(const QString& title);
    QVBoxLayout* body() const { return body_; }

private:
    bool pinned_ = false;
    QLabel* title_ = nullptr;
    QPushButton* pin_button_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

}  // namespace quillane
