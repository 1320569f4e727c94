// The one copy of the JSON type's code that core/json.h declares for every other unit.
#include "core/json.h"

// This list has to match the extern template declarations in core/json.h: units built with
// QUILLANE_SHARED_JSON emit no copy of their own, so an entry missing here can leave them with
// unresolved symbols at link time.
template class nlohmann::basic_json<nlohmann::ordered_map>;
template class nlohmann::ordered_map<std::string, nlohmann::ordered_json>;
template class std::vector<nlohmann::ordered_json>;
template class nlohmann::detail::serializer<nlohmann::ordered_json>;
// Lexer and parser are separate types per input adapter, hence one pair for string iterators and
// one for const char*.
template class nlohmann::detail::lexer<nlohmann::ordered_json,
                                       nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::parser<nlohmann::ordered_json,
                                        nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::lexer<nlohmann::ordered_json, nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::parser<nlohmann::ordered_json, nlohmann::detail::iterator_input_adapter<const char*>>;
