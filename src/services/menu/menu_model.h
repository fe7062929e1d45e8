#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "services/image/image.h"
#include "services/menu/accelerator.h"
#include "services/resources/resources.h"
#include "services/support/page_channel.h"

namespace services {

enum class MenuKind { Menu, Submenu, Item, Check, Icon, Predefined };

// The items offered ready-made; the editing ones act on the web view of their window.
enum class Predefined { Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Quit, About };

// One node of a menu tree as the page built it. Widgets are made from the tree each time it
// is shown, so one item may sit in several menus.
class MenuEntry : public Resource {
 public:
  MenuKind kind = MenuKind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::string accelerator_text;
  std::shared_ptr<Image> icon;
  Predefined predefined = Predefined::Separator;
  platform::Json about;  // what the About item shows: {name, version, comments, ...}
  std::optional<PageChannel> handler;
  std::vector<std::shared_ptr<MenuEntry>> children;

  bool is_container() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
  // Whether `other` is this entry or lies anywhere below it. Each entry is looked at once,
  // however often it is shared.
  bool holds(const MenuEntry* other) const;
  // The first entry with `wanted` id below this one, depth first, each entry looked at once.
  std::shared_ptr<MenuEntry> find(const std::string& wanted) const;
};

// The most entries a menu shows, a shared submenu counted again at each place it appears, and
// the deepest nesting of submenus. GTK makes a widget for every entry shown, so a few shared
// submenus nested in each other could ask for millions.
inline constexpr std::size_t kMaxMenuEntries = 5000;
inline constexpr int kMaxMenuDepth = 16;

// Whether `menu` shown stays within those limits; the error names the one it passes. Stops as
// soon as it does, so it is quick on any menu.
platform::Result<void> check_menu_size(const MenuEntry& menu);

const char* kind_name(MenuKind kind);
std::optional<MenuKind> kind_from_name(std::string_view name);
std::optional<Predefined> predefined_from_name(std::string_view name);
// The label a predefined item shows, translated, and its usual accelerator.
std::string predefined_label(Predefined item);
std::optional<Accelerator> predefined_accelerator(Predefined item);

}  // namespace services
