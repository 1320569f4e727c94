#pragma once
// The signed-in user's trade requests, read-only: partner, item lines, status and age, in the
// store's order.
#include "ui/exchange/signed_in_view.h"

class QTreeWidget;

namespace quillane {

class ExchangeStore;

class ExchangeTradesView : public ExchangeSignedInView {
    Q_OBJECT

public:
    static constexpr int ID_ROLE = Qt::UserRole + 1;

    ExchangeTradesView(ExchangeStore& store, ExchangeLook look, QWidget* parent = nullptr);

    // Fills the table from the store's trade requests (the host checks the sign-in first).
    void refill();
    QTreeWidget* tree() const { return tree_; }

private:
    ExchangeStore& store_;
    QTreeWidget* tree_ = nullptr;
};

}  // namespace quillane
