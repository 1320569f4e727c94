#pragma once
// Reads a built Details tab back as (section, label, value) rows, in the order they are shown, so
// that widget tests read as tables.
#include <string>
#include <tuple>
#include <vector>

#include <QLabel>
#include <QWidget>

namespace quillane::testing {

using DetailRow = std::tuple<std::string, std::string, std::string>;

inline std::vector<DetailRow> detail_rows(const QWidget* tab) {
    std::vector<DetailRow> rows;
    std::string section;
    for (const QWidget* child : tab->findChildren<QWidget*>()) {
        if (child->objectName() == "detailSection") {
            section = static_cast<const QLabel*>(child)->text().toStdString();
        } else if (child->objectName() == "statRow") {
            const auto* label = child->findChild<QLabel*>("statLabel", Qt::FindDirectChildrenOnly);
            const auto* value = child->findChild<QLabel*>("statValue", Qt::FindDirectChildrenOnly);
            if (label != nullptr && value != nullptr)
                rows.emplace_back(section, label->text().toStdString(), value->text().toStdString());
        }
    }
    return rows;
}

}  // namespace quillane::testing
