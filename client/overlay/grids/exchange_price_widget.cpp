#include "overlay/grids/exchange_price_widget.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "core/json_field.h"
#include "exchange/exchange_rules.h"
#include "exchange/exchange_store.h"
#include "overlay/grids/exchange_item_dialog.h"

namespace quillane {
namespace {

QString price_label_style(const char* colour, int size, bool bold = false) {
    return QString("color: %1; font-size: %2px;%3").arg(colour).arg(size).arg(bold ? " font-weight: bold;" : "");
}

}  // namespace

// Tells the tile when its Qt widget is shown and hidden: with its grid (the hide button, the
// overlay manager hiding every overlay with the game, minifying) or on its own.
class ExchangePriceVisibility : public QObject {
public:
    ExchangePriceVisibility(QWidget* watched, std::function<void(bool)> changed)
        : QObject(watched), changed_(std::move(changed)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) changed_(true);
        else if (event->type() == QEvent::Hide) changed_(false);
        return false;
    }

private:
    std::function<void(bool)> changed_;
};

ExchangePriceWidget::ExchangePriceWidget(const Json& settings) : GridWidget(settings) { read_settings(); }

ExchangePriceWidget::~ExchangePriceWidget() {
    // The tile's widget belongs to its cell, which may outlive this instance by a turn.
    delete visibility_.data();
    disconnect_store();
}

void ExchangePriceWidget::read_settings() {
    item_id_ = json_field<std::int64_t>(settings_, "item_id");
    item_name_ = json_field<std::string>(settings_, "item_name").value_or("\u2014");
}

void ExchangePriceWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    connect_store();
}

void ExchangePriceWidget::connect_store() {
    disconnect_store();
    const WidgetContext* ctx = context();
    if (!ctx || !ctx->exchange_store || !item_id_) return;
    ExchangeStore* store = ctx->exchange_store;
    receiver_ = std::make_unique<QObject>();
    // The store announces on its own thread (the GUI thread), where this widget lives.
    prices_connection_ = QObject::connect(store, &ExchangeStore::exchange_prices_changed, receiver_.get(),
                                          [this](int item_id) { prices_changed(item_id); });
    // The item's markup kind comes from the item list, which may arrive after the prices.
    items_connection_ =
        QObject::connect(store, &ExchangeStore::items_changed, receiver_.get(), [this] { show_prices(); });
    timer_ = new QTimer(receiver_.get());
    timer_->setInterval(REFRESH_INTERVAL_MS);
    QObject::connect(timer_, &QTimer::timeout, receiver_.get(), [this] { refresh(); });
    // The first read comes at once, seen or not; the repeats only while the tile can be seen.
    if (shown_) timer_->start();
    refresh();
}

void ExchangePriceWidget::set_shown(bool shown) {
    shown_ = shown;
    if (!timer_) return;
    if (!shown) {
        timer_->stop();
        return;
    }
    // Back in sight after a pause longer than the interval: the prices are read again now.
    if (!last_refresh_.isValid() || last_refresh_.hasExpired(REFRESH_INTERVAL_MS)) refresh();
    timer_->start();
}

void ExchangePriceWidget::disconnect_store() {
    QObject::disconnect(prices_connection_);
    QObject::disconnect(items_connection_);
    prices_connection_ = {};
    items_connection_ = {};
    timer_ = nullptr;
    receiver_.reset();
}

void ExchangePriceWidget::refresh() {
    const WidgetContext* ctx = context();
    if (!ctx || !ctx->exchange_store || !item_id_) return;
    last_refresh_.start();
    ctx->exchange_store->load_exchange_prices(*item_id_);
}

QWidget* ExchangePriceWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignCenter);
    title_ = new QLabel("Exchange", box);
    title_->setStyleSheet(price_label_style(C_ACCENT, 11, true));
    name_ = new QLabel(box);
    name_->setTextFormat(Qt::PlainText);  // the item name of a layout file or the exchange
    name_->setAlignment(Qt::AlignCenter);
    name_->setWordWrap(true);
    price_ = new QLabel(box);
    price_->setAlignment(Qt::AlignCenter);
    markup_ = new QLabel(box);
    markup_->setAlignment(Qt::AlignCenter);
    for (QLabel* label : {title_.data(), name_.data(), price_.data(), markup_.data()}) layout->addWidget(label);
    name_->setStyleSheet(price_label_style("#cccccc", label_font_));
    price_->setStyleSheet(price_label_style(C_GREEN, price_font_, true));
    markup_->setStyleSheet(price_label_style(C_DIM, label_font_));
    show_item();
    visibility_ = new ExchangePriceVisibility(box, [this](bool shown) { set_shown(shown); });
    return box;
}

void ExchangePriceWidget::teardown() {
    disconnect_store();
    GridWidget::teardown();
}

Json ExchangePriceWidget::get_config() const {
    return Json{{"item_id", item_id_ ? Json(*item_id_) : Json(nullptr)}, {"item_name", item_name_}};
}

void ExchangePriceWidget::on_resize(int, int height) {
    if (!title_) return;
    label_font_ = font_label(height);
    price_font_ = font_value(height);
    title_->setStyleSheet(price_label_style(C_ACCENT, font_title(height), true));
    name_->setStyleSheet(price_label_style("#cccccc", label_font_));
    price_->setStyleSheet(price_label_style(C_GREEN, price_font_, true));
    markup_->setStyleSheet(price_label_style(C_DIM, label_font_));
}

std::optional<Json> ExchangePriceWidget::configure(QWidget* parent, const GridSlotHints&) {
    const WidgetContext* ctx = context();
    if (!ctx || !ctx->exchange_store) return std::nullopt;
    ExchangeItemDialog dialog(*ctx->exchange_store, item_id_ ? QString::fromStdString(item_name_) : QString(), parent);
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen()) return std::nullopt;
    return Json{{"item_id", dialog.chosen()->first}, {"item_name", dialog.chosen()->second}};
}

void ExchangePriceWidget::on_config_changed(const Json& settings) {
    const std::optional<std::int64_t> before = item_id_;
    GridWidget::on_config_changed(settings);
    read_settings();
    show_item();
    if (item_id_ != before) connect_store();
}

void ExchangePriceWidget::prices_changed(int item_id) {
    if (!item_id_ || item_id != *item_id_) return;
    show_prices();
}

// The lines before any statistics: the item's name and a dash, or that no item is set.
void ExchangePriceWidget::show_item() {
    if (!price_) return;
    name_->setText(QString::fromStdString(item_name_));
    price_->setText(item_id_ ? QString::fromUtf8("\u2014") : QString("No item set"));
    markup_->clear();
    price_->setToolTip(QString());
    show_prices();
}

void ExchangePriceWidget::show_prices() {
    const WidgetContext* ctx = context();
    if (!price_ || !ctx || !ctx->exchange_store || !item_id_) return;
    ExchangeStore& store = *ctx->exchange_store;
    const std::optional<ExchangePriceStats> stats = store.get_exchange_prices(*item_id_);
    if (!stats) return;
    // Figures are markups of the item's kind; an item the list does not know counts as absolute.
    const bool absolute = is_absolute_markup(store.item(*item_id_).value_or(Json()));
    const auto text = [absolute](const std::optional<double>& figure) {
        return QString::fromStdString(figure ? format_markup(*figure, absolute) : std::string("\u2014"));
    };
    if (stats->wap) {
        price_->setText(text(stats->wap));
        markup_->setText("WAP");
    } else if (stats->median) {
        price_->setText(text(stats->median));
        markup_->setText("Median");
    } else {
        price_->setText(QString::fromUtf8("\u2014"));
        markup_->setText("No trades");
    }
    price_->setToolTip(
        QString("WAP %1\nMedian %2\nBest buy %3\nBest sell %4")
            .arg(text(stats->wap), text(stats->median), text(stats->best_buy_markup), text(stats->best_sell_markup)));
}

}  // namespace quillane
