#pragma once
// The real members for every empty one of the settings page's services: Qt's questions and file
// choosers, the system browser, the shell's terms dialog, the system's start entry, the version
// file, the OBS connection, FFmpeg and the audio devices and meters of media capture.
#include "ui/settings/settings_services.h"

namespace quillane {

void fill_settings_defaults(SettingsServices& services);

// The question box of the OCR section's backend choice on older Windows; true: switch to BitBlt.
bool ask_wgc_warning(QWidget* parent);

}  // namespace quillane
