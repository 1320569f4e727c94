/*
 * Builds the blueprint page from the item's JSON and runs the calculator that prices its
 * ingredients. The page is laid out once by build. The calculator keeps rows_ and fields_ in step
 * by index: an edit goes through on_edited into the row, into rows of the same name, into the
 * shared store and then into recalculate, while a store change comes back through the listener and
 * read_markups. Costs are computed from the rows and not from the fields, so a row must be updated
 * before recalculate runs.
 */
#include "ui/wiki/wiki_blueprint_view.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "data/markup_record_store.h"
#include "data/wiki_blueprints.h"
#include "data/wiki_formatters.h"
#include "data/wiki_formulas.h"
#include "data/wiki_tiers.h"
#include "data/wiki_values.h"
#include "gui_base/theme.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/markup_table.h"
#include "ui/wiki/wiki_view_parts.h"

namespace quillane {

namespace wv = wiki_view;

namespace {

QLabel* materials_caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 500; background: transparent;")
                             .arg(theme::TEXT_MUTED));
    return label;
}

// Anything that is not a number counts as 0, so an ingredient with no known TT still gets a row
// and adds nothing to the sums.
double blueprint_number(const Json& value) {
    const auto number = wiki::as_strict_number(value);
    return number ? number->value : 0.0;
}

}  // namespace

// ---- materials calculator ----

MaterialsWidget::MaterialsWidget(const Json& materials, MarkupRecordStore* markups, QWidget* parent)
    : QWidget(parent), markups_(markups) {
    setObjectName(QStringLiteral("materialsWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Each start() of a running single-shot timer begins the wait again, so a run of quick edits
    // ends in one save.
    save_timer_.setSingleShot(true);
    save_timer_.setInterval(BP_SAVE_DELAY_MS);
    connect(&save_timer_, &QTimer::timeout, this, [this] {
        if (markups_ != nullptr) markups_->save();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // This return leaves table_ null, totals_ empty and no listener registered; recalculate and
    // the destructor check for that.
    if (!materials.is_array() || materials.empty()) {
        column->addWidget(no_data_label(QStringLiteral("No material information available."), this));
        return;
    }
    for (const Json& entry : materials) {
        const std::string name = wv::text_of(wiki::deep_get(entry, {"Item", "Name"}));
        const Json amount = wiki::deep_get(entry, {"Amount"});
        // An ingredient with no name becomes Unknown and shares its markup with other such rows,
        // as markups go by name. The amount stays JSON so that the table can print it as a plain
        // number, with 0 for anything not numeric. The 100 stands until read_markups runs.
        rows_.push_back({name.empty() ? std::string("Unknown") : name,
                         blueprint_number(wiki::deep_get(entry, {"Item", "Properties", "Economy", "MaxTT"})),
                         wiki::as_strict_number(amount) ? amount : Json(0), 100});
    }
    // Must come before the fields are made, since each one starts with its row's markup.
    read_markups();

    table_ = make_markup_table({QStringLiteral("Ingredient"), QStringLiteral("Amount"), QStringLiteral("TT"),
                                QStringLiteral("MU %"), QStringLiteral("Cost")},
                               3, 4, this);
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const Row& row = rows_[index];
        const int at = static_cast<int>(index);
        table_->setItem(at, 0, new QTableWidgetItem(wv::qs(row.name)));
        table_->setItem(at, 1, markup_number_item(wv::qs(wiki::plain_number_text(row.amount).value_or("0"))));
        // TT of the whole amount, not of one unit: 20 pieces at 0.05 give 1.0000. It does not
        // depend on the markup, so it is written once.
        table_->setItem(at, 2, markup_number_item(QString::number(row.unit_tt * blueprint_number(row.amount), 'f', 4)));
        QDoubleSpinBox* field = make_markup_field(row.markup, table_);
        // Connected after the field has its starting value, so filling the table does not count as
        // an edit. The captured index stays right because rows_ does not change size after this
        // point.
        connect(field, &QDoubleSpinBox::valueChanged, this, [this, index](double value) { on_edited(index, value); });
        table_->setCellWidget(at, 3, field);
        // Empty for now, but the item has to exist: recalculate writes the cost into it.
        table_->setItem(at, 4, markup_number_item(QString()));
        fields_.push_back(field);
    }
    fit_markup_table(table_);
    column->addWidget(table_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addWidget(materials_caption(QStringLiteral("Total"), this), 1);
    for (const char* caption : {"TT:", "MU:", "Total:"}) {
        footer->addWidget(materials_caption(QString::fromUtf8(caption), this));
        // The comparison is true for the third label only, the total. recalculate relies on the
        // order TT, MU, Total when it writes totals_[0] to totals_[2].
        QLabel* value = make_money_label(totals_.size() == 2, 12, this);
        footer->addWidget(value);
        totals_.push_back(value);
    }
    column->addLayout(footer);
    if (markups_ != nullptr)
        listener_ = markups_->subscribe([this] {
            // The account's record arrived: its markups replace the file's.
            read_markups();
            for (std::size_t index = 0; index < rows_.size(); ++index) {
                // Without the blocker setValue would call on_edited, which would write the value
                // just read back to the store and start a save.
                const QSignalBlocker quiet(fields_[index]);
                fields_[index]->setValue(rows_[index].markup);
            }
            recalculate();
        });
    // Fills the cost column and the footer for the first time.
    recalculate();
}

MaterialsWidget::~MaterialsWidget() {
    // An edit of the last half second is not lost when the view closes.
    if (save_timer_.isActive() && markups_ != nullptr) markups_->save();
    // The listener captures this, so it must be gone before the widget is. A listener_ of 0 means
    // none was registered.
    if (markups_ != nullptr && listener_ != 0) markups_->unsubscribe(listener_);
}

// Every row goes back to 100 first, so a material whose markup has gone from the store does not
// keep its old value. 100 percent is plain TT, and it also stands in for a stored value that is
// not a number.
void MaterialsWidget::read_markups() {
    for (Row& row : rows_) {
        row.markup = 100;
        if (markups_ == nullptr) continue;
        const Json stored = markups_->value(row.name);
        if (stored.is_number()) row.markup = stored.get<double>();
    }
}

// The MU figure is the difference between total and TT, not a percentage. With lines of 2 TT at
// 150 and 1 TT at 100 the costs are 3 and 1, so TT is 3, MU is 1 and Total is 4.
void MaterialsWidget::recalculate() {
    if (table_ == nullptr) return;
    double tt = 0;
    double total = 0;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const Row& row = rows_[index];
        const double line = row.unit_tt * blueprint_number(row.amount);
        const double cost = line * row.markup / 100.0;
        tt += line;
        total += cost;
        table_->item(static_cast<int>(index), 4)->setText(QString::fromStdString(wiki::fmt_ped(cost)));
    }
    totals_[0]->setText(money_text(tt));
    totals_[1]->setText(money_text(total - tt));
    totals_[2]->setText(money_text(total));
}

// Reached through valueChanged when a field is typed in or stepped; the updates this class makes
// to its fields itself are blocked from signalling.
void MaterialsWidget::on_edited(std::size_t row, double value) {
    rows_[row].markup = value;
    // Every row of that material follows, in this blueprint and in the store for all others.
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        if (index == row || rows_[index].name != rows_[row].name) continue;
        rows_[index].markup = value;
        // Otherwise each row of the same name would enter on_edited in turn and write the material
        // to the store again.
        const QSignalBlocker quiet(fields_[index]);
        fields_[index]->setValue(value);
    }
    if (markups_ != nullptr) {
        // 100 is what read_markups assumes for a name without a stored number, so it is passed as
        // no value: 120 goes in as 120, 100 as nullopt.
        markups_->set(rows_[row].name, value == 100 ? std::nullopt : std::optional<Json>(value));
        save_timer_.start();
    }
    recalculate();
}

// The texts as shown, in the order TT, MU, Total; the list is empty when the calculator has no
// materials.
std::vector<QString> MaterialsWidget::totals() const {
    std::vector<QString> texts;
    for (QLabel* label : totals_) texts.push_back(label->text());
    return texts;
}

// ---- blueprint view ----

BlueprintDetailView::BlueprintDetailView(Json item, const WikiViewServices& services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent) {
    set_quillane_client(services.quillane_client);
    // The parameter has been moved into the base by now, so the view's own item is read.
    build(this->item(), services);
}

// Missing values do not stop the build: the cards and sections made here are added in any case and
// show a dash, a default or a no-data line where the item has nothing.
void BlueprintDetailView::build(const Json& item, const WikiViewServices& services) {
    const QString name = wv::qs(wiki::get_item_name(item));
    const Json properties = wiki::deep_get(item, {"Properties"});
    const Json level = wiki::deep_get(properties, {"Level"});
    const std::string type = wv::text_or_dash(wiki::deep_get(properties, {"Type"}));

    add_image_placeholder(name);
    load_entity_image("blueprint");
    std::vector<QWidget*> subtitle{make_badge(wv::qs(type))};
    if (!level.is_null()) subtitle.push_back(make_subtitle_text(QStringLiteral("Level ") + wv::qs(wv::plain(level))));
    add_infobox_title(name, subtitle);

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Cost"),
                                    wv::qs(wv::with_unit(wv::fixed(wiki::blueprint_cost(item), 2), " PED"))));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Level"), wv::qs(wv::plain(level))));
    add_section(tier1);

    auto* general = new InfoboxSection(QStringLiteral("General"));
    const Json weight = wiki::deep_get(properties, {"Weight"});
    // A blueprint with no weight is shown as 0.1 kg, not as a dash.
    general->add_row(new StatRow(QStringLiteral("Weight"), weight.is_null()
                                                               ? QStringLiteral("0.1 kg")
                                                               : wv::qs(wv::with_unit(wv::fixed(weight, 1), " kg"))));
    general->add_row(new StatRow(QStringLiteral("Level"), wv::qs(wv::plain(level))));
    general->add_row(new StatRow(QStringLiteral("Type"), wv::qs(type)));
    const std::string book = wv::text_of(wiki::deep_get(item, {"Book", "Name"}));
    // A link needs a name to lead to, so an absent book or product gets a plain row with a dash.
    // The book's type is fixed, while the product's type is read from the item.
    general->add_row(book.empty() ? new StatRow(QStringLiteral("Book"), QStringLiteral("-"))
                                  : linked_stat_row(QStringLiteral("Book"), wv::qs(book), "BlueprintBook"));
    const std::string product = wv::text_of(wiki::deep_get(item, {"Product", "Name"}));
    general->add_row(product.empty() ? new StatRow(QStringLiteral("Product"), QStringLiteral("-"))
                                     : linked_stat_row(QStringLiteral("Product"), wv::qs(product),
                                                       wv::text_of(wiki::deep_get(item, {"Product", "Type"}))));
    general->add_row(new StatRow(QStringLiteral("Amount"), wv::qs(wiki::craft_amount_text(item))));
    const Json boosted = wiki::deep_get(properties, {"IsBoosted"});
    general->add_row(
        new StatRow(QStringLiteral("Boosted"), wv::qs(wiki::fmt_bool(boosted)), {.highlight = wv::is_set(boosted)}));
    add_section(general);

    auto* skill = new InfoboxSection(QStringLiteral("Skill"));
    const Json sib = wiki::deep_get(properties, {"Skill", "IsSiB"});
    skill->add_row(new StatRow(QStringLiteral("SiB"), wv::qs(wiki::fmt_bool(sib)), {.highlight = wv::is_set(sib)}));
    const std::string profession = wv::text_of(wiki::deep_get(item, {"Profession", "Name"}));
    skill->add_row(profession.empty()
                       ? new StatRow(QStringLiteral("Profession"), QStringLiteral("-"))
                       : linked_stat_row(QStringLiteral("Profession"), wv::qs(profession), "Profession"));
    // The row is left out when there is no range; where present it is indented beneath the
    // profession.
    if (const auto range = wiki::blueprint_level_range(item))
        skill->add_row(new StatRow(QStringLiteral("Level Range"), wv::qs(wv::level_range(range->first, range->second)),
                                   {.indent = true}));
    add_section(skill);

    set_description_html(wv::text_of(wiki::deep_get(properties, {"Description"})));

    auto* construction = new DataSection(QStringLiteral("Construction"));
    const Json& materials = wv::list_at(item, "Materials");
    // MaterialsWidget has a no-data line of its own, but the case is handled here because the
    // section's subtitle has to change with it.
    if (materials.empty()) {
        construction->set_content(no_data_label(QStringLiteral("No material information available.")));
        construction->set_subtitle(QStringLiteral("No data"));
    } else {
        construction->set_subtitle(QString::number(materials.size()) + QStringLiteral(" materials"));
        // With a null bp_markups the calculator still works: markups start at 100, and edits
        // change the figures but are neither stored nor saved.
        construction->set_content(new MaterialsWidget(materials, services.stores.bp_markups));
    }
    add_article_section(construction);
    setup_market_prices_section();
    add_acquisition_and_usage("bp-data-fetch", "Blueprint");

    auto* drops = new DataSection(QStringLiteral("Drops"));
    const Json& dropped = wv::list_at(item, "Drops");
    if (dropped.empty()) {
        drops->set_content(no_data_label(QStringLiteral("No blueprint drops available.")));
        drops->set_subtitle(QStringLiteral("No data"));
    } else {
        drops->set_subtitle(QString::number(dropped.size()) + QStringLiteral(" blueprints"));
        std::vector<Json> rows;
        for (const Json& drop : dropped)
            rows.push_back(Json{{"Blueprint", wv::text_of(wiki::deep_get(drop, {"Name"}))}});
        ColumnDef column;
        // Has to be the key the rows above were filled under.
        column.key = "Blueprint";
        column.header = "Blueprint";
        column.main = true;
        FancyTable* table = make_section_table({column}, std::move(rows));
        navigate_on_activation(table, "Blueprint", "Blueprint");
        drops->set_content(table);
    }
    add_article_section(drops);
}

}  // namespace quillane
