#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "shell/habits/window_state.h"
#include "shell/notice_bar.h"
#include "support/input.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using testing_support::find_named;
using testing_support::press_key;
using testing_support::ScopedEnv;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

// Makes `folder` where windows keep their state for the life of the object.
class StateHome {
 public:
  explicit StateHome(const std::string& folder) { env_.set("XDG_STATE_HOME", folder); }

 private:
  ScopedEnv env_;
};

// A visible window showing a page that logs the keys it sees; `claim` is a condition on the
// keydown event `e` under which the page calls preventDefault. The window state is kept in a
// folder of its own unless `state` names one.
class KeysPage {
 public:
  explicit KeysPage(const std::string& claim = "false", const std::string& state = "")
      : state_(state.empty() ? own_state_.path() : state), t_(TestApp::Options{.visible = true}) {
    TestApp::set_test_page("keys.html",
                           "<!doctype html><body><p>apple banana Apple cherry apple</p><script>"
                           "window.seen = [];"
                           "addEventListener('keydown', e => {"
                           "  seen.push((e.ctrlKey ? 'Ctrl+' : '') + e.key);"
                           "  if (" +
                               claim +
                               ") e.preventDefault();"
                               "});</script>");
    EXPECT_TRUE(t_.load("plivet-test://localhost/keys.html"));
    gtk_widget_grab_focus(GTK_WIDGET(view()));
  }
  TestApp& app() { return t_; }
  WebKitWebView* view() { return t_.page().view(); }
  GtkWidget* window() { return GTK_WIDGET(t_.page().window()); }
  GtkWidget* widget(const char* name) { return find_named(window(), name); }
  bool find_bar_open() {
    return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(widget("find-bar")));
  }
  // The keys the page has seen, once it has seen `count` of them.
  platform::Json seen(size_t count) {
    platform::Json keys;
    spin_until([&] {
      keys = t_.run("return seen;").value;
      return keys.is_array() && keys.size() >= count;
    });
    return keys;
  }

 private:
  TempDir own_state_;
  StateHome state_;
  TestApp t_;
};

TEST(WindowKeys, ZoomKeysStepTheZoomAfterThePageSawThem) {
  KeysPage page;
  struct Case {
    guint keyval;
    GdkModifierType state;
    const char* page_sees;
    double zoom;
  } cases[] = {
      {GDK_KEY_plus, kCtrlShift, "Ctrl++", 1.1}, {GDK_KEY_equal, kCtrl, "Ctrl+=", 1.2},
      {GDK_KEY_KP_Add, kCtrl, "Ctrl++", 1.33},   {GDK_KEY_minus, kCtrl, "Ctrl+-", 1.2},
      {GDK_KEY_0, kCtrl, "Ctrl+0", 1.0},         {GDK_KEY_minus, kCtrl, "Ctrl+-", 0.9},
  };
  size_t count = 0;
  for (const Case& c : cases) {
    press_key(page.window(), c.keyval, c.state);
    ++count;
    EXPECT_TRUE(spin_until([&] {
      return std::abs(webkit_web_view_get_zoom_level(page.view()) - c.zoom) < 1e-6;
    })) << c.page_sees
        << ": zoom " << webkit_web_view_get_zoom_level(page.view());
    platform::Json seen = page.seen(count);
    ASSERT_EQ(seen.size(), count);
    EXPECT_EQ(seen.back(), c.page_sees);
  }
}

TEST(WindowKeys, APageThatHandlesCtrlFKeepsIt) {
  KeysPage page("e.ctrlKey && e.key === 'f'");
  press_key(page.window(), GDK_KEY_f, kCtrl);
  EXPECT_EQ(page.seen(1), platform::Json::array({"Ctrl+f"}));
  // Other keys still reach the window, and keys are taken in order: once the next one has
  // acted, Ctrl+F has had its turn.
  press_key(page.window(), GDK_KEY_plus, kCtrlShift);
  EXPECT_TRUE(spin_until([&] { return webkit_web_view_get_zoom_level(page.view()) > 1.0; }));
  EXPECT_FALSE(page.find_bar_open());
}

TEST(WindowKeys, FindBarCountsMatchesStepsThroughThemAndClosesOnEscape) {
  KeysPage page;
  WebKitFindController* finder = webkit_web_view_get_find_controller(page.view());
  int found = 0;
  gulong id = g_signal_connect_swapped(finder, "found-text",
                                       G_CALLBACK(+[](int* n, guint) { ++*n; }), &found);

  press_key(page.window(), GDK_KEY_f, kCtrl);
  ASSERT_TRUE(spin_until([&] { return page.find_bar_open(); })) << "no find bar";
  GtkWidget* entry = page.widget("find-entry");
  GtkWidget* count = page.widget("find-matches");
  EXPECT_TRUE(gtk_widget_has_focus(entry) || gtk_widget_is_focus(entry));

  struct Case {
    const char* text;
    const char* label;
  } cases[] = {{"apple", "3 matches"}, {"cherry", "1 match"}, {"durian", "No matches"}};
  for (const Case& c : cases) {
    gtk_entry_set_text(GTK_ENTRY(entry), c.text);
    EXPECT_TRUE(spin_until([&] {
      return g_strcmp0(gtk_label_get_text(GTK_LABEL(count)), c.label) == 0;
    })) << c.text
        << ": " << gtk_label_get_text(GTK_LABEL(count));
  }

  // The match found is the page's selection: "apple" starts at 0, 13 and 26 of the text. Enter
  // goes to the next match and Shift+Enter to the one before, both round the end.
  auto selected_at = [&] {
    return page.app()
        .run(
            "const s = getSelection();"
            "return s.rangeCount ? s.getRangeAt(0).startOffset : -1;")
        .value;
  };
  gtk_entry_set_text(GTK_ENTRY(entry), "apple");
  ASSERT_TRUE(spin_until([&] { return found > 0 && selected_at() == 0; })) << selected_at();
  struct Step {
    GdkModifierType state;
    int selected_at;
  } steps[] = {{GdkModifierType(0), 13}, {GdkModifierType(0), 26}, {GdkModifierType(0), 0},
               {GDK_SHIFT_MASK, 26},     {GDK_SHIFT_MASK, 13},     {GDK_SHIFT_MASK, 0}};
  for (const Step& step : steps) {
    press_key(page.window(), GDK_KEY_Return, step.state);
    EXPECT_TRUE(spin_until([&] { return selected_at() == step.selected_at; }))
        << (step.state ? "Shift+Enter" : "Enter") << " selected at " << selected_at() << ", not "
        << step.selected_at;
  }
  // The keys typed into the bar are the bar's, not the page's.
  EXPECT_EQ(page.seen(1), platform::Json::array({"Ctrl+f"}));

  press_key(page.window(), GDK_KEY_Escape);
  EXPECT_TRUE(spin_until([&] { return !page.find_bar_open(); })) << "Escape left the bar open";
  EXPECT_TRUE(gtk_widget_is_focus(GTK_WIDGET(page.view())));
  g_signal_handler_disconnect(finder, id);
}

// What the screen shows of `widget` now, pixel for pixel (empty while it is not shown).
std::vector<guint8> screen_pixels(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0, left = 0, top_y = 0;
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return {};
  gdk_window_get_origin(gtk_widget_get_window(top), &left, &top_y);
  auto pixbuf = platform::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(
      gdk_get_default_root_window(), left + x, top_y + y, gtk_widget_get_allocated_width(widget),
      gtk_widget_get_allocated_height(widget)));
  if (!pixbuf) return {};
  guint length = 0;
  const guint8* bytes = gdk_pixbuf_get_pixels_with_length(pixbuf.get(), &length);
  return {bytes, bytes + length};
}

// Distinct colours among `pixels` (RGB triples): a bar drawn empty has its background's only.
size_t colours(const std::vector<guint8>& pixels) {
  std::set<std::array<guint8, 3>> seen;
  for (size_t i = 0; i + 2 < pixels.size(); i += 3)
    seen.insert({pixels[i], pixels[i + 1], pixels[i + 2]});
  return seen.size();
}

// A notice bar under the find bar is drawn as it was once the find bar has come and gone: its
// text and its Close button, not an empty band.
TEST(WindowKeys, ANoticeBarIsDrawnWholeAfterTheFindBarClosed) {
  KeysPage page;
  GtkWidget* bar = shell::show_notice_bar(page.app().page(), "Web pages run without the sandbox.");
  GtkWidget* revealer = gtk_bin_get_child(GTK_BIN(page.widget("find-bar")));
  ASSERT_TRUE(GTK_IS_REVEALER(revealer));
  auto settled = [&](bool open) {
    return spin_until([&] {
      return page.find_bar_open() == open &&
             gtk_revealer_get_child_revealed(GTK_REVEALER(revealer)) == open;
    });
  };
  spin_for(std::chrono::milliseconds(500));
  const std::vector<guint8> before = screen_pixels(bar);
  ASSERT_GT(colours(before), 10u) << "the notice was not drawn at first";

  press_key(page.window(), GDK_KEY_f, kCtrl);
  ASSERT_TRUE(settled(true)) << "no find bar";
  press_key(page.window(), GDK_KEY_Escape);
  ASSERT_TRUE(settled(false)) << "the find bar stayed";
  std::vector<guint8> after;
  spin_until([&] {
    after = screen_pixels(bar);
    return after == before;
  });
  EXPECT_TRUE(after == before) << "the notice shows " << colours(after) << " colours, not "
                               << colours(before);
}

TEST(WindowKeys, CtrlQClosesTheWindowTheWayTheCloseButtonDoes) {
  KeysPage page;
  int asked = 0;
  g_signal_connect_swapped(page.window(), "delete-event",
                           G_CALLBACK(+[](int* n, GdkEvent*) -> gboolean {
                             ++*n;
                             return TRUE;  // kept open, as when a page asks to stay
                           }),
                           &asked);
  press_key(page.window(), GDK_KEY_q, kCtrl);
  EXPECT_TRUE(spin_until([&] { return asked == 1; }));
  EXPECT_NE(page.app().runtime().window("main"), nullptr);
}

TEST(WindowKeys, CtrlPOpensWebKitsPrintDialogForTheWindow) {
  KeysPage page;
  GtkWindow* dialog = nullptr;
  GtkWindow* parent = nullptr;
  // WebKit's print dialog runs a loop of its own: answer it from inside that loop.
  struct Watch {
    GtkWindow** dialog;
    GtkWindow** parent;
  } watch{&dialog, &parent};
  guint source = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* l = windows; l; l = l->next) {
          if (g_strcmp0(G_OBJECT_TYPE_NAME(l->data), "GtkPrintUnixDialog") != 0 ||
              !gtk_widget_get_visible(GTK_WIDGET(l->data)))
            continue;
          *w->dialog = GTK_WINDOW(l->data);
          *w->parent = gtk_window_get_transient_for(*w->dialog);
          gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
        }
        g_list_free(windows);
        return *w->dialog ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &watch);
  press_key(page.window(), GDK_KEY_p, kCtrl);
  bool shown = spin_until([&] { return dialog != nullptr; });
  if (!shown) g_source_remove(source);
  ASSERT_TRUE(shown) << "no print dialog";
  EXPECT_EQ(parent, GTK_WINDOW(page.window()));
}

TEST(WindowKeys, NoKeyReloadsThePage) {
  KeysPage page;
  int started = 0;
  g_signal_connect_swapped(page.view(), "load-changed",
                           G_CALLBACK(+[](int* n, WebKitLoadEvent event) {
                             if (event == WEBKIT_LOAD_STARTED) ++*n;
                           }),
                           &started);
  press_key(page.window(), GDK_KEY_F5);
  press_key(page.window(), GDK_KEY_r, kCtrl);
  press_key(page.window(), GDK_KEY_r, kCtrlShift);
  EXPECT_EQ(page.seen(3).size(), 3u);
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(started, 0);
}

// The zoom level chosen with the keys is the one the next window opens with.
TEST(WindowKeys, ZoomLevelSurvivesARestart) {
  TempDir state;
  {
    KeysPage page("false", state.path());
    press_key(page.window(), GDK_KEY_plus, kCtrlShift);
    press_key(page.window(), GDK_KEY_plus, kCtrlShift);
    ASSERT_TRUE(spin_until([&] { return webkit_web_view_get_zoom_level(page.view()) > 1.15; }));
  }
  EXPECT_DOUBLE_EQ(shell::load_window_state(state.path() + "/zentrova-plivet/window-state").zoom,
                   1.2);
  KeysPage again("false", state.path());
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(again.view()), 1.2);
}

}  // namespace
