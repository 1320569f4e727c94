/*
 * Edits groups of whole numbers that are stored as dictionaries under configuration keys. The
 * definition functions say which keys and fields a dialog has, and the constructor turns each
 * group into a row of spin boxes filled from the configuration. From then on the spin boxes hold
 * the edited state: resets write defaults into them, and save reads them back. The configuration
 * itself is written only in save, in a single update.
 */
#include "ui/skills/roi_offset_dialog.h"

#include <algorithm>

#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "ui/skills/roi_dialog_parts.h"

namespace quillane {
namespace {

const Logger& roi_offset_log() { return get_logger("RoiOffset"); }

// The spin boxes appear in this order. The definitions below copy the list when first called, so
// they must not be called from another file's static initialisers, which may run before this
// vector is filled.
const std::vector<std::string> RECT_FIELDS = {"dx", "dy", "w", "h"};

// A field of a stored dictionary as its spin box shows it: 0 when missing or not a whole number,
// brought into the field's range.
int shown_value(const Json& dictionary, const std::string& field) {
    // The same function sets the spin box's range, so the clamped value always fits the box.
    const auto [low, high] = RoiOffsetDialog::field_range(field);
    const auto value = json_field<std::int64_t>(dictionary, field).value_or(0);
    // Clamping happens in 64 bits, before the cast to int, so a stored 5000000000 shows as 500
    // instead of wrapping. A missing "w" starts as 0 and is raised to 1, the lowest its range
    // allows.
    return static_cast<int>(std::clamp<std::int64_t>(value, low, high));
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. The two functions below work the same way.
const RoiOffsetDialogDef& target_lock_roi_dialog() {
    static const RoiOffsetDialogDef def{"Target Lock ROI Configuration",
                                        {{"HP Bar", "target_lock_roi_hp", RECT_FIELDS},
                                         {"Shared Icon", "target_lock_roi_shared", RECT_FIELDS},
                                         {"Name", "target_lock_roi_name", RECT_FIELDS}}};
    return def;
}

const RoiOffsetDialogDef& player_status_roi_dialog() {
    static const RoiOffsetDialogDef def{"Player Status ROI Configuration",
                                        {{"Health Bar", "player_status_roi_health", RECT_FIELDS},
                                         {"Reload Bar", "player_status_roi_reload", RECT_FIELDS},
                                         {"Buff Bar", "player_status_roi_buff", RECT_FIELDS},
                                         {"Buff Bar (Small)", "player_status_roi_buff_small", RECT_FIELDS},
                                         {"Tool Name", "player_status_roi_tool_name", RECT_FIELDS}}};
    return def;
}

// The last group is an offset with x and y only, so it lists its own fields instead of
// RECT_FIELDS.
const RoiOffsetDialogDef& market_price_roi_dialog() {
    static const RoiOffsetDialogDef def{"Market Price ROI Configuration",
                                        {{"Name Row 1", "market_price_roi_name_row1", RECT_FIELDS},
                                         {"Name Row 2", "market_price_roi_name_row2", RECT_FIELDS},
                                         {"First Cell", "market_price_roi_first_cell", RECT_FIELDS},
                                         {"Tier", "market_price_roi_tier", RECT_FIELDS},
                                         {"Cell Offset", "market_price_cell_offset", {"x", "y"}}}};
    return def;
}

// A name not listed here gets the signed range instead of an error.
std::pair<int, int> RoiOffsetDialog::field_range(std::string_view field) {
    if (field == "w" || field == "h" || field == "x" || field == "y") return {1, 500};
    return {-500, 500};
}

// config is kept as a reference and must outlive the dialog. roi_defs is moved from, so the body
// reads roi_defs_.
RoiOffsetDialog::RoiOffsetDialog(const QString& title, std::vector<RoiGroupDef> roi_defs, SharedConfig& config,
                                 QWidget* parent)
    : QDialog(parent), config_(config), roi_defs_(std::move(roi_defs)) {
    setWindowTitle(title);
    // Done before the dialog is shown, since setWindowFlags hides a visible window.
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setMinimumWidth(400);
    setStyleSheet(roi_dialog_style_sheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    add_roi_info_line(layout, QStringLiteral("Pixel offsets relative to template position."), 11, this);

    // One snapshot serves all groups, so they show the configuration as it was at a single moment.
    const AppConfig values = config_.snapshot();
    for (const auto& def : roi_defs_) {
        std::vector<RoiField> fields;
        for (const auto& field : def.fields)
            fields.push_back({field, QString::fromStdString(field) + ":", field_range(field)});
        auto group = make_roi_group(def.label, fields, 20, "Reset " + def.label + " to defaults", this);
        layout->addWidget(group.box);
        // A key that yields no value is read as a null Json, so its group is still shown.
        const Json stored = config_value(values, def.key).value_or(Json());
        for (const auto& field : def.fields) group.spinboxes.at(field)->setValue(shown_value(stored, field));
        connect(group.reset, &QPushButton::clicked, this, [this, key = def.key] { reset_group(key); });
        // The map is moved away here, so the starting values have to be set before this line.
        spinboxes_[def.key] = std::move(group.spinboxes);
    }

    auto buttons = add_roi_buttons(layout, QStringLiteral("Reset All"), this);
    connect(buttons.reset_all, &QPushButton::clicked, this, [this] { reset_all(); });
    connect(buttons.save, &QPushButton::clicked, this, [this] { save(); });
    connect(buttons.close, &QPushButton::clicked, this, &QDialog::reject);
}

// The maps compare with std::less<>, so a string_view is looked up without building a string.
QSpinBox* RoiOffsetDialog::spinbox(std::string_view key, std::string_view field) const {
    auto group = spinboxes_.find(key);
    if (group == spinboxes_.end()) return nullptr;
    auto spin = group->second.find(field);
    return spin == group->second.end() ? nullptr : spin->second;
}

void RoiOffsetDialog::reset_group(std::string_view key) {
    auto group = spinboxes_.find(key);
    if (group == spinboxes_.end()) return;
    // A reset goes back to the built-in defaults, not to the values the dialog opened with. It
    // changes only the spin boxes until save runs.
    const Json& defaults = json_member(config_defaults(), key);
    for (const auto& [field, spin] : group->second) spin->setValue(shown_value(defaults, field));
}

void RoiOffsetDialog::reset_all() {
    for (const auto& def : roi_defs_) reset_group(def.key);
}

void RoiOffsetDialog::save() {
    config_.update([&](AppConfig& values) {
        for (const auto& def : roi_defs_) {
            // The dictionary starts empty, so entries the dialog does not show are dropped from
            // the key.
            Json dictionary = Json::object();
            // The lookup needs no null check: the constructor made a box for each field of each
            // group in roi_defs_.
            for (const auto& field : def.fields) dictionary[field] = spinbox(def.key, field)->value();
            try {
                set_config_value(values, def.key, dictionary);
            } catch (const ConfigError& e) {
                // A key that holds no dictionary cannot take one; the other groups still save.
                roi_offset_log().warning("Cannot store {}: {}", def.key, e.what());
            }
        }
    });
    // Runs after the update has returned, so whatever could be stored is in place when the dialog
    // reports that it was accepted.
    accept();
}

}  // namespace quillane
