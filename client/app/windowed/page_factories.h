#pragma once
// The main window's table of this build: the shell's placeholder pages, with the page of each
// feature that is built in its slot, the notification centre and the video jump. Each feature
// that lands replaces its placeholder here.
#include "ui/shell/page_registry.h"

namespace quillane {

// Built so far: the dashboard, the skills page (which fails without the window's data client), the
// hunt page of development builds (which fails without the window's store), the gallery,
// the notification centre and the video configuration dialog; the rest are the shell's
// placeholders (the exchange page fails without its stores).
PageFactories default_page_factories(bool dev_build, PageServices services = {});

}  // namespace quillane
