// Tray icons registered with a stand-in StatusNotifierWatcher on the test's session bus and
// read back over D-Bus as a tray host would.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "support/bridge.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/tray_watcher.h"
#include "support/wait.h"

namespace {

using bridge_tests::js_string;
using bridge_tests::load_local;
using platform::GObjectPtr;
using platform::GVariantPtr;
using platform::Json;
using testing_support::spin_until;
using testing_support::TestApp;

using testing_support::StandInWatcher;

// Runs the body with the tray, menu and image classes in scope and reduces the outcome to one
// string: returned text as it is, other values as JSON, a thrown error as its message. The body
// must return something itself.
std::string attempt(TestApp& t, const std::string& body) {
  auto r = t.run(
      "const { TrayIcon } = window.__PLIVET__.tray;"
      "const { Menu, MenuItem } = window.__PLIVET__.menu;"
      "const { Image } = window.__PLIVET__.image;"
      "try { " +
      body + " } catch (e) { return String(e); }");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
}

// No StandInWatcher is created here, so nobody in this test answers for a tray on the session bus.
TEST(ServicesTray, WithoutATrayHostNewAnswersAClearError) {
  TestApp t;
  ASSERT_TRUE(load_local(t, "tray-none.html", "<title>tray</title>"));
  EXPECT_EQ(attempt(t, "await TrayIcon.new({ tooltip: 'x' }); return 'made';"),
            "no tray host on this desktop");
}

// Follows one icon through its life: creation, reading it back as a host would, changes, refused
// settings and removal. The watcher and the folder are declared before the app, so they outlive it
// and its icon file.
TEST(ServicesTray, RegistersAndShowsItsIconTooltipTitleAndMenu) {
  StandInWatcher watcher;
  testing_support::TempDir temp;
  TestApp t;
  ASSERT_TRUE(load_local(t, "tray.html", "<title>tray</title>"));
  // The image needs 24 * 24 * 4 = 2304 bytes, four per pixel. The script also looks the icon up by
  // id: the known id must give the same resource and an unknown one null.
  std::string made =
      attempt(t,
              "const menu = await Menu.new({ items: [{ id: 'open', text: '&Open' },"
              "  { text: 'More', items: [{ id: 'deep', text: 'Deep' }] }] });"
              "window.tray = await TrayIcon.new({ id: 'main-tray', tooltip: 'Zentrova is ready',"
              "  title: 'Zentrova', menu, tempDirPath: " +
                  js_string(temp.path()) +
                  ","
                  "  icon: await Image.new(new Uint8Array(24 * 24 * 4).fill(200), 24, 24) });"
                  "const again = await TrayIcon.getById('main-tray');"
                  "return [window.tray.id, again.rid === window.tray.rid, await "
                  "TrayIcon.getById('nope')];");
  EXPECT_EQ(made, R"(["main-tray",true,null])");
  // Registration reaches the watcher over the bus, so it may come after the script has returned.
  ASSERT_TRUE(spin_until([&] { return !watcher.items().empty(); }));
  const auto item = watcher.items().back();

  Json props = watcher.properties(item);
  EXPECT_EQ(props["Title"], "Zentrova");
  // The tooltip is read back through the accessible description.
  EXPECT_EQ(props["IconAccessibleDesc"], "Zentrova is ready");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(props["IconThemePath"], temp.path());
  // The host is given a folder and a bare icon name; joining the two with ".png" gives the file to
  // load.
  std::string icon_file = temp.path() + "/" + props["IconName"].get<std::string>() + ".png";
  GObjectPtr<GdkPixbuf> icon =
      GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(icon_file.c_str(), nullptr));
  ASSERT_TRUE(icon) << icon_file;
  EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), 24);
  // Checked first because the next step converts this value to a string, which throws for another
  // type.
  ASSERT_TRUE(props["Menu"].is_string()) << props;
  // The menu is polled until it matches. The "&" that marks the shortcut letter in the page's text
  // arrives as "_", the form used by menus on the bus.
  EXPECT_TRUE(spin_until([&] {
    return watcher.menu_labels(item, props["Menu"]) ==
           Json::parse(R"(["_Open", ["More", ["Deep"]]])");
  })) << watcher.menu_labels(item, props["Menu"]);

  EXPECT_EQ(attempt(t,
                    "await window.tray.setTooltip('Busy'); await window.tray.setTitle('Z2');"
                    "await window.tray.setVisible(false); return 'ok';"),
            "ok");
  // The three changes must show in one reading of the properties. Hiding the icon appears as the
  // status Passive; the item stays registered.
  EXPECT_TRUE(spin_until([&] {
    Json now = watcher.properties(item);
    return now["IconAccessibleDesc"] == "Busy" && now["Title"] == "Z2" &&
           now["Status"] == "Passive";
  }));
  // Each refused call has its own catch, so the second still runs after the first fails. The final
  // null shows that a removed icon can no longer be found by its id.
  EXPECT_EQ(
      attempt(t,
              "const errors = [];"
              "for (const f of [() => window.tray.setIconAsTemplate(true),"
              "                 () => window.tray.setShowMenuOnLeftClick(false)])"
              "  try { await f(); errors.push('done'); } catch (e) { errors.push(String(e)); }"
              "await TrayIcon.removeById('main-tray');"
              "errors.push(await TrayIcon.getById('main-tray'));"
              "return errors;"),
      R"(["a template tray icon is not available on this platform",)"
      R"("tray icons of this desktop always show their menu on a left click",null])");
  // Removal also deletes the icon's file, which is polled for because it may happen after the
  // script returns.
  EXPECT_TRUE(spin_until([&] { return !g_file_test(icon_file.c_str(), G_FILE_TEST_EXISTS); }));
}

}  // namespace
