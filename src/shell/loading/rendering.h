#pragma once

#include "platform/view_behaviour.h"

#include <webkit2/webkit2.h>

namespace shell {

// Set to 1, the page is drawn without the GPU (some drivers leave WebKit's window blank).
inline constexpr const char* kSoftwareRenderingVariable = "ZENTROVA_SOFTWARE_RENDERING";

bool software_rendering_asked();

// Draws the web view without hardware acceleration when asked (kSoftwareRenderingVariable).
void draw_as_asked(WebKitWebView* view);
// The behaviour that draws `view` without hardware acceleration from the moment its web
// process ends abnormally before it has shown a page: that is how WebKit's web process fails
// when it cannot create its rendering context. The reload that follows (the load recovery's)
// draws without the GPU.
platform::ViewBehaviour rendering_fallback(WebKitWebView* view);

}  // namespace shell
