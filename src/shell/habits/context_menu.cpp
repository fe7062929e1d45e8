/*
 * Trims the web view's context menu to entries that suit editing and picks the languages for its
 * spell checker. When a menu is about to open, the handler prunes it in place, then puts an entry
 * of its own on top if the click was on a web link, and holds the menu back if it ended up empty.
 * Spell checking is set up separately, on the view's web context, from the locale names GLib
 * reports.
 */
#include "shell/habits/context_menu.h"

#include <glib/gi18n.h>

#include <algorithm>
#include <memory>

#include "platform/callback.h"
#include "platform/gobject_ptr.h"

namespace shell {

namespace {

// An allow-list: a stock action missing here is dropped from the menu, so navigation entries such
// as Reload go, and so does WebKit's own Open Link.
constexpr WebKitContextMenuAction kEditorItems[] = {
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU,
    WEBKIT_CONTEXT_MENU_ACTION_BOLD,
    WEBKIT_CONTEXT_MENU_ACTION_ITALIC,
    WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE,
    WEBKIT_CONTEXT_MENU_ACTION_OUTLINE,
    WEBKIT_CONTEXT_MENU_ACTION_CUSTOM,
};

bool is_separator(WebKitContextMenuItem* item) {
  return webkit_context_menu_item_is_separator(item);
}

// Drops what an editor has no use for, and the separators left doubled or at the ends.
void prune(WebKitContextMenu* menu, bool inspector) {
  // Removing an item changes the menu's own list, so the loop walks a shallow copy.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    // A submenu is judged by what is left inside it, not by its own action, so it is pruned first
    // and goes only when empty.
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) {
      prune(sub, inspector);
      if (webkit_context_menu_get_n_items(sub) == 0) webkit_context_menu_remove(menu, item);
      continue;
    }
    if (is_separator(item)) continue;
    if (!keeps_menu_item(webkit_context_menu_item_get_stock_action(item), inspector))
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  items = g_list_copy(webkit_context_menu_get_items(menu));
  // Starting as true makes a leading separator count as doubled. A removed separator leaves the
  // flag true, so a whole run shrinks to one.
  bool previous_separator = true;
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    bool separator = is_separator(item);
    if (separator && (previous_separator || !l->next))
      webkit_context_menu_remove(menu, item);
    else
      previous_separator = separator;
  }
  g_list_free(items);
  // The loop can still leave one at the end: in Copy, separator, separator, the first is kept
  // because another item follows, and the second goes as its double. This removes the first.
  guint n = webkit_context_menu_get_n_items(menu);
  if (n > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (is_separator(last)) webkit_context_menu_remove(menu, last);
  }
}

bool is_web_link(const char* uri) {
  return uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://"));
}

}  // namespace

bool keeps_menu_item(WebKitContextMenuAction action, bool inspector) {
  if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) return inspector;
  return std::find(std::begin(kEditorItems), std::end(kEditorItems), action) !=
         std::end(kEditorItems);
}

// Keeps the order of preference: "de_DE.UTF-8", "de_DE", "de", "C" gives "de_DE", "de". A null
// list gives an empty result.
std::vector<std::string> spelling_languages(const char* const* language_names) {
  std::vector<std::string> languages;
  for (const char* const* name = language_names; name && *name; ++name) {
    std::string language = *name;
    if (language.find_first_of(".@") != std::string::npos) continue;
    if (language == "C" || language == "POSIX" || language.empty()) continue;
    if (std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.push_back(language);
  }
  return languages;
}

void attach_editor_context_menu(WebKitWebView* view,
                                std::function<void(const std::string&)> open_in_browser,
                                bool inspector) {
  auto open = std::make_shared<std::function<void(const std::string&)>>(std::move(open_in_browser));
  platform::connect_signal<gboolean(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*)>(
      view, "context-menu",
      [open, inspector](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                        WebKitHitTestResult* hit) -> gboolean {
        prune(menu, inspector);
        const char* link = webkit_hit_test_result_context_is_link(hit)
                               ? webkit_hit_test_result_get_link_uri(hit)
                               : nullptr;
        if (is_web_link(link)) {
          auto action =
              platform::GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("open-link", nullptr));
          // Copied because the link text belongs to the hit test result, while the action may fire
          // after this handler has returned.
          std::string target = link;
          platform::connect_signal<void(GSimpleAction*, GVariant*)>(
              action.get(), "activate",
              [open, target](GSimpleAction*, GVariant*) { (*open)(target); });
          webkit_context_menu_prepend(menu, webkit_context_menu_item_new_from_gaction(
                                                G_ACTION(action.get()), _("Open Link"), nullptr));
        }
        // TRUE tells WebKit not to show the menu.
        return webkit_context_menu_get_n_items(menu) == 0;
      });
}

void enable_spell_checking(WebKitWebView* view) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  std::vector<std::string> languages = spelling_languages(g_get_language_names());
  // These pointers borrow from the strings in `languages`, which must stay unchanged until the
  // call below. WebKit expects the null at the end.
  std::vector<const char*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  // With no usable locale name, as under plain "C", the context's languages are left as they are.
  if (languages.size() > 0) webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace shell
