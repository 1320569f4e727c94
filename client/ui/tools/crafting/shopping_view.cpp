/*
 * Turns a plan's shopping list into priced rows, shown in a table with an editable markup column,
 * totals below it and a button that opens the plan in the browser. set_shopping stores the list,
 * and compute_rows derives the rows from it and the current markups. If the row keys and their
 * order are unchanged the table is updated in place, otherwise rebuild makes a new one. The rows
 * themselves are not stored, so a changed markup source can rebuild from the stored list. An
 * edited markup only goes out through the callback; its cost shows when the rows are next
 * computed.
 */
#include "ui/tools/crafting/shopping_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "gui_base/theme.h"
#include "ui/tools/crafting/crafting_plans.h"
#include "ui/tools/crafting/markup_sources.h"
#include "ui/tools/crafting/planning_view.h"

namespace quillane {

namespace {

// The arguments pass through C varargs, so each %s needs a plain C string, not a QString, and a
// literal percent sign in the style text must be doubled.
QString shopping_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

// Anything but a number reads as 0, so callers cannot tell an absent field from a zero one.
double shopping_number(const Json& record, std::string_view key) {
    const Json& value = json_member(record, key);
    return value.is_number() ? value.get<double>() : 0.0;
}

// The first of the fields that is not 0.
double first_set(const Json& record, std::initializer_list<std::string_view> keys) {
    // A field holding 0 is passed over like an absent one: values 0 and 12 give 12.
    for (std::string_view key : keys)
        if (const double value = shopping_number(record, key); value != 0) return value;
    return 0;
}

std::string shopping_text(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// Returns a reference into the caller's record, or to a static empty array when the field is not
// an array. The static keeps the fallback alive after the return, so callers can loop without a
// check.
const Json& shopping_list(const Json& shopping, std::string_view key) {
    static const Json NONE = Json::array();
    const Json& list = json_member(shopping, key);
    return list.is_array() ? list : NONE;
}

// Must match the position of "MU%" in the header labels; filling, updating and the edit handler
// all find the column by it.
constexpr int MU_COLUMN = 4;

QString money(double value) { return format_money(value) + " PED"; }

// Rounds for display only. The cost is computed from the unrounded markup.
QString markup_text(double value) { return QString::number(value, 'f', 0); }

}  // namespace

// Whole amounts are grouped, so 1234 gives "1,234", while 12.5 stays "12.5". An infinite or NaN
// amount gives "0".
QString shopping_amount_text(double amount) {
    if (!std::isfinite(amount)) return "0";
    // The bound keeps the cast to a 64-bit integer in range; larger whole numbers take the
    // floating-point path below.
    if (amount == std::floor(amount) && std::abs(amount) < 1e15)
        return format_thousands(static_cast<std::int64_t>(amount));
    char text[32];
    // Writes the shortest text that reads back as the same double, which fits well within 32
    // characters. It adds no terminating zero, so the length comes from the returned pointer.
    const auto result = std::to_chars(text, text + sizeof text, amount);
    return QString::fromLatin1(text, static_cast<int>(result.ptr - text));
}

ShoppingView::ShoppingView(ShoppingCallbacks callbacks, MarkupSourceResolver* resolver, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), resolver_(resolver) {
    setObjectName("shoppingView");
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        shopping_css("QWidget#shoppingView { background: %s; }"
                     "QTableWidget { background: %s; color: %s; border: 1px solid %s; gridline-color: %s; }"
                     "QHeaderView::section { background: %s; color: %s; border: none; padding: 4px; }",
                     theme::MAIN_DARK, theme::PRIMARY, theme::TEXT, theme::BORDER, theme::BORDER, theme::SECONDARY,
                     theme::TEXT_MUTED));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel("Shopping List", this);
    title->setStyleSheet(shopping_css("color: %s; font-size: 14px; font-weight: bold;", theme::TEXT));
    header->addWidget(title);
    header->addStretch(1);
    // Without a resolver there is no selector, and selector_ must not be assumed to exist.
    if (resolver_ != nullptr) {
        selector_ = new MarkupSourceSelector(resolver_, this);
        // A new source can change the markups but not the list, so the rows are computed again
        // from the stored shopping_.
        connect(selector_, &MarkupSourceSelector::source_changed, this, [this] { rebuild(); });
        header->addWidget(selector_);
    }
    mass_buy_ = new QPushButton("Mass Buy in Browser", this);
    mass_buy_->setFixedHeight(28);
    mass_buy_->setCursor(Qt::PointingHandCursor);
    mass_buy_->setToolTip("Opens this plan in your browser, where you can submit buy orders against the exchange.");
    mass_buy_->setStyleSheet(shopping_css(
        "QPushButton { background: %s; color: %s; border: 1px solid %s; border-radius: 4px; padding: 0 12px; }"
        "QPushButton:hover { background: %s; }"
        "QPushButton:disabled { background: %s; color: %s; border: 1px solid %s; }",
        theme::ACCENT, theme::TEXT, theme::ACCENT, theme::HOVER, theme::SECONDARY, theme::TEXT_MUTED, theme::BORDER));
    // Nothing to open before the first list: a button that would do nothing is not offered.
    mass_buy_->setEnabled(false);
    connect(mass_buy_, &QPushButton::clicked, this, [this] { mass_buy(); });
    header->addWidget(mass_buy_);
    layout->addLayout(header);

    info_ = new QLabel(this);
    info_->setStyleSheet(shopping_css("color: %s; font-size: 12px;", theme::TEXT_MUTED));
    layout->addWidget(info_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    content_ = new QWidget(scroll);
    content_->setObjectName("shoppingContent");
    // The selector by object name keeps the transparent background off the table and labels
    // inside.
    content_->setStyleSheet("QWidget#shoppingContent { background: transparent; }");
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setContentsMargins(0, 0, 0, 0);
    content_layout_->setSpacing(8);
    empty_ = new QLabel("No items needed.", content_);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->setStyleSheet(shopping_css("color: %s; padding: 40px 0;", theme::TEXT_MUTED));
    content_layout_->addWidget(empty_, 1);
    scroll->setWidget(content_);
    layout->addWidget(scroll, 1);
}

// The result is a percentage: 100 leaves the cost equal to the TT value. The default applies only
// when no callback was given.
double ShoppingView::markup(const std::string& key) const {
    return callbacks_.markup_for ? callbacks_.markup_for(key) : DEFAULT_MARKUP;
}

std::vector<ShoppingView::Row> ShoppingView::compute_rows() const {
    std::vector<Row> rows;
    // Prices a row after its key is known, since the markup is looked up by key. A TT value of 40
    // at a markup of 125 costs 40 * 125 / 100 = 50.
    auto add = [&](Row row) {
        row.markup = markup(row.key);
        row.cost = row.tt * row.markup / 100;
        rows.push_back(std::move(row));
    };
    for (const Json& material : shopping_list(shopping_, "materials")) {
        const std::string name = shopping_text(json_member(json_member(material, "item"), "Name"));
        add({"Material", theme::TEXT_MUTED, QString::fromStdString(name),
             shopping_amount_text(first_set(material, {"adjustedAmount", "totalAmount"})),
             first_set(material, {"adjustedTTValue", "ttValue"}), "mat:" + name});
    }
    // Residue is a single row whose amount is its TT value, so the same number fills both columns.
    // At 0 the row is left out.
    if (const double residue = shopping_number(shopping_, "adjustedTotalResidue"); residue != 0)
        add({"Residue", theme::WARNING, "Residue (est.)", money(residue), residue, "residue"});
    for (const Json& entry : shopping_list(shopping_, "limitedBlueprints")) {
        const Json& blueprint = json_member(entry, "blueprint");
        const double attempts = shopping_number(entry, "totalAmount");
        double tt = shopping_number(entry, "ttValue");
        // Without a TT value on the entry it is derived from the blueprint: a MaxTT of 2 and 30
        // attempts give 60.
        if (tt == 0)
            tt = shopping_number(json_member(json_member(blueprint, "Properties"), "Economy"), "MaxTT") * attempts;
        // Blueprints are keyed by id, the other items by name. Without a whole-number id the key
        // is just "bp:".
        const std::optional<std::int64_t> id = whole_value(json_member(blueprint, "Id"));
        add({"BP (L)", theme::WARNING, QString::fromStdString(shopping_text(json_member(blueprint, "Name"))),
             shopping_amount_text(attempts), tt, "bp:" + (id ? std::to_string(*id) : std::string())});
    }
    for (const Json& entry : shopping_list(shopping_, "productsToBuy")) {
        const std::string name = shopping_text(json_member(json_member(entry, "item"), "Name"));
        QString item = QString::fromStdString(name);
        const std::string from = shopping_text(json_member(entry, "blueprintName"));
        // The source blueprint is added to the shown text only; the key, and so the markup,
        // depends on the product's name alone.
        if (!from.empty()) item += "  (from " + QString::fromStdString(from) + ")";
        add({"Product", theme::ACCENT, item, shopping_amount_text(shopping_number(entry, "totalAmount")),
             shopping_number(entry, "ttValue"), "prod:" + name});
    }
    return rows;
}

// Anything but an object counts as an empty list, which ends in rebuild showing the empty label.
void ShoppingView::set_shopping(const Json& shopping, int certainty, int roll_chance) {
    shopping_ = shopping.is_object() ? shopping : Json::object();
    info_->setText(QString("Estimated amounts at %1% confidence, accounting for %2% material roll chance.")
                       .arg(certainty)
                       .arg(roll_chance));
    const std::vector<Row> rows = compute_rows();
    std::vector<std::string> keys;
    for (const Row& row : rows) keys.push_back(row.key);
    // Equal keys in equal order mean row r still stands for the same key, so the existing table
    // and its scroll position can be kept. An empty list has no table and always goes to rebuild.
    if (table_ != nullptr && keys == shown_keys_ && table_->rowCount() == static_cast<int>(rows.size())) {
        update_in_place(rows);
        return;
    }
    shown_keys_ = keys;
    rebuild();
}

void ShoppingView::rebuild() {
    ++rebuilds_;
    // Holds back painting until the new table is in place. Both ways out of this method must turn
    // updates on again.
    content_->setUpdatesEnabled(false);
    // Deleting the widget also takes it out of the layout and drops its connections. The pointers
    // are cleared because the empty case returns without making new ones, and set_shopping tests
    // table_ for null.
    delete table_;
    table_ = nullptr;
    delete totals_;
    totals_ = nullptr;
    const std::vector<Row> rows = compute_rows();
    // Recorded here as well because the markup selector calls rebuild directly, without passing
    // through set_shopping.
    shown_keys_.clear();
    for (const Row& row : rows) shown_keys_.push_back(row.key);
    if (rows.empty()) {
        content_layout_->setStretchFactor(empty_, 1);
        empty_->show();
        mass_buy_->setEnabled(false);
        content_->setUpdatesEnabled(true);
        return;
    }
    empty_->hide();
    content_layout_->setStretchFactor(empty_, 0);
    table_ = new QTableWidget(static_cast<int>(rows.size()), 6, content_);
    table_->setHorizontalHeaderLabels({"Type", "Item", "Amount", "TT", "MU%", "Cost"});
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // The other columns fit their contents once per fill: a column the header resizes to its
    // contents would measure every row again at each cell's change.
    QHeaderView* columns = table_->horizontalHeader();
    columns->setSectionResizeMode(1, QHeaderView::Stretch);
    filling_ = true;
    {
        // Setting cells would emit itemChanged. Blocking the table silences its own signals, while
        // its model still tells the view what changed.
        const QSignalBlocker quiet(table_);
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const Row& row = rows[static_cast<std::size_t>(r)];
            auto cell = [&](int column, const QString& text, bool right) {
                auto* item = new QTableWidgetItem(text);
                // Cells are read-only by default; only the markup cell gets the editable flag
                // below.
                item->setFlags(Qt::ItemIsEnabled);
                if (right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(r, column, item);
                return item;
            };
            cell(0, row.type, false)->setForeground(QColor(row.colour));
            cell(1, row.item, false);
            cell(2, row.amount, true);
            cell(3, money(row.tt), true);
            QTableWidgetItem* mu = cell(MU_COLUMN, markup_text(row.markup), true);
            mu->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
            // The key travels with the cell, so the edit handler needs no lookup from row number
            // to item.
            mu->setData(Qt::UserRole, QString::fromStdString(row.key));
            mu->setToolTip("Double-click to edit markup %");
            cell(5, money(row.cost), true)->setForeground(QColor(theme::ACCENT));
        }
    }
    filling_ = false;
    fit_columns();
    // Connected only after the fill, so that writing the initial texts is not taken for the user's
    // edits.
    connect(table_, &QTableWidget::itemChanged, this, &ShoppingView::on_item_changed);
    int height = columns->sizeHint().height() + 2 * table_->frameWidth() + 6;
    // The hidden vertical header still holds the row heights. Up to 400 pixels the table asks for
    // its full height; a computed 900 is cut to 400 and the table scrolls.
    for (int r = 0; r < table_->rowCount(); ++r) height += table_->verticalHeader()->sectionSize(r);
    table_->setMinimumHeight(std::min(height, 400));
    content_layout_->insertWidget(content_layout_->indexOf(empty_) + 1, table_, 1);
    totals_ = new QLabel(content_);
    totals_->setTextFormat(Qt::RichText);
    totals_->setAlignment(Qt::AlignRight);
    totals_->setStyleSheet("font-size: 13px;");
    content_layout_->insertWidget(content_layout_->indexOf(table_) + 1, totals_);
    write_totals(rows);
    const std::optional<QString> address = callbacks_.plan_web_address ? callbacks_.plan_web_address() : std::nullopt;
    // The button follows whether the plan has an address at this moment; the address itself is
    // fetched again on a click.
    mass_buy_->setEnabled(address.has_value());
    content_->setUpdatesEnabled(true);
}

void ShoppingView::update_in_place(const std::vector<Row>& rows) {
    // Without the blocker a rewritten markup text would come back through on_item_changed as an
    // edit, and the rounded text would be stored as the markup.
    const QSignalBlocker quiet(table_);
    auto rewrite = [&](int r, int column, const QString& text) {
        QTableWidgetItem* item = table_->item(r, column);
        // Unchanged cells are left alone. Only the text is replaced, so the key stored in the
        // markup cell stays valid.
        if (item != nullptr && item->text() != text) item->setText(text);
    };
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Row& row = rows[static_cast<std::size_t>(r)];
        rewrite(r, 2, row.amount);
        rewrite(r, 3, money(row.tt));
        rewrite(r, MU_COLUMN, markup_text(row.markup));
        rewrite(r, 5, money(row.cost));
    }
    fit_columns();
    write_totals(rows);
}

// Skips the item column, which the header stretches over the remaining width. The extra room does
// not add up over repeated calls, because the column is first resized to its contents again.
void ShoppingView::fit_columns() {
    for (int column = 0; column < table_->columnCount(); ++column)
        if (column != 1) table_->resizeColumnToContents(column);
    // Room for the edited cell's focus frame and a longer number typed into it.
    table_->setColumnWidth(MU_COLUMN, table_->columnWidth(MU_COLUMN) + 16);
}

// Sums the unrounded values, so the totals can differ from the sum of the shown cells: two costs
// of 0.004 each show as 0.00, yet total 0.01.
void ShoppingView::write_totals(const std::vector<Row>& rows) {
    double tt = 0;
    double cost = 0;
    for (const Row& row : rows) {
        tt += row.tt;
        cost += row.cost;
    }
    totals_->setText(
        shopping_css("<span style=\"color:%s\">Grand Total TT</span> <b>", theme::TEXT_MUTED) + money(tt) +
        shopping_css("</b>&nbsp;&nbsp;<span style=\"color:%s\">Grand Total (incl. MU)</span> ", theme::TEXT_MUTED) +
        shopping_css("<b style=\"color:%s\">", theme::ACCENT) + money(cost) + "</b>");
}

void ShoppingView::on_item_changed(QTableWidgetItem* item) {
    if (filling_ || item == nullptr || item->column() != MU_COLUMN) return;
    const std::string key = item->data(Qt::UserRole).toString().toStdString();
    bool number = false;
    // Parsing follows the C locale whatever the user's system, so "110.5" is accepted but "110,5"
    // and "110%" are not.
    const double typed = item->text().trimmed().toDouble(&number);
    if (!number || !std::isfinite(typed)) return;  // the typed text stays until the next list
    // A negative entry is raised to 0, so -5 is reported as 0. The cost and totals are not touched
    // here.
    if (callbacks_.set_markup) callbacks_.set_markup(key, std::max(0.0, typed));
}

void ShoppingView::mass_buy() {
    // Asked for again on each click, since the plan may have changed after the button was last
    // enabled.
    const std::optional<QString> address = callbacks_.plan_web_address ? callbacks_.plan_web_address() : std::nullopt;
    if (!address) return;
    const QUrl url(*address, QUrl::StrictMode);
    // Only web addresses go to the desktop, which would otherwise open other schemes, such as
    // file, with whatever program handles them.
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return;
    QDesktopServices::openUrl(url);
}

}  // namespace quillane
