#include "exchange/exchange_store.h"

#include <QMetaObject>
#include <QPointer>

#include "api/quillane_client.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

ExchangeStore::ExchangeStore(QuillaneClient* quillane_client, EventBus* event_bus, QObject* parent)
    : QObject(parent),
      quillane_client_(quillane_client),
      bus_(event_bus),
      items_(std::make_shared<const Json>(Json::array())),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

ExchangeStore::~ExchangeStore() { alive_->store(false); }

void ExchangeStore::load_items() {
    if (!quillane_client_ || loading_.exchange(true)) return;
    QPointer<ExchangeStore> self(this);
    auto alive = alive_;
    QuillaneClient* client = quillane_client_;
    start_daemon_thread("exchange-items", [self, alive, client] {
        Json list = client->get_exchange_items();
        auto items = std::make_shared<const Json>(list.is_array() ? std::move(list) : Json::array());
        if (!alive->load()) return;
        // Delivered on the store's own thread, where the widgets that read it live.
        QMetaObject::invokeMethod(
            self.data(),
            [self, items] {
                if (self) self->finish_load(items);
            },
            Qt::QueuedConnection);
    });
}

std::shared_ptr<const Json> ExchangeStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void ExchangeStore::finish_load(std::shared_ptr<const Json> items) {
    {
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
    }
    loading_ = false;
    get_logger("Exchange").info("Exchange items loaded: {}", items_->size());
    emit items_changed();
}

}  // namespace quillane
