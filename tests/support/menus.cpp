#include "support/menus.h"

namespace testing_support {

GtkWidget* find_menu_item(GtkWidget* root, const std::string& id) {
  if (!root) return nullptr;
  if (GTK_IS_MENU_ITEM(root)) {
    const char* shown =
        static_cast<const char*>(g_object_get_data(G_OBJECT(root), "plivet-menu-id"));
    if (shown && id == shown) return root;
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(root)))
      if (GtkWidget* found = find_menu_item(sub, id)) return found;
  }
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next)
    found = find_menu_item(GTK_WIDGET(c->data), id);
  g_list_free(children);
  return found;
}

}  // namespace testing_support
