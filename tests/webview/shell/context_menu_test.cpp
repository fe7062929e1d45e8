/*
 * Right-clicks elements of small test pages and checks which context menu the program would offer.
 * A helper sends the click, and a signal handler connected after the program's own copies the
 * items left in the menu and keeps it from opening. The tests then look through that copy for
 * editing items, for browser items that must be absent, and for spelling guesses. Each click
 * replaces the copy, so a test has to check one menu before it asks for the next.
 */
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/input.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using testing_support::click;
using testing_support::ScopedEnv;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

// A copy of what the tests compare, so nothing points into WebKit's menu once the handler has
// returned.
struct Item {
  WebKitContextMenuAction action;
  std::string label;
};

// A visible window with `html`; right clicks record the menu the program would show
// (after its own handler) and show none.
class MenuPage {
 public:
  explicit MenuPage(const std::string& html) : t_(TestApp::Options{.visible = true}) {
    env_.set("XDG_STATE_HOME", state_.path());
    TestApp::set_test_page("menu.html", html);
    EXPECT_TRUE(t_.load("plivet-test://localhost/menu.html"));
    // Handlers run in the order they were connected, so this one sees the menu as the program left
    // it. If the program's handler returns TRUE to suppress the menu, emission stops there,
    // `record` is not called and `menus_` stays 0.
    g_signal_connect(t_.page().view(), "context-menu", G_CALLBACK(&MenuPage::record), this);
  }
  TestApp& app() { return t_; }

  // Right-clicks the element `selector` near its left edge; answers whether a menu was
  // offered. The page sees the click before the program is asked for a menu, and the answer
  // of a script run after that comes after the asking: once the page has seen the click, one
  // more script settles it.
  bool right_click(const std::string& selector) {
    // The listener captures on the window, so it notes the click even when the page cancels the
    // event, and `once` removes it afterwards. For a box at left 8, top 16 and height 20 the
    // script answers 12, 26.
    auto r = t_.run(
        "window.__clicked = false;"
        "addEventListener('contextmenu', () => { window.__clicked = true; },"
        "                 {capture: true, once: true});"
        "const b = document.querySelector('" +
        selector +
        "').getBoundingClientRect();"
        "return [b.left + 4, b.top + b.height / 2];");
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return false;
    // Cleared before the click, so that the count and the items describe this menu alone.
    menus_ = 0;
    items_.clear();
    click(GTK_WIDGET(t_.page().view()), r.value[0].get<double>(), r.value[1].get<double>(), 3);
    // A recorded menu ends the wait by itself; where none is offered, the page's flag does.
    bool clicked =
        spin_until([&] { return menus_ > 0 || t_.run("return window.__clicked;").value == true; });
    EXPECT_TRUE(clicked) << "the page never saw the right click";
    EXPECT_TRUE(t_.run("return true;").ok);
    return menus_ > 0;
  }
  const std::vector<Item>& items() const { return items_; }
  bool has(WebKitContextMenuAction action) const {
    return std::any_of(items_.begin(), items_.end(),
                       [&](const Item& i) { return i.action == action; });
  }

 private:
  static gboolean record(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         MenuPage* self) {
    ++self->menus_;
    // The list belongs to the menu and is not freed here.
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      if (webkit_context_menu_item_is_separator(item)) continue;
      // WebKit tells an item's label only through its deprecated GtkAction.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GtkAction* action = webkit_context_menu_item_get_action(item);
      // An item may have no action or no label; it is then kept with an empty one, since its stock
      // action can still be checked.
      const char* label = action ? gtk_action_get_label(action) : nullptr;
      G_GNUC_END_IGNORE_DEPRECATIONS
      self->items_.push_back({webkit_context_menu_item_get_stock_action(item), label ? label : ""});
    }
    // TRUE tells WebKit that the menu is dealt with, so none pops up and gets in the way of the
    // next click.
    return TRUE;
  }

  // Members go in reverse order: the application ends first, then the environment is put back, and
  // the folder it named is removed last.
  TempDir state_;
  ScopedEnv env_;
  TestApp t_;
  int menus_ = 0;
  std::vector<Item> items_;
};

// `OPEN_LINK` is among them although links do get an "Open Link" item: that one is the program's
// own and carries the custom action.
constexpr WebKitContextMenuAction kBrowserItems[] = {
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

TEST(ContextMenu, OffersAnEditorsItemsAndNoBrowserItems) {
  MenuPage page(
      "<!doctype html><body><p id=text>Some text to click on</p>"
      "<p><a id=link href='https://example.com/help'>a link</a></p><script>"
      "window.asked = 0; addEventListener('contextmenu', () => asked++);</script>");
  // Where WebKit would offer only Back, Forward and Reload, there is nothing to show.
  EXPECT_FALSE(page.right_click("#text"));
  // The page still got its event exactly once, so the missing menu is not due to a lost click.
  EXPECT_EQ(page.app().run("return asked;").value, 1);

  // A selection gives the same paragraph something to copy, and so a menu.
  auto selected = page.app().run(
      "getSelection().selectAllChildren(document.getElementById('text')); return 1;");
  ASSERT_TRUE(selected.ok) << selected.error;
  ASSERT_TRUE(page.right_click("#text")) << "no menu on selected text";
  EXPECT_TRUE(page.has(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  for (WebKitContextMenuAction action : kBrowserItems) EXPECT_FALSE(page.has(action)) << action;

  ASSERT_TRUE(page.right_click("#link")) << "no menu on a link";
  for (WebKitContextMenuAction action : kBrowserItems) EXPECT_FALSE(page.has(action)) << action;
  EXPECT_TRUE(page.has(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD));
  ASSERT_FALSE(page.items().empty());
  // The program's own item takes the first place, where `front` finds it.
  EXPECT_EQ(page.items().front().action, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM);
  EXPECT_EQ(page.items().front().label, "Open Link");
}

TEST(ContextMenu, APageWithAMenuOfItsOwnKeepsIt) {
  MenuPage page(
      "<!doctype html><body><p id=text>Right click here</p><script>"
      "window.own = 0;"
      "addEventListener('contextmenu', e => { e.preventDefault(); own++; });</script>");
  EXPECT_FALSE(page.right_click("#text"));
  // Counting the page's handler shows that the page's cancelling, not a missed click, kept the
  // menu away.
  EXPECT_EQ(page.app().run("return own;").value, 1);
}

TEST(ContextMenu, MisspelledWordsGetSuggestionsInTheUsersLanguage) {
  ScopedEnv env;
  // Set before the application is created, so that its spelling languages are chosen from it.
  env.set("LANGUAGE", "en_US");
  MenuPage page(
      "<!doctype html><body><textarea id=box spellcheck=true>helo</textarea><script>"
      "const box = document.getElementById('box'); box.focus();"
      "box.setSelectionRange(0, 4);</script>");
  const char* const* languages = webkit_web_context_get_spell_checking_languages(
      webkit_web_view_get_context(page.app().page().view()));
  // Fatal, because the next line reads the first entry.
  ASSERT_NE(languages, nullptr);
  EXPECT_STREQ(languages[0], "en_US");
  ASSERT_TRUE(page.right_click("#box"));
  std::vector<std::string> guesses;
  for (const Item& item : page.items())
    if (item.action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) guesses.push_back(item.label);
  // Searched for anywhere among the guesses, as their number and order depend on the installed
  // dictionary.
  EXPECT_NE(std::find(guesses.begin(), guesses.end(), "hello"), guesses.end())
      << guesses.size() << " guesses";
  EXPECT_TRUE(page.has(WEBKIT_CONTEXT_MENU_ACTION_PASTE));
}

}  // namespace
