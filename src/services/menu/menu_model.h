#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/image/image.h"
#include "services/menu/accelerator.h"
#include "services/support/page_channel.h"
#include "services/support/resources.h"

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
  // Whether `other` is this entry or lies anywhere below it.
  bool holds(const MenuEntry* other) const;
  // The entry with `wanted` id anywhere below this one.
  std::shared_ptr<MenuEntry> find(const std::string& wanted) const;
};

const char* kind_name(MenuKind kind);
std::optional<MenuKind> kind_from_name(std::string_view name);
std::optional<Predefined> predefined_from_name(std::string_view name);
// The label a predefined item shows, translated, and its usual accelerator.
std::string predefined_label(Predefined item);
std::optional<Accelerator> predefined_accelerator(Predefined item);

}  // namespace services
