#pragma once
// The modal details of one valued inventory entry, with "Open in Wiki" for an item the exchange
// knows.
#include <QDialog>
#include <QString>

#include "core/json.h"

namespace quillane {

class ItemDetailDialog : public QDialog {
    Q_OBJECT

public:
    explicit ItemDetailDialog(const Json& record, QWidget* parent = nullptr);

signals:
    void open_wiki(qint64 item_id, const QString& item_type, const QString& item_name);
};

// " (custom)", " (in-game)", " (exchange)" or " (TT)" for a value source; "" for another.
const char* value_source_label(const std::string& source);

}  // namespace quillane
