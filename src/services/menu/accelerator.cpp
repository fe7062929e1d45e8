/*
 * Parses shortcut text such as "Ctrl+Shift+A" into a GDK key and modifier mask, and rewrites menu
 * labels from "&" mnemonics to GTK's "_" form. parse_accelerator() splits the text at "+", looks
 * up each part but the last as a modifier and hands the last to key_of(), where 0 means an unknown
 * key. The name tables are built on first use and are keyed in lower case, so lookups go through
 * lower().
 */
#include "services/menu/accelerator.h"

#include <gtk/gtk.h>

#include <map>
#include <vector>

namespace services {

namespace {

// Changes ASCII letters alone, so the result does not depend on the user's locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// The "cmd" names map to Control, so "CmdOrCtrl+S" and "Ctrl+S" give the same accelerator.
const std::map<std::string, GdkModifierType, std::less<>>& modifier_names() {
  static const std::map<std::string, GdkModifierType, std::less<>> names = {
      {"ctrl", GDK_CONTROL_MASK},      {"control", GDK_CONTROL_MASK},
      {"cmdorctrl", GDK_CONTROL_MASK}, {"commandorcontrol", GDK_CONTROL_MASK},
      {"cmd", GDK_CONTROL_MASK},       {"command", GDK_CONTROL_MASK},
      {"alt", GDK_MOD1_MASK},          {"option", GDK_MOD1_MASK},
      {"shift", GDK_SHIFT_MASK},       {"super", GDK_SUPER_MASK},
      {"meta", GDK_META_MASK},
  };
  return names;
}

// Key names pages use that GDK spells otherwise.
const std::map<std::string, guint, std::less<>>& key_names() {
  static const std::map<std::string, guint, std::less<>> names = {
      {"plus", GDK_KEY_plus},     {"minus", GDK_KEY_minus},    {"space", GDK_KEY_space},
      {"tab", GDK_KEY_Tab},       {"enter", GDK_KEY_Return},   {"return", GDK_KEY_Return},
      {"esc", GDK_KEY_Escape},    {"escape", GDK_KEY_Escape},  {"backspace", GDK_KEY_BackSpace},
      {"delete", GDK_KEY_Delete}, {"insert", GDK_KEY_Insert},  {"home", GDK_KEY_Home},
      {"end", GDK_KEY_End},       {"pageup", GDK_KEY_Page_Up}, {"pagedown", GDK_KEY_Page_Down},
      {"up", GDK_KEY_Up},         {"down", GDK_KEY_Down},      {"left", GDK_KEY_Left},
      {"right", GDK_KEY_Right},   {"comma", GDK_KEY_comma},    {"period", GDK_KEY_period},
  };
  return names;
}

guint key_of(std::string_view name) {
  std::string low = lower(name);
  if (auto it = key_names().find(low); it != key_names().end()) return it->second;
  if (name.size() == 1) {
    gunichar c = static_cast<unsigned char>(name[0]);
    // Lowered so that "A" and "a" name the same key; Shift has to be given as a modifier. A blank
    // is not a graphic character and gives 0, so the space key is written "space".
    if (c < 0x80 && g_ascii_isgraph(static_cast<char>(c)))
      return gdk_keyval_to_lower(gdk_unicode_to_keyval(c));
    return 0;
  }
  if (low.size() >= 2 && low[0] == 'f') {  // F1 ... F24
    int n = 0;
    for (char c : low.substr(1)) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + (c - '0');
    }
    // "F12" gives n = 12 and so GDK_KEY_F1 + 11, as GDK numbers the function keys in a row.
    if (n >= 1 && n <= 24) return GDK_KEY_F1 + static_cast<guint>(n - 1);
    return 0;
  }
  // Looked up in its original spelling, because GDK key names are case-sensitive.
  std::string key(name);
  guint value = gdk_keyval_from_name(key.c_str());
  return value == GDK_KEY_VoidSymbol ? 0 : value;
}

}  // namespace

platform::Result<Accelerator> parse_accelerator(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return platform::error("invalid accelerator \"" + std::string(text) +
                           "\": " + std::string(why));
  };
  std::vector<std::string_view> parts;
  size_t start = 0;
  // With `<=`, the empty part after a last "+" is still stored: "Ctrl+" becomes "Ctrl" and "", and
  // empty text becomes one empty part, both refused below as "no key".
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    // In "Ctrl++" the first "+" ends "Ctrl" at index 4; the next search starts at 5, finds "+"
    // there as the last character, and keeps it as the key.
    if (plus == start && plus + 1 == text.size()) {  // a trailing "+" is the plus key
      parts.push_back(text.substr(plus));
      break;
    }
    if (plus == std::string_view::npos) plus = text.size();
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty() || parts.back().empty()) return invalid("no key");
  Accelerator accel;
  // Stops before the last part, so a lone "F5" has no modifiers to look up. A repeated modifier
  // changes nothing, as the masks are combined with OR.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = modifier_names().find(lower(parts[i]));
    if (it == modifier_names().end()) return invalid("unknown modifier " + std::string(parts[i]));
    accel.mods = GdkModifierType(accel.mods | it->second);
  }
  accel.key = key_of(parts.back());
  if (accel.key == 0) return invalid("unknown key " + std::string(parts.back()));
  return accel;
}

// Turns "&File" into "_File". A literal "_" is doubled so GTK shows it, giving "a__b" for "a_b",
// and "&&" stands for one real ampersand, so "R&&D" becomes "R&D".
std::string gtk_mnemonic(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace services
