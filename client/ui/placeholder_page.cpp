/*
 * Lays out a page with a title label at the top, tagged with the theme's header object name, and a
 * stretch filling the rest.
 */
#include "ui/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace quillane {

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* header = new QLabel(title, this);
    header->setObjectName(theme::PAGE_HEADER_OBJECT_NAME);
    layout->addWidget(header);
    layout->addStretch();
}

}  // namespace quillane
