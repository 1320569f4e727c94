/*
 * Draws a crafting plan as a column of cards, one per blueprint, each saying either how to craft
 * the product or how many to buy. Every new result enters through set_steps, which stores its own
 * copy of the data and calls reconcile; that keeps the cards whose structure still fits, rewrites
 * their values, and builds the others anew. Cards hold no plan state: they read markups, preset
 * conditions and the crafted names from the view, and report slider and preset changes through its
 * callbacks. A new condition therefore reaches a card's cost table only when the caller passes in
 * another result.
 */
#include "ui/tools/crafting/steps_view.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/checked_number.h"
#include "core/json_field.h"
#include "gui_base/theme.h"
#include "tools/construction_calc.h"
#include "ui/tools/crafting/crafting_plans.h"
#include "ui/tools/crafting/crafting_style.h"
#include "ui/tools/crafting/markup_sources.h"
#include "ui/tools/crafting/planning_view.h"

namespace quillane {

namespace {

// Formats like printf, so the arguments must match the placeholders in number, order and type, and
// a literal percent sign in the format has to be doubled.
QString steps_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

// A member that is no number gives the fallback, so an incomplete step still draws; each caller
// picks the fallback that reads sensibly in its place.
double step_number(const Json& step, std::string_view key, double fallback) {
    const Json& value = json_member(step, key);
    return value.is_number() ? value.get<double>() : fallback;
}

bool step_flag(const Json& step, std::string_view key) {
    const Json& value = json_member(step, key);
    return value.is_boolean() && value.get<bool>();
}

std::string step_text(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

QString escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// The empty array is static because the function returns a reference, which must stay valid after
// the call.
const Json& step_materials(const Json& step) {
    static const Json NONE = Json::array();
    const Json& materials = json_member(step, "materials");
    return materials.is_array() ? materials : NONE;
}

// TT value of one unit, read from Properties, Economy, MaxTT. An item without that number counts
// as 0: as a material it adds nothing to the cost, and as a product to buy it gets no table.
double unit_tt(const Json& item) {
    const Json& tt = json_member(json_member(json_member(item, "Properties"), "Economy"), "MaxTT");
    return tt.is_number() ? tt.get<double>() : 0.0;
}

// A number as it is written: a whole one without decimals, any other in its shortest form.
QString plain_number(double value) {
    // The bound keeps the cast to long long in range, and the finite test keeps infinity and NaN
    // away from it. So 3.0 gives "3" and 0.25 gives "0.25", while 1e15 falls through and is
    // written in exponent form.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    return QString::number(value, 'g', 15);
}

// The nearest whole count with thousands separators; the dash for a value that no count holds.
QString whole_thousands(double value) {
    const std::optional<std::int64_t> whole = checked_whole<std::int64_t>(std::round(value));
    return whole ? format_thousands(*whole) : QString::fromUtf8("\u2014");
}

// Rounds for display only: a markup of 104.6 reads "105", while the costs are computed from the
// unrounded value.
QString percent_text(double value) { return QString::number(value, 'f', 0); }

// An empty product name counts as a missing one, so the sentence and the markup key built from the
// result don't end up without a name as long as the fallback has one.
std::string product_name(const Json& step, const std::string& fallback) {
    const Json& name = json_member(json_member(json_member(step, "blueprint"), "Product"), "Name");
    return name.is_string() && !name.get_ref<const std::string&>().empty() ? name.get<std::string>() : fallback;
}

// The text goes into the HTML as it is, so anything taken from plan data must pass through
// escaped() first.
QString coloured(const char* colour, const QString& text) {
    return steps_css("<span style=\"color:%s\">", colour) + text + "</span>";
}

// Sets a cell's text when it differs (a refresh rewrites only what changed).
void put_cell(QTableWidget* table, int row, int column, const QString& text, const QColor* colour, bool right) {
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem(text);
        // Enabled is the only flag, so a cell can be neither selected nor edited. Flags and
        // alignment are set once, when the cell is created; setItem then hands the item to the
        // table, which deletes it.
        item->setFlags(Qt::ItemIsEnabled);
        if (right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, column, item);
    } else if (item->text() != text) {
        item->setText(text);
    }
    if (colour != nullptr) item->setForeground(*colour);
}

QTableWidget* make_table(QWidget* parent, const QStringList& headers) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    // With both scroll bars off, rows beyond the table's height could not be reached, so each
    // table needs a fit_height call once its rows exist.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The other columns fit their contents once per fill (fit_columns): a column resized to its
    // contents by the header would measure every row again at each cell's change.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    return table;
}

// Widths follow the longest text of each column; a column whose longest text kept its length
// (numbers of as many digits) keeps its width without measuring every cell again.
void fit_columns(QTableWidget* table) {
    // Column 0 is left out because it stretches over whatever width the others leave.
    for (int column = 1; column < table->columnCount(); ++column) {
        qsizetype longest = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            if (const QTableWidgetItem* item = table->item(row, column))
                longest = std::max(longest, item->text().size());
        // The last measured length is kept on the table itself as a dynamic property, one per
        // column. Going from "12" to "34" measures nothing, from "99" to "100" measures again. On
        // the first fill the property is invalid, so each column is measured at least once, even
        // one with empty cells.
        const QVariant measured = table->property(("fitted" + std::to_string(column)).c_str());
        if (measured.isValid() && measured.toLongLong() == longest) continue;
        table->setProperty(("fitted" + std::to_string(column)).c_str(), QVariant::fromValue<qlonglong>(longest));
        table->resizeColumnToContents(column);
    }
}

// As high as its header and rows, so the page scrolls and the table never does.
void fit_height(QTableWidget* table, int extra) {
    // The frame counts twice, for the top and bottom edges; extra is slack in pixels chosen by the
    // caller. The rows must already be there, since their heights are added up one by one.
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth() + extra;
    for (int row = 0; row < table->rowCount(); ++row) height += table->verticalHeader()->sectionSize(row);
    table->setFixedHeight(height);
}

}  // namespace

// --- The view -----------------------------------------------------------------------------------

StepsView::StepsView(StepsCallbacks callbacks, QWidget* parent) : QWidget(parent), callbacks_(std::move(callbacks)) {
    setObjectName("stepsView");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(steps_css("QWidget#stepsView { background: %s; }", theme::MAIN_DARK));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel("Step by Step", this);
    title->setStyleSheet(steps_css("color: %s; font-size: 14px; font-weight: bold;", theme::TEXT));
    header->addWidget(title);
    header->addStretch(1);
    const std::array<std::array<const char*, 3>, 3> presets = {{
        {"Stability", "stability", "Set all steps to 0% condition \u2014 highest success rate"},
        {"Attempts", "attempts", "Set each step to its optimal condition for fewest attempts"},
        {"Output", "output", "Set each step to its optimal condition for best output per attempt"},
    }};
    for (const auto& [text, mode, tip] : presets) {
        auto* button = new QPushButton(text, this);
        button->setFixedHeight(26);
        button->setToolTip(QString::fromUtf8(tip));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            steps_css("QPushButton { background: %s; color: %s; border: 1px solid %s; border-radius: "
                      "4px; padding: 0 10px; } QPushButton:hover { background: %s; }",
                      theme::SECONDARY, theme::TEXT, theme::BORDER, theme::HOVER));
        // A copy for the lambda, which runs long after the loop's bindings are gone.
        const std::string chosen = mode;
        connect(button, &QPushButton::clicked, this, [this, chosen] {
            if (callbacks_.apply_preset) callbacks_.apply_preset(chosen);
        });
        // Keyed by the visible caption, which is also what preset_button expects; the mode string
        // goes only to the callback.
        preset_buttons_[text] = button;
        header->addWidget(button);
    }
    layout->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    content_ = new QWidget(scroll);
    content_->setObjectName("stepsContent");
    // One style sheet on the container serves all cards through their object names, so renaming an
    // object in StepCard silently drops its style. The colours below fill the placeholders
    // strictly in order: adding a rule with a colour means inserting its argument at the same
    // position.
    content_->setStyleSheet(
        crafting_badge_css() +
        steps_css(
            "QWidget#stepsContent { background: transparent; }"
            "QFrame#stepCard { background: %s; border: 1px solid %s; border-radius: 6px; }"
            "QFrame#stepCard[buying=\"true\"] { border: 1px solid %s; }"
            "QFrame#stepBody { background: transparent; border: none; border-top: 1px solid %s; border-radius: 0; }"
            "QLabel { color: %s; background: transparent; border: none; }"
            "QLabel#stepNumber { color: %s; font-size: 16px; font-weight: bold; }"
            "QLabel#stepName { font-size: 14px; font-weight: 600; }"
            "#stepAction { font-size: 12px; background: transparent; }"
            "QLabel#totalsText { color: %s; font-size: 12px; }"
            "QLabel#totalsValue { font-size: 12px; font-weight: 600; }"
            "QLabel#totalsAccent { color: %s; font-size: 12px; font-weight: 600; }"
            "QLabel#noMaterials { color: %s; font-size: 12px; }"
            "QToolButton#stepToggle { background: transparent; border: none; color: %s; }"
            "QPushButton#presetButton { background: %s; color: %s; border: 1px solid %s; border-radius: 4px;"
            " padding: 0 8px; } QPushButton#presetButton:hover { background: %s; }"
            "QPushButton#presetButton:checked { background: %s; border: 1px solid %s; }"
            "QTableWidget { background: %s; color: %s; border: 1px solid %s; gridline-color: %s; }"
            "QHeaderView::section { background: %s; color: %s; border: none; padding: 4px; }",
            theme::SECONDARY, theme::BORDER, theme::WARNING, theme::BORDER, theme::TEXT, theme::TEXT_MUTED,
            theme::TEXT_MUTED, theme::ACCENT, theme::TEXT_MUTED, theme::TEXT_MUTED, theme::SECONDARY, theme::TEXT,
            theme::BORDER, theme::HOVER, theme::ACCENT, theme::ACCENT, theme::PRIMARY, theme::TEXT, theme::BORDER,
            theme::BORDER, theme::SECONDARY, theme::TEXT_MUTED));
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    column_->setAlignment(Qt::AlignTop);
    empty_ = new QLabel("No construction steps needed.", content_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(steps_css("color: %s; padding: 40px 0;", theme::TEXT_MUTED));
    column_->addWidget(empty_);
    scroll->setWidget(content_);
    layout->addWidget(scroll, 1);
}

// A percent, where 100 means plain TT value. The cards ask with three kinds of key: "mat:" and a
// material name, "prod:" and a product name, or "residue".
double StepsView::markup(const std::string& key) const {
    return callbacks_.markup_for ? callbacks_.markup_for(key) : DEFAULT_MARKUP;
}

QPushButton* StepsView::preset_button(const QString& text) const {
    auto it = preset_buttons_.find(text);
    return it == preset_buttons_.end() ? nullptr : it->second;
}

// Replaces the whole state, then brings the cards in line. Input of the wrong JSON type becomes an
// empty array or object, so the code below can iterate and look up without checking again. The
// copy in steps_ is also what toggle_collapsed redraws from, without a new result from the caller.
void StepsView::set_steps(const Json& steps, const std::set<std::string>& crafted_names, int certainty,
                          const Json& non_fail_chances, const Json& presets) {
    steps_ = steps.is_array() ? steps : Json::array();
    crafted_ = crafted_names;
    certainty_ = certainty;
    non_fail_ = non_fail_chances.is_object() ? non_fail_chances : Json::object();
    presets_ = presets.is_object() ? presets : Json::object();
    reconcile();
}

// Reads the order from the layout, since cards_ is sorted by blueprint id. The cast skips the
// placeholder label, and cards waiting for deletion have already left the layout.
std::vector<StepCard*> StepsView::cards() const {
    std::vector<StepCard*> ordered;
    for (int i = 0; i < column_->count(); ++i)
        if (auto* found = qobject_cast<StepCard*>(column_->itemAt(i)->widget())) ordered.push_back(found);
    return ordered;
}

StepCard* StepsView::card(std::int64_t id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second;
}

// A collapsed card has no body at all, so toggling throws the card away and lets reconcile build
// it in the other state. The choice is kept by blueprint id in collapsed_, apart from the card,
// and so outlives it.
void StepsView::toggle_collapsed(std::int64_t id) {
    if (collapsed_.erase(id) == 0) collapsed_.insert(id);
    if (StepCard* old = card(id)) {
        // Later: the toggle may come from the card's own button.
        column_->removeWidget(old);
        // Out of the layout the card is still a child of the container and would stay painted
        // until the event loop deletes it.
        old->hide();
        old->deleteLater();
        // Must precede reconcile, which would otherwise find the old card, see the same identity
        // and keep it.
        cards_.erase(id);
    }
    reconcile();
}

// Works in three passes: choose the step each card shows, drop cards whose blueprint is gone, then
// walk the chosen steps in order and reuse, move or build a card for each. The pointers in shown
// refer into steps_, so steps_ must not change while this runs.
void StepsView::reconcile() {
    // One card per blueprint: a blueprint on a cycle has two steps, and its card shows the last,
    // the real one (the first is the circular one with no attempts).
    std::vector<const Json*> shown;
    std::map<std::int64_t, std::size_t> position;
    for (const Json& step : steps_) {
        const std::optional<std::int64_t> id = node_blueprint_id(step);
        // A step without a blueprint id has nothing to key a card by and is left out.
        if (!id) continue;
        if (auto it = position.find(*id); it != position.end()) {
            // The later step takes over the earlier one's place: ids 5, 8, 5 give two cards, first
            // 5 showing the third step, then 8.
            shown[it->second] = &step;
        } else {
            position[*id] = shown.size();
            shown.push_back(&step);
        }
    }
    // Cards that are gone must leave the layout before the last pass, which compares layout
    // indexes with positions in shown.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (position.count(it->first) == 0) {
            column_->removeWidget(it->second);
            it->second->hide();
            it->second->deleteLater();
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    if (shown.empty()) {
        // The label may still be in the layout from the last empty plan, and adding it twice would
        // be wrong.
        if (column_->indexOf(empty_) < 0) column_->addWidget(empty_);
        empty_->show();
        return;
    }
    // Left in the layout, the label would shift each card's index by one.
    column_->removeWidget(empty_);
    empty_->hide();
    // Holds back repainting until all cards are in place. The early return for an empty plan comes
    // before this, so updates are switched on again on every normal path.
    content_->setUpdatesEnabled(false);
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const Json& step = *shown[index];
        const std::int64_t id = *node_blueprint_id(step);
        const int number = static_cast<int>(index) + 1;
        StepCard* existing = card(id);
        // A different identity means other rows, badges or another kind of body, which update
        // cannot produce, so the card is replaced.
        if (existing != nullptr && existing->identity() != StepCard::identity_of(step)) {
            column_->removeWidget(existing);
            existing->hide();
            existing->deleteLater();
            cards_.erase(id);
            existing = nullptr;
        }
        if (existing == nullptr) {
            existing = new StepCard(this, step, number, collapsed(id), content_);
            ++cards_built_;
            cards_[id] = existing;
            // Positions before index are already final at this point, so inserting here is enough;
            // cards not yet visited are pushed back and put right in their own turn.
            column_->insertWidget(static_cast<int>(index), existing);
        } else {
            existing->update(step, number);
            if (column_->indexOf(existing) != static_cast<int>(index)) {
                column_->removeWidget(existing);
                column_->insertWidget(static_cast<int>(index), existing);
            }
        }
    }
    content_->setUpdatesEnabled(true);
}

// --- A card -------------------------------------------------------------------------------------

Json StepCard::identity_of(const Json& step) {
    Json names = Json::array();
    for (const Json& material : step_materials(step))
        names.push_back(json_member(json_member(material, "item"), "Name"));
    const std::optional<std::int64_t> id = node_blueprint_id(step);
    return Json::array({id ? Json(*id) : Json(), step_flag(step, "owned"), step_flag(step, "isMaterialChild"),
                        step_number(step, "residuePerClick", 0) != 0, std::move(names)});
}

// Builds the header in every case and the body only when expanded. The id falls back to 0, but
// reconcile creates cards only for steps that have one.
StepCard::StepCard(StepsView* view, const Json& step, int number, bool collapsed, QWidget* parent)
    : QFrame(parent), view_(view), id_(node_blueprint_id(step).value_or(0)), identity_(identity_of(step)) {
    owned_ = step_flag(step, "owned");
    setObjectName("stepCard");
    // The style sheet selects on this property for the warning border. It is set once, before the
    // card is first styled, and can't go stale because ownership is part of the identity.
    setProperty("buying", !owned_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 10);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    number_ = new QLabel(QString::number(number), this);
    number_->setObjectName("stepNumber");
    number_->setFixedWidth(28);
    header->addWidget(number_);
    if (step_flag(step, "isMaterialChild")) header->addWidget(crafting_badge("Material", BadgeRole::Muted, this));
    auto* name =
        new QLabel(QString::fromStdString(step_text(json_member(json_member(step, "blueprint"), "Name"))), this);
    name->setObjectName("stepName");
    // Shows a name containing markup characters literally instead of letting the label interpret
    // it.
    name->setTextFormat(Qt::PlainText);
    // Ignoring the width hint keeps a long name from widening the card and with it the whole
    // column; it is cut off instead.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(name, 1);
    if (step_flag(step, "isSiB")) header->addWidget(crafting_badge("SiB", BadgeRole::Accent, this));
    toggle_ = new QToolButton(this);
    toggle_->setObjectName("stepToggle");
    toggle_->setText(collapsed ? QString::fromUtf8("\u25b6") : QString::fromUtf8("\u25bc"));
    toggle_->setFixedSize(28, 24);
    connect(toggle_, &QToolButton::clicked, this, [this] { view_->toggle_collapsed(id_); });
    header->addWidget(toggle_);
    layout->addLayout(header);
    setCursor(Qt::PointingHandCursor);

    // body_ staying null is the mark of a collapsed card, which update and mousePressEvent test
    // for.
    if (collapsed) return;
    body_ = new QFrame(this);
    body_->setObjectName("stepBody");
    body_->setCursor(Qt::ArrowCursor);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 8, 0, 0);
    body->setSpacing(8);
    if (owned_) {
        build_crafting_body(body, step);
    } else {
        build_buying_body(body, step);
    }
    layout->addWidget(body_);
}

void StepCard::mousePressEvent(QMouseEvent* event) {
    // A press on the header toggles the card; the body's presses are its own.
    if (event->button() == Qt::LeftButton && (body_ == nullptr || event->position().y() < body_->y())) {
        event->accept();
        // Deferred until this event is done, because toggling disposes of the card. The lambda
        // carries the view and the id rather than the card, and with the view as context the call
        // is dropped if the view goes first.
        QTimer::singleShot(0, view_, [view = view_, id = id_] { view->toggle_collapsed(id); });
        return;
    }
    QFrame::mousePressEvent(event);
}

QPushButton* StepCard::preset(const std::string& mode) const {
    auto it = presets_.find(mode);
    return it == presets_.end() ? nullptr : it->second;
}

// Relies on reconcile having compared identities: the step has the same ownership and the same
// materials as the one the card was built from. A collapsed card shows only its number, so nothing
// else needs refreshing.
void StepCard::update(const Json& step, int number) {
    number_->setText(QString::number(number));
    if (body_ == nullptr) return;
    if (owned_) {
        refresh_crafting(step);
    } else {
        refresh_buying(step);
    }
}

// Creates the widgets and connections only; the values come from refresh_crafting at the end,
// which needs the slider, the preset buttons and, where there is one, the table to exist already.
void StepCard::build_crafting_body(QVBoxLayout* layout, const Json& step) {
    action_ = new RichTextLine(body_);
    action_->setObjectName("stepAction");
    layout->addWidget(action_);

    auto* slider_line = new QHBoxLayout();
    slider_line->addWidget(new QLabel("Condition", body_));
    slider_ = new QSlider(Qt::Horizontal, body_);
    slider_->setRange(int(tools::CONDITION_MIN), int(tools::CONDITION_MAX));
    slider_->setFixedWidth(280);
    slider_line->addWidget(slider_);
    condition_value_ = new QLabel(body_);
    slider_line->addWidget(condition_value_);
    slider_line->addStretch(1);
    layout->addLayout(slider_line);
    // Shows the new condition at once with a locally computed multiplier, so the label follows the
    // drag, and then reports it. Amounts and costs stay as they are until a new result arrives.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        show_condition(value, tools::get_condition_multiplier(value));
        if (view_->callbacks_.set_condition) view_->callbacks_.set_condition(id_, value);
    });

    auto* preset_line = new QHBoxLayout();
    for (const char* mode : {"stability", "attempts", "output"}) {
        auto* button = new QPushButton(body_);
        button->setObjectName("presetButton");
        // Drawn pressed while active: a checked state restyles cheaply, a property needs a repolish.
        button->setCheckable(true);
        button->setFixedHeight(22);
        button->setCursor(Qt::PointingHandCursor);
        const std::string chosen = mode;
        // Connected to clicked, not toggled, so that refresh_presets can set the checked state
        // without triggering a change of condition.
        connect(button, &QPushButton::clicked, this, [this, button, chosen] {
            // A checkable button flips itself on a click. With the slider at 40 and a preset worth
            // 60, the click would show it pressed too early; this releases it until a refresh
            // reports condition 60.
            button->setChecked(preset_worths_[chosen] == slider_->value());  // the click is no state of its own
            if (view_->callbacks_.set_condition) view_->callbacks_.set_condition(id_, preset_worths_[chosen]);
        });
        presets_[mode] = button;
        preset_line->addWidget(button);
    }
    preset_line->addStretch(1);
    layout->addLayout(preset_line);

    // With nothing to list, table_ stays null, and refresh_crafting skips the table and the
    // totals, whose labels don't exist either.
    if (step_materials(step).empty() && step_number(step, "adjustedResidue", 0) == 0) {
        no_materials_ = new QLabel("No materials.", body_);
        no_materials_->setObjectName("noMaterials");
        layout->addWidget(no_materials_);
    } else {
        table_ = make_table(body_, {"Material", "Per Click", "Est. Total", "Exp. Refund", "MU%", "Cost"});
        layout->addWidget(table_);
        // Plain labels: the totals change at every refresh, and a rich-text label costs a layout.
        auto* totals = new QHBoxLayout();
        totals->addStretch(1);
        auto add = [&](const QString& text, const char* name) {
            auto* label = new QLabel(text, body_);
            label->setObjectName(name);
            totals->addWidget(label);
            return label;
        };
        add("Cost per click", "totalsText");
        per_click_ = add(QString(), "totalsValue");
        totals->addSpacing(8);
        add("Est. total", "totalsText");
        totals_ = add(QString(), "totalsAccent");
        layout->addLayout(totals);
    }
    refresh_crafting(step);
}

// At 40 with a multiplier of 2.5 the label reads 40% followed by the factor 2.50 in brackets; at 0
// the factor is omitted.
void StepCard::show_condition(int percent, double multiplier) {
    QString text = QString("%1%").arg(percent);
    if (percent > 0) text += QString(" (%1\u00d7)").arg(multiplier, 0, 'f', 2);
    condition_value_->setText(text);
}

void StepCard::refresh_presets(const Json& step) {
    const Json& found = json_member(view_->presets_, blueprint_key(id_));
    preset_worths_["stability"] = 0;
    // A preset missing from the result counts as 0 percent, the same as Stability.
    preset_worths_["attempts"] = int(whole_value(json_member(found, "attempts")).value_or(0));
    preset_worths_["output"] = int(whole_value(json_member(found, "output")).value_or(0));
    presets_["stability"]->setText("Stability");
    presets_["attempts"]->setText(QString("Attempts (%1%)").arg(preset_worths_["attempts"]));
    presets_["output"]->setText(QString("Output (%1%)").arg(preset_worths_["output"]));
    const int condition = int(step_number(step, "conditionPercent", 0));
    // The pressed state follows from the condition alone, so several buttons can be pressed
    // together: with Attempts and Output both worth 40, a condition of 40 presses both, and a
    // condition matching no preset presses none.
    for (auto& [mode, button] : presets_) button->setChecked(preset_worths_[mode] == condition);
}

// Writes all changing values of an expanded crafting card: sentence, slider, presets and table. It
// runs once at the end of the build and again at each update.
void StepCard::refresh_crafting(const Json& step) {
    const double attempts = step_number(step, "estimatedAttempts", 0);
    // Escaped because the line is rich text. The name is later joined by concatenation instead of
    // arg(), where a percent sign followed by a digit could be taken for a placeholder.
    const QString product = escaped(product_name(step, "result"));
    const QString details =
        QString("(~%1 attempts, %2 @ %3% confidence \u2014 %4 success, %5 near, %6 fail, avg %7/success)")
            .arg(whole_thousands(attempts))
            .arg(QString::fromStdString(format_time(attempts * tools::SECONDS_PER_ATTEMPT)))
            .arg(view_->certainty_)
            .arg(coloured(theme::SUCCESS, QString::number(step_number(step, "successRate", 0) * 100, 'f', 1) + "%"))
            .arg(coloured(theme::WARNING, QString::number(step_number(step, "nearSuccessRate", 0) * 100, 'f', 1) + "%"))
            .arg(coloured(theme::ERROR, QString::number(step_number(step, "failRate", 1) * 100, 'f', 1) + "%"))
            .arg(QString::number(step_number(step, "avgOutput", 1), 'f', 1));
    action_->set_text(steps_css("Craft until you have <b style=\"color:%s\">", theme::ACCENT) +
                      whole_thousands(step_number(step, "quantityWanted", 0)) + "</b> " +
                      steps_css("<span style=\"color:%s; text-decoration:none\">", theme::ACCENT) + product +
                      "</span>&nbsp;" + coloured(theme::TEXT_MUTED, details));

    const int condition = int(step_number(step, "conditionPercent", 0));
    // While the user drags, the slider is theirs: a result for an earlier position must not pull it back.
    if (!slider_->isSliderDown() && slider_->value() != condition) {
        // Without the blocker, setValue would emit valueChanged and report the condition back to
        // the caller as if the user had moved the slider.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(condition);
    }
    show_condition(condition, step_number(step, "conditionMultiplier", 1.0));
    refresh_presets(step);
    // make_table starts with no rows, so a row count of 0 marks the first fill.
    if (table_ != nullptr) fill_materials(step, table_->rowCount() == 0);
}

// Fills one row per material, then one for residue, and sums the costs on the way. Example: unit
// TT 0.5, 10 per attempt, total 200, adjusted 180, markup 110. The refund is 20, shown as -20
// (10%); the cost is 0.5 * 180 * 110 / 100 = 99, and the share per click 0.5 * 10 * 110 / 100 =
// 5.5. The total thus counts amounts after refunds, the cost per click the full amount.
void StepCard::fill_materials(const Json& step, bool building) {
    const Json& materials = step_materials(step);
    const double adjusted_residue = step_number(step, "adjustedResidue", 0);
    const int rows = static_cast<int>(materials.size()) + (adjusted_residue != 0 ? 1 : 0);
    if (table_->rowCount() != rows) table_->setRowCount(rows);
    static const QColor GREY(Qt::gray);
    static const QColor RESIDUE(Qt::darkYellow);
    double per_click = 0;
    double total = 0;
    int row = 0;
    for (const Json& material : materials) {
        const Json& item = json_member(material, "item");
        const std::string name = step_text(json_member(item, "Name"));
        const double per_attempt = step_number(material, "amountPerAttempt", 0);
        const double total_amount = step_number(material, "totalAmount", 0);
        double adjusted = step_number(material, "adjustedAmount", 0);
        // A missing or zero adjusted amount means no refund is known, so the full amount is used
        // and the refund comes out as 0.
        if (adjusted == 0) adjusted = total_amount;
        const double refund = total_amount - adjusted;
        // Guards the division; a total of 0 shows 0%.
        const double refund_percent = total_amount != 0 ? refund / total_amount * 100 : 0;
        const QString refund_text =
            (refund > 0 ? "-" + whole_thousands(refund) : QString("0")) + " (" + percent_text(refund_percent) + "%)";
        const bool crafted = view_->crafted_.count(name) > 0;
        const QColor* colour = crafted ? &GREY : nullptr;
        QString markup_text = QString::fromUtf8("\u2014");
        QString cost_text = markup_text;
        // Materials named in crafted_ keep their amounts but show dashes for markup and cost, are
        // drawn grey and add to neither sum.
        if (!crafted) {
            const double tt = unit_tt(item);
            const double markup = view_->markup("mat:" + name);
            const double line_cost = tt * adjusted * markup / 100;
            total += line_cost;
            per_click += tt * per_attempt * markup / 100;
            markup_text = percent_text(markup) + "%";
            cost_text = format_money(line_cost) + " PED";
        }
        put_cell(table_, row, 0, QString::fromStdString(name), colour, false);
        put_cell(table_, row, 1, plain_number(per_attempt), colour, true);
        put_cell(table_, row, 2, whole_thousands(adjusted), colour, true);
        put_cell(table_, row, 3, refund_text, colour, true);
        put_cell(table_, row, 4, markup_text, colour, true);
        put_cell(table_, row, 5, cost_text, colour, true);
        ++row;
    }
    if (adjusted_residue != 0) {
        const double per_attempt = step_number(step, "residuePerClick", 0);
        const double total_residue = step_number(step, "totalResidue", 0);
        const double refund = total_residue - adjusted_residue;
        const double refund_percent = total_residue != 0 ? refund / total_residue * 100 : 0;
        const QString refund_text = (refund > 0 ? "-" + QString::number(refund, 'f', 2) : QString("0")) + " (" +
                                    percent_text(refund_percent) + "%)";
        const double markup = view_->markup("residue");
        // Residue has no unit TT: its amount already is its value in PED, so 12.5 at a markup of
        // 104 costs 13.
        const double cost = adjusted_residue * markup / 100;
        total += cost;
        per_click += per_attempt * markup / 100;
        put_cell(table_, row, 0, "Residue (est.)", &RESIDUE, false);
        put_cell(table_, row, 1, QString::number(per_attempt, 'f', 4), &RESIDUE, true);
        put_cell(table_, row, 2, QString::number(adjusted_residue, 'f', 4), &RESIDUE, true);
        put_cell(table_, row, 3, refund_text, &RESIDUE, true);
        put_cell(table_, row, 4, percent_text(markup) + "%", &RESIDUE, true);
        put_cell(table_, row, 5, format_money(cost) + " PED", &RESIDUE, true);
    }
    fit_columns(table_);
    // The height is set on the first fill only; a different list of materials changes the identity
    // and so brings a new card with a new table.
    if (building) fit_height(table_, 2);
    per_click_->setText(QString::number(per_click, 'f', 4) + " PED");
    totals_->setText(format_money(total) + " PED");
}

// A product without a TT value gets no table, since no cost could be computed; the card then has
// only the sentence.
void StepCard::build_buying_body(QVBoxLayout* layout, const Json& step) {
    action_ = new RichTextLine(body_);
    action_->setObjectName("stepAction");
    layout->addWidget(action_);
    const double tt = unit_tt(json_member(json_member(step, "blueprint"), "Product"));
    if (tt > 0) {
        table_ = make_table(body_, {"Product", "Qty", "TT", "MU%", "Cost"});
        table_->setRowCount(1);
        layout->addWidget(table_);
    } else {
        layout->addWidget(new QLabel(body_));
    }
    refresh_buying(step);
    // Comes after the refresh so that the single row is measured with its cells in place.
    if (table_ != nullptr) fit_height(table_, 4);
}

// Three products of TT 2 give a TT of 6 and, at a markup of 150, a cost of 9. Without a product
// name the blueprint's name stands in, in the sentence, in the table and in the markup key alike.
void StepCard::refresh_buying(const Json& step) {
    const std::string blueprint_name = step_text(json_member(json_member(step, "blueprint"), "Name"));
    const std::string name = product_name(step, blueprint_name);
    const double quantity = step_number(step, "quantityWanted", 0);
    action_->set_text(steps_css("<b style=\"color:%s\">Buy</b> <b style=\"color:%s\">", theme::WARNING, theme::ACCENT) +
                      whole_thousands(quantity) + "</b> " +
                      steps_css("<span style=\"color:%s; text-decoration:none\">", theme::ACCENT) + escaped(name) +
                      "</span> " + coloured(theme::TEXT_MUTED, "(blueprint not owned or set to buy)"));
    if (table_ == nullptr) return;
    const double tt = unit_tt(json_member(json_member(step, "blueprint"), "Product")) * quantity;
    const double markup = view_->markup("prod:" + name);
    put_cell(table_, 0, 0, QString::fromStdString(name), nullptr, false);
    put_cell(table_, 0, 1, whole_thousands(quantity), nullptr, true);
    put_cell(table_, 0, 2, format_money(tt) + " PED", nullptr, true);
    put_cell(table_, 0, 3, percent_text(markup) + "%", nullptr, true);
    put_cell(table_, 0, 4, format_money(tt * markup / 100) + " PED", nullptr, true);
    fit_columns(table_);
}

}  // namespace quillane
