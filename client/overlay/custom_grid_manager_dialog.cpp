/*
 * Turns the entries of custom_grids into editable rows and writes new grids and new names straight
 * back into the shared configuration. Opening, closing and deleting only go out as signals, so an
 * entry stays until a receiver acts on it. The rows are a snapshot: each keeps the id and the open
 * state read when refresh_rows ran, so a change made elsewhere shows after the next refresh.
 */
#include "overlay/custom_grid_manager_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "core/config.h"

namespace quillane {

CustomGridManagerDialog::CustomGridManagerDialog(SharedConfig& config, SaveFn save_fn, QWidget* parent)
    : QDialog(parent), config_(config), save_fn_(std::move(save_fn)) {
    setWindowTitle("Custom Grids");
    auto* layout = new QVBoxLayout(this);
    rows_widget_ = new QWidget(this);
    rows_ = new QVBoxLayout(rows_widget_);
    auto* add = new QPushButton("New Grid", this);
    connect(add, &QPushButton::clicked, this, [this] { add_grid(); });
    layout->addWidget(rows_widget_);
    layout->addWidget(add);
}

void CustomGridManagerDialog::refresh_rows() {
    // takeAt gives up the layout item but not its widget. The widget goes through deleteLater
    // because a refresh can be set off by a signal from a button inside that very row.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    Json grids = config_.get(&AppConfig::custom_grids);
    row_count_ = 0;
    for (const Json& entry : grids) {
        // Entries that are not objects get no row and are not counted.
        if (!entry.is_object()) continue;
        QString id = QString::fromStdString(entry.value("id", std::string()));
        auto* row = new QWidget(rows_widget_);
        auto* row_layout = new QHBoxLayout(row);
        auto* name = new QLineEdit(QString::fromStdString(entry.value("name", std::string())), row);
        connect(name, &QLineEdit::editingFinished, this,
                [this, id, name] { rename_grid(id.toStdString(), name->text().toStdString()); });
        bool open = open_state_ && open_state_(id.toStdString());
        auto* toggle = new QPushButton(open ? "Close" : "Open", row);
        connect(toggle, &QPushButton::clicked, this, [this, id, open] {
            if (open) emit close_grid(id);
            else emit open_grid(id);
        });
        auto* remove = new QPushButton("Delete", row);
        connect(remove, &QPushButton::clicked, this, [this, id] { emit grid_deleted(id); });
        row_layout->addWidget(name, 1);
        row_layout->addWidget(toggle);
        row_layout->addWidget(remove);
        rows_->addWidget(row);
        ++row_count_;
    }
}

std::string CustomGridManagerDialog::add_grid() {
    std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    config_.update([&](AppConfig& c) {
        // A value of another kind is replaced by an empty list, so that the push below has
        // something to append to.
        if (!c.custom_grids.is_array()) c.custom_grids = Json::array();
        c.custom_grids.push_back(Json{{"id", id}, {"name", "New Grid"}});
    });
    if (save_fn_) save_fn_();
    refresh_rows();
    return id;
}

void CustomGridManagerDialog::rename_grid(const std::string& grid_id, const std::string& name) {
    // editingFinished also comes when the field merely loses focus. An equal name or an unknown id
    // changes nothing, and then neither a save nor a signal follows.
    bool changed = config_.update([&](AppConfig& c) {
        for (Json& e : c.custom_grids) {
            if (e.is_object() && e.value("id", std::string()) == grid_id && e.value("name", std::string()) != name) {
                e["name"] = name;
                return true;
            }
        }
        return false;
    });
    if (!changed) return;
    if (save_fn_) save_fn_();
    emit grid_renamed(QString::fromStdString(grid_id), QString::fromStdString(name));
}

}  // namespace quillane
