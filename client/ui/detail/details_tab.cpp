/*
 * Draws a DetailSheet as Qt widgets in one pass. build_sheet_widget walks the items in sheet order
 * and picks a block for each by its kind; the helpers above it dress the rows, badges and buttons,
 * and overlay_damage_bars can also be called without a sheet. No state is kept between calls, so a
 * changed sheet needs a new widget. Object names and dynamic properties are set along the way, and
 * code that looks parts up in the built tab depends on them.
 */
#include "ui/detail/details_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "data/wiki_formatters.h"
#include "gui_base/theme.h"
#include "ui/detail/card_blocks.h"
#include "ui/detail/card_style.h"

namespace quillane::card {

namespace {

QString sheet_qs(const std::string& text) { return QString::fromStdString(text); }

// Finds the type by exact name and falls back to the dim text colour for an unknown one. The
// caller reads the result as a null-terminated string, so the theme's colour entries have to end
// in a null.
const char* sheet_damage_color(std::string_view type) {
    for (const auto& [name, color] : theme::DAMAGE_COLORS)
        if (name == type) return color.data();
    return TEXT_DIM;
}

// Made in its row: a label with a style sheet is styled again each time it moves to a new parent.
QLabel* sheet_plain_label(const QString& text, const QString& style, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    // Plain text makes a name that contains something like "<b>" show as written instead of being
    // read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// Names the row and its two labels, so that a reader of the built tab finds them.
QWidget* sheet_named_row(QWidget* row) {
    row->setObjectName("statRow");
    // Direct children only, so labels nested deeper in the row don't count. With any number other
    // than two, the row gets its name but its labels keep theirs, since the first and second could
    // not be told apart as label and value.
    const auto labels = row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    if (labels.size() == 2) {
        labels[0]->setObjectName("statLabel");
        labels[1]->setObjectName("statValue");
    }
    return row;
}

// The waypoint button is made for each such item; the map button follows only when the item names
// a map planet. The closing stretch keeps the buttons at the left.
QWidget* sheet_button_row(const SheetItem& item, const MapOpener& open_map) {
    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TranslucentBackground);
    row->setObjectName("waypointRow");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(4);
    QPushButton* waypoint = overlay_waypoint_btn(item.waypoint_planet, item.coordinates, item.waypoint_name);
    waypoint->setObjectName("waypointButton");
    layout->addWidget(waypoint);
    if (!item.map_planet.empty()) {
        QPushButton* map = overlay_map_btn(item.map_planet, item.location_id, open_map);
        map->setObjectName("mapButton");
        layout->addWidget(map);
    }
    layout->addStretch(1);
    return row;
}

QLabel* sheet_badge(const SheetItem& item) {
    // Builds the "r, g, b" part once, and arg() puts it in both places marked %1: 200, 80, 0 gives
    // rgb(200, 80, 0) for the text and rgba(200, 80, 0, 30) for the background, a faint tint of
    // the same colour.
    const QString color = QString("%1, %2, %3").arg(item.red).arg(item.green).arg(item.blue);
    QLabel* badge =
        sheet_plain_label(sheet_qs(item.label), QString("color: rgb(%1); background: rgba(%1, 30); border-radius: 2px; "
                                                        "padding: 1px 4px; font-size: 10px;")
                                                    .arg(color));
    badge->setObjectName("difficultyBadge");
    // Maximum stops the badge from growing past its text, so the tint doesn't run across the whole
    // card.
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

}  // namespace

QWidget* overlay_damage_bars(const Json& damage, const QString& title, bool is_pct, bool show_total) {
    auto* widget = new QWidget;
    widget->setObjectName("damageBars");
    widget->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(3);
    if (!title.isEmpty()) {
        QLabel* heading = sheet_plain_label(
            title,
            QString("color: %1; font-size: 10px; font-weight: 600; letter-spacing: 0.5px; background: transparent;")
                .arg(TEXT_DIM),
            widget);
        heading->setObjectName("barsTitle");
        layout->addWidget(heading);
    }
    const std::vector<DamageBar> bars = damage_bars(damage);
    // With nothing to draw the caller still gets a widget, never null, holding at most the title;
    // the total and its line are left out.
    if (bars.empty()) return widget;
    if (show_total) {
        layout->addWidget(sheet_named_row(stat_row("Total", sheet_qs(wiki::fmt_fixed(Json(damage_total(bars)), 1)))));
        auto* line = new QFrame(widget);
        line->setFixedHeight(1);
        line->setStyleSheet("background: rgba(100, 100, 120, 80); border: none;");
        layout->addWidget(line);
    }
    for (const DamageBar& bar : bars) {
        auto* row = new QWidget(widget);
        row->setObjectName("damageBar");
        // Type and stretch are stored on the row, so they can be read back without parsing a style
        // sheet or measuring the fill.
        row->setProperty("damageType", sheet_qs(bar.type));
        row->setProperty("fillStretch", bar.stretch);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        const char* color = sheet_damage_color(bar.type);
        QLabel* name = sheet_plain_label(
            sheet_qs(bar.type),
            QString("color: %1; font-size: 11px; font-weight: 500; background: transparent;").arg(color), row);
        // The name and the value have fixed widths and the track takes the rest, so the tracks of
        // all rows start and end at the same places and their fills can be compared by eye.
        name->setFixedWidth(TYPE_LABEL_W);
        line->addWidget(name);
        auto* track = new QFrame(row);
        track->setObjectName("barTrack");
        track->setFixedHeight(BAR_HEIGHT);
        // The selector with the object name confines the rule to the track. A bare rule would also
        // reach the fill, which is its child.
        track->setStyleSheet("QFrame#barTrack { background: rgba(0, 0, 0, 0.2); border-radius: 3px; }");
        auto* fill_line = new QHBoxLayout(track);
        fill_line->setContentsMargins(0, 0, 0, 0);
        fill_line->setSpacing(0);
        auto* fill = new QFrame(track);
        fill->setObjectName("barFill");
        fill->setStyleSheet(QString("QFrame#barFill { background: %1; border-radius: 3px; }").arg(color));
        // The two stretch factors add up to 100: a bar of 40 gets 40 parts of fill and 60 of empty
        // space, and keeps that ratio when the card is resized. At 100 there is no empty part to
        // add.
        fill_line->addWidget(fill, bar.stretch);
        if (100 - bar.stretch > 0) fill_line->addStretch(100 - bar.stretch);
        line->addWidget(track, 1);
        const QString value = sheet_qs(wiki::fmt_fixed(Json(bar.value), 1)) + (is_pct ? "%" : "");
        QLabel* shown = sheet_plain_label(
            value, QString("color: %1; font-size: 11px; background: transparent;").arg(TEXT_DIM), row);
        shown->setObjectName("barValue");
        shown->setFixedWidth(BAR_VALUE_W);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(shown);
        layout->addWidget(row);
    }
    return widget;
}

QWidget* build_sheet_widget(const DetailSheet& sheet, const EntityClick& on_entity, const MapOpener& open_map) {
    auto [widget, layout] = details_container();
    widget->setObjectName("detailsSheet");
    for (const SheetItem& item : sheet) {
        switch (item.kind) {
            case SheetItem::Kind::Section: {
                QLabel* label = section_label(sheet_qs(item.label));
                label->setObjectName("detailSection");
                layout->addWidget(label);
                break;
            }
            case SheetItem::Kind::Row: {
                StatRowOptions options;
                options.highlight = item.highlight;
                // A row becomes a link only if it has an entity and there is a handler to receive
                // the click; otherwise it is drawn as plain text.
                if (!item.entity.is_null() && on_entity) {
                    options.entity = item.entity;
                    options.on_click = on_entity;
                }
                layout->addWidget(sheet_named_row(stat_row(sheet_qs(item.label), sheet_qs(item.value), options)));
                break;
            }
            case SheetItem::Kind::SubTitle: {
                QLabel* label = sheet_plain_label(
                    sheet_qs(item.label), QString("color: %1; font-size: 10px; font-weight: 600; padding-top: 2px; "
                                                  "background: transparent;")
                                              .arg(TEXT_DIM));
                label->setObjectName("detailSubTitle");
                layout->addWidget(label);
                break;
            }
            case SheetItem::Kind::Bars:
                layout->addWidget(overlay_damage_bars(item.damage, sheet_qs(item.label), item.is_pct, item.show_total));
                break;
            case SheetItem::Kind::Badge: layout->addWidget(sheet_badge(item), 0, Qt::AlignLeft); break;
            case SheetItem::Kind::Buttons: layout->addWidget(sheet_button_row(item, open_map)); break;
        }
    }
    // Takes up the spare height, so the blocks stay together at the top of a tall card.
    layout->addStretch(1);
    return widget;
}

}  // namespace quillane::card
