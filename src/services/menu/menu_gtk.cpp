/*
 * Turns the menu model into GTK widgets and keeps the windows' menu bars in step with it.
 * build_menu_shell and build_item call each other down the tree, so the entries must form no
 * cycle, and an activated widget leads back to its entry through act(). State flows from entry to
 * widget, except for the tick of a check item, which act() writes back. WindowMenus keeps one
 * record per window label and treats widgets as disposable: a change is shown by clear() and then
 * build(), in that order.
 */
#include "services/menu/menu_gtk.h"

#include "platform/callback.h"

namespace services {

using platform::GObjectPtr;

namespace {

std::string label_of(const MenuEntry& entry) {
  if (entry.kind == MenuKind::Predefined && entry.text.empty())
    return predefined_label(entry.predefined);
  return gtk_mnemonic(entry.text);
}

// The entry's own accelerator wins over the built-in one of a predefined item. Other kinds have
// none unless the page sets it.
std::optional<Accelerator> accelerator_of(const MenuEntry& entry) {
  if (entry.accelerator) return entry.accelerator;
  if (entry.kind == MenuKind::Predefined) return predefined_accelerator(entry.predefined);
  return std::nullopt;
}

void show_about(const MenuEntry& entry, const MenuTarget& target) {
  const platform::Json& about = entry.about;
  auto text = [&](const char* key, const std::string& fallback) {
    // A missing key or a value that is not a string gives the fallback. This also holds when
    // `about` is not an object, since find then returns end().
    auto it = about.find(key);
    return it != about.end() && it->is_string() ? it->get<std::string>() : fallback;
  };
  std::string name = text("name", target.app_name);
  std::string version = text("version", "");
  std::string comments = text("comments", "");
  std::string copyright = text("copyright", "");
  std::string website = text("website", "");
  // The arguments are property names and values in pairs, closed by a null name. An empty field is
  // passed as a null value so that the dialog leaves it out instead of showing a blank line.
  gtk_show_about_dialog(target.window, "program-name", name.c_str(), "version",
                        version.empty() ? nullptr : version.c_str(), "comments",
                        comments.empty() ? nullptr : comments.c_str(), "copyright",
                        copyright.empty() ? nullptr : copyright.c_str(), "website",
                        website.empty() ? nullptr : website.c_str(), nullptr);
}

// Runs when an item is activated. GTK has already flipped a check item by then, so its new state
// is copied to the entry before the page hears of it; otherwise the next rebuild would bring back
// the old tick.
void act(MenuEntry& entry, GtkWidget* widget, const MenuTarget& target) {
  if (entry.kind == MenuKind::Check)
    entry.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
  if (entry.kind != MenuKind::Predefined) {
    if (entry.handler) entry.handler->send(entry.id);
    return;
  }
  const char* command = nullptr;
  switch (entry.predefined) {
    case Predefined::Copy:
      command = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case Predefined::Cut:
      command = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case Predefined::Paste:
      command = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case Predefined::SelectAll:
      command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
    case Predefined::Undo:
      command = WEBKIT_EDITING_COMMAND_UNDO;
      break;
    case Predefined::Redo:
      command = WEBKIT_EDITING_COMMAND_REDO;
      break;
    case Predefined::Quit:
      if (target.quit) target.quit();
      return;
    case Predefined::About:
      show_about(entry, target);
      return;
    case Predefined::Separator:
      return;
  }
  if (command && target.view) webkit_web_view_execute_editing_command(target.view, command);
}

GtkWidget* icon_item(const MenuEntry& entry, GtkWidget* item) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (entry.icon) {
    auto pixbuf = entry.icon->pixbuf();
    // The scaled copy is ours and is released at the end of this block; the image widget takes its
    // own reference to it.
    auto small = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(pixbuf.get(), 16, 16, GDK_INTERP_BILINEAR));
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(small.get()), FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), label_of(entry).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  // The label must be told which widget's accelerator to display, because here it sits inside a
  // box and is not the item's direct child.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

GtkWidget* build_item(const std::shared_ptr<MenuEntry>& entry, const MenuTarget& target) {
  if (entry->kind == MenuKind::Predefined && entry->predefined == Predefined::Separator)
    return gtk_separator_menu_item_new();
  GtkWidget* item = nullptr;
  const std::string label = label_of(*entry);
  switch (entry->kind) {
    case MenuKind::Check:
      item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
      // Must come before the "activate" handler is connected below. Setting a tick activates the
      // item, and a connected handler would report that to the page as a click.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry->checked);
      break;
    case MenuKind::Icon:
      item = icon_item(*entry, gtk_menu_item_new());
      break;
    default:
      item = gtk_menu_item_new_with_mnemonic(label.c_str());
      break;
  }
  gtk_widget_set_sensitive(item, entry->enabled);
  g_object_set_data_full(G_OBJECT(item), "plivet-menu-id", g_strdup(entry->id.c_str()), g_free);
  // A submenu is built in full at once and returns here, so opening it neither registers an
  // accelerator nor sends anything to the page.
  if (entry->is_container()) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu_shell(*entry, false, target));
    return item;
  }
  if (auto accel = accelerator_of(*entry)) {
    // With a group the shortcut is live and GTK draws it. Without one, as in a popup, it is only
    // written on the label.
    if (target.accel_group) {
      gtk_widget_add_accelerator(item, "activate", target.accel_group, accel->key, accel->mods,
                                 GTK_ACCEL_VISIBLE);
    } else if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_ACCEL_LABEL(child)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), accel->key, accel->mods);
    }
  }
  // The weak reference makes a click do nothing once the entry is gone. The target is copied
  // because the caller's may be a temporary, while the widget lives on.
  std::weak_ptr<MenuEntry> weak = entry;
  platform::connect_signal<void(GtkMenuItem*)>(item, "activate", [weak, target](GtkMenuItem* w) {
    if (auto live = weak.lock()) act(*live, GTK_WIDGET(w), target);
  });
  return item;
}

}  // namespace

GtkWidget* build_menu_shell(const MenuEntry& menu, bool bar, const MenuTarget& target) {
  GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
  if (!bar && target.accel_group) gtk_menu_set_accel_group(GTK_MENU(shell), target.accel_group);
  for (const auto& child : menu.children)
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_item(child, target));
  gtk_widget_show_all(shell);
  return shell;
}

void popup_menu(const MenuEntry& menu, const MenuTarget& target,
                std::optional<std::pair<double, double>> at) {
  if (auto fits = check_menu_size(menu); !fits) {
    g_warning("menu not shown: %s", fits.error().c_str());
    return;
  }
  GtkWidget* shown = build_menu_shell(menu, false, target);
  // The menu is tied to the web view if there is one, so that `at` is measured from the view's own
  // window, and else to the top-level window.
  GtkWidget* anchor = target.view ? GTK_WIDGET(target.view) : GTK_WIDGET(target.window);
  gtk_menu_attach_to_widget(GTK_MENU(shown), anchor, nullptr);
  // Destroyed once the menu has closed and its item, if any, has been activated.
  // The reference keeps the menu alive for the idle call even when its web view goes first.
  platform::connect_signal<void(GtkMenuShell*)>(shown, "deactivate", [](GtkMenuShell* self) {
    platform::run_when_idle([menu = platform::GObjectPtr<GtkMenuShell>::ref(self)] {
      gtk_widget_destroy(GTK_WIDGET(menu.get()));
    });
  });
  GdkWindow* window = gtk_widget_get_window(anchor);
  // A position needs a realized widget; without a GdkWindow the menu opens at the pointer. The
  // point is cut to whole pixels, so 10.7 becomes 10, and the menu's top left corner is placed on
  // it.
  if (at && window) {
    GdkRectangle rect{static_cast<int>(at->first), static_cast<int>(at->second), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(shown), window, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(shown), nullptr);
  }
}

std::shared_ptr<MenuEntry> WindowMenus::set(platform::WebViewHost& host,
                                            std::shared_ptr<MenuEntry> menu, MenuTarget target) {
  Shown& shown = shown_[host.label()];
  std::shared_ptr<MenuEntry> previous = shown.menu;
  auto old_host = shown.host.lock();
  if (old_host.get() == &host && old_host->document() != host.document()) previous = nullptr;
  // Must run while shown.host still names the old host, since that is the window from which the
  // old bar and accelerator group are removed.
  clear(shown);
  shown.host = host.shared_from_this();
  shown.document = host.document();
  shown.menu = std::move(menu);
  shown.target = std::move(target);
  build(shown);
  return previous;
}

// Removes the widgets but keeps host, menu and target, so build() can follow at once. If the
// window is gone, the bar went with it, and the pointer is just dropped.
void WindowMenus::clear(Shown& shown) {
  auto host = shown.host.lock();
  if (host && host->window()) {
    if (shown.accel) gtk_window_remove_accel_group(host->window(), shown.accel.get());
    if (shown.bar) gtk_widget_destroy(shown.bar);
  }
  shown.bar = nullptr;
  shown.accel.reset();
}

// Expects a cleared record, as it overwrites `bar` and `accel`. If it returns early the record
// stays without a bar, and a later refresh tries again.
void WindowMenus::build(Shown& shown) {
  auto host = shown.host.lock();
  if (!host || !host->window() || !shown.menu) return;
  if (auto fits = check_menu_size(*shown.menu); !fits) {
    g_warning("menu bar not shown: %s", fits.error().c_str());
    return;
  }
  shown.accel = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(host->window(), shown.accel.get());
  // The group must be in the target before the shell is built, because build_item registers
  // accelerators with it as it goes.
  shown.target.accel_group = shown.accel.get();
  shown.bar = build_menu_shell(*shown.menu, true, shown.target);
  host->add_bar(shown.bar, platform::WebViewHost::BarPlace::Menu);
}

void WindowMenus::refresh() {
  for (auto& [label, shown] : shown_) {
    if (!shown.menu) continue;
    clear(shown);
    build(shown);
  }
  std::erase_if(listeners_, [](const auto& listener) { return listener.expired(); });
  // Iterates over a copy so that a listener may call add_listener while it runs without
  // invalidating the loop.
  auto listeners = listeners_;
  for (const auto& weak : listeners)
    if (auto listener = weak.lock()) (*listener)();
}

// Stops at the first menu over the limits. add_items calls it before refreshing, so an oversized
// change is undone while the old bars are still up.
platform::Result<void> WindowMenus::check_sizes() const {
  for (const auto& [label, shown] : shown_) {
    if (!shown.menu) continue;
    if (auto fits = check_menu_size(*shown.menu); !fits) return fits;
  }
  return {};
}

void WindowMenus::forget_stale(platform::WebViewHost& host) {
  auto it = shown_.find(host.label());
  if (it == shown_.end()) return;
  // The bar stays only while the window exists and still shows the document recorded when the menu
  // was set.
  if (host.window() && it->second.document == host.document()) return;
  clear(it->second);
  shown_.erase(it);
}

// Null when the window has no bar. The pointer is borrowed and becomes invalid at the next
// refresh, so callers must not store it.
GtkWidget* WindowMenus::bar(const std::string& label) const {
  auto it = shown_.find(label);
  return it == shown_.end() ? nullptr : it->second.bar;
}

}  // namespace services
