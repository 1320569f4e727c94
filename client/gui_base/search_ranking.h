#pragma once
// The ranking every list of search replies shares (the title bar and the in-game search bar):
// each reply's "Name" scored against the query with score_search, replies scoring 0 dropped, the
// rest ordered by score, highest first, the shorter name first on equal scores, and the reply
// order kept after that. Plain code, any thread.
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

// The scored replies of a search reply list, each a copy with its score added as "_score".
// Anything but a list gives none; a reply that is not an object counts as one without a name.
std::vector<Json> rank_search_results(const Json& results, std::string_view query);

// What both search fields show when the search failed (the service could not be reached or did
// not answer): not "Can't find", since nothing was looked for, nor the add-to-wiki picker.
inline constexpr const char* SEARCH_NEEDS_SERVICE_TEXT =
    "Search needs the Quillane service, which cannot be reached right now.";

}  // namespace quillane
