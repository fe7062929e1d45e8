#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "support/input.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using testing_support::press_key;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TestApp;

GtkWidget* find_named(GtkWidget* root, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_named(GTK_WIDGET(c->data), name);
  g_list_free(children);
  return found;
}

TEST(WindowKeys, Experiment) {
  TestApp t(TestApp::Options{.visible = true});
  TestApp::set_test_page("keys.html",
                         "<!doctype html><body><p>apple banana apple cherry apple</p>"
                         "<script>window.keys=[];addEventListener('keydown',e=>keys.push(e.key))"
                         "</script>");
  ASSERT_TRUE(t.load("plivet-test://localhost/keys.html"));
  GtkWidget* window = GTK_WIDGET(t.page().window());
  gtk_widget_grab_focus(GTK_WIDGET(t.page().view()));
  press_key(window, GDK_KEY_plus, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  spin_until([&] { return webkit_web_view_get_zoom_level(t.page().view()) > 1.0; },
             std::chrono::seconds(5));
  EXPECT_GT(webkit_web_view_get_zoom_level(t.page().view()), 1.0);
  auto r = t.run("return keys;");
  EXPECT_EQ(r.value.dump(), "");
  press_key(window, GDK_KEY_f, GDK_CONTROL_MASK);
  GtkWidget* bar = find_named(window, "find-bar");
  ASSERT_NE(bar, nullptr);
  spin_until([&] { return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar)); },
             std::chrono::seconds(5));
  EXPECT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar)));
  GtkWidget* entry = find_named(window, "find-entry");
  gtk_entry_set_text(GTK_ENTRY(entry), "apple");
  GtkWidget* count = find_named(window, "find-matches");
  spin_until([&] { return *gtk_label_get_text(GTK_LABEL(count)); }, std::chrono::seconds(5));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(count)), "3 matches");
}

}  // namespace
