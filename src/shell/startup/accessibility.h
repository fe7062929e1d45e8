#pragma once

namespace shell {

// Names the program in the accessibility tree by its display name (g_get_application_name).
// GTK names it by the short program name, which must stay the window's class and application
// id; a screen reader should say the name people know. Call once GTK is up.
void name_accessible_application();

}  // namespace shell
