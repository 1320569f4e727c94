#include "overlay/scan_summary_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ocr/ocr_events.h"

namespace quillane {

ScanSummaryOverlay::ScanSummaryOverlay(SharedConfig& config, const std::string&, EventBus& event_bus,
                                       OverlayManager* manager, SkillValuesFn skill_values_fn)
    : OverlayWidget(config, "scan_summary_overlay_position", manager),
      bus_(event_bus),
      skill_values_fn_(std::move(skill_values_fn)) {
    auto* layout = new QVBoxLayout(container());
    label_ = new QLabel(container());
    label_->setStyleSheet("color: white;");
    auto* buttons = new QHBoxLayout();
    auto* clear = new QPushButton("Clear", container());
    auto* complete = new QPushButton("Mark Complete", container());
    connect(clear, &QPushButton::clicked, this, &ScanSummaryOverlay::clear_entries);
    connect(complete, &QPushButton::clicked, this, &ScanSummaryOverlay::mark_complete);
    buttons->addWidget(clear);
    buttons->addWidget(complete);
    layout->addWidget(label_);
    layout->addLayout(buttons);
    show_count();

    // Readings arrive on the scanner's thread; the list is only touched on the GUI thread.
    QPointer<ScanSummaryOverlay> self(this);
    subscription_ = bus_.subscribe(EVENT_SKILL_SCANNED, [self](const SkillReading& reading) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, reading] {
                if (self) self->add_reading(reading);
            },
            Qt::QueuedConnection);
    });
}

ScanSummaryOverlay::~ScanSummaryOverlay() { bus_.unsubscribe(EVENT_SKILL_SCANNED, subscription_); }

void ScanSummaryOverlay::add_reading(const SkillReading& reading) {
    for (SkillReading& entry : entries_) {
        if (entry.skill_name == reading.skill_name) {
            entry = reading;
            show_count();
            return;
        }
    }
    entries_.push_back(reading);
    show_count();
}

void ScanSummaryOverlay::mark_complete() {
    // A row whose digits could not be read holds no skill value: it is never stored.
    std::vector<SkillReading> readable;
    for (const SkillReading& entry : entries_)
        if (!entry.points_unreadable) readable.push_back(entry);
    emit scan_marked_complete(readable);
}

void ScanSummaryOverlay::clear_entries() {
    entries_.clear();
    show_count();
    emit scan_entries_cleared();
}

void ScanSummaryOverlay::show_count() {
    std::map<std::string, double> known = skill_values_fn_ ? skill_values_fn_() : std::map<std::string, double>{};
    int changed = 0;
    int unreadable = 0;
    for (const SkillReading& entry : entries_) {
        if (entry.points_unreadable) {
            ++unreadable;
            continue;
        }
        auto it = known.find(entry.skill_name);
        if (it == known.end() || it->second != entry.current_points) ++changed;
    }
    QString text = QString("Skills scanned: %1 (%2 changed)").arg(entries_.size()).arg(changed);
    if (unreadable > 0) text += QString("\nWarning: points of %1 skills could not be read").arg(unreadable);
    label_->setText(text);
}

}  // namespace quillane
