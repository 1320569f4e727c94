/*
 * Fills a combo box from the built-in catalogue and translates between item indexes and slugs.
 * Planets carry their slug as item data and group headers carry none, so a lookup by slug finds
 * planets and a header reads back as an empty string.
 */
#include "ui/maps/planet_combo.h"

#include <string>

#include <QComboBox>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include "maps/map_catalogue.h"

namespace quillane {

void fill_planet_combo(QComboBox& combo, std::string_view select_slug) {
    {
        const QSignalBlocker blocker(combo);
        combo.clear();
        for (const PlanetGroup& group : planet_groups()) {
            combo.addItem(QString("── %1 ──").arg(QString::fromUtf8(group.name.data(), group.name.size())));
            if (auto* model = qobject_cast<QStandardItemModel*>(combo.model()))
                if (QStandardItem* header = model->item(combo.count() - 1)) header->setEnabled(false);
            for (const CataloguePlanet& planet : group.planets)
                combo.addItem(QString::fromUtf8(planet.name.data(), planet.name.size()),
                              QString::fromUtf8(planet.slug.data(), planet.slug.size()));
        }
        // Qt makes the first item added to an empty combo current, here a disabled header. Going
        // back to -1 while signals are blocked makes the selection below a real change, so it
        // emits even when the same planet is chosen again.
        combo.setCurrentIndex(-1);
    }
    int index = planet_combo_index(combo, select_slug);
    if (index < 0) index = planet_combo_index(combo, DEFAULT_PLANET_SLUG);
    combo.setCurrentIndex(index);
}

int planet_combo_index(const QComboBox& combo, std::string_view slug) {
    if (slug.empty()) return -1;
    return combo.findData(QString::fromUtf8(slug.data(), static_cast<qsizetype>(slug.size())));
}

std::string planet_combo_slug(const QComboBox& combo, int index) {
    if (index < 0 || index >= combo.count()) return {};
    return combo.itemData(index).toString().toStdString();
}

}  // namespace quillane
