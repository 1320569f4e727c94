#pragma once
// The base of every always-on-top overlay: a frameless, translucent tool window that never takes
// the keyboard when shown, carries a visibility intent that the overlay manager honours, can be
// dragged with edge snapping and desktop clamping, and remembers its position in the
// configuration field named by its position key. Its native window exists from construction on
// and stays cloaked until the first show, so it never flashes while it is being built.
#include <QPoint>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>

namespace quillane {

class OverlayManager;
class PlatformBackend;
class SharedConfig;

class OverlayWidget : public QWidget {
    Q_OBJECT
public:
    // position_key names the AppConfig field ("search_overlay_position") that holds the position.
    // platform: the backend to cloak with when there is no manager; the process's own when null.
    OverlayWidget(SharedConfig& config, std::string position_key, OverlayManager* manager = nullptr,
                  PlatformBackend* platform = nullptr);
    ~OverlayWidget() override;

    // Shows the window; the first show removes the cloak.
    void show_overlay();
    bool wants_visible() const { return wants_visible_; }
    virtual void set_wants_visible(bool visible);

    QWidget* container() const { return container_; }
    const std::string& position_key() const { return position_key_; }
    // The owner places this overlay itself (the detail cards stack on the visible ones), so its
    // first show does not move it beside the others.
    void keep_own_place() { keeps_own_place_ = true; }
    bool cloaked() const { return cloaked_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A move the window system reports but nobody asked for goes back to the overlay's place.
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    virtual std::pair<int, int> clamp_to_screens(int x, int y) const;
    // The backend this overlay cloaks with and asks for the keyboard.
    PlatformBackend& platform() const { return platform_; }
    virtual void save_position();
    // At the first show, an overlay the user has not placed yet (its position is still the
    // default) moves beside the overlays already up: several kinds share a default place.
    void place_beside_others();

    SharedConfig& config_;
    OverlayManager* manager_;
    std::optional<QPoint> drag_pos_;

private:
    PlatformBackend& platform_;
    std::string position_key_;
    bool wants_visible_ = false;
    bool cloaked_ = false;
    bool shown_once_ = false;
    bool keeps_own_place_ = false;
    QWidget* container_ = nullptr;
    // Where the program last put the window (construction, a drag, a subclass's move); unset while
    // the window system places it.
    std::optional<QPoint> place_;
};

}  // namespace quillane
