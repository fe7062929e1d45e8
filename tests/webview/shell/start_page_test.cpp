// What a person sees: the window hands over from the start page to the hosted editor, and the
// editor's page is really drawn. The picture comes from the web view's own snapshot (the X
// server under test has no compositor to read it back from); PLIVET_SNAPSHOT_DIR keeps it.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using testing_support::TestApp;

struct Snapshot {
  cairo_surface_t* surface = nullptr;
  ~Snapshot() {
    if (surface) cairo_surface_destroy(surface);
  }
  // The pixel at (x, y) as 0xRRGGBB.
  unsigned rgb(int x, int y) const {
    cairo_surface_flush(surface);
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    auto pixel = *reinterpret_cast<const uint32_t*>(row + x * 4);
    return pixel & 0xFFFFFF;
  }
};

bool take_snapshot(WebKitWebView* view, Snapshot& out) {
  bool done = false;
  struct Slot {
    Snapshot* out;
    bool* done;
  } slot{&out, &done};
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Slot*>(data);
        s->out->surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        *s->done = true;
      },
      &slot);
  return testing_support::spin_until([&] { return done; }) && out.surface;
}

TEST(StartPage, HandsOverToTheDrawnEditor) {
  testing_support::HttpServer server;
  server.page("/plivet.php",
              "<!doctype html><body style='margin:0;background:#c83232'>"
              "<h1 style='color:#ffffff'>Tableau</h1></body>");
  testing_support::ScopedEnv env;
  env.set("ZENTROVA_SERVER_URL", server.origin() + "/plivet.php");

  TestApp t(TestApp::Options{.visible = true});
  ASSERT_TRUE(t.load("plivet://localhost/index.html"));
  ASSERT_TRUE(testing_support::spin_until([&] {
    return t.page().document_uri() == server.origin() + "/plivet.php" &&
           !webkit_web_view_is_loading(t.page().view());
  }));
  testing_support::spin_for(std::chrono::milliseconds(300));

  Snapshot shot;
  ASSERT_TRUE(take_snapshot(t.page().view(), shot));
  EXPECT_EQ(cairo_image_surface_get_width(shot.surface), 1280);
  EXPECT_EQ(cairo_image_surface_get_height(shot.surface), 800);
  // The editor's background fills the window, far from its heading.
  EXPECT_EQ(shot.rgb(640, 600), 0xc83232u);
  if (const char* dir = std::getenv("PLIVET_SNAPSHOT_DIR"))
    cairo_surface_write_to_png(shot.surface, (std::string(dir) + "/hosted-editor.png").c_str());
}

}  // namespace
