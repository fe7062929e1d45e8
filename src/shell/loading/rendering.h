#pragma once

#include <webkit2/webkit2.h>

namespace shell {

// Set to 1, the page is drawn without the GPU (some drivers leave WebKit's window blank).
inline constexpr const char* kSoftwareRenderingVariable = "ZENTROVA_SOFTWARE_RENDERING";

bool software_rendering_asked();

// Draws the web view without hardware acceleration when asked, and from the moment its web
// process ends abnormally before it has shown a page: that is how WebKit's web process fails
// when it cannot create its rendering context. The reload that follows (the load recovery's)
// draws without the GPU.
void attach_rendering_fallback(WebKitWebView* view);

}  // namespace shell
