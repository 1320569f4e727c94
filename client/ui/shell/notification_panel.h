#pragma once
// The notification centre beside the bell, as the main window sees it. The notifications feature
// builds it; start-up hands the window its factory (PageFactories::notification_center).
#include <memory>

#include <QWidget>

#include "core/json.h"

namespace quillane {

class NotificationPanel : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Rebuilds the list when the panel is visible; otherwise nothing.
    virtual void refresh() = 0;
    // Selects the Rules tab for a while.
    virtual void show_rules_tab() = 0;
    // The candidates of the keyword editor's item search.
    virtual void set_exchange_items(std::shared_ptr<const Json> items) = 0;

signals:
    // A notification was read or the list cleared: the window's badge follows.
    void read_state_changed();
};

}  // namespace quillane
