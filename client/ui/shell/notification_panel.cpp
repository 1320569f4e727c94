#include "ui/shell/notification_panel.h"

// The panel is an interface; this unit gives its signal and meta-object a home.
