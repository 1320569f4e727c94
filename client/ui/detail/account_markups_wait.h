#pragma once
// The compact calculators build their rows only once the account's markups have been read: until
// then the widget shows one centred line.
#include <functional>

#include <QLayout>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "data/markup_record_store.h"
#include "ui/detail/card_blocks.h"

namespace quillane::card {

// Builds `widget` at once, or, while `store` is still reading the account's record, shows `text`
// and builds it when the read has settled. `loading` names the line while it shows; `listener` is
// the settled listener the widget drops when it goes first (0 when there is none).
inline void build_once_account_read(QWidget* widget, MarkupRecordStore* store, const QString& text, QWidget*& loading,
                                    int& listener, std::function<void()> build) {
    if (store == nullptr || !store->account_loading()) {
        build();
        return;
    }
    auto* waiting = new QVBoxLayout(widget);
    waiting->setContentsMargins(0, 0, 0, 0);
    loading = make_centered_label(text);
    waiting->addWidget(loading);
    listener = store->subscribe_settled([widget, store, &loading, &listener, build = std::move(build)] {
        store->unsubscribe(listener);
        listener = 0;
        delete widget->layout();
        delete loading;
        loading = nullptr;
        build();
    });
}

}  // namespace quillane::card
