#pragma once
// The one store of exchange data for the run: the item list of the exchange, loaded from the web
// service on a background thread. Widgets read it on the GUI thread and follow items_changed,
// which is always emitted on the thread the store lives on (the GUI thread).
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

#include "core/json.h"

namespace quillane {

class EventBus;
class QuillaneClient;

class ExchangeStore : public QObject {
    Q_OBJECT

public:
    // quillane_client may be null (offline): load_items then loads nothing.
    ExchangeStore(QuillaneClient* quillane_client, EventBus* event_bus, QObject* parent = nullptr);
    ~ExchangeStore() override;

    // Starts loading the item list on the thread "exchange-items" and returns at once; a load
    // already running is not started twice.
    void load_items();
    // The item list (a JSON array), empty until the first load has finished.
    std::shared_ptr<const Json> items() const;
    bool loading() const { return loading_.load(); }

signals:
    void items_changed();

private:
    void finish_load(std::shared_ptr<const Json> items);

    QuillaneClient* quillane_client_;
    EventBus* bus_;
    mutable std::mutex mutex_;  // guards items_
    std::shared_ptr<const Json> items_;
    std::atomic<bool> loading_{false};
    // Shared with running loads, so a load that ends after the store is gone delivers nothing.
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace quillane
