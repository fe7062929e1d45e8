#include "program/session_end.h"

#include <glib/gi18n.h>

#include <memory>
#include <optional>

#include "platform/callback.h"
#include "platform/gobject_ptr.h"

namespace program {

namespace {

std::string reason_for(WebKitWebView* view) {
  const char* title = view ? webkit_web_view_get_title(view) : nullptr;
  if (!title || !*title) return _("A document has unsaved changes");
  platform::GCharPtr text(g_strdup_printf(_("“%s” has unsaved changes"), title));
  return text.get();
}

}  // namespace

void guard_session_end(app::SessionInstance& instance, app::Runtime& runtime,
                       const std::string& label) {
  instance.on_query_end([&instance, &runtime, label] {
    platform::WebViewHost* host = runtime.window(label);
    if (!host) return;
    auto asks = std::make_shared<std::optional<bool>>();
    host->ask_before_leaving([asks](bool answer) { *asks = answer; });
    // The session manager takes the answer when this returns, so the page's is waited for
    // here, for a bounded time: a page that does not answer holds nothing.
    bool late = false;
    platform::SourceGuard deadline(g_timeout_add(
        kSessionQueryMs,
        [](gpointer data) {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &late));
    while (!asks->has_value() && !late) g_main_context_iteration(nullptr, TRUE);
    if (late) deadline.release();
    if (!asks->value_or(false)) return;
    guint cookie = instance.inhibit_logout(host->window(), reason_for(host->view()));
    if (!cookie) return;
    // Held until the window goes: the user said Stay, or the page is left.
    platform::connect_signal<void(GtkWidget*)>(
        host->window(), "destroy", [&instance, cookie](GtkWidget*) { instance.uninhibit(cookie); });
  });
}

}  // namespace program
