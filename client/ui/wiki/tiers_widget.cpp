/*
 * Shows what upgrading an item costs tier by tier: a button for each tier, a choice of markup
 * source, an editable table of the chosen tier's materials and a footer with the cost of that tier
 * and of all tiers up to it. Picking a tier rebuilds the table, whereas a change of source, an
 * edited markup or newly arrived data only recalculates the figures in place. The chosen source
 * and the custom markups are shared through the markup store, and edits are saved after a short
 * delay. Both the store and the market sources are optional; without them the widget works on
 * custom markups held in memory.
 */
#include "ui/wiki/tiers_widget.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "data/markup_record_store.h"
#include "data/tier_markup_sources.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "gui_base/theme.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/markup_table.h"

namespace quillane {

using wiki::MarkupSource;

namespace {

// The order here is the order of the buttons on screen, and the labels also provide their object
// names.
constexpr std::array<std::pair<MarkupSource, const char*>, 4> TIER_SOURCES = {{
    {MarkupSource::Custom, "Custom"},
    {MarkupSource::Inventory, "Inventory"},
    {MarkupSource::InGame, "In-Game"},
    {MarkupSource::Exchange, "Exchange"},
}};

// Plain text format keeps Qt from reading a text that looks like markup as rich text.
QLabel* tiers_muted(const QString& text, int size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px; background: transparent;").arg(theme::TEXT_MUTED).arg(size));
    return label;
}

// Only a real boolean true counts, so a missing flag, null or the number 1 all mean the tier is
// not an estimate.
bool is_extrapolated(const Json& record) {
    const Json flag = wiki::deep_get(record, {"Properties", "IsExtrapolated"});
    return flag.is_boolean() && flag.get<bool>();
}

}  // namespace

// The order matters. The store is read before the widgets are built, because the source buttons
// are styled from the stored source, and a tier is selected only after that, because selecting
// fills the table and the footer.
TiersWidget::TiersWidget(const Json& tiers, std::string entity_type, TierCalculatorServices services, QWidget* parent)
    : QWidget(parent), entity_type_(std::move(entity_type)), services_(services) {
    setObjectName(QStringLiteral("tiersWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    tiers_ = wiki::tier_map(wiki::extrapolate_tiers(tiers, entity_type_));
    read_store();
    build();
    // Single shot with a restart on each edit: a run of quick edits ends in one save, once the
    // delay has passed since the last of them.
    save_timer_.setSingleShot(true);
    save_timer_.setInterval(TIER_SAVE_DELAY_MS);
    connect(&save_timer_, &QTimer::timeout, this, [this] {
        if (services_.markups != nullptr) services_.markups->save();
    });
    if (services_.markups != nullptr) store_listener_ = services_.markups->subscribe([this] { on_store_changed(); });
    // Opens on the first tier that has a record. With no records at all, tier 1 is selected and
    // the area shows its "no materials" text.
    select_tier(tiers_.empty() ? 1 : tiers_.begin()->first);
    // The listener is registered before the request goes out, so no arrival can slip past it, and
    // by now every widget that an arrival touches exists.
    if (services_.sources != nullptr) {
        sources_listener_ = services_.sources->subscribe(
            [this](TierMarkupSources::Kind kind) { on_source_arrived(static_cast<int>(kind)); });
        services_.sources->request();
    }
}

TiersWidget::~TiersWidget() {
    // An edit of the last half second is not lost when the view closes.
    if (save_timer_.isActive() && services_.markups != nullptr) services_.markups->save();
    // Both listeners capture this widget, so they must be removed before it is gone, or a later
    // notice would call into a destroyed object. An id of 0 means nothing was subscribed.
    if (services_.markups != nullptr && store_listener_ != 0) services_.markups->unsubscribe(store_listener_);
    if (services_.sources != nullptr && sources_listener_ != 0) services_.sources->unsubscribe(sources_listener_);
}

// Reloads the custom markups for this entity type and the source, which is kept under its own key
// next to the entity types. A source that is absent, not text or not recognised leaves the current
// choice as it is, whereas the custom markups are always replaced, by nothing if there is no
// store.
void TiersWidget::read_store() {
    custom_.clear();
    if (services_.markups == nullptr) return;
    const Json stored_source = services_.markups->value("_source");
    if (stored_source.is_string()) {
        if (const auto source = wiki::markup_source_from_text(stored_source.get<std::string>())) source_ = *source;
    }
    custom_ = wiki::read_tier_markups(services_.markups->value(entity_type_));
}

// Hands the store the whole set of markups for this entity type, not just the edited one, so
// custom_ must be up to date before the call. The save itself waits for the timer, which starts
// again from zero here.
void TiersWidget::write_store() {
    if (services_.markups == nullptr) return;
    services_.markups->set(entity_type_, wiki::write_tier_markups(custom_));
    save_timer_.start();
}

// Runs once. It creates everything except the materials table, which is made anew for each
// selected tier; the estimate note and the footer stay hidden until a tier with materials is
// shown.
void TiersWidget::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    // Every tier gets a button, pushed in ascending order, so tier n sits at index n - 1. A tier
    // without a record keeps its place but is disabled.
    for (int tier = 1; tier <= wiki::MAX_TIERS; ++tier) {
        auto* button = new QPushButton(QString::number(tier), this);
        button->setObjectName(QStringLiteral("tierButton%1").arg(tier));
        button->setFixedSize(TIER_BUTTON_SIZE, TIER_BUTTON_SIZE);
        const bool has_data = tiers_.count(tier) > 0;
        button->setEnabled(has_data);
        if (has_data) button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, tier] { select_tier(tier); });
        top->addWidget(button);
        tier_buttons_.push_back(button);
    }
    top->addStretch(1);
    top->addWidget(tiers_muted(QStringLiteral("MU:"), 11, this));
    for (const auto& [source, label] : TIER_SOURCES) {
        auto* button = new QPushButton(QString::fromUtf8(label), this);
        // The hyphen is dropped from the object name, so "In-Game" becomes "tierSourceInGame".
        button->setObjectName(QStringLiteral("tierSource%1").arg(QString::fromUtf8(label).remove(QLatin1Char('-'))));
        button->setFixedHeight(TIER_BUTTON_SIZE);
        button->setCursor(Qt::PointingHandCursor);
        // The other sources start disabled and are enabled as their data arrives. A stored choice
        // may therefore be active while its button still cannot be clicked.
        button->setEnabled(source == MarkupSource::Custom);
        connect(button, &QPushButton::clicked, this, [this, source = source] { choose_source(source); });
        top->addWidget(button);
        source_buttons_[source] = button;
    }
    column->addLayout(top);
    restyle_source_buttons();

    estimate_ = new QLabel(QString::fromUtf8(TIER_ESTIMATE_TEXT), this);
    estimate_->setObjectName(QStringLiteral("tierEstimate"));
    estimate_->setTextFormat(Qt::PlainText);
    estimate_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-style: italic; background: transparent;")
                                 .arg(theme::TEXT_MUTED));
    estimate_->hide();
    column->addWidget(estimate_);

    materials_ = new QWidget(this);
    materials_->setAttribute(Qt::WA_TranslucentBackground);
    materials_layout_ = new QVBoxLayout(materials_);
    materials_layout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(materials_);

    footer_ = new QFrame(this);
    footer_->setObjectName(QStringLiteral("tierFooter"));
    footer_->setStyleSheet(QStringLiteral("#tierFooter { background: %1; border: 1px solid %2; border-radius: 6px; }")
                               .arg(theme::SECONDARY, theme::BORDER));
    auto* rows = new QVBoxLayout(footer_);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(6);
    // The first pass makes the row for the selected tier, the second the running total. The three
    // figures are stored in the order TT, MU, Total, which recalculate relies on when it writes
    // them. The second caption is kept because its tier number changes.
    for (int line = 0; line < 2; ++line) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* label =
            tiers_muted(line == 0 ? QStringLiteral("Current Tier") : QStringLiteral("Up To Tier 1"), 13, footer_);
        if (line == 1) cumulative_label_ = label;
        row->addWidget(label, 1);
        std::array<QLabel*, 3>& figures = line == 0 ? current_ : cumulative_;
        const char* captions[] = {"TT:", "MU:", "Total:"};
        for (int part = 0; part < 3; ++part) {
            row->addWidget(tiers_muted(QString::fromUtf8(captions[part]), 13, footer_));
            figures[static_cast<std::size_t>(part)] = make_money_label(part == 2, 13, footer_);
            row->addWidget(figures[static_cast<std::size_t>(part)]);
        }
        rows->addLayout(row);
    }
    footer_->hide();
    column->addWidget(footer_);
}

QPushButton* TiersWidget::source_button(MarkupSource source) const {
    const auto found = source_buttons_.find(source);
    return found != source_buttons_.end() ? found->second : nullptr;
}

// A dashed border marks a tier whose record is extrapolated, a solid one a recorded tier or one
// without data.
void TiersWidget::restyle_tier_buttons() {
    for (int tier = 1; tier <= wiki::MAX_TIERS; ++tier) {
        QPushButton* button = tier_button(tier);
        const auto record = tiers_.find(tier);
        const QString border_style = record != tiers_.end() && is_extrapolated(record->second)
                                         ? QStringLiteral("dashed")
                                         : QStringLiteral("solid");
        QString look;
        // The accent needs a record as well as the selection, so with no tiers at all button 1
        // stays muted although it is selected.
        if (tier == selected_ && record != tiers_.end())
            look = QStringLiteral("background: %1; color: white; border: 1px %2 %1;").arg(theme::ACCENT, border_style);
        else if (record != tiers_.end())
            look = QStringLiteral("background: %1; color: %2; border: 1px %3 %4;")
                       .arg(theme::PRIMARY, theme::TEXT, border_style, theme::BORDER);
        else
            look = QStringLiteral("background: %1; color: %2; border: 1px solid %3;")
                       .arg(theme::PRIMARY, theme::TEXT_MUTED, theme::BORDER);
        button->setProperty("dashed", border_style == QStringLiteral("dashed"));
        button->setStyleSheet(
            QStringLiteral("QPushButton { %1 border-radius: 6px; font-size: 13px; font-weight: bold; padding: 0;"
                           " min-width: 30px; max-width: 30px; min-height: 30px; max-height: 30px; }")
                .arg(look));
    }
}

// Must run after any change to the chosen source or to which buttons are enabled, since the look
// depends on both.
void TiersWidget::restyle_source_buttons() {
    for (const auto& [source, button] : source_buttons_) {
        QString look;
        // The chosen source is tested first and its rule names the disabled state too, so a stored
        // source stays highlighted while its data is still on the way.
        if (source == source_)
            look = QStringLiteral(
                       "QPushButton, QPushButton:disabled { background: %1; color: white;"
                       " border: 1px solid %1; }")
                       .arg(theme::ACCENT);
        else if (!button->isEnabled())
            look = QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; }")
                       .arg(theme::PRIMARY, theme::BORDER);
        else
            look = QStringLiteral(
                       "QPushButton { background: %1; color: %2; border: 1px solid %3; }"
                       "QPushButton:hover { color: %4; }")
                       .arg(theme::PRIMARY, theme::TEXT_MUTED, theme::BORDER, theme::TEXT);
        button->setStyleSheet(look + QStringLiteral(" QPushButton { border-radius: 4px; font-size: 11px;"
                                                    " padding: 0 10px; min-height: 30px; max-height: 30px; }"));
    }
}

// A source is offered only when its lookup has arrived and holds something; one that arrived empty
// keeps its button disabled. Without the sources service, Custom is the only choice.
bool TiersWidget::source_available(MarkupSource source) const {
    if (services_.sources == nullptr) return source == MarkupSource::Custom;
    const wiki::MarkupLookups lookups = services_.sources->lookups();
    switch (source) {
        case MarkupSource::Custom: return true;
        case MarkupSource::Exchange: return lookups.exchange && !lookups.exchange->markup_by_name.empty();
        case MarkupSource::InGame: return lookups.ingame && !lookups.ingame->empty();
        case MarkupSource::Inventory: return lookups.inventory && !lookups.inventory->empty();
    }
    return false;
}

// Looks up with find and returns a copy, so asking about a tier without custom markups does not
// add an empty entry that would later be written to the store.
wiki::TierCustomMarkups TiersWidget::custom_of(int tier) const {
    const auto found = custom_.find(tier);
    return found != custom_.end() ? found->second : wiki::TierCustomMarkups{};
}

void TiersWidget::select_tier(int tier) {
    selected_ = tier;
    restyle_tier_buttons();
    update_materials();
}

// Clicking the source already in use changes nothing and starts no save. Otherwise the table stays
// as it is: its fields are locked or unlocked and receive the new source's markups from
// recalculate.
void TiersWidget::choose_source(MarkupSource source) {
    if (source == source_) return;
    source_ = source;
    restyle_source_buttons();
    for (QDoubleSpinBox* field : fields_) field->setEnabled(source_ == MarkupSource::Custom);
    recalculate();
    if (services_.markups != nullptr) {
        // Custom is the default, so it is stored as no value rather than as text.
        services_.markups->set("_source", source_ == MarkupSource::Custom
                                              ? std::nullopt
                                              : std::optional<Json>(wiki::markup_source_text(source_)));
        save_timer_.start();
    }
}

void TiersWidget::update_materials() {
    // The area keeps its height while its content is replaced, so the page does not jump.
    materials_->setMinimumHeight(materials_->height());
    // takeAt passes ownership of the layout item to the caller, hence the delete. The widget
    // itself goes through deleteLater, which waits for the event loop instead of destroying it in
    // the middle of this call.
    while (QLayoutItem* item = materials_layout_->takeAt(0)) {
        if (QWidget* old = item->widget()) old->deleteLater();
        delete item;
    }
    // These hold pointers into the table just discarded. With table_ null and no rows, recalculate
    // returns at once, which the branch without materials depends on.
    rows_.clear();
    fields_.clear();
    table_ = nullptr;

    const auto record = tiers_.find(selected_);
    std::vector<wiki::TierMaterial> materials;
    if (record != tiers_.end()) materials = wiki::tier_materials(record->second);
    if (materials.empty()) {
        materials_layout_->addWidget(no_data_label(QString::fromUtf8(TIER_NO_MATERIALS_TEXT), materials_));
        footer_->hide();
        estimate_->hide();
        materials_->setMinimumHeight(0);
        return;
    }
    estimate_->setVisible(is_extrapolated(record->second));
    table_ = make_markup_table({QStringLiteral("Material"), QStringLiteral("TT"), QStringLiteral("Amount"),
                                QStringLiteral("MU %"), QStringLiteral("Cost")},
                               3, 4, materials_);
    table_->setRowCount(static_cast<int>(materials.size()));
    const wiki::TierCustomMarkups custom = custom_of(selected_);
    const wiki::MarkupLookups lookups =
        services_.sources != nullptr ? services_.sources->lookups() : wiki::MarkupLookups{};
    for (std::size_t index = 0; index < materials.size(); ++index) {
        const wiki::TierMaterial& material = materials[index];
        const int row = static_cast<int>(index);
        table_->setItem(row, 0,
                        new QTableWidgetItem(material.name.empty() ? QStringLiteral("Unknown")
                                                                   : QString::fromStdString(material.name)));
        table_->setItem(row, 1, markup_number_item(QString::number(material.unit_tt, 'f', 4)));
        table_->setItem(
            row, 2, markup_number_item(QString::fromStdString(wiki::plain_number_text(material.amount).value_or("0"))));
        // The field gets its first markup before the signal is connected, so filling the table
        // does not count as an edit.
        QDoubleSpinBox* field = make_markup_field(
            wiki::resolved_markup(source_, material.name, material.position, custom, lookups), table_);
        field->setEnabled(source_ == MarkupSource::Custom);
        // Edits are keyed by the material's position from the record, not by the table row, to
        // match the way markups are looked up.
        connect(field, &QDoubleSpinBox::valueChanged, this,
                [this, position = material.position](double value) { on_field_edited(position, value); });
        table_->setCellWidget(row, 3, field);
        // An empty cell is placed now because recalculate sets the text of an existing item and
        // does not create one.
        table_->setItem(row, 4, markup_number_item(QString()));
        rows_.push_back({material, field});
        fields_.push_back(field);
    }
    fit_markup_table(table_);
    materials_layout_->addWidget(table_);
    materials_->setMinimumHeight(0);
    footer_->show();
    recalculate();
}

// Refreshes the cost column, the markup fields and both footer rows from the current source
// without rebuilding the table. A material's cost is its unit TT times amount times markup / 100:
// at 0.05 TT, 200 pieces and a markup of 120, the base is 10 and the cost 12.
void TiersWidget::recalculate() {
    if (table_ == nullptr || rows_.empty()) return;
    const wiki::MarkupLookups lookups =
        services_.sources != nullptr ? services_.sources->lookups() : wiki::MarkupLookups{};
    const wiki::TierCustomMarkups custom = custom_of(selected_);
    std::vector<wiki::TierMaterial> shown;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const Row& row = rows_[index];
        const double markup = wiki::resolved_markup(source_, row.material.name, row.material.position, custom, lookups);
        // An amount that is not a number counts as 0, in line with the "0" shown in its column.
        const double base =
            row.material.unit_tt * (row.material.amount.is_number() ? row.material.amount.get<double>() : 0);
        table_->item(static_cast<int>(index), 4)->setText(QString::fromStdString(wiki::fmt_ped(base * markup / 100.0)));
        // Setting the value would emit valueChanged and run on_field_edited, which would store the
        // markup as a custom one and call back into this method.
        const QSignalBlocker quiet(row.field);
        row.field->setValue(markup);
        shown.push_back(row.material);
    }
    const wiki::TierCost current = wiki::tier_cost(shown, source_, custom, lookups);
    wiki::TierCost cumulative;
    // Stopping at the first higher tier relies on tiers_ being in ascending order: with tier 3
    // selected, tiers 1 to 3 are added and 4 ends the loop. Each tier is priced with its own
    // custom markups, not those of the selected tier. Only TT and total are summed; the MU figure
    // is then taken from the sum.
    for (const auto& [tier, record] : tiers_) {
        if (tier > selected_) break;
        const wiki::TierCost cost = wiki::tier_cost(wiki::tier_materials(record), source_, custom_of(tier), lookups);
        cumulative.tt += cost.tt;
        cumulative.total += cost.total;
    }
    const auto show = [](std::array<QLabel*, 3>& labels, const wiki::TierCost& cost) {
        labels[0]->setText(money_text(cost.tt));
        labels[1]->setText(money_text(cost.markup()));
        labels[2]->setText(money_text(cost.total));
    };
    show(current_, current);
    show(cumulative_, cumulative);
    cumulative_label_->setText(QStringLiteral("Up To Tier %1").arg(selected_));
}

void TiersWidget::on_field_edited(int position, double value) {
    if (source_ != MarkupSource::Custom) return;
    // Another calculator of the same kind may have changed other tiers since.
    if (services_.markups != nullptr) custom_ = wiki::read_tier_markups(services_.markups->value(entity_type_));
    // This comes after the reload above, which would otherwise discard the new value, and before
    // the write, which sends the whole set. The first edit in a tier creates its entry.
    custom_[selected_][position] = value;
    recalculate();
    write_store();
}

void TiersWidget::on_store_changed() {
    // The account's record arrived: its source and markups replace what the file said.
    read_store();
    restyle_source_buttons();
    for (QDoubleSpinBox* field : fields_) field->setEnabled(source_ == MarkupSource::Custom);
    recalculate();
}

void TiersWidget::on_source_arrived(int kind) {
    // Every arrival checks all the sources again, not just the one that came in. The buttons must
    // be updated before the restyle, which reads their enabled state.
    for (auto& [source, button] : source_buttons_)
        if (source != MarkupSource::Custom) button->setEnabled(source_available(source));
    restyle_source_buttons();
    const auto arrived = static_cast<TierMarkupSources::Kind>(kind);
    // The inventory source needs the exchange's item ids as well as the inventory's markups.
    const bool affects = (arrived == TierMarkupSources::Kind::Exchange &&
                          (source_ == MarkupSource::Exchange || source_ == MarkupSource::Inventory)) ||
                         (arrived == TierMarkupSources::Kind::InGame && source_ == MarkupSource::InGame) ||
                         (arrived == TierMarkupSources::Kind::Inventory && source_ == MarkupSource::Inventory);
    // Figures that do not depend on the arrived data are left alone; with Custom chosen, for
    // instance, an arrival only touches the buttons.
    if (affects) recalculate();
}

// Returns the texts as last written, in the order TT, MU, Total. A tier without materials hides
// the footer but does not clear it, so the figures of the tier shown before remain.
std::array<QString, 3> TiersWidget::current_figures() const {
    return {current_[0]->text(), current_[1]->text(), current_[2]->text()};
}

std::array<QString, 3> TiersWidget::cumulative_figures() const {
    return {cumulative_[0]->text(), cumulative_[1]->text(), cumulative_[2]->text()};
}

}  // namespace quillane
