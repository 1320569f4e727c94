#pragma once
// The base of the overlays that show one entity (detail, profile, society): a title, a pin button
// and the pinned state. A pinned entity overlay is never replaced or reused by the entity router.
#include <QString>

#include "overlay/overlay_widget.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillane {

class ToolFrame;

class EntityOverlayWidget : public OverlayWidget {
    Q_OBJECT

public:
    EntityOverlayWidget(SharedConfig& config, std::string position_key, OverlayManager* manager);
    // For an overlay that builds a title bar of its own: no header and no body are made; the
    // overlay puts add_pin_button's button into its frame's bar.
    struct OwnTitleBar {};
    EntityOverlayWidget(SharedConfig& config, std::string position_key, OverlayManager* manager, OwnTitleBar);

    bool pinned() const { return pinned_; }
    void set_pinned(bool pinned);

protected:
    void set_title(const QString& title);
    QVBoxLayout* body() const { return body_; }
    // The pin of a title bar: 18 by 18 with a 14 px pin, accent while pinned and dim otherwise,
    // "Unpin" or "Pin" as its tooltip; a click flips the pinned state.
    QPushButton* add_pin_button(ToolFrame& frame);

private:
    void show_pin_state();

    bool pinned_ = false;
    QLabel* title_ = nullptr;
    QPushButton* pin_button_ = nullptr;
    QPushButton* pin_icon_button_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

}  // namespace quillane
