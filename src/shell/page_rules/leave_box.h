#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace shell {

// The box a page with unsaved changes gets when the user leaves it: "Leave" answers true,
// "Stay" (the default, also Escape and closing the box) false.
void ask_to_leave(GtkWindow* parent, std::function<void(bool leave)> decide);

}  // namespace shell
