#pragma once

#include <string>

#include "app/runtime.h"
#include "app/session_instance.h"

namespace program {

// How long the session manager's question waits for the page's `beforeunload`.
inline constexpr int kSessionQueryMs = 1000;

// When the session is about to end, the page of the window `label` is asked as if it were
// closed; when it would keep the user, the logout is held off, naming the document, and the
// leave box is shown. A page that lets go holds nothing.
void guard_session_end(app::SessionInstance& instance, app::Runtime& runtime,
                       const std::string& label);

}  // namespace program
