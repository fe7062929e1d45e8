#pragma once

#include <gtk/gtk.h>

namespace platform {

// Lets the user close the window that `dialog` is modal to. GTK drops the close of a window
// while a modal dialog of it is open, so its close button would do nothing; with this, closing
// the window first answers the dialog as closing the dialog itself would
// (GTK_RESPONSE_DELETE_EVENT), and the window's close then goes on as usual. Main thread.
void dismiss_with_parent(GtkDialog* dialog);

}  // namespace platform
