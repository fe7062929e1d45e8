#include "bridge/runtime.h"

#include "bridge/command.h"

namespace bridge {

platform::WebViewHost* calling_window(const Call& call) {
  return call.runtime ? call.runtime->window(call.window) : nullptr;
}

GtkWindow* parent_window(const Call& call) {
  platform::WebViewHost* host = calling_window(call);
  return host ? host->window() : nullptr;
}

}  // namespace bridge
