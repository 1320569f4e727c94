/*
 * Prices the ingredients of one record in an editable table and sends changed markups back to the
 * store. The constructor takes the material list out of the record and hands build to
 * build_once_account_read, since the rows start from saved markups. A spin box edit then runs
 * through on_markup_changed, which updates the entry, refreshes the figures and restarts the save
 * timer. That timer, flush or the destructor ends in persist_markups. Entries, spin boxes and the
 * material array share one index, so their order must stay the same.
 */
#include "ui/detail/overlay_construction_widget.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "data/markup_record_store.h"
#include "data/wiki_formatters.h"
#include "data/wiki_tiers.h"
#include "data/wiki_values.h"
#include "ui/detail/account_markups_wait.h"
#include "ui/detail/card_blocks.h"
#include "ui/detail/card_style.h"

namespace quillane::card {

namespace {

QLabel* build_cost_label(const QString& text, const char* color, int size, QWidget* parent, int width = 0) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QString("color: %1; font-size: %2px; background: transparent;").arg(color).arg(size));
    if (width > 0) label->setFixedWidth(width);
    return label;
}

QLabel* build_cost_header(const QString& text, QWidget* parent, int width = 0) {
    QLabel* label = build_cost_label(text, TEXT_DIM, 10, parent, width);
    label->setStyleSheet(QString("color: %1; font-size: 10px; font-weight: 600; letter-spacing: 0.3px; "
                                 "background: transparent;")
                             .arg(TEXT_DIM));
    // A column's header keeps its column's width; only the free-width one may shrink.
    if (width == 0) label->setMinimumWidth(1);
    return label;
}

// Gives 0 for a value that is missing or not strictly a number, so such an ingredient adds nothing
// to the totals.
double build_cost_number(const Json& value) {
    const auto number = wiki::as_strict_number(value);
    return number ? number->value : 0;
}

QString build_cost_money(double value) { return QString::number(value, 'f', 2); }

}  // namespace

OverlayConstructionWidget::OverlayConstructionWidget(const Json& record, MarkupRecordStore* markups, QWidget* parent)
    : QWidget(parent), materials_(wiki::deep_get(record, {"Materials"})), markups_(markups) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The overlay frame pads every label it reaches; the calculator's columns are measured without it.
    setStyleSheet(QStringLiteral("QLabel { padding: 0px; } QPushButton { padding: 0px 4px; }"));
    // Any other JSON type becomes an empty array, so empty(), the loop and the indexing in build
    // need no type checks.
    if (!materials_.is_array()) materials_ = Json::array();
    save_timer_.setSingleShot(true);
    save_timer_.setInterval(MARKUP_SAVE_MS);
    connect(&save_timer_, &QTimer::timeout, this, [this] { persist_markups(); });
    // Without materials there are no markups to wait for, so the message is built at once.
    if (materials_.empty()) {
        build();
        return;
    }
    build_once_account_read(this, markups_, "Loading materials...", loading_, settled_listener_, [this] { build(); });
}

OverlayConstructionWidget::~OverlayConstructionWidget() {
    // Pending edits go out while the members they live in still exist; a listener id of 0 means
    // there is no subscription to end.
    flush();
    if (markups_ != nullptr && settled_listener_ != 0) markups_->unsubscribe(settled_listener_);
}

void OverlayConstructionWidget::flush() {
    if (!save_timer_.isActive()) return;
    save_timer_.stop();
    persist_markups();
}

void OverlayConstructionWidget::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(1);
    if (materials_.empty()) {
        QLabel* none = build_cost_label("No material data", TEXT_DIM, 12, this);
        none->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        none->setObjectName("centeredLabel");
        layout->addWidget(none);
        layout->addStretch(1);
        return;
    }
    for (const Json& material : materials_) {
        Entry entry;
        const Json name = wiki::deep_get(material, {"Item", "Name"});
        entry.name = name.is_string() && !name.get<std::string>().empty() ? name.get<std::string>() : "Unknown";
        entry.tt = build_cost_number(wiki::deep_get(material, {"Item", "Properties", "Economy", "MaxTT"}));
        entry.amount = build_cost_number(wiki::deep_get(material, {"Amount"}));
        if (markups_ != nullptr) {
            const Json saved = markups_->value(entry.name);
            if (saved.is_number() && saved.get<double>() != 100) entry.markup = saved.get<double>();
        }
        entries_.push_back(std::move(entry));
    }

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 1);
    header->setSpacing(0);
    header->addWidget(build_cost_header("Ingredient", this), 1);
    header->addWidget(build_cost_header("Amt", this, COL_AMT));
    header->addWidget(build_cost_header("MU%", this, COL_MU));
    header->addWidget(build_cost_header("Cost", this, COL_COST));
    layout->addLayout(header);
    layout->addWidget(make_overlay_separator(this));
    // entries_ is complete by now and no longer grows, so the reference stays valid while its row
    // is made.
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        Entry& entry = entries_[index];
        auto* row = new QWidget(this);
        row->setAttribute(Qt::WA_TranslucentBackground);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 1, 0, 1);
        line->setSpacing(2);
        line->addWidget(make_overlay_name(QString::fromStdString(entry.name), row), 1);
        const Json amount = wiki::deep_get(materials_[index], {"Amount"});
        line->addWidget(build_cost_label(
            QString::fromStdString(
                wiki::plain_number_text(wiki::as_strict_number(amount) ? amount : Json(0)).value_or("0")),
            TEXT_DIM, 12, row, COL_AMT));
        entry.spin = make_overlay_spin(row);
        // Set before the signal is connected, so filling in a saved markup does not count as an
        // edit. The box rounds, the entry does not: a saved 112.6 shows as 113 while the cost uses
        // 112.6 until the box is changed.
        entry.spin->setValue(static_cast<int>(std::lround(entry.markup)));
        connect(entry.spin, &QSpinBox::valueChanged, this,
                [this, index](int value) { on_markup_changed(index, value); });
        line->addWidget(entry.spin);
        entry.cost = build_cost_label("0.00", TEXT_COLOR, 12, row, COL_COST);
        line->addWidget(entry.cost);
        layout->addWidget(row);
        spins_.push_back(entry.spin);
    }
    layout->addWidget(make_overlay_separator(this));
    footer_ = make_footer_row("Total", this);
    layout->addWidget(footer_.row);
    layout->addStretch(1);
    recalculate();
}

void OverlayConstructionWidget::on_markup_changed(std::size_t index, int value) {
    entries_[index].markup = value;
    // Keyed by name, so several edits of one material leave a single value to write.
    edited_[entries_[index].name] = value;
    recalculate();
    // start() on a running timer begins the interval anew, so a burst of edits ends in one save.
    save_timer_.start();
}

// Works from the entries, not from the boxes. For a single ingredient with a TT of 2, an amount of
// 5 and a markup of 120, the line is 10 and the cost 12, so the footer gets TT 10, markup 2 and
// total 12.
void OverlayConstructionWidget::recalculate() {
    if (entries_.empty()) return;
    double tt = 0;
    double total = 0;
    for (Entry& entry : entries_) {
        const double line = entry.tt * entry.amount;
        const double cost = line * entry.markup / 100;
        tt += line;
        total += cost;
        entry.cost->setText(build_cost_money(cost));
    }
    footer_.tt->setText(build_cost_money(tt));
    footer_.mu->setText(build_cost_money(total - tt));
    footer_.total->setText(build_cost_money(total));
}

// A markup of 100 is passed on as nullopt instead of a number, which fits build, where a material
// without a saved number starts at 100. The edits are cleared once handed over, so the next save
// carries only newer ones.
void OverlayConstructionWidget::persist_markups() {
    if (markups_ == nullptr || edited_.empty()) return;
    // Only the materials edited here change; the store rereads the file and keeps the others.
    for (const auto& [name, markup] : edited_)
        markups_->set(name, markup == 100 ? std::nullopt : std::optional<Json>(markup));
    edited_.clear();
    markups_->save();
}

std::vector<QString> OverlayConstructionWidget::row_costs() const {
    std::vector<QString> costs;
    for (const Entry& entry : entries_) costs.push_back(entry.cost->text());
    return costs;
}

std::array<QString, 3> OverlayConstructionWidget::totals() const {
    // The footer labels are made only for a list with materials, after loading; otherwise the
    // three strings are empty.
    if (footer_.tt == nullptr) return {};
    return {footer_.tt->text(), footer_.mu->text(), footer_.total->text()};
}

}  // namespace quillane::card
