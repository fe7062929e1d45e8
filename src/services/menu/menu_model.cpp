#include "services/menu/menu_model.h"

#include <glib/gi18n.h>

#include <map>

namespace services {

bool MenuEntry::holds(const MenuEntry* other) const {
  if (other == this) return true;
  for (const auto& child : children)
    if (child->holds(other)) return true;
  return false;
}

std::shared_ptr<MenuEntry> MenuEntry::find(const std::string& wanted) const {
  for (const auto& child : children) {
    if (child->id == wanted) return child;
    if (auto below = child->find(wanted)) return below;
  }
  return nullptr;
}

namespace {

struct KindRow {
  MenuKind kind;
  const char* name;
};
constexpr KindRow kKinds[] = {
    {MenuKind::Menu, "Menu"},     {MenuKind::Submenu, "Submenu"},
    {MenuKind::Item, "MenuItem"}, {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},     {MenuKind::Predefined, "Predefined"},
};

struct PredefinedRow {
  Predefined item;
  const char* name;
  const char* accelerator;  // empty for none
};
constexpr PredefinedRow kPredefined[] = {
    {Predefined::Separator, "Separator", ""},
    {Predefined::Copy, "Copy", "Ctrl+C"},
    {Predefined::Cut, "Cut", "Ctrl+X"},
    {Predefined::Paste, "Paste", "Ctrl+V"},
    {Predefined::SelectAll, "SelectAll", "Ctrl+A"},
    {Predefined::Undo, "Undo", "Ctrl+Z"},
    {Predefined::Redo, "Redo", "Ctrl+Shift+Z"},
    {Predefined::Quit, "Quit", "Ctrl+Q"},
    {Predefined::About, "About", ""},
};

}  // namespace

const char* kind_name(MenuKind kind) {
  for (const KindRow& row : kKinds)
    if (row.kind == kind) return row.name;
  return "MenuItem";
}

std::optional<MenuKind> kind_from_name(std::string_view name) {
  for (const KindRow& row : kKinds)
    if (name == row.name) return row.kind;
  return std::nullopt;
}

std::optional<Predefined> predefined_from_name(std::string_view name) {
  for (const PredefinedRow& row : kPredefined)
    if (name == row.name) return row.item;
  return std::nullopt;
}

std::string predefined_label(Predefined item) {
  switch (item) {
    case Predefined::Separator:
      return "";
    case Predefined::Copy:
      return _("_Copy");
    case Predefined::Cut:
      return _("Cu_t");
    case Predefined::Paste:
      return _("_Paste");
    case Predefined::SelectAll:
      return _("Select _All");
    case Predefined::Undo:
      return _("_Undo");
    case Predefined::Redo:
      return _("_Redo");
    case Predefined::Quit:
      return _("_Quit");
    case Predefined::About:
      return _("_About");
  }
  return "";
}

std::optional<Accelerator> predefined_accelerator(Predefined item) {
  for (const PredefinedRow& row : kPredefined) {
    if (row.item != item || !*row.accelerator) continue;
    auto parsed = parse_accelerator(row.accelerator);
    if (parsed) return parsed.value();
  }
  return std::nullopt;
}

}  // namespace services
