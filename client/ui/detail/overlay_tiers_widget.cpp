/*
 * Shows what each tier of an item costs, with markups from one of several sources or typed in by
 * hand. The constructor prepares the tier map and hands build to build_once_account_read; build
 * reads the stored source and custom markups, lays out the fixed parts and fills the rows through
 * update_materials. Selecting a tier rebuilds the rows, while a new source, a custom edit or
 * arriving data only leads to recalculate. That method resolves markups afresh from source_,
 * custom_ and the lookups, so those must be changed before it is called. Changes wait for the save
 * timer, flush or the destructor to reach save_markups.
 */
#include "ui/detail/overlay_tiers_widget.h"

#include <cmath>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "data/markup_record_store.h"
#include "data/tier_markup_sources.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "ui/detail/account_markups_wait.h"
#include "ui/detail/card_blocks.h"
#include "ui/detail/card_style.h"
#include "ui/detail/elided_label.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane::card {

using wiki::MarkupSource;

const char* const OVERLAY_SPIN_STYLE =
    "QSpinBox { background: rgba(30, 30, 50, 200); color: #e0e0e0; border: 1px solid rgba(80, 80, 110, 180); "
    "border-radius: 3px; padding: 0px 2px; font-size: 12px; }"
    "QSpinBox:focus { border: 1px solid #00ccff; }"
    "QSpinBox:disabled { color: #999999; }"
    "QSpinBox::up-button, QSpinBox::down-button { width: 0px; border: none; }"
    "QSpinBox::up-arrow, QSpinBox::down-arrow { width: 0px; height: 0px; }";

namespace {

QLabel* tier_label_of(const QString& text, const char* color, int size, QWidget* parent, int width = 0) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QString("color: %1; font-size: %2px; background: transparent;").arg(color).arg(size));
    if (width > 0) label->setFixedWidth(width);
    return label;
}

QLabel* tier_header_label(const QString& text, QWidget* parent, int width = 0) {
    QLabel* label = tier_label_of(text, TEXT_DIM, 10, parent, width);
    label->setStyleSheet(QString("color: %1; font-size: 10px; font-weight: 600; letter-spacing: 0.3px; "
                                 "background: transparent;")
                             .arg(TEXT_DIM));
    // A column's header keeps its column's width; only the free-width one may shrink.
    if (width == 0) label->setMinimumWidth(1);
    return label;
}

QString tier_ped(double value) { return QString::fromStdString(wiki::fmt_ped(value)); }

constexpr std::array<std::pair<MarkupSource, const char*>, 4> TIER_SOURCES{{
    {MarkupSource::Custom, "Custom"},
    {MarkupSource::Inventory, "Inventory"},
    {MarkupSource::InGame, "In-Game"},
    {MarkupSource::Exchange, "Exchange"},
}};

}  // namespace

// A type that is missing, empty or not a string counts as Weapon. The result is also the key under
// which this widget reads and writes the custom markups, so changing it would lose touch with
// stored ones.
std::string tier_kind_of(const Json& record) {
    const Json type = wiki::deep_get(record, {"Type"});
    return type.is_string() && !type.get<std::string>().empty() ? type.get<std::string>() : std::string("Weapon");
}

// Builds one line of figures and returns pointers to its labels, which belong to the row widget.
// The caller places the row in a layout and sets the texts; until then each figure reads 0.00.
FooterRow make_footer_row(const QString& label, QWidget* parent) {
    FooterRow row;
    row.row = new QWidget(parent);
    row.row->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(4);
    row.label = tier_label_of(label, TEXT_DIM, 12, row.row);
    row.label->setMinimumWidth(1);  // the figures keep their room in a narrow card
    layout->addWidget(row.label, 1);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    // Each pair carries the address of a field of the local row, so the loop can store the label
    // it makes there and tell the total, which gets the accent colour, by comparing addresses.
    for (auto [prefix, target] :
         {std::pair{"TT:", &row.tt}, std::pair{"MU:", &row.mu}, std::pair{"Total:", &row.total}}) {
        layout->addWidget(tier_label_of(prefix, TEXT_DIM, 12, row.row));
        auto* value = new QLabel("0.00", row.row);
        value->setFont(mono);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setStyleSheet(
            QString("color: %1; background: transparent;").arg(target == &row.total ? ACCENT : TEXT_DIM));
        layout->addWidget(value);
        *target = value;
    }
    return row;
}

// The range starts at 100, so setValue with anything lower leaves the box at 100.
QSpinBox* make_overlay_spin(QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(100, 9999999);
    spin->setSuffix("%");
    spin->setFixedSize(COL_MU, 20);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setStyleSheet(OVERLAY_SPIN_STYLE);
    return spin;
}

QLabel* make_overlay_name(const QString& name, QWidget* parent) {
    auto* label = new ElidedLabel(name, parent);
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(plain_tool_tip(name));
    label->setMinimumWidth(1);  // below its text's width, so that the number columns keep their room
    label->setStyleSheet(QString("color: %1; font-size: 12px; background: transparent;").arg(TEXT_COLOR));
    return label;
}

QWidget* make_overlay_separator(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet("background: rgba(100, 100, 120, 80);");
    return line;
}

OverlayTiersWidget::OverlayTiersWidget(const Json& record, MarkupRecordStore* markups, TierMarkupSources* sources,
                                       QWidget* parent)
    : QWidget(parent), kind_(tier_kind_of(record)), markups_(markups), sources_(sources) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The overlay frame pads every label it reaches; the calculator's columns are measured without it.
    setStyleSheet(QStringLiteral("QLabel { padding: 0px; } QPushButton { padding: 0px 4px; }"));
    tiers_ = wiki::tier_map(wiki::extrapolate_tiers(wiki::deep_get(record, {"Tiers"}), kind_));
    save_timer_.setSingleShot(true);
    save_timer_.setInterval(MARKUP_SAVE_MS);
    connect(&save_timer_, &QTimer::timeout, this, [this] { save_markups(); });
    // The account's record may still change the source and the values: no rows before it.
    build_once_account_read(this, markups_, "Loading tier data...", loading_, settled_listener_, [this] { build(); });
}

// Saves first, then ends both subscriptions, because their callbacks use this object and must not
// run once it is gone. An id of 0 means nothing was subscribed.
OverlayTiersWidget::~OverlayTiersWidget() {
    flush();
    if (markups_ != nullptr && settled_listener_ != 0) markups_->unsubscribe(settled_listener_);
    if (sources_ != nullptr && sources_listener_ != 0) sources_->unsubscribe(sources_listener_);
}

void OverlayTiersWidget::flush() {
    if (!save_timer_.isActive()) return;
    save_timer_.stop();
    save_markups();
}

void OverlayTiersWidget::build() {
    // The stored source and markups come first, because the look of the source buttons and the
    // enabled state of the spin boxes depend on them. A text that names no known source leaves
    // source_ as it was.
    if (markups_ != nullptr) {
        const Json stored = markups_->value("_source");
        if (stored.is_string()) {
            if (const auto source = wiki::markup_source_from_text(stored.get<std::string>())) source_ = *source;
        }
        custom_ = wiki::read_tier_markups(markups_->value(kind_));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(3);

    auto* tiers = new QHBoxLayout;
    tiers->setSpacing(TIER_BTN_SPACING);
    for (int tier = 1; tier <= wiki::MAX_TIERS; ++tier) {
        auto* button = new QPushButton(QString::number(tier), this);
        button->setFixedSize(TIER_BTN_SIZE, TIER_BTN_SIZE);
        const bool known = tiers_.count(tier) > 0;
        button->setEnabled(known);
        if (known) button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, tier] { select_tier(tier); });
        tiers->addWidget(button);
        tier_buttons_.push_back(button);
    }
    tiers->addStretch(1);
    layout->addLayout(tiers);

    auto* sources = new QHBoxLayout;
    sources->setSpacing(3);
    sources->addWidget(tier_label_of("MU:", TEXT_DIM, 12, this));
    for (const auto& [source, text] : TIER_SOURCES) {
        auto* button = new QPushButton(text, this);
        button->setFixedHeight(MU_SOURCE_BTN_H);
        button->setMinimumWidth(1);  // a narrow card shortens the buttons rather than cutting the row off
        button->setCursor(Qt::PointingHandCursor);
        // Custom needs no data. The others start disabled when their lookup is empty and are
        // enabled by on_source_arrived.
        button->setEnabled(source == MarkupSource::Custom || source_has_data(source));
        // The init-capture makes a copy, since C++17 does not let a lambda capture a structured
        // binding by its name.
        connect(button, &QPushButton::clicked, this, [this, source = source] { set_markup_source(source); });
        sources->addWidget(button);
        source_buttons_[source] = button;
    }
    sources->addStretch(1);
    layout->addLayout(sources);
    layout->addWidget(make_overlay_separator(this));

    materials_ = new QWidget(this);
    materials_->setAttribute(Qt::WA_TranslucentBackground);
    materials_layout_ = new QVBoxLayout(materials_);
    materials_layout_->setContentsMargins(0, 0, 0, 0);
    materials_layout_->setSpacing(1);
    layout->addWidget(materials_);
    layout->addWidget(make_overlay_separator(this));

    footer_ = new QWidget(this);
    footer_->setAttribute(Qt::WA_TranslucentBackground);
    auto* footer = new QVBoxLayout(footer_);
    footer->setContentsMargins(0, 2, 0, 0);
    footer->setSpacing(1);
    tier_row_ = make_footer_row("Tier 1", footer_);
    cumulative_row_ = make_footer_row("Up to 1", footer_);
    footer->addWidget(tier_row_.row);
    footer->addWidget(cumulative_row_.row);
    footer_->hide();
    layout->addWidget(footer_);
    layout->addStretch(1);

    // Subscribed before the request at the end, so an answer can't slip by unheard. The request
    // comes last because on_source_arrived touches buttons and rows that have to exist by then,
    // even if the answer came within the call.
    if (sources_ != nullptr)
        sources_listener_ = sources_->subscribe([this](TierMarkupSources::Kind) { on_source_arrived(); });
    selected_ = tiers_.empty() ? 1 : tiers_.begin()->first;
    update_buttons();
    update_source_buttons();
    update_materials();
    if (sources_ != nullptr) sources_->request();
}

// Tiers count from 1 and the vector from 0, so tier 3 is at index 2. A tier outside the row gives
// null.
QPushButton* OverlayTiersWidget::tier_button(int tier) const {
    if (tier < 1 || tier > static_cast<int>(tier_buttons_.size())) return nullptr;
    return tier_buttons_[static_cast<std::size_t>(tier - 1)];
}

QPushButton* OverlayTiersWidget::source_button(MarkupSource source) const {
    const auto found = source_buttons_.find(source);
    return found != source_buttons_.end() ? found->second : nullptr;
}

// An absent lookup and an empty one both count as no data. Without sources_ the answer is false
// even for Custom, so build and on_source_arrived deal with Custom themselves.
bool OverlayTiersWidget::source_has_data(MarkupSource source) const {
    if (sources_ == nullptr) return false;
    const wiki::MarkupLookups lookups = sources_->lookups();
    switch (source) {
        case MarkupSource::Exchange: return lookups.exchange && !lookups.exchange->markup_by_name.empty();
        case MarkupSource::InGame: return lookups.ingame && !lookups.ingame->empty();
        case MarkupSource::Inventory: return lookups.inventory && !lookups.inventory->empty();
        case MarkupSource::Custom: return true;
    }
    return false;
}

// Returns a copy, empty when the tier has none, so reading never adds an entry to custom_.
wiki::TierCustomMarkups OverlayTiersWidget::custom_of(int tier) const {
    const auto found = custom_.find(tier);
    return found != custom_.end() ? found->second : wiki::TierCustomMarkups{};
}

// Before build there is no layout to refill, hence the guard. A tier without data is accepted and
// shows a message instead of rows.
void OverlayTiersWidget::select_tier(int tier) {
    if (loading()) return;
    selected_ = tier;
    update_buttons();
    update_materials();
}

// Choosing the current source again writes nothing. source_edited_ tells save_markups that the
// source itself has to be stored; the rows stay, and only their enabled state and figures change.
void OverlayTiersWidget::set_markup_source(MarkupSource source) {
    if (loading() || source == source_) return;
    source_ = source;
    source_edited_ = true;
    update_source_buttons();
    for (QSpinBox* spin : spins_) spin->setEnabled(source_ == MarkupSource::Custom);
    recalculate();
    save_timer_.start();
}

// entries_ and spins_ point at widgets of the rows being cleared, so all three go together.
// Leaving them filled would let recalculate or set_markup_source reach widgets of the former tier.
void OverlayTiersWidget::update_materials() {
    clear_layout(materials_layout_);
    entries_.clear();
    spins_.clear();
    const auto found = tiers_.find(selected_);
    const std::vector<wiki::TierMaterial> materials =
        found != tiers_.end() ? wiki::tier_materials(found->second) : std::vector<wiki::TierMaterial>{};
    // A tier that is not in the map and a tier without materials get different messages; either
    // way the footer is hidden, so figures of the former tier don't stay in view.
    if (found == tiers_.end() || materials.empty()) {
        materials_layout_->addWidget(
            make_centered_label(found == tiers_.end() ? "No tier data available" : "No material data"));
        footer_->hide();
        return;
    }
    // A widget, not a nested layout, so that the next clear takes its labels along.
    auto* header_row = new QWidget(materials_);
    header_row->setAttribute(Qt::WA_TranslucentBackground);
    auto* header = new QHBoxLayout(header_row);
    header->setContentsMargins(0, 0, 0, 1);
    header->setSpacing(0);
    header->addWidget(tier_header_label("Material", header_row), 1);
    header->addWidget(tier_header_label("Amt", header_row, COL_AMT));
    header->addWidget(tier_header_label("MU%", header_row, COL_MU));
    header->addWidget(tier_header_label("Cost", header_row, COL_COST));
    materials_layout_->addWidget(header_row);
    materials_layout_->addWidget(make_overlay_separator(materials_));
    for (const wiki::TierMaterial& material : materials) {
        Entry entry{material, QString::fromStdString(material.name.empty() ? "Unknown" : material.name)};
        auto* row = new QWidget(materials_);
        row->setAttribute(Qt::WA_TranslucentBackground);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 1, 0, 1);
        line->setSpacing(2);
        line->addWidget(make_overlay_name(entry.name, row), 1);
        line->addWidget(tier_label_of(QString::fromStdString(wiki::plain_number_text(material.amount).value_or("0")),
                                      TEXT_DIM, 12, row, COL_AMT));
        entry.spin = make_overlay_spin(row);
        entry.spin->setEnabled(source_ == MarkupSource::Custom);
        // Custom markups are keyed by the material's position in the tier, not its name. The slot
        // holds its own copy of it, since entry is a local that is moved into entries_ below.
        const int position = material.position;
        connect(entry.spin, &QSpinBox::valueChanged, this,
                [this, position](int value) { on_markup_changed(position, value); });
        line->addWidget(entry.spin);
        entry.cost = tier_label_of("0.00", TEXT_COLOR, 12, row, COL_COST);
        line->addWidget(entry.cost);
        materials_layout_->addWidget(row);
        spins_.push_back(entry.spin);
        entries_.push_back(std::move(entry));
    }
    footer_->show();
    recalculate();
}

// Resolves each row's markup and derives the rest from it: a unit TT of 0.5, an amount of 40 and a
// markup of 150 give a base of 20 and a cost of 30, which adds 10 to the markup figure. An amount
// that is no number counts as 0.
void OverlayTiersWidget::recalculate() {
    if (entries_.empty()) return;
    const wiki::MarkupLookups lookups = sources_ != nullptr ? sources_->lookups() : wiki::MarkupLookups{};
    const wiki::TierCustomMarkups custom = custom_of(selected_);
    double tt = 0;
    double total = 0;
    for (Entry& entry : entries_) {
        const double markup =
            wiki::resolved_markup(source_, entry.name.toStdString(), entry.material.position, custom, lookups);
        const auto amount = wiki::as_number(entry.material.amount);
        const double base = entry.material.unit_tt * (amount ? amount->value : 0);
        const double cost = base * markup / 100;
        tt += base;
        total += cost;
        // Without the blocker setValue would call on_markup_changed, which under Custom would
        // record an edit nobody made, call this method again and start a save. The cost uses the
        // unrounded markup: 112.6 shows as 113 in the box but is charged as 112.6.
        const QSignalBlocker quiet(entry.spin);
        entry.spin->setValue(static_cast<int>(std::lround(markup)));
        entry.cost->setText(tier_ped(cost));
    }
    tier_row_.label->setText(QString("Tier %1").arg(selected_));
    tier_row_.tt->setText(tier_ped(tt));
    tier_row_.mu->setText(tier_ped(total - tt));
    tier_row_.total->setText(tier_ped(total));

    wiki::TierCost sum;
    // Adds up the tiers from 1 to the selected one, each with its own custom markups, and skips
    // those without data. With tiers 1 and 3 known and 3 selected, the sum holds these two.
    for (int tier = 1; tier <= selected_; ++tier) {
        const auto found = tiers_.find(tier);
        if (found == tiers_.end()) continue;
        const wiki::TierCost cost =
            wiki::tier_cost(wiki::tier_materials(found->second), source_, custom_of(tier), lookups);
        sum.tt += cost.tt;
        sum.total += cost.total;
    }
    cumulative_row_.label->setText(QString("Up to %1").arg(selected_));
    cumulative_row_.tt->setText(tier_ped(sum.tt));
    cumulative_row_.mu->setText(tier_ped(sum.markup()));
    cumulative_row_.total->setText(tier_ped(sum.total));
}

void OverlayTiersWidget::update_buttons() {
    for (int tier = 1; tier <= static_cast<int>(tier_buttons_.size()); ++tier) {
        const auto found = tiers_.find(tier);
        const bool known = found != tiers_.end();
        // Only a literal true marks a tier as estimated; a missing or other value leaves its
        // border solid.
        const bool estimated = known && wiki::deep_get(found->second, {"Properties", "IsExtrapolated"}) == Json(true);
        QPushButton* button = tier_buttons_[static_cast<std::size_t>(tier - 1)];
        button->setProperty("dashed", estimated);
        const QString border = estimated ? "dashed" : "solid";
        QString look;
        // Selection shows only on a tier with data, so tier 1 picked for an empty map still looks
        // disabled.
        if (tier == selected_ && known) {
            look = QString("background: %1; color: white; border: 1px %2 %1;").arg(ACCENT, border);
        } else if (known) {
            look = QString("background: rgba(40, 40, 60, 180); color: %1; border: 1px %2 rgba(80, 80, 110, 180);")
                       .arg(TEXT_COLOR, border);
        } else {
            look = QString("background: rgba(30, 30, 45, 120); color: %1; border: 1px solid rgba(60, 60, 80, 120);")
                       .arg(TEXT_DIM);
        }
        button->setStyleSheet("QPushButton { " + look +
                              " border-radius: 4px; font-size: 12px; font-weight: 600; padding: 0px; }");
    }
}

void OverlayTiersWidget::update_source_buttons() {
    for (const auto& [source, button] : source_buttons_) {
        QString look;
        // Tested before the enabled state, so a stored source whose data has not arrived yet still
        // shows as the active one.
        if (source == source_) {
            look = QString("background: %1; color: white; border: 1px solid %1;").arg(ACCENT);
        } else if (!button->isEnabled()) {
            look = QString("background: rgba(30, 30, 45, 120); color: %1; border: 1px solid rgba(60, 60, 80, 120);")
                       .arg(TEXT_DIM);
        } else {
            look = QString("background: rgba(40, 40, 60, 180); color: %1; border: 1px solid rgba(80, 80, 110, 180);")
                       .arg(TEXT_DIM);
        }
        button->setStyleSheet("QPushButton { " + look + " border-radius: 3px; font-size: 11px; padding: 1px 3px; }");
    }
}

// custom_ takes the new value at once, for recalculate, while edited_ notes just the position;
// save_markups looks the value up later, so repeated edits write the last one. Starting the timer
// again postpones the save.
void OverlayTiersWidget::on_markup_changed(int position, int value) {
    if (source_ != MarkupSource::Custom) return;
    custom_[selected_][position] = value;
    edited_[selected_].insert(position);
    recalculate();
    save_timer_.start();
}

void OverlayTiersWidget::on_source_arrived() {
    // Buttons are only enabled here, not disabled again, and the looks are redone afterwards
    // because they depend on the enabled state.
    for (const auto& [source, button] : source_buttons_)
        if (source != MarkupSource::Custom && !button->isEnabled() && source_has_data(source)) button->setEnabled(true);
    update_source_buttons();
    // Any arrival may change the active source's figures (inventory resolves through exchange ids).
    if (source_ != MarkupSource::Custom) recalculate();
}

void OverlayTiersWidget::save_markups() {
    if (markups_ == nullptr) return;
    if (!edited_.empty()) {
        // The latest entry of the kind, with only what was edited here put over it.
        std::map<int, wiki::TierCustomMarkups> latest = wiki::read_tier_markups(markups_->value(kind_));
        // Puts the edited positions over the stored ones: if tier 2 was changed here at position 0
        // to 130 and the store has 150 at position 1, both are written. Clearing the set
        // afterwards keeps later saves from writing these again.
        for (const auto& [tier, positions] : edited_)
            for (const int position : positions) latest[tier][position] = custom_[tier][position];
        markups_->set(kind_, wiki::write_tier_markups(latest));
        edited_.clear();
    }
    // Custom is handed over as nullopt instead of a text. The flag keeps a save of mere markup
    // edits from touching the stored source.
    if (source_edited_) {
        markups_->set("_source", source_ == MarkupSource::Custom
                                     ? std::nullopt
                                     : std::optional<Json>(wiki::markup_source_text(source_)));
        source_edited_ = false;
    }
    markups_->save();
}

std::vector<QString> OverlayTiersWidget::row_names() const {
    std::vector<QString> names;
    for (const Entry& entry : entries_) names.push_back(entry.name);
    return names;
}

std::vector<QString> OverlayTiersWidget::row_costs() const {
    std::vector<QString> costs;
    for (const Entry& entry : entries_) costs.push_back(entry.cost->text());
    return costs;
}

// The labels come from build, so this and the methods below may be called only after loading has
// ended.
std::array<QString, 3> OverlayTiersWidget::tier_figures() const {
    return {tier_row_.tt->text(), tier_row_.mu->text(), tier_row_.total->text()};
}

std::array<QString, 3> OverlayTiersWidget::cumulative_figures() const {
    return {cumulative_row_.tt->text(), cumulative_row_.mu->text(), cumulative_row_.total->text()};
}

QString OverlayTiersWidget::tier_label() const { return tier_row_.label->text(); }
QString OverlayTiersWidget::cumulative_label() const { return cumulative_row_.label->text(); }

}  // namespace quillane::card
