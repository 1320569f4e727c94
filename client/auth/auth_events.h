#pragma once
// The login state's event: published whenever the state is replaced (sign-in, refresh, sign-out).
#include "auth/auth_state.h"
#include "core/event.h"

namespace quillane {

inline constexpr Event<AuthState> EVENT_AUTH_STATE_CHANGED{"auth_state_changed"};

}  // namespace quillane
