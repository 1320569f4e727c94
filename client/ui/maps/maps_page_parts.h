#pragma once
// The floating controls of the maps page: a layer button (its id in the layer's colour, widening to
// its full name under the mouse), a checklist of location kinds with "Select all" and "Select
// none", and the picker that lists the members of a cluster of points. GUI thread only.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QFrame>
#include <QString>

#include "maps/map_catalogue.h"
#include "maps/map_location.h"

class QCheckBox;
class QLabel;
class QPropertyAnimation;
class QVBoxLayout;

namespace quillane {

inline constexpr int LAYER_BUTTON_COLLAPSED_W = 44;
inline constexpr int LAYER_BUTTON_EXPANDED_W = 200;
inline constexpr int LAYER_BUTTON_ANIMATION_MS = 220;
inline constexpr int LAYER_BUTTON_HEIGHT = 32;
// The width from which the full name shows (collapsed width plus 32).
inline constexpr int LAYER_BUTTON_LABEL_W = LAYER_BUTTON_COLLAPSED_W + 32;

class LayerButton : public QFrame {
    Q_OBJECT

public:
    explicit LayerButton(const LayerDef& layer, QWidget* parent = nullptr);

    const QString& layer_id() const { return id_; }
    void set_active(bool on);
    bool is_active() const { return active_; }
    QLabel* full_label() const { return full_label_; }
    QPropertyAnimation* width_animation() const { return animation_; }
    QSize sizeHint() const override;

signals:
    void clicked(bool shift_held);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void animate_to(int width);
    void restyle();

    QString id_;
    bool active_ = false;
    bool styled_ = false;
    QLabel* full_label_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
};

// The checklist of a layer that lists kinds (AR: the area kinds, OTH: the point kinds).
class LayerChecklist : public QFrame {
    Q_OBJECT

public:
    LayerChecklist(const QString& group_label, const std::vector<LayerKind>& kinds, QWidget* parent = nullptr);

    // Ticks exactly the boxes of these kinds, emitting nothing.
    void set_state(const std::set<std::string>& kinds);
    QCheckBox* box(const std::string& kind) const;

signals:
    void item_toggled(const QString& kind, bool on);
    void select_all_clicked();
    void select_none_clicked();

private:
    std::map<std::string, QCheckBox*> boxes_;
};

// The members of a clicked cluster, one button each: "<Name>    •  <kind label>".
class ClusterPicker : public QFrame {
    Q_OBJECT

public:
    explicit ClusterPicker(QWidget* parent = nullptr);

    // The list owning the records is kept while they show.
    void set_members(const std::vector<const MapLocation*>& members, std::shared_ptr<const MapLocations> owner);
    QLabel* title() const { return title_; }
    const std::vector<const MapLocation*>& members() const { return members_; }
    std::vector<QWidget*> buttons() const { return buttons_; }

signals:
    void member_clicked(const quillane::MapLocation* location);

private:
    QLabel* title_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::vector<QWidget*> buttons_;
    std::vector<const MapLocation*> members_;
    std::shared_ptr<const MapLocations> owner_;
};

}  // namespace quillane
