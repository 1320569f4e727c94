#pragma once
// The icon tab strip on the left edge of a tool overlay: one square button per tab, 2 px apart
// from the top, the active one on a lighter ground with an accent icon. The strip's ground rounds
// the card's lower-left corner. Its tabs can be laid anew when the shown entity changes. Its
// default look is the entity cards' (overlay_colours.h).
#include <QString>
#include <QWidget>

#include <string_view>
#include <vector>

#include "overlay/overlay_colours.h"

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quillane {

class OverlayTabStrip : public QWidget {
    Q_OBJECT

public:
    struct Tab {
        std::string_view icon;
        QString tooltip;
    };
    // The colours and the buttons' shape; each overlay keeps its own.
    struct Look {
        QString name = QStringLiteral("overlayTabStrip");
        const char* ground = overlay_colours::STRIP;
        const char* active = overlay_colours::ACTIVE_TAB;
        const char* hover = overlay_colours::HOVER;
        const char* accent = overlay_colours::ACCENT;
        const char* dim = overlay_colours::DIM;
        int button_radius = 4;
        // Extra declarations of each button ("padding: 2px;"), or none.
        QString button_extra;
    };
    static constexpr int STRIP_W = 28;
    static constexpr int BUTTON_SIZE = 22;

    explicit OverlayTabStrip(std::vector<Tab> tabs, QWidget* parent = nullptr);
    OverlayTabStrip(Look look, std::vector<Tab> tabs, QWidget* parent = nullptr);

    // Replaces the buttons; none is active afterwards.
    void set_tabs(std::vector<Tab> tabs);
    void set_active(int index);
    int active() const { return active_; }
    int count() const { return static_cast<int>(buttons_.size()); }
    QPushButton* button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }

signals:
    void tab_clicked(int index);

private:
    Look look_;
    std::vector<Tab> tabs_;
    std::vector<QPushButton*> buttons_;
    QVBoxLayout* column_ = nullptr;
    int active_ = -1;
};

// A strip and the stack of its pages kept in step: the page at a tab's index is shown with it.
class OverlayTabPages {
public:
    OverlayTabPages(OverlayTabStrip* strip, QStackedWidget* pages) : strip_(strip), pages_(pages) {}

    // Takes every page out of the stack (each deleted once control returns to the event loop).
    void clear();
    // Shows the page and marks its tab; false, changing nothing, when there is no such page.
    bool select(int index);

private:
    OverlayTabStrip* strip_;
    QStackedWidget* pages_;
};

}  // namespace quillane
