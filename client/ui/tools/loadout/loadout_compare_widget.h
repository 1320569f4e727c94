#pragma once
// The comparison table under the loadout editor. It compares the stored loadouts, of which there
// are none until the loadout library keeps them, so for now it says so; the calls the editor
// makes are kept so that the table can fill them.
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "core/json.h"
#include "loadout/entity_catalog.h"

class QLabel;

namespace quillane {

class LoadoutCompareWidget : public QWidget {
    Q_OBJECT

public:
    explicit LoadoutCompareWidget(QWidget* parent = nullptr);

    void set_js_path(const std::optional<std::string>& path);
    void set_entity_data(std::shared_ptr<const loadout::EntityCatalog> catalog);
    void update_set_options(const Json& loadout);
    void update_comparison(const Json& loadouts, const Json& current, const Json& active_set_indices);
    void cleanup();

    int comparisons() const { return comparisons_; }
    QLabel* message() const { return message_; }

signals:
    // The user asked for a set combination: {section: set index}.
    void set_switch_requested(const quillane::Json& indices);
    void set_sections_changed();

private:
    std::shared_ptr<const loadout::EntityCatalog> catalog_;
    QLabel* message_ = nullptr;
    int comparisons_ = 0;
};

}  // namespace quillane
