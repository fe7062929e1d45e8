#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace platform {

// What one behaviour of a window does on its web view's signals; each member it leaves empty
// is a signal it does not care about. A view connects each of these signals once and asks its
// behaviours in the order they were attached (WebViewHost::attach): all of them for an event,
// and for a decision until one takes it by answering true, as GTK stops at the first handler
// that answers TRUE.
struct ViewBehaviour {
  // "decide-policy": true when it has decided (used, ignored, downloaded or held) the decision.
  std::function<bool(WebKitPolicyDecision*, WebKitPolicyDecisionType)> decide_policy;
  // "load-changed".
  std::function<void(WebKitLoadEvent)> load_changed;
  // "load-failed": true when it has dealt with the failure (WebKit then shows no error page).
  std::function<bool(const char* uri, GError* error)> load_failed;
  // "web-process-terminated".
  std::function<void(WebKitWebProcessTerminationReason)> web_process_terminated;
  // "permission-request": true when it has allowed or denied the request.
  std::function<bool(WebKitPermissionRequest*)> permission_request;
};

}  // namespace platform
