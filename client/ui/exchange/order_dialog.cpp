/*
 * Builds an order form to suit one item and turns it back into the JSON body the store sends. The
 * constructor creates the widgets, copies in the order being edited, computes the first price and
 * then asks the store for the item's order book. Fields that don't apply to the item stay null
 * pointers, and the code that reads the form tests for that. Changes to price-relevant fields
 * recompute the preview from the same details that would be sent. Submitting hands the body to the
 * store with a callback, which either closes the dialog or shows the error and allows another try.
 */
#include "ui/exchange/order_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/inventory_utils.h"
#include "core/rounding.h"
#include "exchange/exchange_store.h"
#include "exchange/order_utils.h"
#include "ui/exchange/exchange_look.h"

namespace quillane {

namespace {

namespace p = exchange_overlay_palette;

constexpr const char* ANY_PLANET = "Any Planet";
// Shared object name of the form's row labels. row_label() searches by it, so the title, item
// line, preview and error labels are left out of that search.
constexpr const char* FORM_LABEL = "orderFormLabel";
// Upper limit of the markup field for both percent and PED markups. A larger value set from an
// order or a suggestion is clamped to it by the spin box.
constexpr double MAX_MARKUP = 99'999'999.0;

// Gives nothing when the markup cannot be read as a number. prefill_order() then keeps the field's
// default, and apply_suggestions() passes over that order.
std::optional<double> markup_of(const Json& order) { return json_number(ExchangeOrder(order).markup()); }

}  // namespace

// These texts are data as well as labels: build_details() sends the chosen one as it stands, and
// prefill_order() finds an order's range by exact text. Changing one would stop existing orders
// with the old text from being preselected.
const char* const ExchangeOrderDialog::QR_RANGES[11] = {"0-9",   "10-19", "20-29", "30-39", "40-49", "50-59",
                                                        "60-69", "70-79", "80-89", "90-99", "100"};

// An order that is a JSON object means editing; null means creating. The item and order are copied
// into members, so the dialog does not depend on the caller's JSON staying alive. The side is
// compared with "SELL" in capitals, and other values take the buy path.
ExchangeOrderDialog::ExchangeOrderDialog(const Json& item, std::string side, const Json& order, ExchangeStore& store,
                                         QWidget* parent_window)
    : ExchangeToolWindow(parent_window, "background: rgba(25, 25, 40, 240); border-radius: 8px; padding: 8px;"),
      item_(item),
      side_(std::move(side)),
      order_(order),
      store_(store),
      editing_(order.is_object()),
      percent_(is_percent_markup(item)),
      stackable_(is_stackable(item)) {
    setStyleSheet(EXCHANGE_INPUT_STYLE);
    QVBoxLayout* layout = content();
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);

    title_ = new QLabel(qtext(std::string(editing_ ? "Edit Order" : "Create Order") + " \u2014 " + side_), this);
    title_->setStyleSheet(
        QString("color: %1; font-size: 13px; font-weight: bold; background: transparent;").arg(p::ACCENT));
    layout->addWidget(title_);

    const SlimItem read(item_);
    std::string line = read.name() + " (" + read.type() + ")";
    if (const auto max_tt = get_max_tt(item_)) line += " \u00b7 MaxTT: " + format_ped(*max_tt) + " PED";
    item_line_ = new QLabel(qtext(line), this);
    // The line contains the item's name, so it is shown as plain text and not interpreted as rich
    // text.
    item_line_->setTextFormat(Qt::PlainText);
    item_line_->setWordWrap(true);
    item_line_->setStyleSheet(QString("color: %1; font-size: 11px; background: transparent;").arg(p::TEXT_COLOR));
    layout->addWidget(item_line_);

    // preview_ and the suggestion buttons do not exist yet while the form is built, but
    // update_price_preview() writes to preview_. Fields whose signals lead there must get their
    // starting values before they are connected; otherwise a null pointer would be used.
    build_form();

    suggestions_ = new QWidget(this);
    auto* suggestion_row = new QHBoxLayout(suggestions_);
    suggestion_row->setContentsMargins(0, 0, 0, 0);
    suggestion_row->setSpacing(4);
    match_best_ = make_exchange_btn("Match Best", false, true);
    undercut_ = make_exchange_btn(side_ == "SELL" ? "Undercut" : "Outbid", false, true);
    suggestion_row->addWidget(match_best_);
    suggestion_row->addWidget(undercut_);
    suggestion_row->addStretch(1);
    suggestions_->hide();
    layout->addWidget(suggestions_);

    preview_ = new QLabel(this);
    preview_->setStyleSheet(
        QString("color: %1; font-size: 11px; font-weight: bold; background: transparent;").arg(p::ACCENT));
    layout->addWidget(preview_);

    error_ = new QLabel(this);
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #ef4444; font-size: 10px; background: transparent;");
    error_->hide();
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    submit_ = make_exchange_btn(editing_ ? "Save" : "Create", true);
    cancel_ = make_exchange_btn("Cancel");
    buttons->addWidget(submit_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(match_best_, &QPushButton::clicked, this, &ExchangeOrderDialog::on_match_best);
    connect(undercut_, &QPushButton::clicked, this, &ExchangeOrderDialog::on_undercut);
    connect(submit_, &QPushButton::clicked, this, &ExchangeOrderDialog::submit);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);

    // Prefilling runs after the handlers are connected, because it relies on the partial checkbox
    // and quantity handlers to set the range of the minimum. The explicit preview call after it is
    // still needed: a new order changes no field, and a spin box sends no signal when it is set to
    // the value it already has.
    if (editing_) prefill_order();
    update_price_preview();
    load_suggestions();
    place_beside_parent();
}

// Creates only the rows that the item's kind calls for and leaves the other pointers null. Some
// labels and fields also depend on the side: a seller states what the item has, while a buyer
// states the least to accept.
void ExchangeOrderDialog::build_form() {
    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(4);
    auto label = [this](const QString& text) {
        auto* made = new QLabel(text, this);
        made->setObjectName(FORM_LABEL);
        made->setStyleSheet(QString("color: %1; font-size: 11px; background: transparent;").arg(p::TEXT_DIM));
        return made;
    };
    const bool sell = side_ == "SELL";

    planet_ = new QComboBox(this);
    planet_->addItem(ANY_PLANET);
    for (std::string_view planet : PLANETS)
        planet_->addItem(QString::fromUtf8(planet.data(), static_cast<qsizetype>(planet.size())));
    form->addRow(label("Planet:"), planet_);

    if (stackable_) {
        quantity_ = new QSpinBox(this);
        quantity_->setRange(1, 999'999);
        quantity_->setValue(1);
        form->addRow(label("Quantity:"), quantity_);
        partial_ = new QCheckBox("Allow partial trades", this);
        form->addRow(QString(), partial_);
        min_quantity_ = new QSpinBox(this);
        // The minimum can only be 1 until the quantity changes or partial trades are switched on;
        // both handlers raise its maximum to the quantity.
        min_quantity_->setRange(1, 1);
        min_quantity_->setEnabled(false);
        form->addRow(label("Min Qty:"), min_quantity_);
        connect(partial_, &QCheckBox::toggled, this, &ExchangeOrderDialog::on_partial_toggled);
        connect(quantity_, &QSpinBox::valueChanged, this, [this] {
            update_min_qty_range();
            update_price_preview();
        });
    }

    const std::string item_gender = SlimItem(item_).gender();
    if (is_gendered(item_) && item_gender != "Neutral" && !item_gender.empty()) {
        gender_ = new QComboBox(this);
        gender_->addItems({"Male", "Female"});
        // An item that is itself Male or Female shows that gender in a locked box. A gendered item
        // with another non-empty value, apart from Neutral, leaves the choice to the user, and
        // only that choice is sent.
        gender_fixed_ = item_gender == "Male" || item_gender == "Female";
        if (gender_fixed_) {
            gender_->setCurrentText(qtext(item_gender));
            gender_->setEnabled(false);
        }
        form->addRow(label("Gender:"), gender_);
    }

    if (is_item_tierable(item_)) {
        tier_ = new QSpinBox(this);
        tier_->setRange(0, 10);
        form->addRow(label(sell ? "Tier:" : "Min. Tier:"), tier_);
        tir_ = new QSpinBox(this);
        tir_->setRange(0, is_limited(SlimItem(item_).name()) ? 4000 : 200);
        form->addRow(label(sell ? "TiR:" : "Min. TiR:"), tir_);
    }

    // A seller has a particular blueprint and gives its exact rating as a number, while a buyer
    // picks a range. At most one of qr_ and qr_range_ therefore exists, and both fill the same
    // "QualityRating" key, once as a number and once as text.
    if (is_blueprint_non_l(item_)) {
        if (sell) {
            qr_ = new QSpinBox(this);
            qr_->setRange(1, 100);
            qr_->setValue(1);
            form->addRow(label("QR:"), qr_);
            connect(qr_, &QSpinBox::valueChanged, this, &ExchangeOrderDialog::update_price_preview);
        } else {
            qr_range_ = new QComboBox(this);
            for (const char* range : QR_RANGES) qr_range_->addItem(range);
            form->addRow(label("QR Range:"), qr_range_);
        }
    }

    if (item_has_condition(item_) && !stackable_) {
        const std::optional<double> max_tt = get_max_tt(item_);
        current_tt_ = new QDoubleSpinBox(this);
        current_tt_->setDecimals(2);
        // Without a positive maximum TT the field accepts 0 to 999. With a known maximum it starts
        // at that value, which stands for an item in full condition.
        current_tt_->setRange(0, max_tt && *max_tt > 0 ? *max_tt : 999);
        current_tt_->setValue(max_tt.value_or(0));
        form->addRow(label("Current TT:"), current_tt_);
        connect(current_tt_, &QDoubleSpinBox::valueChanged, this, &ExchangeOrderDialog::update_price_preview);
    }

    if (SlimItem(item_).type() == "ArmorPlating") {
        full_set_ = new QCheckBox(QString("Full set (%1)").arg(PLATE_SET_SIZE), this);
        form->addRow(QString(), full_set_);
        connect(full_set_, &QCheckBox::toggled, this, &ExchangeOrderDialog::update_price_preview);
    }

    if (is_pet(item_)) {
        pet_level_ = new QSpinBox(this);
        pet_level_->setRange(0, 999);
        form->addRow(label("Pet Level:"), pet_level_);
    }

    markup_ = new QDoubleSpinBox(this);
    markup_->setDecimals(2);
    markup_->setSingleStep(0.01);
    // The lowest value means no markup in both modes: 100 for percent, 0 for PED. on_undercut()
    // uses the same two floors, so they must be changed together.
    if (percent_) {
        markup_->setRange(100, MAX_MARKUP);
        markup_->setValue(100);
        markup_->setSuffix(" %");
    } else {
        markup_->setRange(0, MAX_MARKUP);
        markup_->setValue(0);
        markup_->setSuffix(" PED");
    }
    form->addRow(label("Markup:"), markup_);
    connect(markup_, &QDoubleSpinBox::valueChanged, this, &ExchangeOrderDialog::update_price_preview);
    content()->addLayout(form);
}

// Matches the whole text, colon included, so "Tier:" does not find the "Min. Tier:" row of a buy
// order.
QLabel* ExchangeOrderDialog::row_label(const QString& text) const {
    for (QLabel* label : findChildren<QLabel*>(FORM_LABEL))
        if (label->text() == text) return label;
    return nullptr;
}

// Copies the order's values into the fields that exist. Values outside a field's range are clamped
// by the spin box, and a planet or rating range that is not in its list leaves the default
// selected.
void ExchangeOrderDialog::prefill_order() {
    const ExchangeOrder read(order_);
    if (const auto planet = read.planet()) {
        const int index = planet_->findText(qtext(*planet));
        // Index 0 is "Any Planet", which is already selected, and findText() returns -1 for an
        // unknown name, so only later entries need selecting.
        if (index > 0) planet_->setCurrentIndex(index);
    }
    // The quantity must be set before the minimum. For an order of 1000 with a minimum of 100,
    // this raises the minimum's maximum to 1000, so 100 fits. In the other order the maximum would
    // still be 1 and the 100 would be cut to 1. The limit is applied in 64 bits, before the value
    // is narrowed to int.
    if (quantity_) quantity_->setValue(static_cast<int>(std::min<std::int64_t>(read.quantity(), 999'999)));
    if (partial_) {
        if (const auto minimum = read.min_quantity(); minimum && *minimum != 0) {
            // Checking the box runs on_partial_toggled(), which enables the field and proposes a
            // default. The order's own minimum has to be set afterwards to replace that proposal.
            partial_->setChecked(true);
            min_quantity_->setValue(static_cast<int>(*minimum));
        }
    }
    if (const auto markup = markup_of(order_)) markup_->setValue(*markup);
    const ExchangeOrderDetails details = read.details();
    if (gender_ && !gender_fixed_ && !details.gender().empty()) gender_->setCurrentText(qtext(details.gender()));
    // build_form() creates tier_ and tir_ together, so testing one covers both, here and in
    // build_details().
    if (tier_) {
        if (const auto tier = details.tier()) tier_->setValue(static_cast<int>(*tier));
        if (const auto rate = details.tier_increase_rate()) tir_->setValue(static_cast<int>(*rate));
    }
    const Json& quality = details.quality_rating();
    if (qr_) {
        if (const auto number = json_number(quality)) qr_->setValue(static_cast<int>(*number));
    }
    if (qr_range_ && quality.is_string()) {
        const int index = qr_range_->findText(qtext(quality.get<std::string>()));
        if (index >= 0) qr_range_->setCurrentIndex(index);
    }
    if (current_tt_) {
        if (const auto current = details.current_tt()) current_tt_->setValue(*current);
    }
    if (full_set_ && details.is_set()) full_set_->setChecked(true);
    if (pet_level_) {
        if (const auto level = details.pet_level()) pet_level_->setValue(static_cast<int>(*level));
    }
}

// Switching partial trades on proposes a share of the quantity, rounded down but at least 1, so a
// small quantity never proposes 0. Switching them off only disables the field; order_body() then
// leaves the minimum out.
void ExchangeOrderDialog::on_partial_toggled(bool checked) {
    min_quantity_->setEnabled(checked);
    if (!checked) return;
    const int proposed = std::max(1, static_cast<int>(std::floor(quantity_->value() * DEFAULT_PARTIAL_RATIO)));
    // The maximum is raised before the value is set, or the proposal would be clamped to the old
    // maximum.
    min_quantity_->setMaximum(quantity_->value());
    min_quantity_->setValue(proposed);
}

void ExchangeOrderDialog::update_min_qty_range() {
    // A lower quantity lowers a minimum above it.
    min_quantity_->setMaximum(quantity_->value());
}

// Used both for the body that is sent and for the price preview, so the two rest on the same
// values. Tier, TiR and pet level are left out at 0, and the full set flag is left out when
// unchecked.
Json ExchangeOrderDialog::build_details() const {
    Json details = Json::object();
    if (tier_) {
        if (tier_->value() > 0) details["Tier"] = tier_->value();
        if (tir_->value() > 0) details["TierIncreaseRate"] = tir_->value();
    }
    if (qr_) details["QualityRating"] = qr_->value();
    if (qr_range_) details["QualityRating"] = qr_range_->currentText().toStdString();
    if (current_tt_) details["CurrentTT"] = round_hundredths_half_even(current_tt_->value());
    if (full_set_ && full_set_->isChecked()) details["is_set"] = true;
    if (pet_level_ && pet_level_->value() > 0) details["Pet"] = Json{{"Level", pet_level_->value()}};
    // A fixed gender belongs to the item: it is not sent.
    if (gender_ && !gender_fixed_) details["Gender"] = gender_->currentText().toStdString();
    return details.empty() ? Json(nullptr) : details;
}

Json ExchangeOrderDialog::order_body() const {
    Json body = Json::object();
    body["markup"] = round_hundredths_half_even(markup_->value());
    body["quantity"] = quantity_ ? quantity_->value() : 1;
    // Index 0 is the "Any Planet" entry and is sent as null instead of its display text.
    body["planet"] = planet_->currentIndex() == 0 ? Json(nullptr) : Json(planet_->currentText().toStdString());
    body["details"] = build_details();
    if (partial_ && partial_->isChecked() && min_quantity_->isEnabled()) body["min_quantity"] = min_quantity_->value();
    // Only a new order names its side and item. An edit identifies the order by the id that
    // submit() passes to the store.
    if (!editing_) {
        body["type"] = side_;
        body["item_id"] = SlimItem(item_).id().value_or(0);
    }
    return body;
}

// Prices the form as it stands, not the stored order: the current details and quantity go into a
// temporary order, and the markup is passed separately. The preview is cleared when the item has
// no maximum TT or no price can be computed. A unit price of 2.5 at a quantity of 40 gives a total
// of 100, and the total is shown only for stackable items.
void ExchangeOrderDialog::update_price_preview() {
    if (!get_max_tt(item_)) {
        preview_->clear();
        return;
    }
    const int quantity = quantity_ ? quantity_->value() : 1;
    const Json order{{"details", build_details()}, {"quantity", quantity}};
    const std::optional<double> unit = compute_order_unit_price(item_, markup_->value(), order);
    if (!unit) {
        preview_->clear();
        return;
    }
    std::string text = "Unit: " + format_ped(*unit) + " PED";
    if (stackable_) text += " \u00b7 Total: " + format_ped(*unit * quantity) + " PED";
    preview_->setText(qtext(text));
}

void ExchangeOrderDialog::load_suggestions() {
    const std::optional<std::int64_t> id = SlimItem(item_).id();
    if (!id) return;
    // Connected before the book is requested, so an answer that comes at once is not missed. The
    // connection lasts as long as the dialog, so later changes to this item's book refresh the
    // suggestions too; changes to other items are ignored.
    connect(&store_, &ExchangeStore::item_orders_changed, this, [this, item_id = *id](qint64 changed) {
        if (changed != item_id) return;
        if (std::optional<Json> book = store_.get_item_orders(item_id)) apply_suggestions(*book);
    });
    if (std::optional<Json> book = store_.get_item_orders(*id)) {
        apply_suggestions(*book);
    } else {
        store_.load_item_orders(*id);
    }
}

// The best buy is the highest markup and the best sell the lowest. Sell orders at 120, 115 and 130
// give 115; buy orders at 105 and 110 give 110. Both are cleared first, so an emptied book leaves
// no old value behind. The buttons show only when the dialog's own side has a best price, because
// an order competes with others on its side.
void ExchangeOrderDialog::apply_suggestions(const Json& book) {
    const ExchangeOrderBook read(book);
    best_buy_.reset();
    best_sell_.reset();
    for (const Json& order : read.buy())
        if (const auto markup = markup_of(order)) best_buy_ = best_buy_ ? std::max(*best_buy_, *markup) : *markup;
    for (const Json& order : read.sell())
        if (const auto markup = markup_of(order)) best_sell_ = best_sell_ ? std::min(*best_sell_, *markup) : *markup;
    suggestions_->setVisible(side_ == "SELL" ? best_sell_.has_value() : best_buy_.has_value());
}

void ExchangeOrderDialog::on_match_best() {
    const std::optional<double> best = side_ == "SELL" ? best_sell_ : best_buy_;
    if (best) markup_->setValue(*best);
}

// Goes one step below the best sell, or one step above the best buy; the step depends on the price
// and the kind of markup. With a best buy of 110 and a step of 0.5, the field becomes 110.5. A
// sell price stops at the no-markup floor, so a percent markup of 100 stays at 100.
void ExchangeOrderDialog::on_undercut() {
    if (side_ == "SELL") {
        if (!best_sell_) return;
        const double step = percent_ ? get_percent_undercut(*best_sell_) : get_absolute_undercut(*best_sell_);
        const double floor = percent_ ? 100.0 : 0.0;
        markup_->setValue(std::max(floor, round_hundredths_half_even(*best_sell_ - step)));
    } else {
        if (!best_buy_) return;
        const double step = percent_ ? get_percent_undercut(*best_buy_) : get_absolute_undercut(*best_buy_);
        markup_->setValue(round_hundredths_half_even(*best_buy_ + step));
    }
}

void ExchangeOrderDialog::submit() {
    // One press sends once: nothing more goes out until the store has answered.
    if (submitting_) return;
    submitting_ = true;
    error_->hide();
    submit_->setEnabled(false);
    submit_->setText("Submitting...");
    const Json body = order_body();
    // The dialog may be destroyed before the store answers. The guard then becomes null and the
    // result is dropped, where a plain pointer would dangle.
    QPointer<ExchangeOrderDialog> guard(this);
    auto done = [guard](bool success, const Json& result) {
        if (guard) guard->on_result(success, result);
    };
    if (editing_) {
        store_.edit_order(ExchangeOrder(order_).id().value_or(0), body, done);
    } else {
        store_.create_order(body, done);
    }
}

// Restores the button on success and failure alike, so that a failed order can be corrected and
// sent again. Success notifies listeners and closes the dialog; failure keeps the form as it was
// and shows the message. A result that isn't a string is shown as its JSON text.
void ExchangeOrderDialog::on_result(bool success, const Json& result) {
    submitting_ = false;
    submit_->setEnabled(true);
    submit_->setText(editing_ ? "Save" : "Create");
    if (success) {
        emit order_submitted(true, "Success");
        close();
        return;
    }
    const QString message = result.is_string() ? qtext(result.get<std::string>()) : qtext(result.dump());
    error_->setText(message);
    error_->show();
    emit order_submitted(false, message);
}

// Qt reports the main Return key and the keypad's Enter as different keys. This path bypasses the
// disabled button, so submitting_ is what stops a second press from sending again. Other keys go
// to the base class.
void ExchangeOrderDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        event->accept();
        return;
    }
    ExchangeToolWindow::keyPressEvent(event);
}

}  // namespace quillane
