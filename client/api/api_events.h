#pragma once
// The service client's events.
#include <string>

#include "core/event.h"
#include "core/json.h"

namespace quillane {

// A call the signed-in account may not make (the service answered 403); sent once per client.
struct ApiScopeError {
    std::string endpoint;  // text naming the call
};
QUILLANE_JSON_FIELDS(ApiScopeError, endpoint)

inline constexpr Event<ApiScopeError> EVENT_API_SCOPE_ERROR{"api_scope_error"};

}  // namespace quillane
