#pragma once

#include <gtk/gtk.h>

#include <string>

namespace testing_support {

// The menu item widget under `root` (a window, a menu bar, a menu) that shows the page's
// item `id`, or null.
GtkWidget* find_menu_item(GtkWidget* root, const std::string& id);

}  // namespace testing_support
