#pragma once
// The Favourites tab of both hosts: the favourite items as a tree of folders, then the unfiled
// ones below a separator; a double-click opens an item's order book, "+ Folder" makes a folder,
// and the rows' menus open, remove, move, rename and delete. Every change goes through the
// favourites store, whose `changed` the host answers with a refill while the tab is active.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "ui/exchange/exchange_look.h"

class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillane {

class ExchangeHost;
class ExchangeStore;
class FavouritesStore;

class ExchangeFavouritesView : public QWidget {
    Q_OBJECT

public:
    // Asks the user for a text (title, label, prefilled text); none when cancelled.
    using Prompter = std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                                          const QString& text)>;
    // A row's tag: its kind ("folder" or "item") under KIND_ROLE, its id under ID_ROLE.
    static constexpr int KIND_ROLE = Qt::UserRole + 1;
    static constexpr int ID_ROLE = Qt::UserRole + 2;
    static const QString SEPARATOR_TEXT;
    static const QString FOLDER_PREFIX;

    // prompter: an input dialog by default.
    ExchangeFavouritesView(ExchangeStore& store, FavouritesStore& favourites, ExchangeHost& host, ExchangeLook look,
                           Prompter prompter = {}, QWidget* parent = nullptr);

    // Rebuilds the tree from the favourites store and the item lookup.
    void refill();
    // The menu of a row (the caller owns it), or null for the separator and no row.
    QMenu* build_context_menu(QTreeWidgetItem* row);
    void add_folder();

    QTreeWidget* tree() const { return tree_; }
    QLabel* empty_notice() const { return empty_; }
    QPushButton* add_folder_button() const { return add_folder_; }

private:
    void open_item(std::int64_t item_id);
    void on_double_clicked(QTreeWidgetItem* row);
    QString item_name(std::int64_t item_id) const;

    ExchangeStore& store_;
    FavouritesStore& favourites_;
    ExchangeHost& host_;
    ExchangeLook look_;
    Prompter prompter_;
    QTreeWidget* tree_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* add_folder_ = nullptr;
};

}  // namespace quillane
