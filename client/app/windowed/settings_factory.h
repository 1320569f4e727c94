#pragma once
// The settings page of this build, over the window's services, with the dialogs of the features
// that own them (capture, skills, the shell's changelog) handed in as functions.
#include "ui/shell/page_registry.h"

class QWidget;

namespace quillane {

QWidget* make_settings_page(MainWindow& window, const PageServices& services);

}  // namespace quillane
