// Menus the page builds: their items, a window's menu bar with its accelerators, popups.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "services/menu/menu_gtk.h"
#include "support/bridge.h"
#include "support/menus.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using bridge_tests::load_local;
using platform::Json;
using testing_support::spin_until;
using testing_support::TestApp;

// The window has to be on screen for a menu bar to be drawn and for popups to be mapped.
TestApp::Options visible() {
  TestApp::Options options;
  options.visible = true;
  return options;
}

GtkWidget* find_item(GtkWidget* root, const std::string& id) {
  return testing_support::find_menu_item(root, id);
}

// GTK shows a popup menu as the child of a top-level window of its own, so an open one is found by
// looking for a mapped window that holds a menu. Null means that none is open.
GtkWidget* shown_popup() {
  GtkWidget* menu = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) menu = child;
  }
  g_list_free(windows);
  return menu;
}

class ServicesMenu : public ::testing::Test {
 protected:
  // The field's text is what the Copy item must later put on the clipboard; `window.got` collects
  // the ids of activated items.
  void SetUp() override {
    ASSERT_TRUE(load_local(t_, "menu.html",
                           "<title>menu</title><input id=field value='menu text'>"
                           "<script>window.got = [];</script>"));
  }
  // `fail` turns a rejection into its text and a success into 'done', so one script can gather
  // many refusals and return them together.
  Json run(const std::string& body, int timeout_ms = 20000) {
    auto r = t_.run(
        "const { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem,"
        " PredefinedMenuItem } = window.__PLIVET__.menu;"
        "const { Image } = window.__PLIVET__.image;"
        "const fail = async (f) => { try { await f(); return 'done'; }"
        " catch (e) { return String(e); } };" +
            body,
        timeout_ms);
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
  // Waits until the whole list equals `wanted`, in order. Nothing clears the list, so a later call
  // must name the earlier items as well.
  bool got(const Json& wanted) {
    return spin_until([&] { return t_.run("return window.got;").value == wanted; });
  }
  TestApp t_{visible()};
};

TEST_F(ServicesMenu, ItemsFollowAppendInsertAndRemove) {
  // The order goes from a b to a c b when c is inserted at 1, then d a c b. Removing b leaves d a
  // c, and removing index 0 hands back d and leaves a c.
  Json r =
      run("const m = await Menu.new();"
          "const [a, b, c, d] = await Promise.all(['a', 'b', 'c', 'd'].map("
          "    (id) => MenuItem.new({ id, text: '&' + id.toUpperCase() })));"
          "const ids = async (menu) => (await menu.items()).map((i) => i.id);"
          "await m.append([a, b]); const appended = await ids(m);"
          "await m.insert([c], 1); const inserted = await ids(m);"
          "await m.prepend(d); const prepended = await ids(m);"
          "await m.remove(b); const removed = await ids(m);"
          "const at = await m.removeAt(0); const afterAt = await ids(m);"
          "const sub = await Submenu.new({ id: 'sub', text: 'Sub', items: [{ id: 'deep', text: "
          "'Deep' }] });"
          "await m.append(sub);"
          "const deep = await m.get('deep');"
          "await deep.setText('Deeper');"
          "const check = await CheckMenuItem.new({ id: 'chk', text: 'Check', checked: false });"
          "await check.setChecked(true); await a.setEnabled(false);"
          "const icon = await IconMenuItem.new({ id: 'ico', text: 'Icon',"
          "    icon: await Image.new(new Uint8Array(16 * 16 * 4), 16, 16) });"
          "const copy = await PredefinedMenuItem.new({ item: 'Copy' });"
          "return { appended, inserted, prepended, removed, at: at.id, afterAt,"
          "  deep: [deep.kind, await deep.text()], kinds: (await m.items()).map((i) => i.kind),"
          "  states: [await check.isChecked(), await a.isEnabled(), await c.isEnabled(), await "
          "copy.text()],"
          "  errors: [await fail(() => sub.append(sub)), await fail(() => sub.append(m)),"
          "    await fail(() => a.setAccelerator('Ctrl+Nope')), await fail(() => m.setAsAppMenu()),"
          "    await fail(() => sub.setAsHelpMenuForNSApp()), await fail(() => "
          "sub.setAsWindowsMenuForNSApp()),"
          "    await fail(() => PredefinedMenuItem.new({ item: 'Services' })),"
          "    await fail(() => window.__PLIVET__.core.invoke('plugin:menu|append',"
          "        { rid: a.rid, kind: 'MenuItem', items: [b.rid] })),"
          "    await fail(() => icon.setIcon(a))], a: a.rid };");
  EXPECT_EQ(r["appended"], Json::parse(R"(["a","b"])"));
  EXPECT_EQ(r["inserted"], Json::parse(R"(["a","c","b"])"));
  EXPECT_EQ(r["prepended"], Json::parse(R"(["d","a","c","b"])"));
  EXPECT_EQ(r["removed"], Json::parse(R"(["d","a","c"])"));
  EXPECT_EQ(r["at"], "d");
  EXPECT_EQ(r["afterAt"], Json::parse(R"(["a","c"])"));
  // The item sits in a submenu, so `get` on the outer menu has to search below its own items. The
  // object it returns is of the right kind and can change the item's text.
  EXPECT_EQ(r["deep"], Json::parse(R"(["MenuItem","Deeper"])"));
  EXPECT_EQ(r["kinds"], Json::parse(R"(["MenuItem","MenuItem","Submenu"])"));
  // In order: the check set after creation, the item switched off, one left alone and so still
  // enabled, and the text Copy gets when none is given.
  EXPECT_EQ(r["states"], Json::parse(R"([true,false,true,"Copy"])"));
  // Same order as the `fail` calls in the script. The last one passes a menu item where an image
  // is expected, so its id is valid but names the wrong kind of resource; the literal is split to
  // put that id in.
  EXPECT_EQ(r["errors"], Json::parse(R"([
    "a menu cannot contain itself",
    "a menu cannot be an item of another menu",
    "invalid accelerator \"Ctrl+Nope\": unknown key Nope",
    "an application menu is not available on this platform",
    "a help menu of the application menu is not available on this platform",
    "a windows menu of the application menu is not available on this platform",
    "predefined menu item Services is not available on this platform",
    "menu item a holds no items",
    "resource id )" + r["a"].dump() + R"( is of another kind"])"));
}

TEST_F(ServicesMenu, WindowMenuIsDrawnAndItsItemsReachThePage) {
  Json r =
      run("const push = (id) => window.got.push(id);"
          "const file = await Submenu.new({ text: '&File', items: ["
          "  { id: 'keyed', text: '&Keyed', accelerator: 'CmdOrCtrl+Shift+K', action: push },"
          "  { id: 'toggle', text: '&Toggle', checked: false, action: push },"
          "  { item: 'SelectAll', id: 'all' }, { item: 'Copy', id: 'copy' }] });"
          "const bar = await Menu.new({ items: [file] });"
          "const first = await bar.setAsWindowMenu();"
          "const again = await bar.setAsWindowMenu();"
          "window.toggle = await file.get('toggle');"
          "document.getElementById('field').focus();"
          "return [first, again.rid === bar.rid];");
  EXPECT_EQ(r, Json::parse("[null,true]"));

  GtkWidget* bar = t_.runtime().state<services::WindowMenus>().bar("main");
  ASSERT_TRUE(bar && GTK_IS_MENU_BAR(bar));
  ASSERT_TRUE(spin_until(
      [&] { return gtk_widget_is_drawable(bar) && gtk_widget_get_allocated_height(bar) > 1; }));
  const int bar_height = gtk_widget_get_allocated_height(bar);
  EXPECT_GT(bar_height, 0);
  EXPECT_EQ(t_.run("return await window.__PLIVET__.core.invoke('plugin:webview|webview_position');")
                .value,
            Json({{"x", 0}, {"y", bar_height}}));

  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(t_.page().window()), GDK_KEY_k,
                                        GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_TRUE(got(Json::array({"keyed"})));
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(bar, "toggle")));
  EXPECT_TRUE(got(Json::array({"keyed", "toggle"})));
  EXPECT_EQ(run("return await window.toggle.isChecked();"), true);

  // The editing items act on the web view: select the field's text, copy it.
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, "before", -1);
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(bar, "all")));
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(bar, "copy")));
  EXPECT_TRUE(spin_until([&] {
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    bool copied = text && std::string(text) == "menu text";
    g_free(text);
    return copied;
  }));

  // A new document takes its menu bar with it.
  ASSERT_TRUE(load_local(t_, "menu-2.html", "<title>next</title>"));
  EXPECT_EQ(t_.runtime().state<services::WindowMenus>().bar("main"), nullptr);
}

TEST_F(ServicesMenu, PopupAppearsAsAWindowAndItsItemReachesThePage) {
  // The menu is kept on `window` so that it stays reachable from the page after this script has
  // ended.
  run("window.menu = await Menu.new({ items: ["
      "  { id: 'one', text: 'One', action: (id) => window.got.push(id) },"
      "  { id: 'two', text: 'Two', enabled: false }] });"
      "await window.menu.popup(new window.__PLIVET__.dpi.LogicalPosition(20, 30));");
  GtkWidget* menu = nullptr;
  // The popup may come up after the script has answered, so its window is waited for. The lambda
  // stores the menu as it tests it.
  ASSERT_TRUE(spin_until([&] { return (menu = shown_popup()) != nullptr; }));
  GdkWindow* shown = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
  ASSERT_TRUE(shown);
  // Viewable means that the window and all its parents are mapped, which says more than that the
  // widget exists.
  EXPECT_TRUE(gdk_window_is_viewable(shown));
  // `enabled: false` in the page must come out as an insensitive widget.
  EXPECT_FALSE(gtk_widget_get_sensitive(find_item(menu, "two")));
  gtk_menu_item_activate(GTK_MENU_ITEM(find_item(menu, "one")));
  // Activating an item from code does not close its menu as a click would, so the menu is closed
  // here.
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  EXPECT_TRUE(got(Json::array({"one"})));
  EXPECT_TRUE(spin_until([] { return shown_popup() == nullptr; }));
}

// The text a menu item widget shows in its label, wherever the label sits inside it.
std::string shown_label(GtkWidget* widget) {
  // An unmapped label counts as empty, so a label that exists but is not displayed is not taken
  // for shown text. GTK returns the text without its mnemonic mark, so '&Pictured' reads as
  // 'Pictured'.
  if (GTK_IS_LABEL(widget))
    return gtk_widget_get_mapped(widget) ? gtk_label_get_text(GTK_LABEL(widget)) : "";
  std::string text;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    // Goes on to the next child until one gives some text, so an image placed before the label is
    // passed over.
    for (GList* c = children; c && text.empty(); c = c->next)
      text = shown_label(GTK_WIDGET(c->data));
    g_list_free(children);
  }
  return text;
}

TEST_F(ServicesMenu, IconItemsShowTheirLabels) {
  // One item has an icon and the other has none, to check that the label appears in both cases.
  run("window.menu = await Menu.new({ items: ["
      "  await IconMenuItem.new({ id: 'pictured', text: '&Pictured',"
      "      icon: await Image.new(new Uint8Array(16 * 16 * 4), 16, 16) }),"
      "  await IconMenuItem.new({ id: 'bare', text: 'Bare' })] });"
      "await window.menu.popup(new window.__PLIVET__.dpi.LogicalPosition(20, 30));");
  GtkWidget* menu = nullptr;
  ASSERT_TRUE(spin_until([&] { return (menu = shown_popup()) != nullptr; }));
  // Labels are mapped as the popup comes up, so the first read may still find nothing.
  EXPECT_TRUE(spin_until([&] { return shown_label(find_item(menu, "pictured")) == "Pictured"; }))
      << shown_label(find_item(menu, "pictured"));
  EXPECT_EQ(shown_label(find_item(menu, "bare")), "Bare");
  // What a screen reader says for the item.
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(find_item(menu, "pictured"))),
               "Pictured");
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  EXPECT_TRUE(spin_until([] { return shown_popup() == nullptr; }));
}

// Menus are refused past kMaxMenuEntries entries shown (a shared submenu counts at each place
// it appears) and kMaxMenuDepth levels, with an error, whichever way the page builds them.
TEST_F(ServicesMenu, MenusPastTheirLimitsAreRefused) {
  const Json too_many =
      "menu shows more than 5000 entries (a submenu counts at each place it "
      "appears)";
  const Json too_deep = "menu nested more than 16 levels deep";
  // A diamond made from the bottom up: each level holds the one below twice. Level 12 would
  // show 8190 entries.
  Json r =
      run("let below = await MenuItem.new({ text: 'leaf' });"
          "for (let level = 1; level <= 24; level++) {"
          "  try { below = await Submenu.new({ text: 'l' + level, items: [below, below] }); }"
          "  catch (e) { return { level, error: String(e) }; } }"
          "return { level: null };");
  EXPECT_EQ(r, (Json{{"level", 12}, {"error", too_many}}));

  // A chain of 20,000 submenus grown from the top, each appended to the one before it while
  // it is still empty (appending a deep one is refused at once): the calls go out in order.
  r =
      run("const chain = await Promise.all(Array.from({ length: 20000 },"
          "    (_, i) => Submenu.new({ id: 'c' + i, text: 'c' + i })));"
          "const menu = await Menu.new({ items: [chain[0]] });"
          "const { invoke } = window.__PLIVET__.core;"
          "await Promise.all(chain.slice(1).map((sub, i) =>"
          "    invoke('plugin:menu|append', { rid: chain[i].rid, items: [sub.rid] })));"
          "return { last: (await chain[0].get('c19999')).id,"
          "  missing: await chain[0].get('nothing'),"
          "  errors: [await fail(() => chain[19999].append(chain[0])),"
          "    await fail(() => menu.popup()), await fail(() => menu.setAsWindowMenu()),"
          "    await fail(() => Menu.new({ items: [chain[19980]] }))] };",
          // 40,000 calls: a generous bound on a loaded machine.
          120000);
  EXPECT_EQ(r["last"], "c19999");
  EXPECT_EQ(r["missing"], nullptr);
  EXPECT_EQ(r["errors"],
            Json::array({"a menu cannot contain itself", too_deep, too_deep, too_deep}));
  EXPECT_EQ(shown_popup(), nullptr);

  // A diamond grown from the top under a menu bar on show.
  r =
      run("const bar = await Menu.new(); const top = await Submenu.new({ text: 'Top' });"
          "await bar.append(top); await bar.setAsWindowMenu();"
          "let at = top;"
          "for (let level = 1; level <= 24; level++) {"
          "  const next = await Submenu.new({ text: 'l' + level,"
          "      items: [{ text: 'a' }, { text: 'b' }] });"
          "  try { await at.append([next, next]); }"
          "  catch (e) { return { level, error: String(e), kept: (await at.items()).length }; }"
          "  at = next; }"
          "return { level: null };");
  EXPECT_EQ(r["error"], too_many) << r;
  EXPECT_LT(r["level"].get<int>(), 24);
  EXPECT_EQ(r["kept"], 2) << "the refused items were not taken out again";
  EXPECT_NE(t_.runtime().state<services::WindowMenus>().bar("main"), nullptr);
}

}  // namespace
