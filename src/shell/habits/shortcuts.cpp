/*
 * Looks up key presses in a fixed table and picks zoom steps from a fixed list. Neither function
 * keeps state: the caller passes in the key or the current zoom and acts on the answer itself.
 */
#include "shell/habits/shortcuts.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <iterator>

namespace shell {

namespace {

struct Binding {
  guint keyval;
  GdkModifierType modifiers;
  // Keys like plus need Shift on some layouts and not on others.
  bool shift_any;
  Shortcut shortcut;
};

// Letters must stand here in lower case, since shortcut_for lowers the pressed key before it
// compares.
constexpr Binding kBindings[] = {
    {GDK_KEY_plus, GDK_CONTROL_MASK, true, Shortcut::ZoomIn},
    {GDK_KEY_equal, GDK_CONTROL_MASK, true, Shortcut::ZoomIn},
    {GDK_KEY_KP_Add, GDK_CONTROL_MASK, true, Shortcut::ZoomIn},
    {GDK_KEY_minus, GDK_CONTROL_MASK, true, Shortcut::ZoomOut},
    {GDK_KEY_underscore, GDK_CONTROL_MASK, true, Shortcut::ZoomOut},
    {GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, true, Shortcut::ZoomOut},
    {GDK_KEY_0, GDK_CONTROL_MASK, false, Shortcut::ZoomReset},
    {GDK_KEY_KP_0, GDK_CONTROL_MASK, false, Shortcut::ZoomReset},
    {GDK_KEY_f, GDK_CONTROL_MASK, false, Shortcut::Find},
    {GDK_KEY_p, GDK_CONTROL_MASK, false, Shortcut::Print},
    {GDK_KEY_q, GDK_CONTROL_MASK, false, Shortcut::Close},
    {GDK_KEY_F11, GdkModifierType(0), false, Shortcut::FullScreen},
};

// The steps of the zoom keys, as most desktop programs take them.
constexpr double kZoomLevels[] = {0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1,
                                  1.2, 1.33, 1.5,  1.7, 2.0, 2.4, 3.0};

}  // namespace

std::optional<Shortcut> shortcut_for(guint keyval, GdkModifierType state) {
  const guint key = gdk_keyval_to_lower(keyval);
  const auto modifiers =
      static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
  for (const Binding& b : kBindings) {
    if (b.keyval != key) continue;
    // Ctrl+Shift+plus loses its Shift and zooms in; Ctrl+Shift+F keeps it, differs from plain Ctrl
    // and matches nothing.
    GdkModifierType pressed =
        b.shift_any ? GdkModifierType(modifiers & ~GDK_SHIFT_MASK) : modifiers;
    if (pressed == b.modifiers) return b.shortcut;
  }
  return std::nullopt;
}

double next_zoom_level(double current, int direction) {
  // Keeps a zoom that is a rounding error off a level from stepping to that same level: 1.0999
  // goes up to 1.2, not 1.1.
  constexpr double kSlack = 0.005;
  if (direction > 0) {
    for (double level : kZoomLevels)
      if (level > current + kSlack) return level;
    // From 3.0 there is no larger step, so 3.0 comes back.
    return *std::rbegin(kZoomLevels);
  }
  for (auto it = std::rbegin(kZoomLevels); it != std::rend(kZoomLevels); ++it)
    if (*it < current - kSlack) return *it;
  return kZoomLevels[0];
}

}  // namespace shell
