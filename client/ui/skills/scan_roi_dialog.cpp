/*
 * Edits the pixel rectangle of each region in ROI_NAMES through a row of four spin boxes. Values
 * leave the dialog by two routes: an edit or a reset publishes the full set of regions on the
 * event bus at once, while save writes only the regions that differ from their defaults to the
 * configuration. Both routes read the spin boxes, and both rely on the constructor having made a
 * group for each name.
 */
#include "ui/skills/scan_roi_dialog.h"

#include <array>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "ocr/scanner/scan_regions.h"
#include "ocr/scanner/scanner_events.h"
#include "ui/skills/roi_dialog_parts.h"

namespace quillane {
namespace {

const Logger& scan_roi_log() { return get_logger("ScanROI"); }

// This order ties the code together: default_values, the starting values and the published and
// saved arrays all place x, y, w and h by the same index.
constexpr std::array<const char*, 4> SCAN_ROI_FIELDS = {"x", "y", "w", "h"};

std::array<int, 4> default_values(std::string_view name) {
    // A name without a default yields a default-constructed rectangle instead of an error.
    auto rect = default_roi_pixels(name).value_or(PixelRect{});
    return {rect.x, rect.y, rect.width, rect.height};
}

}  // namespace

ScanRoiDialog::ScanRoiDialog(SharedConfig& config, EventBus& event_bus, QWidget* parent)
    : QDialog(parent), config_(config), bus_(event_bus) {
    setWindowTitle(QStringLiteral("Scan ROI Configuration"));
    setMinimumWidth(420);
    setStyleSheet(roi_dialog_style_sheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    add_roi_info_line(
        layout, QString("Pixel offsets from SKILLS template (%1×%2)").arg(NATIVE_TEMPLATE_W).arg(NATIVE_TEMPLATE_H), 11,
        this);
    add_roi_info_line(layout, QStringLiteral("Changes update the debug overlay immediately."), 10, this);

    // Entries that are not four whole numbers show the default.
    const ScanRoiMap saved = roi_overrides_from_json(config_.get(&AppConfig::scan_roi_overrides));
    std::vector<RoiField> fields;
    for (const char* field : SCAN_ROI_FIELDS)
        fields.push_back({field, QString(field).toUpper() + ":", {SPIN_MIN, SPIN_MAX}});

    for (const auto name_view : ROI_NAMES) {
        const std::string name(name_view);
        const QString title = QString::fromStdString(name);
        auto group = make_roi_group(title, fields, 16, "Reset " + title + " to default", this);
        layout->addWidget(group.box);
        auto found = saved.find(name);
        // A missing entry is normal: save leaves out regions that stand at their defaults.
        const PixelRect start = found != saved.end() ? found->second : default_roi_pixels(name).value_or(PixelRect{});
        const std::array<int, 4> values = {start.x, start.y, start.width, start.height};
        for (std::size_t i = 0; i < SCAN_ROI_FIELDS.size(); ++i) {
            QSpinBox* spin = group.spinboxes.at(SCAN_ROI_FIELDS[i]);
            // There is a second reason to set the value before connecting: publish reads the boxes
            // of all regions, and during this loop this group and the later ones are not yet in
            // spinboxes_, so the lookup would give nullptr.
            spin->setValue(values[i]);
            // Connected after the starting value, so opening the dialog publishes nothing.
            connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { publish(); });
        }
        // name is copied into the lambda because the loop's string is gone by the time the button
        // is clicked.
        connect(group.reset, &QPushButton::clicked, this, [this, name] { reset_region(name); });
        spinboxes_[name] = std::move(group.spinboxes);
    }

    auto buttons = add_roi_buttons(layout, QStringLiteral("Reset All to Defaults"), this);
    connect(buttons.reset_all, &QPushButton::clicked, this, [this] { reset_all(); });
    connect(buttons.save, &QPushButton::clicked, this, [this] { save(); });
    // Close neither writes the configuration nor publishes anything.
    connect(buttons.close, &QPushButton::clicked, this, &QDialog::reject);
}

QSpinBox* ScanRoiDialog::spinbox(std::string_view name, std::string_view field) const {
    auto group = spinboxes_.find(name);
    if (group == spinboxes_.end()) return nullptr;
    auto spin = group->second.find(field);
    return spin == group->second.end() ? nullptr : spin->second;
}

// Gives each region as an array, such as [10, 20, 300, 40] for x 10, y 20, w 300 and h 40. Regions
// at their defaults are included.
Json ScanRoiDialog::current_regions() const {
    Json regions = Json::object();
    for (const auto name : ROI_NAMES) {
        Json values = Json::array();
        for (const char* field : SCAN_ROI_FIELDS) values.push_back(spinbox(name, field)->value());
        regions[std::string(name)] = std::move(values);
    }
    return regions;
}

Json ScanRoiDialog::changed_regions() const {
    Json changed = Json::object();
    const Json current = current_regions();
    for (const auto& [name, values] : current.items()) {
        const auto defaults = default_values(name);
        // Both sides are arrays in the same field order, so they compare number by number. One
        // changed number keeps the whole region: with defaults 10, 20, 30, 40 and w set to 31,
        // [10, 20, 31, 40] is stored.
        if (values != Json(defaults)) changed[name] = values;
    }
    return changed;
}

// name must be a region the dialog shows, because the boxes are used without a null check. The
// caller publishes afterwards.
void ScanRoiDialog::set_region(std::string_view name, const std::array<int, 4>& values) {
    for (std::size_t i = 0; i < SCAN_ROI_FIELDS.size(); ++i) {
        QSpinBox* spin = spinbox(name, SCAN_ROI_FIELDS[i]);
        // Without the blocker each changed box would publish by itself, sending out rectangles
        // that mix old and new numbers.
        const QSignalBlocker blocker(spin);
        spin->setValue(values[i]);
    }
}

void ScanRoiDialog::reset_region(std::string_view name) {
    // An unknown name stops here, which keeps set_region from using a null box.
    if (!spinboxes_.contains(name)) return;
    set_region(name, default_values(name));
    publish();
}

// All regions are set silently first, so a full reset sends one event and not one per region.
void ScanRoiDialog::reset_all() {
    for (const auto name : ROI_NAMES) set_region(name, default_values(name));
    publish();
}

void ScanRoiDialog::save() {
    Json overrides = changed_regions();
    // The stored overrides are replaced as a whole, so a region set back to its default loses its
    // old entry. The dialog stays open.
    config_.set(&AppConfig::scan_roi_overrides, overrides);
    scan_roi_log().info("Saved ROI overrides: {}",
                        overrides.empty() ? std::string("(all defaults)") : overrides.dump());
}

void ScanRoiDialog::publish() { bus_.publish(EVENT_ROI_CONFIG_CHANGED, current_regions()); }

}  // namespace quillane
