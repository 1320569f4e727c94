/*
 * Builds the settings page from two sources: the window's shared services and the page services
 * that came with the factory table. The page gets its dialogs as functions, each of which opens
 * its dialog when called. Those functions outlive this call, so what they capture must too:
 * references to the window's own objects, and a copy of the path.
 */
#include "app/windowed/settings_factory.h"

#include "ui/capture/blur_region_dialog.h"
#include "ui/capture/capture_conditions_dialog.h"
#include "ui/capture/media_libraries.h"
#include "ui/capture/mic_filter_dialog.h"
#include "ui/capture/video_config_dialog.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/main_window.h"
#include "ui/skills/roi_offset_dialog.h"
#include "ui/skills/scan_roi_dialog.h"

namespace quillane {

QWidget* make_settings_page(MainWindow& window, const PageServices& page_services) {
    const MainWindowServices& shared = window.services();
    SharedConfig& config = shared.config;
    EventBus& bus = shared.event_bus;
    AppSignals& app_signals = shared.app_signals;
    // Copied into a local so the dialog functions can capture it by value; a reference to this
    // local would dangle once the page is returned.
    const std::string config_path = shared.config_path;

    SettingsServices services{
        .config = config, .config_path = config_path, .event_bus = bus, .app_signals = app_signals};
    services.auth = shared.auth;
    services.db = shared.database;
    // The one field taken from the page services; the others come from the window.
    services.credentials = page_services.credentials;
    services.dev_build = shared.dev_build;
    // A reference into services, so the functions assigned through it travel with the move at the
    // end.
    SettingsDialogs& dialogs = services.dialogs;
    dialogs.scan_roi = [&config, &bus](QWidget* parent) {
        ScanRoiDialog dialog(config, bus, parent);
        dialog.exec();
    };
    dialogs.roi_offsets = [&config](RoiDialogKind kind, QWidget* parent) {
        // A kind that is neither TARGET_LOCK nor PLAYER_STATUS falls through to the market price
        // dialog.
        const RoiOffsetDialogDef& def = kind == RoiDialogKind::TARGET_LOCK     ? target_lock_roi_dialog()
                                        : kind == RoiDialogKind::PLAYER_STATUS ? player_status_roi_dialog()
                                                                               : market_price_roi_dialog();
        RoiOffsetDialog dialog(def.title, def.groups, config, parent);
        dialog.exec();
    };
    dialogs.capture_conditions = [&config, &bus, config_path](int tab, QWidget* parent) {
        open_capture_conditions_dialog(config, config_path, bus, tab, parent);
    };
    dialogs.blur_regions = [&config, &bus, config_path](QWidget* parent) {
        open_blur_region_dialog(config, config_path, bus, parent);
    };
    // The window keeps the one dialog, and its clean-up closes it while the frames still come.
    dialogs.video_config = [&window](QWidget*) { open_window_video_config(window); };
    dialogs.mic_filter = [&config, &bus, config_path](QWidget* parent) {
        // Turns the dialog's result into a yes or no: closing it other than by accepting gives
        // false.
        return open_mic_filter_dialog(config, config_path, bus, parent) == QDialog::Accepted;
    };
    dialogs.ensure_media_libraries = [&config, &bus, &app_signals](QWidget* parent) {
        return ensure_media_libraries(config, bus, app_signals, parent);
    };
    dialogs.changelog = [&window] { window.open_changelog_dialog(); };
    // Created without a parent, so the caller has to take ownership.
    return new SettingsPage(std::move(services));
}

}  // namespace quillane
