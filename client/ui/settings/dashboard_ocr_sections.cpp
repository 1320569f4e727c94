/*
 * Builds the Dashboard and OCR groups of the settings page by describing each row and passing it
 * to a SectionLayout, which ties it to a configuration field. The dashboard group needs nothing
 * afterwards, so a plain function builds it and returns its box. The OCR group stays an object,
 * because its guard, buttons and reset use the context and the stored bindings after construction.
 * The three detectors share one loop, and their position in its table is also their index in the
 * member arrays.
 */
#include "ui/settings/dashboard_ocr_sections.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/config.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_services.h"

namespace quillane {

namespace {

// Each pair is the text shown and the key stored, and the two can differ widely: "Mining" stores
// "deposit" and "Instance" stores "examine". Changing a label affects only the display, while
// changing a key would no longer match what users have saved.
const std::vector<RowChoice>& blocked_global_types() {
    static const std::vector<RowChoice> types{
        {"Hunt", "kill"},        {"Team Hunt", "team_kill"}, {"Mining", "deposit"},
        {"Crafting", "craft"},   {"Rare Item", "rare_item"}, {"Discovery", "discovery"},
        {"Tier Record", "tier"}, {"Instance", "examine"},    {"PvP", "pvp"},
    };
    return types;
}

// Here the name shown is also the value stored, so rewording an entry changes the setting as well.
// The list is built on the first call and then reused.
const std::vector<RowChoice>& trade_planets() {
    static const std::vector<RowChoice> planets = [] {
        std::vector<RowChoice> list;
        for (const char* planet :
             {"Calypso", "Arkadia", "Cyrene", "Rocktropia", "Next Island", "Monria", "Toulan", "Howling Mine (Space)"})
            list.push_back({planet, planet});
        return list;
    }();
    return planets;
}

const QString THRESHOLD_TIP =
    "Minimum template matching confidence (0.5–1.0).\nLower values detect dimmed icons but may cause false positives.";

// Shared by the three detectors, so their range and step stay alike: 0.50 to 1.00 in steps of
// 0.05, where one step up from 0.90 gives 0.95.
SettingRow threshold_row(std::string key, double AppConfig::*field, const QString& tooltip) {
    SettingRow row = real_spin_row(std::move(key), field, "Match threshold:", 0.5, 1.0, 0.05, 2, tooltip);
    row.width = 80;
    return row;
}

}  // namespace

// The layout helper is local and ends with this function; the box it made is what the caller
// receives.
QGroupBox* build_dashboard_section(SettingsContext& context, QWidget* parent) {
    SectionLayout section(context, "Dashboard", parent);
    section.subheading("Globals Feed");
    SettingRow minimum =
        real_spin_row(QUILLANE_SETTING(dashboard_globals_min_value), "Minimum value to display:", 0.0, 999999.0, 1.0, 0,
                      "Globals below this value won't appear in the dashboard ticker. They are still "
                      "processed for notifications.");
    minimum.width = 120;
    minimum.suffix = " PED";
    // Takes the place of the number at the minimum of 0, where no global falls below the limit.
    minimum.special_text = "Show all";
    section.add(std::move(minimum));
    section.note("Blocked global types:");
    section.add(key_set_row(QUILLANE_SETTING(dashboard_globals_blocked_types), blocked_global_types()));
    section.separator();
    section.subheading("Trade Chat Feed");
    section.note("Block list (one player per line):");
    section.add(lines_row(QUILLANE_SETTING(dashboard_trade_blocklist), {}));
    section.note("Show only channels from these planets (empty = all):");
    section.add(key_set_row(QUILLANE_SETTING(dashboard_trade_planet_filter), trade_planets()));
    const QString blacklist_tip =
        "Messages containing any of these keywords will be hidden. Each line is treated as a case-insensitive regex "
        "pattern.";
    // The note gets the same tooltip as the field below it, so the regex rule is found by hovering
    // over either.
    section.note("Blacklist keywords (one per line, regex supported):")->setToolTip(blacklist_tip);
    section.add(lines_row(QUILLANE_SETTING(dashboard_trade_blacklist), {}, blacklist_tip));
    return section.box();
}

// Rows and buttons appear in the order of the calls below. The handlers reach the services through
// context_ when they run, so the context must outlive this object.
OcrSection::OcrSection(SettingsContext& context, QWidget* parent) : QObject(parent), context_(context) {
    SettingsDialogs& dialogs = context.services.dialogs;
    SectionLayout section(context, "OCR", parent);
    box_ = section.box();
    section.subheading("General");
    SettingBinding* backend = section.add(choice_row(
        QUILLANE_SETTING(ocr_capture_backend), "Window capture backend:",
        {{"Auto (recommended)", "auto"},
         {"Windows Graphics Capture (HDR-safe)", "wgc"},
         {"BitBlt (no flicker)", "bitblt"},
         {"PrintWindow (legacy fallback)", "printwindow"}},
        "Select how the game window is captured for OCR.\nChanges apply immediately.\n\nAuto: Uses WGC (borderless "
        "if supported, yellow border otherwise).\nWGC: Forces Windows Graphics Capture (no game interference).\n"
        "BitBlt: Reads window buffer directly (no flicker, no border, may be black for DX).\nPrintWindow: Forces "
        "window repaint (no border, may cause game flickering)."));
    // On older Windows WGC cannot be throttled: the user is offered BitBlt first.
    backend->set_guard([this](const QVariant& value) -> std::optional<QVariant> {
        // Only a switch to WGC on a known build below the limit raises the question. On build
        // 19045, for example, the warning is shown: a true answer turns the choice into "bitblt",
        // a false one keeps "wgc". When the build cannot be told, the choice passes unasked.
        if (value.toString() != "wgc") return value;
        const std::optional<int> build = context_.services.platform.windows_build();
        if (!build || *build >= WGC_MIN_UPDATE_INTERVAL_BUILD) return value;
        if (context_.services.prompts.wgc_warning(context_.page)) return QVariant(QString("bitblt"));
        return value;
    });
    section.add(check_row(QUILLANE_SETTING(hdr_compatibility_mode), "HDR Compatibility Mode",
                          "Applies tone correction (CLAHE) to captured frames to restore\ncontrast lost during HDR → "
                          "SDR conversion.\n\nEnable if your display uses HDR and OCR or screenshots\nappear washed "
                          "out."));
    section.add(check_row(QUILLANE_SETTING(ocr_trace_enabled), "Trace OCR",
                          "Enable detailed OCR tracing. Outputs step-by-step log and\ndebug images for every OCR "
                          "match.\nWARNING: Generates significant data output.\nImages auto-cleanup after 3 "
                          "minutes."));
    reset_ = new QPushButton("Reset thresholds to defaults", box_);
    reset_->setToolTip("Reset all OCR match thresholds to their default values.");
    QHBoxLayout* reset_line = section.add_line();
    reset_line->addWidget(reset_);
    reset_line->addStretch(1);
    // Connected before the threshold rows exist, which works because a click can arrive only once
    // the constructor has returned and the members are filled.
    connect(reset_, &QPushButton::clicked, this, &OcrSection::reset_thresholds);

    section.separator();
    section.subheading("Skill Scanner");
    section.add(check_row(QUILLANE_SETTING(ocr_auto_scan_enabled), "Enable skill scanner",
                          "Automatically scan the in-game Skills window to read\nskill values via screen capture and "
                          "OCR."));
    scan_roi_ = new QPushButton("Configure ROIs...", box_);
    scan_roi_->setToolTip("Adjust pixel offsets for scan debug overlay regions");
    QHBoxLayout* scan_line = section.add_line();
    scan_line->addWidget(scan_roi_);
    scan_line->addStretch(1);
    // The click handler calls the dialog without checking it, so disabling the button is what
    // prevents a call to an empty function.
    scan_roi_->setEnabled(static_cast<bool>(dialogs.scan_roi));
    connect(scan_roi_, &QPushButton::clicked, this, [this] { context_.services.dialogs.scan_roi(context_.page); });
    SettingBinding* opt_in = section.add(check_row(
        QUILLANE_SETTING(skill_data_opted_in), "Contribute anonymized skill data",
        "Share skill gain rates and current values (anonymized) to\nhelp build community tools like a Time-to-Train "
        "calculator."));
    // The opt-in may have been given on the skills page meanwhile: shown again, never saved back.
    context.on_show([opt_in, &config = context.services.config] {
        // A box holding a change of the user's own is left as it is; refreshing it would replace
        // that change with the stored value.
        if (!opt_in->changed()) opt_in->show(config.snapshot());
    });

    // Holds what differs between the detectors while the rows are built. The loop moves both rows
    // out, so each entry can be used once.
    struct Detector {
        const char* heading;
        SettingRow enable;
        SettingRow threshold;
        const char* roi_tip;
        RoiDialogKind kind;
    };
    // The order fixes the indexes used by roi_button, thresholds_ and detector_roi_: 0 is target
    // lock, 1 player status and 2 market price. Another detector would need the loop bound and
    // both member arrays enlarged as well.
    Detector detectors[] = {
        {"Target Lock Detection", check_row(QUILLANE_SETTING(target_lock_enabled), "Enable target lock detection"),
         threshold_row(QUILLANE_SETTING(target_lock_match_threshold), THRESHOLD_TIP),
         "Adjust HP bar, shared icon, and name region offsets", RoiDialogKind::TARGET_LOCK},
        {"Player Status Detection",
         check_row(QUILLANE_SETTING(player_status_enabled), "Enable player status detection"),
         threshold_row(QUILLANE_SETTING(player_status_match_threshold), THRESHOLD_TIP),
         "Adjust health bar, reload bar, buff bar, and tool name region offsets", RoiDialogKind::PLAYER_STATUS},
        {"Market Price Detection", check_row(QUILLANE_SETTING(market_price_enabled), "Enable market price detection"),
         threshold_row(QUILLANE_SETTING(market_price_match_threshold),
                       "Minimum template matching confidence (0.5–1.0)."),
         "Adjust name, cell, and tier region offsets", RoiDialogKind::MARKET_PRICE},
    };
    for (int i = 0; i < 3; ++i) {
        Detector& detector = detectors[i];
        section.separator();
        section.subheading(detector.heading);
        section.add(std::move(detector.enable));
        thresholds_[i] = section.add(std::move(detector.threshold));
        // This detector alone has a second threshold, placed between its match threshold and its
        // button. It is a whole number from 20 to 200, and one step moves it by 5, from 80 to 85.
        // reset_thresholds uses text_threshold_ without a null check, so this branch must run
        // once.
        if (detector.kind == RoiDialogKind::MARKET_PRICE) {
            SettingRow text =
                spin_row(QUILLANE_SETTING(market_price_text_threshold), "Text brightness threshold:", 20, 200,
                         "Pixels below this brightness are treated as background noise.\nRaise if OCR "
                         "picks up background bleed; lower if text is cut off.");
            text.step = 5;
            text.width = 80;
            text_threshold_ = section.add(std::move(text));
        }
        auto* button = new QPushButton("Configure ROIs...", box_);
        button->setToolTip(detector.roi_tip);
        // As with the scanner's button, this stands in for a check in the click handler.
        button->setEnabled(static_cast<bool>(dialogs.roi_offsets));
        QHBoxLayout* line = section.add_line();
        line->addWidget(button);
        line->addStretch(1);
        detector_roi_[i] = button;
        // Copied out because the handler runs long after the local table is gone; a captured
        // reference to the entry would dangle.
        const RoiDialogKind kind = detector.kind;
        connect(button, &QPushButton::clicked, this,
                [this, kind] { context_.services.dialogs.roi_offsets(kind, context_.page); });
    }
}

// Goes through the bindings rather than writing the configuration, so the fields on the page show
// the new values at once. The enable switches and the region offsets are not touched.
void OcrSection::reset_thresholds() {
    for (SettingBinding* threshold : thresholds_) threshold->set_value(0.9);
    // The cast makes the value a 64-bit integer, as this row holds whole numbers while the three
    // above hold fractions.
    text_threshold_->set_value(static_cast<qlonglong>(80));
    // Each counted as the user's change; the timer makes them one save.
    context_.schedule_save();
}

}  // namespace quillane
