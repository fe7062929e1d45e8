#pragma once

#include <gdk/gdk.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace services {

struct Accelerator {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// Reads an accelerator as pages write it: modifiers and one key joined by "+", such as
// "CmdOrCtrl+Shift+S", "Alt+F4" or "Ctrl+Plus". Case does not matter.
platform::Result<Accelerator> parse_accelerator(std::string_view text);

// A menu label with "&" marking the mnemonic ("&&" for a plain "&") in GTK's form, where "_"
// marks it.
std::string gtk_mnemonic(std::string_view text);

}  // namespace services
