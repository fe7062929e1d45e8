#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/gobject_ptr.h"
#include "platform/web_view.h"
#include "services/menu/menu_model.h"

namespace services {

// What the widgets of a menu act on.
struct MenuTarget {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkAccelGroup* accel_group = nullptr;  // accelerators are live only with a group
  std::function<void()> quit;
  std::string app_name;
};

// A GtkMenuBar (for a window) or a GtkMenu (for a popup) showing `menu`'s children. The caller
// has checked `menu` with check_menu_size.
GtkWidget* build_menu_shell(const MenuEntry& menu, bool bar, const MenuTarget& target);

// Shows `menu` as a context menu over the web view: at `at` (logical pixels of the web view)
// or at the pointer. The widgets go when the menu closes.
void popup_menu(const MenuEntry& menu, const MenuTarget& target,
                std::optional<std::pair<double, double>> at);

// The menu bar of each window: drawn above the web view, its accelerators active through
// the window's accelerator group, rebuilt when the page changes a menu.
class WindowMenus {
 public:
  // Puts `menu` into `host` as its menu bar; answers the menu it replaces.
  std::shared_ptr<MenuEntry> set(platform::WebViewHost& host, std::shared_ptr<MenuEntry> menu,
                                 MenuTarget target);
  // Rebuilds every bar (after a change to any menu) and tells the other holders of menus.
  void refresh();
  // Called on every refresh for as long as the holder keeps `listener`.
  void add_listener(std::weak_ptr<std::function<void()>> listener) {
    listeners_.push_back(std::move(listener));
  }
  // Whether every menu bar shown stays within the limits of check_menu_size.
  platform::Result<void> check_sizes() const;
  // Takes the bar away when the document that set it has gone.
  void forget_stale(platform::WebViewHost& host);
  GtkWidget* bar(const std::string& label) const;

 private:
  struct Shown {
    std::weak_ptr<platform::WebViewHost> host;
    std::uint64_t document = 0;
    std::shared_ptr<MenuEntry> menu;
    MenuTarget target;
    GtkWidget* bar = nullptr;  // owned by the window's box
    platform::GObjectPtr<GtkAccelGroup> accel;
  };
  void build(Shown& shown);
  void clear(Shown& shown);

  std::map<std::string, Shown> shown_;
  std::vector<std::weak_ptr<std::function<void()>>> listeners_;
};

}  // namespace services
