#include <webkit2/webkit2.h>

#include "services/webview/webview.h"

#include "bridge/runtime.h"
#include "services/support/service.h"

namespace services {

namespace {

Result<platform::WebViewHost*> target(const Call& call) {
  return named_window(call, "label", "webview not found");
}

// The web view's allocation inside its window, in physical pixels.
GtkAllocation placed(platform::WebViewHost* host) {
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(host->view()), &a);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(host->view()));
  // GTK allocations are in logical units: at scale 2, 800 by 600 at x 10 becomes 1600 by 1200 at x
  // 20.
  return {a.x * scale, a.y * scale, a.width * scale, a.height * scale};
}

Result<Json> get_all_webviews(const Call& call) {
  Json views = Json::array();
  for (const auto& window : call.runtime->windows())
    views.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
  return views;
}

Result<Json> webview_position(const Call& call) {
  auto host = target(call);
  if (!host) return host.failure();
  GtkAllocation a = placed(host.value());
  return Json{{"x", a.x}, {"y", a.y}};
}

Result<Json> webview_size(const Call& call) {
  auto host = target(call);
  if (!host) return host.failure();
  GtkAllocation a = placed(host.value());
  return Json{{"width", a.width}, {"height", a.height}};
}

Result<Json> internal_toggle_devtools(const Call& call) {
  auto host = target(call);
  if (!host) return host.failure();
  return Json(toggle_inspector(host.value()->view()));
}

Result<Json> no_inspector(const Call&) {
  return platform::error(kNoInspector);
}

}  // namespace

bool toggle_inspector(WebKitWebView* view) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // An inspector that already has a web view counts as open, so a second call closes it.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
    return false;
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // WebKit offers the inspector only while developer extras are on, so this comes before the show.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_web_inspector_show(inspector);
  return true;
}

bridge::Service make_webview_service(bool inspector) {
  return {"webview",
          {
              {"get_all_webviews", RunsOn::MainThread, get_all_webviews},
              {"webview_position", RunsOn::MainThread, webview_position},
              {"webview_size", RunsOn::MainThread, webview_size},
              {"internal_toggle_devtools", RunsOn::MainThread,
               inspector ? internal_toggle_devtools : no_inspector},
          }};
}

}  // namespace services
