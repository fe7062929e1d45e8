#include "shell/startup/accessibility.h"

#include <gtk/gtk.h>

namespace shell {

namespace {

const char* display_name(AtkObject*) {
  return g_get_application_name();
}

}  // namespace

void name_accessible_application() {
  AtkObject* root = atk_get_root();
  if (!root) return;
  // GTK's accessible for the application answers g_get_prgname() whatever name it is given,
  // and the program name cannot change: it is the window's class and application id, which
  // docks match to the desktop entry. So the name is asked of this class instead.
  ATK_OBJECT_GET_CLASS(root)->get_name = display_name;
}

}  // namespace shell
