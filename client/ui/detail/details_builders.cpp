/*
 * Registers nothing: the tables passed in come back unchanged.
 */
#include "ui/detail/card_builders.h"

namespace quillane::card {

void add_details_builders(CardBuilders&) {}

}  // namespace quillane::card
