/*
 * Moves the task to the heap so that it outlives this call if GLib runs it later; the destroy
 * callback frees it after its single run.
 */
#include "platform/callback.h"

namespace platform {

void invoke_in_context(GMainContext* context, std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace platform
