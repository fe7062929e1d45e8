#include "shell/loading/rendering.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace shell {

namespace {

void draw_without_gpu(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

bool draws_without_gpu(WebKitWebView* view) {
  return webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)) ==
         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

}  // namespace

bool software_rendering_asked() {
  const char* value = std::getenv(kSoftwareRenderingVariable);
  // Only the exact text "1" counts; "true" or an empty value does not.
  return value && std::strcmp(value, "1") == 0;
}

void draw_as_asked(WebKitWebView* view) {
  if (software_rendering_asked()) draw_without_gpu(view);
}

platform::ViewBehaviour rendering_fallback(WebKitWebView* view) {
  // Whether the current web process has shown a page yet.
  auto shown = std::make_shared<bool>(false);
  return {
      .load_changed =
          [shown](WebKitLoadEvent event) {
            if (event == WEBKIT_LOAD_FINISHED) *shown = true;
          },
      .web_process_terminated =
          [shown, view](WebKitWebProcessTerminationReason reason) {
            const bool before_first_page = !*shown;
            *shown = false;
            if (reason != WEBKIT_WEB_PROCESS_CRASHED || !before_first_page ||
                draws_without_gpu(view))
              return;
            g_warning(
                "the web process ended before it could show a page; drawing without the GPU "
                "from now on (set %s=1 to start that way)",
                kSoftwareRenderingVariable);
            draw_without_gpu(view);
          },
  };
}

}  // namespace shell
