#include "ui/wiki/kit/wiki_loot_grid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/wiki_loots.h"
#include "data/wiki_values.h"
#include "gui_base/theme.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane {

namespace {

// Plain text format matters because the texts come from data: QLabel would otherwise guess the
// format and could render markup inside a name.
QLabel* loot_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// Three cells sharing the width 3 : 1 : 1, 12 px apart.
QHBoxLayout* loot_columns(QWidget* row, int vertical_margin) {
    // Sets just margins and spacing; the 3 : 1 : 1 split comes from the stretch factors callers
    // pass to addWidget. Change them in the header and the rows together.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, vertical_margin, 8, vertical_margin);
    layout->setSpacing(12);
    return layout;
}

// Anything but a string, such as null or a number, gives an empty QString, so the typed get is
// never tried on a wrong type.
QString loot_text(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

}  // namespace

// An empty on_navigate gives plain labels instead of links. Each link keeps its own copy of the
// callback, so whatever the callback refers to must live as long as the grid. Without a parent,
// the caller owns the result.
QWidget* build_loots_widget(const Json& loots, std::function<void(const Json& ref)> on_navigate, QWidget* parent) {
    auto* grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("lootGrid"));
    grid->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(grid);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(grid);
    header->setObjectName(QStringLiteral("lootHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#lootHeader { background: rgba(255, 255, 255, 8); border: none;"
                                         " border-bottom: 1px solid %1; }")
                              .arg(theme::BORDER));
    QHBoxLayout* header_cells = loot_columns(header, 4);
    const QString caption = QStringLiteral(
                                "color: %1; font-size: 10px; font-weight: 700; letter-spacing: 0.5px;"
                                " background: transparent;")
                                .arg(theme::TEXT_MUTED);
    header_cells->addWidget(loot_label(QStringLiteral("ITEM"), caption, header), 3);
    header_cells->addWidget(loot_label(QStringLiteral("TYPE"), caption, header), 1);
    header_cells->addWidget(loot_label(QStringLiteral("RARITY"), caption, header), 1);
    column->addWidget(header);

    int position = 0;
    for (const Json& entry : wiki::sort_loots(loots)) {
        auto* row = new QWidget(grid);
        row->setObjectName(QStringLiteral("lootRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setAttribute(Qt::WA_Hover);
        // Position counts from 0, so the first row is transparent, the second tinted, the third
        // transparent again. The #lootRow selector keeps the background off the cells inside.
        row->setStyleSheet(
            QStringLiteral("#lootRow { background: %1; } #lootRow:hover { background: %2; }")
                .arg(position % 2 == 1 ? QStringLiteral("rgba(255, 255, 255, 3)") : QStringLiteral("transparent"),
                     theme::HOVER));
        QHBoxLayout* cells = loot_columns(row, 5);
        const Json name = wiki::deep_get(entry, {"Item", "Name"});
        // Only a name that isn't a string becomes "?"; an empty string stays empty.
        const QString shown_name = name.is_string() ? loot_text(name) : QStringLiteral("?");
        const QString type = loot_text(wiki::deep_get(entry, {"Item", "Type"}));
        if (on_navigate) {
            // A flat button shows its text as written, so a name needs no escaping.
            auto* link = new QPushButton(shown_name, row);
            link->setObjectName(QStringLiteral("lootItem"));
            link->setFlat(true);
            link->setCursor(Qt::PointingHandCursor);
            link->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 12px; background: transparent;"
                                               " border: none; padding: 0; text-align: left; min-height: 0; }"
                                               "QPushButton:hover { color: %2; }")
                                    .arg(theme::TEXT, theme::ACCENT_HOVER));
            const Json ref = entity_ref(shown_name.toStdString(), type.toStdString());
            // Captures by value, as ref and entry end with this pass of the loop while clicks come
            // later.
            QObject::connect(link, &QPushButton::clicked, link, [on_navigate, ref] { on_navigate(ref); });
            cells->addWidget(link, 3);
        } else {
            auto* label = loot_label(
                shown_name, QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(theme::TEXT),
                row);
            label->setObjectName(QStringLiteral("lootItem"));
            cells->addWidget(label, 3);
        }
        cells->addWidget(
            loot_label(type,
                       QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(theme::TEXT_MUTED),
                       row),
            1);
        auto* rarity_cell = new QWidget(row);
        rarity_cell->setAttribute(Qt::WA_TranslucentBackground);
        auto* rarity_layout = new QHBoxLayout(rarity_cell);
        rarity_layout->setContentsMargins(0, 0, 0, 0);
        const Json rarity = wiki::deep_get(entry, {"Rarity"});
        // Missing, non-string and empty rarities all fall through to the "-" cell.
        if (rarity.is_string() && !rarity.get<std::string>().empty()) {
            const QString color = QString::fromStdString(wiki::rarity_color(rarity.get<std::string>()));
            auto* badge =
                loot_label(loot_text(rarity).toUpper(),
                           QStringLiteral("color: %1; border: 1px solid %1; border-radius: 3px; padding: 1px 6px;"
                                          " font-size: 10px; font-weight: 700; letter-spacing: 0.04em;"
                                          " background: transparent;")
                               .arg(color),
                           rarity_cell);
            badge->setObjectName(QStringLiteral("rarityBadge"));
            // Keeps the colour readable from the badge without parsing its style sheet.
            badge->setProperty("rarityColor", color);
            rarity_layout->addWidget(badge);
        } else {
            rarity_layout->addWidget(loot_label(
                QStringLiteral("-"),
                QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(theme::TEXT_MUTED),
                rarity_cell));
        }
        // Takes up the spare width, so the badge's border hugs its text instead of stretching
        // across the cell.
        rarity_layout->addStretch(1);
        cells->addWidget(rarity_cell, 1);
        column->addWidget(row);
        ++position;
    }
    return grid;
}

}  // namespace quillane
