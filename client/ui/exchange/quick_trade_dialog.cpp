/*
 * Shows an existing order's terms read-only and sends a trade request against it. The constructor
 * lists the terms the order has, adds a quantity field when there is an amount to choose, and
 * fills in the price. Changing the quantity recomputes TT value, markup and total from the stored
 * order. Submitting passes that order and the quantity to the store, and the callback either
 * closes the dialog or shows an error and allows another try.
 */
#include "ui/exchange/quick_trade_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "core/inventory_utils.h"
#include "exchange/exchange_store.h"
#include "exchange/order_utils.h"
#include "ui/exchange/exchange_look.h"

namespace quillane {

namespace {

namespace p = exchange_overlay_palette;

// The style must end with a semicolon, because another declaration is appended to it.
QLabel* plain_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Names of items and users come from the service: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style + " background: transparent;");
    return label;
}

}  // namespace

// The side is the user's own action, compared with "buy" in lower case; other values are handled
// as selling. It selects the title, the button's text and its colour. The item and order are
// copied, so the prices stay tied to the order as it was when the dialog opened.
ExchangeQuickTradeDialog::ExchangeQuickTradeDialog(const Json& slim, const Json& order, std::string side,
                                                   ExchangeStore& store, QWidget* parent_window)
    : ExchangeToolWindow(parent_window,
                         "background: rgba(20, 20, 30, 240); border: 1px solid rgba(80, 80, 120, 150); "
                         "border-radius: 8px;"),
      slim_(slim),
      order_(order),
      side_(std::move(side)),
      store_(store) {
    QVBoxLayout* layout = content();
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(8);
    const ExchangeOrder read(order_);
    const SlimItem item(slim_);
    const QString dim = QString("color: %1; font-size: 12px;").arg(p::TEXT_DIM);

    auto* title_row = new QHBoxLayout();
    std::string partner = read.seller_name();
    // Without a seller name the title falls back to the numeric user id.
    if (partner.empty() && read.user_id()) partner = std::to_string(*read.user_id());
    title_ = plain_label(qtext((side_ == "buy" ? "Buy from " : "Sell to ") + partner),
                         QString("color: %1; font-size: 13px; font-weight: bold;").arg(p::ACCENT), this);
    close_ = new QPushButton(QStringLiteral("\u00d7"), this);
    close_->setFixedSize(20, 20);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setStyleSheet(QString("QPushButton { background: transparent; border: none; color: %1; font-size: 16px;"
                                  " font-weight: bold; padding: 0; } QPushButton:hover { color: %2; }")
                              .arg(p::TEXT_DIM, p::TEXT_COLOR));
    title_row->addWidget(title_, 1);
    title_row->addWidget(close_);
    layout->addLayout(title_row);

    terms_grid_ = new QGridLayout();
    terms_grid_->setHorizontalSpacing(4);
    terms_grid_->setVerticalSpacing(4);
    terms_grid_->setColumnStretch(1, 1);
    layout->addLayout(terms_grid_);
    std::string name = item.known() && !item.name().empty() ? item.name() : "?";
    if (item.type() == "ArmorSet") name += "  [Set]";
    add_term("Item:", qtext(name));
    add_term("Planet:", qtext(read.planet().value_or("Any")));
    const ExchangeOrderDetails details = read.details();
    // A tier of 0 is treated like no tier and gets no row. The rate is only shown beside a tier:
    // tier 3 with a rate of 120 reads "3   TiR: 120".
    if (const auto tier = details.tier(); tier && *tier != 0) {
        std::string text = std::to_string(*tier);
        if (const auto rate = details.tier_increase_rate()) text += "   TiR: " + std::to_string(*rate);
        add_term("Tier:", qtext(text));
    }
    const Json& quality = details.quality_rating();
    // The rating may be an exact number, shown with two decimals, or text such as a range, shown
    // unchanged. Other JSON types get no row.
    if (quality.is_number()) add_term("QR:", QString::number(quality.get<double>(), 'f', 2));
    if (quality.is_string()) add_term("QR:", qtext(quality.get<std::string>()));
    if (const auto current = details.current_tt()) add_term("Current TT:", qtext(format_ped(*current)));
    if (!details.gender().empty()) add_term("Gender:", qtext(details.gender()));
    if (const auto level = details.pet_level()) add_term("Pet Level:", QString::number(*level));
    if (details.is_set()) add_term("Full Set:", "Yes");
    add_term("Markup:", qtext(format_markup(read.markup(), is_absolute_markup(slim_))));

    // Both limits are forced into a usable range, with 1 <= minimum <= maximum. A quantity of 0
    // gives a maximum of 1, a missing minimum becomes 1, and an order of 50 with a minimum of 80
    // gives a minimum of 50.
    const std::int64_t maximum = std::max<std::int64_t>(1, read.quantity());
    const std::int64_t minimum = std::min(std::max<std::int64_t>(1, read.min_quantity().value_or(1)), maximum);
    // With a single piece or an unstackable item there is nothing to choose. quantity_ then stays
    // null and quantity() returns 1.
    if (is_stackable(slim_) && maximum > 1) {
        auto* row = new QHBoxLayout();
        row->setSpacing(4);
        row->addWidget(plain_label("Quantity:", dim, this));
        quantity_ = new QSpinBox(this);
        quantity_->setRange(static_cast<int>(minimum),
                            static_cast<int>(std::min<std::int64_t>(maximum, 2'000'000'000)));
        // Starts at the largest amount, so submitting without a change asks for the whole order,
        // up to the cap.
        quantity_->setValue(quantity_->maximum());
        quantity_->setStyleSheet(QString("QSpinBox { background: rgba(40, 40, 60, 200); color: %1; border: 1px solid "
                                         "rgba(80, 80, 120, 150); border-radius: 3px; padding: 2px 4px; "
                                         "font-size: 12px; }")
                                     .arg(p::TEXT_COLOR));
        row->addWidget(quantity_);
        hint_ = plain_label(QString("min %1 \u00b7 max %2").arg(minimum).arg(maximum),
                            QString("color: %1; font-size: 11px;").arg(p::TEXT_DIM), this);
        row->addWidget(hint_, 1);
        layout->addLayout(row);
        // Connected after the starting value is set, because update_price() writes to labels that
        // are only created further down. The call near the end of the constructor fills them for
        // the first time.
        connect(quantity_, &QSpinBox::valueChanged, this, &ExchangeQuickTradeDialog::update_price);
    }

    QLabel* price_title = plain_label(QStringLiteral("\u2500\u2500 Price \u2500\u2500"),
                                      QString("color: %1; font-size: 11px;").arg(p::TEXT_DIM), this);
    price_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(price_title);
    auto* prices = new QGridLayout();
    prices->setVerticalSpacing(2);
    prices->setColumnStretch(1, 1);
    const QString value_style = QString("color: %1; font-size: 12px;").arg(p::TEXT_COLOR);
    prices->addWidget(plain_label("TT Value:", dim, this), 0, 0);
    tt_value_ = plain_label("", value_style, this);
    prices->addWidget(tt_value_, 0, 1, Qt::AlignRight);
    prices->addWidget(plain_label("Markup:", dim, this), 1, 0);
    markup_value_ = plain_label("", value_style, this);
    prices->addWidget(markup_value_, 1, 1, Qt::AlignRight);
    prices->addWidget(
        plain_label("Total:", QString("color: %1; font-size: 13px; font-weight: bold;").arg(p::TEXT_COLOR), this), 2,
        0);
    total_ = plain_label("", QString("color: %1; font-size: 13px; font-weight: bold;").arg(p::ACCENT), this);
    prices->addWidget(total_, 2, 1, Qt::AlignRight);
    layout->addLayout(prices);

    auto* submit_row = new QHBoxLayout();
    submit_row->addStretch(1);
    submit_ = new QPushButton(submit_text(), this);
    submit_->setCursor(Qt::PointingHandCursor);
    submit_->setStyleSheet(QString("QPushButton { background: %1; color: white; border: none; border-radius: 4px;"
                                   " padding: 6px 20px; font-size: 13px; font-weight: bold; }"
                                   "QPushButton:disabled { background: rgba(80, 80, 80, 200); color: %2; }")
                               .arg(side_ == "buy" ? "#4ade80" : "#f87171", p::TEXT_DIM));
    submit_row->addWidget(submit_);
    layout->addLayout(submit_row);

    error_ = plain_label("", "color: #f87171; font-size: 11px;", this);
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);

    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(submit_, &QPushButton::clicked, this, &ExchangeQuickTradeDialog::submit);
    update_price();
    place_beside_parent();
}

QString ExchangeQuickTradeDialog::submit_text() const { return side_ == "buy" ? "Buy Now" : "Sell Now"; }

// The row number is read once, before anything is added, because adding the label makes the grid
// grow. Reading it again for the value would put the value one row lower. The pair is also kept in
// terms_ for term_value().
void ExchangeQuickTradeDialog::add_term(const QString& label, const QString& value) {
    const int row = terms_grid_->rowCount();
    terms_grid_->addWidget(plain_label(label, QString("color: %1; font-size: 12px;").arg(p::TEXT_DIM), this), row, 0);
    QLabel* shown = plain_label(value, QString("color: %1; font-size: 12px;").arg(p::TEXT_COLOR), this);
    terms_grid_->addWidget(shown, row, 1);
    terms_.emplace_back(label, shown);
}

// Needs the exact label, colon included. Returns null for a term the order doesn't have, such as
// "Tier:" when the tier is 0.
QLabel* ExchangeQuickTradeDialog::term_value(const QString& label) const {
    for (const auto& [text, value] : terms_)
        if (text == label) return value;
    return nullptr;
}

std::int64_t ExchangeQuickTradeDialog::quantity() const { return quantity_ ? quantity_->value() : 1; }

// Prices one unit twice, at the order's markup and at none, and multiplies both by the quantity.
// The markup shown is the difference. If a unit costs 2.2 with markup and 2 without, 100 units
// show a TT value of 200, a markup of 20 and a total of 220.
void ExchangeQuickTradeDialog::update_price() {
    const auto q = static_cast<double>(quantity());
    const std::optional<double> markup = json_number(ExchangeOrder(order_).markup());
    // An order without a readable markup has no unit price. Markup and total then show "N/A",
    // while the TT value, which doesn't depend on the markup, is still shown.
    const std::optional<double> unit = markup ? compute_order_unit_price(slim_, markup, order_) : std::nullopt;
    // The TT of what is bought is the order's own price at no markup: the current TT of a worn
    // item, seven plates for a full set, the quality rating's TT of a blueprint.
    const double unit_tt = compute_order_unit_price(slim_, is_percent_markup(slim_) ? 100.0 : 0.0, order_).value_or(0);
    const double tt_value = unit_tt * q;
    tt_value_->setText(qtext(format_ped(tt_value)));
    if (!unit) {
        markup_value_->setText("N/A");
        total_->setText("N/A");
        return;
    }
    const double total = *unit * q;
    markup_value_->setText(qtext(format_ped(total - tt_value)));
    total_->setText(qtext(format_ped(total)));
}

// The flag is needed besides the disabled button, because the Enter key calls this method
// directly. It is set before the store is called, so it already holds if the answer comes back at
// once.
void ExchangeQuickTradeDialog::submit() {
    if (submitting_) return;
    submitting_ = true;
    submit_->setEnabled(false);
    submit_->setText("Submitting...");
    error_->hide();
    // The store may answer after the dialog has been destroyed; the guard is then null and the
    // answer is ignored.
    QPointer<ExchangeQuickTradeDialog> guard(this);
    store_.create_trade_request(order_, quantity(), [guard](bool success, const Json& result) {
        if (guard) guard->on_result(success, result);
    });
}

// Clears the flag and restores the button before looking at the result, so a failed request can be
// sent again with the same or another quantity. Success notifies listeners before closing.
void ExchangeQuickTradeDialog::on_result(bool success, const Json& result) {
    submitting_ = false;
    submit_->setEnabled(true);
    submit_->setText(submit_text());
    if (success) {
        emit trade_submitted(true, "Trade request created");
        close();
        return;
    }
    // Only a text result is shown to the user. Another JSON type or an empty string is replaced by
    // a general message, so the error label is never blank, and listeners get the same text.
    QString message = result.is_string() ? qtext(result.get<std::string>()) : QString();
    if (message.isEmpty()) message = "Failed to create trade request";
    error_->setText(message);
    error_->show();
    emit trade_submitted(false, message);
}

// Return and the keypad's Enter act like the submit button, and the event is accepted so that it
// goes no further. Other keys keep the base window's behaviour.
void ExchangeQuickTradeDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        event->accept();
        return;
    }
    ExchangeToolWindow::keyPressEvent(event);
}

}  // namespace quillane
