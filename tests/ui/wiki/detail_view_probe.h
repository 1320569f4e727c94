#pragma once
// Reading a built detail view as a user sees it: its cards' rows, its sections, the rows of a
// section's table in display order, and a double click on a row. Header-only.
#include <algorithm>
#include <map>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QString>

#include "support/ui_wait.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane::testing::probe {

// Label to value of every row of the view's cards (tier-1 labels are in capitals).
inline std::map<QString, QString> card_rows(const QWidget& view) {
    std::map<QString, QString> rows;
    for (auto* row : view.findChildren<StatRow*>()) rows[row->label_text()] = row->value_text();
    for (auto* row : view.findChildren<Tier1StatRow*>()) rows[row->label_text()] = row->value_text();
    return rows;
}

inline std::vector<QString> card_titles(const QWidget& view) {
    std::vector<QString> titles;
    for (auto* card : view.findChildren<InfoboxSection*>()) titles.push_back(card->title());
    return titles;
}

inline bool has_card(const QWidget& view, const QString& title) {
    const auto titles = card_titles(view);
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

inline InfoboxSection* card(const QWidget& view, const QString& title) {
    for (auto* found : view.findChildren<InfoboxSection*>())
        if (found->title() == title) return found;
    return nullptr;
}

inline DataSection* section(const WikiDetailView& view, const QString& title) {
    for (DataSection* found : view.article_sections())
        if (found->title_text() == title) return found;
    return nullptr;
}

inline std::vector<QString> section_titles(const WikiDetailView& view) {
    std::vector<QString> titles;
    for (DataSection* found : view.article_sections()) titles.push_back(found->title_text());
    return titles;
}

// The text of a section's no-data box, or "" when it shows none.
inline QString no_data_text(const DataSection* found) {
    if (found == nullptr) return {};
    auto* label = found->findChild<QLabel*>(QStringLiteral("noDataLabel"));
    return label != nullptr ? label->text() : QString();
}

// Row texts of a table in display order, cells left to right, once its rows are drawn.
inline std::vector<std::vector<QString>> table_texts(FancyTable* table) {
    std::vector<std::vector<QString>> rows;
    if (table == nullptr) return rows;
    run_events_until([&] { return table->total_count() == 0 || !table->row_widgets().empty(); });
    for (const auto& [index, row] : table->row_widgets()) {
        auto labels = row->findChildren<QLabel*>();
        std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
        std::vector<QString> texts;
        for (QLabel* label : labels) texts.push_back(label->text());
        rows.push_back(texts);
    }
    return rows;
}

// The section's table once the view is shown.
inline FancyTable* section_table(WikiDetailView& view, const QString& title) {
    if (!view.isVisible()) {
        view.resize(1000, 1400);
        view.show();
    }
    DataSection* found = section(view, title);
    return found != nullptr ? found->findChild<FancyTable*>() : nullptr;
}

inline void double_click(QWidget* widget) {
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        QMouseEvent event(type, QPointF(5, 5), QPointF(widget->mapToGlobal(QPoint(5, 5))), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

// Double-clicks the table row shown at a display index.
inline void activate_row(FancyTable* table, int index) {
    table_texts(table);
    const auto rows = table->row_widgets();
    if (const auto found = rows.find(index); found != rows.end()) double_click(found->second);
}

}  // namespace quillane::testing::probe
