/*
 * Walks menu trees to test, search and measure them, and maps menu kinds and predefined items to
 * names, labels and shortcuts. Entries are shared by pointer and may sit in several places, so
 * holds and find keep a set of entries already met, while the size check counts repeats on
 * purpose. Names and shortcuts come from two constant tables searched row by row. Nothing here
 * changes an entry.
 */
#include "services/menu/menu_model.h"

#include <glib/gi18n.h>

#include <map>
#include <unordered_set>
#include <vector>

namespace services {

bool MenuEntry::holds(const MenuEntry* other) const {
  // Walked with a stack of its own: a chain of submenus can be deeper than the thread's.
  std::vector<const MenuEntry*> pending{this};
  std::unordered_set<const MenuEntry*> seen{this};
  while (!pending.empty()) {
    const MenuEntry* at = pending.back();
    pending.pop_back();
    if (at == other) return true;
    // An entry is marked when pushed rather than when popped, so one with two parents waits on the
    // stack only once and a loop in the tree would still end.
    for (const auto& child : at->children)
      if (seen.insert(child.get()).second) pending.push_back(child.get());
  }
  return false;
}

// Each frame remembers which child comes next, which keeps siblings in their listed order: with
// children A (holding C) and B, the ids are compared as A, C, B. A plain stack of entries, as in
// holds, would take the last child first.
std::shared_ptr<MenuEntry> MenuEntry::find(const std::string& wanted) const {
  struct Frame {
    const MenuEntry* entry;
    size_t next = 0;
  };
  std::vector<Frame> pending{{this}};
  std::unordered_set<const MenuEntry*> seen{this};
  while (!pending.empty()) {
    Frame& top = pending.back();
    if (top.next == top.entry->children.size()) {
      pending.pop_back();
      continue;
    }
    // The index moves on before the push below, which may reallocate the stack and leave `top`
    // dangling. `child` refers into the entry's own list and stays valid.
    const auto& child = top.entry->children[top.next++];
    if (child->id == wanted) return child;
    // A shared entry seen before held no match, or the walk would have ended there.
    if (seen.insert(child.get()).second) pending.push_back({child.get()});
  }
  return nullptr;
}

namespace {

// Counts the entries below `menu`, whose children show at `depth`, into `entries`; stops at
// the first limit passed, so it never goes deeper than kMaxMenuDepth.
platform::Result<void> count_shown(const MenuEntry& menu, int depth, size_t& entries) {
  // Tested before the depth, so an empty submenu is accepted at the deepest level. Children may
  // show at level 16; one at level 17 is an error.
  if (menu.children.empty()) return {};
  if (depth > kMaxMenuDepth)
    return platform::error("menu nested more than " + std::to_string(kMaxMenuDepth) +
                           " levels deep");
  for (const auto& child : menu.children) {
    // The counter is shared by the whole recursion. A submenu with 10 entries shown in 3 places
    // adds 33: itself and its entries each time.
    if (++entries > kMaxMenuEntries)
      return platform::error("menu shows more than " + std::to_string(kMaxMenuEntries) +
                             " entries (a submenu counts at each place it appears)");
    if (auto below = count_shown(*child, depth + 1, entries); !below) return below;
  }
  return {};
}

}  // namespace

platform::Result<void> check_menu_size(const MenuEntry& menu) {
  size_t entries = 0;
  return count_shown(menu, 1, entries);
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

// The text is looked up at each call, so it follows the language then in force. The underscore
// marks the mnemonic letter: "Cu_t" answers to t.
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
    // An empty accelerator never reaches the parser, so Separator and About have none.
    if (row.item != item || !*row.accelerator) continue;
    auto parsed = parse_accelerator(row.accelerator);
    if (parsed) return parsed.value();
  }
  return std::nullopt;
}

}  // namespace services
