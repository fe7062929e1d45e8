// Files dragged onto the window from another window, with GTK's drag API and the pointer
// driven through the X server: the page hears the drag with the paths, and stays where it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/gobject_ptr.h"
#include "support/bridge.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using bridge_tests::load_local;
using platform::Json;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TestApp;

// Runs xdotool on the test's display; answers whether it succeeded.
bool pointer(const std::string& args) {
  // GLib splits the command by shell quoting rules but starts no shell. Success takes both a
  // started process and a zero exit status.
  std::string command = "xdotool " + args;
  gint status = 0;
  return g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

TEST(ServicesDrop, DroppedFileReachesThePageWhichStaysPut) {
  testing_support::TempDir dir;
  // The space matters: it is `%20` in the offered address, yet the page must receive the plain
  // path.
  const std::string file = dir / "dropped notes.md";
  testing_support::write_file(file, "# notes");
  platform::GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));

  TestApp::Options options;
  options.visible = true;
  TestApp t(options);
  ASSERT_TRUE(load_local(t, "drop.html", "<title>drop</title><script>window.got = [];</script>"));
  const std::string page = t.page().document_uri();
  // Each `listen` is awaited, so all four are in place before the drag starts. Entries are pairs
  // of name and payload.
  auto listening = t.run(
      "for (const n of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'])"
      "  await window.__PLIVET__.event.listen('plivet://' + n,"
      "      (e) => window.got.push([n, e.payload]));");
  ASSERT_TRUE(listening.ok) << listening.error;
  // With the window at the screen's origin, the pointer's screen coordinates can be compared with
  // the position the page reports.
  gtk_window_move(t.page().window(), 0, 0);

  // The source: a window of its own, right of the program's, offering the file's address.
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* area = gtk_event_box_new();
  gtk_widget_set_size_request(area, 200, 200);
  gtk_container_add(GTK_CONTAINER(source), area);
  gtk_window_move(GTK_WINDOW(source), 1500, 100);
  gtk_widget_show_all(source);
  // The signal handler gets a raw pointer into this string, so it must stay alive and unchanged as
  // long as the source can be asked for data.
  std::string offered = uri.get();
  using DataGet = void (*)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
  DataGet offer = [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                     gpointer address) {
    gchar* uris[] = {static_cast<gchar*>(address), nullptr};
    gtk_selection_data_set_uris(data, uris);
  };
  g_signal_connect(area, "drag-data-get", G_CALLBACK(offer), offered.data());
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(area); }));
  spin_for(std::chrono::milliseconds(200));

  // Polls until an event of that name is in the list. Entries are never removed, so this tells
  // whether it was heard at any time so far; the whole list is returned.
  auto heard = [&](const std::string& name) {
    Json last;
    bool found = spin_until([&] {
      last = t.run("return window.got;").value;
      for (const Json& e : last)
        if (e[0] == name) return true;
      return false;
    });
    EXPECT_TRUE(found) << name << " not among " << last.dump();
    return last;
  };

  // The source sits at 1500,100 and is 200 wide and high, so this point is its middle, the same
  // 100,100 given to the drag below. The button must already be down when the drag begins.
  ASSERT_TRUE(pointer("mousemove 1600 200 mousedown 1"));
  spin_for(std::chrono::milliseconds(100));
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_begin_with_coordinates(area, targets, GDK_ACTION_COPY, 1, nullptr, 100, 100);
  gtk_target_list_unref(targets);

  // Moves in steps with pauses, so that GTK can handle each motion before the next one.
  for (int x : {1200, 700, 600}) {
    ASSERT_TRUE(pointer("mousemove " + std::to_string(x) + " 300"));
    spin_for(std::chrono::milliseconds(100));
  }
  Json entered = heard("drag-enter");
  ASSERT_TRUE(pointer("mousemove 620 320"));
  heard("drag-over");
  ASSERT_TRUE(pointer("mousemove 1600 200"));
  heard("drag-leave");
  // The drag left the page above, so it has to enter again before the release. The last step,
  // 640,330, is the position expected in the drop.
  for (int x : {700, 640}) {
    ASSERT_TRUE(pointer("mousemove " + std::to_string(x) + " 330"));
    spin_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(pointer("mouseup 1"));
  Json all = heard("drag-drop");

  // The drag enters twice, and the first entry's payload is the one kept.
  Json enter, drop;
  for (const Json& e : all) {
    if (e[0] == "drag-enter" && enter.is_null()) enter = e[1];
    if (e[0] == "drag-drop") drop = e[1];
  }
  EXPECT_EQ(enter["paths"], Json::array({file}));
  EXPECT_EQ(drop["paths"], Json::array({file}));
  EXPECT_EQ(drop["position"], Json::parse(R"({"x":640,"y":330})"));

  // WebKit would have opened the file as a page; the page must still be the same one.
  spin_for(std::chrono::milliseconds(500));
  EXPECT_EQ(t.page().document_uri(), page);
  // The address alone would not reveal a reload of the same page, but a reload would have emptied
  // `window.got`.
  EXPECT_TRUE(t.run("return window.got.length > 0;").value == true);
  gtk_widget_destroy(source);
}

}  // namespace
