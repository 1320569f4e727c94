#include "ui/detail/card_builders.h"

namespace quillane::card {

void add_tab_content_builders(CardBuilders&) {}

}  // namespace quillane::card
