#include "overlay/scan_highlight_overlay.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "ocr/ocr_events.h"

namespace quillane {

ScanHighlightOverlay::ScanHighlightOverlay(SharedConfig& config, EventBus& event_bus, OverlayManager* manager)
    : OverlayWidget(config, "", manager), bus_(event_bus) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWindowFlag(Qt::WindowTransparentForInput);
    container()->setStyleSheet("background: transparent;");
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    QPointer<ScanHighlightOverlay> self(this);
    subscription_ = bus_.subscribe(EVENT_DEBUG_REGIONS, [self](const Json& regions) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, regions] {
                if (!self || !regions.is_object()) return;
                for (const auto& [name, r] : regions.items()) {
                    if (!r.is_object()) continue;
                    self->set_region(
                        name, QRect(r.value("x", 0), r.value("y", 0), r.value("width", 0), r.value("height", 0)));
                }
            },
            Qt::QueuedConnection);
    });
    subscribed_ = true;
}

ScanHighlightOverlay::~ScanHighlightOverlay() { stop(); }

void ScanHighlightOverlay::stop() {
    if (!subscribed_) return;
    subscribed_ = false;
    bus_.unsubscribe(EVENT_DEBUG_REGIONS, subscription_);
}

void ScanHighlightOverlay::set_region(const std::string& name, const QRect& rect) {
    regions_[name] = rect;
    update();
}

void ScanHighlightOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(QColor(0, 255, 0), 2));
    for (const auto& [name, rect] : regions_) {
        painter.drawRect(rect.translated(-pos()));
        painter.drawText(rect.translated(-pos()).topLeft() + QPoint(2, -2), QString::fromStdString(name));
    }
}

}  // namespace quillane
