#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace testing_support {

// Presses and releases a key in `window` as the keyboard would, through GDK's queue and GTK's
// own event handling (the focus widget, then the window); answers once they are handled.
void press_key(GtkWidget* window, guint keyval, GdkModifierType state = GdkModifierType(0));

// Presses and releases mouse button `button` at (x, y) of `widget`, the same way. A widget that
// is not on screen gets nothing, but the press has come.
void click(GtkWidget* widget, double x, double y, guint button);

// The widget named `name` (gtk_widget_set_name) at or below `root`.
GtkWidget* find_named(GtkWidget* root, const char* name);

// The texts of the notice bars beside the web view `view`, top to bottom.
std::vector<std::string> bar_texts(WebKitWebView* view);

}  // namespace testing_support
