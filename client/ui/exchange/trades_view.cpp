/*
 * Shows trade requests as flat rows of a tree widget. The constructor sets up the columns and
 * hands the tree to the base class as the content its notice replaces. Each refill drops the old
 * rows and builds new ones from the store's list, reading every field by its JSON type so that a
 * missing or odd value gives a blank or 0 instead of an exception.
 */
#include "ui/exchange/trades_view.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "exchange/exchange_store.h"
#include "exchange/order_utils.h"
#include "ui/exchange/exchange_look.h"

namespace quillane {

namespace {

// Raises the first letter and lowers the rest, so "PENDING" becomes "Pending"; anything but a
// string gives empty text.
std::string status_text(const Json& status) {
    if (!status.is_string()) return {};
    std::string text = status.get<std::string>();
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The character functions are undefined for negative values, which a plain char can hold
        // for non-ASCII bytes.
        const auto c = static_cast<unsigned char>(text[at]);
        text[at] = static_cast<char>(at == 0 ? std::toupper(c) : std::tolower(c));
    }
    return text;
}

}  // namespace

ExchangeTradesView::ExchangeTradesView(ExchangeStore& store, ExchangeLook look, QWidget* parent)
    : ExchangeSignedInView(look, "Log in to view trade requests", parent), store_(store) {
    const bool overlay = look == ExchangeLook::Overlay;
    tree_ = new QTreeWidget(this);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setSortingEnabled(false);
    tree_->setUniformRowHeights(true);
    tree_->setHeaderLabels({"Partner", "Items", "Status", "Created"});
    QHeaderView* header = tree_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Widths of columns 1 to 3, hence the index column - 1 below; column 0 stretches over what is
    // left.
    const int widths[] = {overlay ? 40 : 60, overlay ? 60 : 80, overlay ? 50 : 80};
    for (int column = 1; column <= 3; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, widths[column - 1]);
    }
    if (overlay) {
        tree_->setStyleSheet(make_exchange_tree_style());
    } else {
        tree_->setStyleSheet(EXCHANGE_PAGE_TREE_STYLE);
        tree_->setAlternatingRowColors(true);
    }
    layout()->addWidget(tree_, 1);
    set_content(tree_);
    // Must follow the tree, as the layout keeps the order in which widgets are added.
    add_notice();
}

void ExchangeTradesView::refill() {
    tree_->clear();
    // Holding the shared pointer keeps the list alive for the whole loop.
    const std::shared_ptr<const Json> requests = store_.trade_requests();
    QList<QTreeWidgetItem*> rows;
    for (const Json& request : *requests) {
        if (!request.is_object()) continue;
        std::string partner;
        const Json& name = json_member(request, "partner_name");
        // The name wins if it is a non-empty string; otherwise a numeric id stands in, and with
        // neither the cell stays blank.
        if (name.is_string() && !name.get<std::string>().empty()) {
            partner = name.get<std::string>();
        } else if (const Json& id = json_member(request, "partner_id"); id.is_number()) {
            partner = id.dump();
        }
        const Json& count = json_member(request, "item_count");
        auto* row = new QTreeWidgetItem();
        row->setText(0, qtext(partner));
        row->setText(1, QString::number(count.is_number_integer() ? count.get<std::int64_t>() : 0));
        row->setText(2, qtext(status_text(json_member(request, "status"))));
        row->setText(3, qtext(format_age(json_member(request, "created_at"))));
        // The request's id travels with the row under ID_ROLE in column 0; 0 means the request had
        // no whole-number id.
        row->setData(
            0, ID_ROLE,
            QVariant::fromValue(static_cast<qint64>(
                json_member(request, "id").is_number_integer() ? json_member(request, "id").get<std::int64_t>() : 0)));
        rows.append(row);
    }
    // The rows go in together, and the tree takes ownership of them here.
    tree_->addTopLevelItems(rows);
    widen_fixed_columns(tree_);
}

}  // namespace quillane
