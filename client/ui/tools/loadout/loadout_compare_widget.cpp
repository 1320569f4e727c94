#include "ui/tools/loadout/loadout_compare_widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/widgets/theme.h"

namespace quillane {

LoadoutCompareWidget::LoadoutCompareWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel("No saved loadouts to compare yet.", this);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setStyleSheet(QString("color: %1; font-style: italic;").arg(theme::TEXT_MUTED));
    layout->addWidget(message_);
}

void LoadoutCompareWidget::set_js_path(const std::optional<std::string>&) {}

void LoadoutCompareWidget::set_entity_data(std::shared_ptr<const loadout::EntityCatalog> catalog) {
    catalog_ = std::move(catalog);
}

void LoadoutCompareWidget::update_set_options(const Json&) {}

void LoadoutCompareWidget::update_comparison(const Json& loadouts, const Json&, const Json&) {
    ++comparisons_;
    const std::size_t count = loadouts.is_array() ? loadouts.size() : 0;
    message_->setText(count < 2 ? "No saved loadouts to compare yet." : "Comparison table not available yet.");
}

void LoadoutCompareWidget::cleanup() {}

}  // namespace quillane
