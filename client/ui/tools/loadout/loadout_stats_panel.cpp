/*
 * Shows prepared figures and effect rows. The constructor files the value labels of the strip and
 * of the groups in one map by label; apply writes new texts through that map, sets the weapon
 * notice and hands the effects to apply_effects. That method takes headers and rows from the pools
 * by position, lets apply_row fill each row and hides what is left over. Which rows are open is
 * kept by key, apart from the widgets, so it outlasts a refresh.
 */
#include "ui/tools/loadout/loadout_stats_panel.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui_base/theme.h"

namespace quillane {

namespace {

// The format follows printf, so each %s needs a C string as its argument.
QString stats_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

// The widget owns its effect: setting another one, or null, deletes the one before, so repeated
// calls leave at most one effect behind.
void set_dimmed(QWidget* widget, bool dimmed) {
    if (dimmed) {
        auto* effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(0.4);
        widget->setGraphicsEffect(effect);
    } else if (widget->graphicsEffect() != nullptr) {
        widget->setGraphicsEffect(nullptr);
    }
}

// Suspends the widget's repaints for a scope.
class UpdatesPaused {
public:
    // The earlier state is remembered rather than assumed: if updates were already off, the
    // destructor leaves them off, so scopes can nest.
    explicit UpdatesPaused(QWidget* widget) : widget_(widget), was_(widget->updatesEnabled()) {
        widget_->setUpdatesEnabled(false);
    }
    ~UpdatesPaused() { widget_->setUpdatesEnabled(was_); }
    UpdatesPaused(const UpdatesPaused&) = delete;
    UpdatesPaused& operator=(const UpdatesPaused&) = delete;

private:
    QWidget* widget_;
    bool was_;
};

}  // namespace

LoadoutStatsPanel::LoadoutStatsPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);

    weapon_notice_ = new QLabel(this);
    weapon_notice_->setWordWrap(true);
    weapon_notice_->setTextFormat(Qt::PlainText);
    weapon_notice_->setStyleSheet(stats_css("color: %s; font-weight: bold; padding: 2px 0px;", theme::WARNING));
    weapon_notice_->hide();
    layout->addWidget(weapon_notice_);

    auto* strip = new QWidget(this);
    strip->setObjectName("statsStrip");
    strip->setAttribute(Qt::WA_StyledBackground);
    // The selector names the object, so the border stays on the strip and is not passed down to
    // the labels inside it.
    strip->setStyleSheet(
        stats_css("QWidget#statsStrip { border: 1px solid %s; border-radius: 6px; padding: 4px; }", theme::ACCENT));
    auto* strip_layout = new QHBoxLayout(strip);
    strip_layout->setContentsMargins(4, 4, 4, 4);
    strip_layout->setSpacing(8);
    for (std::string_view label : TOP_STATS) {
        auto* cell = new QVBoxLayout();
        cell->setSpacing(2);
        // A string_view need not end in a null, so the length is passed along. Upper case is for
        // display alone; the map key below keeps the spelling of the label.
        auto* name = new QLabel(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).toUpper(), strip);
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(stats_css(
            "color: %s; font-size: 11px; font-weight: 600; letter-spacing: 1px; border: none;", theme::TEXT_MUTED));
        auto* value = new QLabel("-", strip);
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(stats_css("color: %s; font-size: 16px; font-weight: bold; border: none;", theme::ACCENT));
        cell->addWidget(name);
        cell->addWidget(value);
        strip_layout->addLayout(cell, 1);
        // Strip and groups share this map, so a label must be unique across both: a repeat would
        // replace the pointer here and leave the first label at "-".
        values_[std::string(label)] = value;
    }
    layout->addWidget(strip);

    effects_box_ = new QGroupBox("Active Effects", this);
    effects_layout_ = new QVBoxLayout(effects_box_);
    effects_layout_->setContentsMargins(6, 6, 6, 6);
    effects_layout_->setSpacing(2);
    empty_label_ = new QLabel("No effects are active", effects_box_);
    empty_label_->setStyleSheet(stats_css("color: %s; font-style: italic; padding: 4px 0px;", theme::TEXT_MUTED));
    effects_layout_->addWidget(empty_label_);
    layout->addWidget(effects_box_);

    group_grid_ = new QGridLayout();
    group_grid_->setSpacing(4);
    for (const StatGroup& group : stat_groups()) {
        auto* box =
            new QGroupBox(QString::fromUtf8(group.title.data(), static_cast<qsizetype>(group.title.size())), this);
        auto* rows = new QGridLayout(box);
        int row = 0;
        for (std::string_view label : group.rows) {
            auto* name = new QLabel(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())) + ":", box);
            name->setMinimumWidth(120);
            auto* value = new QLabel("-", box);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            rows->addWidget(name, row, 0);
            rows->addWidget(value, row, 1);
            values_[std::string(label)] = value;
            ++row;
        }
        groups_.push_back(box);
    }
    layout->addLayout(group_grid_);
    layout->addStretch(1);
    // columns_ starts at 0, which matches neither layout, so this first call does place the boxes.
    arrange(width());
}

QString LoadoutStatsPanel::value_text(std::string_view label) const {
    auto it = values_.find(label);
    return it == values_.end() ? QString() : it->second->text();
}

// Boxes fill the grid row by row: with two columns, index 3 lands in row 3 / 2 = 1, column 3 % 2 =
// 1. removeWidget only takes a box out of the grid; the box itself lives on as a child of the
// panel.
void LoadoutStatsPanel::arrange(int width) {
    const int columns = width >= STATS_TWO_COLUMN_WIDTH ? 2 : 1;
    if (columns == columns_) return;
    for (QGroupBox* box : groups_) group_grid_->removeWidget(box);
    for (std::size_t i = 0; i < groups_.size(); ++i)
        group_grid_->addWidget(groups_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    columns_ = columns;
}

void LoadoutStatsPanel::apply(const StatsDisplay& display) {
    for (auto& [label, value] : values_) {
        auto it = display.texts.find(label);
        // A label without an entry in the display keeps the text it had.
        if (it != display.texts.end()) value->setText(QString::fromStdString(it->second));
    }
    weapon_notice_->setText(QString::fromStdString(display.weapon_notice));
    weapon_notice_->setVisible(!display.weapon_notice.empty());
    apply_effects(display.effects, display.is_mining_weapon);
}

void LoadoutStatsPanel::apply_effects(const std::vector<EffectGroup>& groups, bool mining) {
    // The layout is emptied and refilled below, and pausing repaints hides the steps between.
    // Deleting what takeAt returns frees the layout item, not its widget, which remains a child of
    // effects_box_ and is reused.
    const UpdatesPaused paused(effects_box_);
    while (effects_layout_->count() > 0) delete effects_layout_->takeAt(0);
    std::size_t header = 0;
    std::size_t row = 0;
    if (groups.empty()) {
        empty_label_->show();
        effects_layout_->addWidget(empty_label_);
    } else {
        empty_label_->hide();
        for (const EffectGroup& group : groups) {
            // The group is matched by its exact title, so a change to that text in the display
            // data has to be made here too.
            const bool dimmed = mining && group.title == "Offensive Effects";
            // header moves up by one per group, so it can reach the pool's size but not pass it,
            // and adding a single label is enough.
            if (header == header_pool_.size()) {
                auto* label = new QLabel(effects_box_);
                label->setStyleSheet(stats_css(
                    "color: %s; font-weight: bold; font-size: 11px; padding: 4px 0px 2px 0px;", theme::TEXT_MUTED));
                header_pool_.push_back(label);
            }
            QLabel* label = header_pool_[header++];
            label->setText(QString::fromStdString(group.title));
            set_dimmed(label, dimmed);
            label->show();
            effects_layout_->addWidget(label);
            for (const EffectRow& effect : group.rows) apply_row(effect, row++, dimmed);
        }
    }
    // Pool entries past the last one used still hold texts of an earlier display. With 5 rows
    // pooled and 3 shown, rows 3 and 4 are hidden here along with their cap boxes.
    for (std::size_t i = header; i < header_pool_.size(); ++i) header_pool_[i]->hide();
    for (std::size_t i = row; i < row_pool_.size(); ++i) {
        row_pool_[i].button->hide();
        row_pool_[i].cap_box->hide();
    }
    shown_rows_ = static_cast<int>(row);
}

// The index must be at most the pool's size; apply_effects ensures this by counting up from 0.
void LoadoutStatsPanel::apply_row(const EffectRow& row, std::size_t index, bool dimmed) {
    if (index == row_pool_.size()) {
        RowSlot slot;
        slot.button = new QPushButton(effects_box_);
        auto* inner = new QVBoxLayout(slot.button);
        inner->setContentsMargins(4, 2, 4, 2);
        inner->setSpacing(0);
        // A QPushButton draws its own text as plain text, so the markup goes into a label laid
        // over it. That label lets mouse events through, or it would swallow the clicks meant for
        // the button.
        slot.label = new QLabel(slot.button);
        slot.label->setTextFormat(Qt::RichText);
        slot.label->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(slot.label);
        slot.cap_box = new QWidget(effects_box_);
        slot.cap_box->setObjectName("capBox");
        slot.cap_box->setAttribute(Qt::WA_StyledBackground);
        slot.cap_box->setStyleSheet(
            stats_css("QWidget#capBox { background: %s; border: 1px solid %s; border-top: none;"
                      " border-left: 3px solid %s; border-bottom-left-radius: 4px; border-bottom-right-radius: 4px; }",
                      theme::PRIMARY, theme::BORDER, theme::ACCENT));
        auto* caps = new QVBoxLayout(slot.cap_box);
        caps->setContentsMargins(8, 4, 8, 6);
        caps->setSpacing(3);
        // A slot has room for three cap lines; the loop further down hides those a row does not
        // need.
        for (int i = 0; i < 3; ++i) {
            auto* line = new QLabel(slot.cap_box);
            line->setTextFormat(Qt::RichText);
            caps->addWidget(line);
            slot.cap_labels.push_back(line);
        }
        row_pool_.push_back(slot);
    }
    // Taken after the push_back, which may move the pool's elements and leave an earlier reference
    // dangling.
    RowSlot& slot = row_pool_[index];
    slot.label->setText(QString::fromStdString(row.markup));
    slot.button->setStyleSheet(QString::fromStdString(row.button_style));
    slot.button->setCursor(row.has_caps ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A reused button still carries the click handler of the row it showed before; left connected,
    // one click would toggle that row's key as well. This comes before the return for rows without
    // caps, so they end up with no handler.
    slot.button->disconnect(this);
    // The label sets the row's height: a text-less button would otherwise keep its own.
    slot.button->setMinimumHeight(slot.label->sizeHint().height() + 4);
    set_dimmed(slot.button, dimmed);
    slot.button->show();
    effects_layout_->addWidget(slot.button);
    // The slot may last have shown an open row, so its cap box is hidden explicitly. It still
    // joins the layout, where a hidden widget takes no space.
    if (!row.has_caps) {
        slot.cap_box->hide();
        effects_layout_->addWidget(slot.cap_box);
        return;
    }
    // The state is looked up by key, not by slot, so an open row stays open when a refresh moves
    // it to another position.
    const bool expanded = expanded_keys_.contains(row.key);
    for (std::size_t i = 0; i < slot.cap_labels.size(); ++i) {
        QLabel* line = slot.cap_labels[i];
        if (i < row.cap_lines.size()) {
            line->setText(QString::fromStdString(row.cap_lines[i]));
            line->show();
        } else {
            line->hide();
        }
    }
    slot.cap_box->setVisible(expanded);
    effects_layout_->addWidget(slot.cap_box);
    // The handler gets copies of the pointer and the key: the slot can move when the pool grows,
    // and the row belongs to the caller's display data.
    QWidget* box = slot.cap_box;
    const std::string key = row.key;
    connect(slot.button, &QPushButton::clicked, this, [this, box, key] {
        // Opening a row shifts the groups below the effects box too, so the whole panel is paused,
        // not just the box.
        const UpdatesPaused paused(this);
        // erase returns 1 when the row was open, which makes it both the test and the closing of
        // the row.
        if (expanded_keys_.erase(key) > 0) {
            box->hide();
        } else {
            expanded_keys_.insert(key);
            box->show();
        }
    });
}

}  // namespace quillane
