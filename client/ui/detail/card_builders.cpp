/*
 * Creates the builder tables once for the whole process and holds the fetch count shared between
 * cards.
 */
#include "ui/detail/card_builders.h"

#include <QLabel>
#include <QVBoxLayout>

#include "data/wiki_values.h"
#include "ui/detail/card_blocks.h"

namespace quillane::card {

const Json& CardContext::full_item() const {
    // Static because the method returns a reference, which would dangle if it named a local.
    static const Json none;
    return record ? *record : none;
}

namespace {

// Until a page type has a builder of its own: the entity's name and page type.
QWidget* name_and_page_type(const CardContext& context) {
    auto [widget, layout] = details_container();
    layout->addWidget(stat_row("Name", QString::fromStdString(wiki::get_item_name(context.full_item()))));
    layout->addWidget(stat_row("Page type", QString::fromStdString(context.page_type)));
    layout->addStretch(1);
    return widget;
}

CardBuilders make_builders() {
    CardBuilders builders;
    // Set before the fillers run, so a filler that assigns generic_details replaces this fallback.
    builders.generic_details = name_and_page_type;
    add_details_builders(builders);
    add_tab_content_builders(builders);
    return builders;
}

}  // namespace

const std::shared_ptr<std::atomic<int>>& card_workers() {
    // A holder that copies the pointer keeps the count alive even after this static is destroyed.
    static const auto running = std::make_shared<std::atomic<int>>(0);
    return running;
}

const CardBuilders& card_builders() {
    static const CardBuilders builders = make_builders();
    return builders;
}

}  // namespace quillane::card
