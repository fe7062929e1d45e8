#include "support/network_monitor.h"

#include <gio/gio.h>

#include <utility>

namespace testing_support {

namespace {

struct StandInMonitor {
  GObject parent;
  gboolean available;
  gboolean reaches_anyway;
  gboolean hold_reach_checks;
  GList* held;  // GTasks of the reach checks not answered yet
};
struct StandInMonitorClass {
  GObjectClass parent_class;
};

// Property ids start at 1 because GObject reserves 0.
enum { kAvailable = 1, kMetered, kConnectivity };

GType stand_in_monitor_get_type();

// Answers for any address alike, without looking at it. A refusal carries the error that GIO
// callers expect along with FALSE.
gboolean stand_in_monitor_can_reach(GNetworkMonitor* monitor, GSocketConnectable*, GCancellable*,
                                    GError** error) {
  auto* self = reinterpret_cast<StandInMonitor*>(monitor);
  if (self->available || self->reaches_anyway) return TRUE;
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, "no network");
  return FALSE;
}

void answer_reach_check(GTask* task) {
  GError* error = nullptr;
  auto* self = static_cast<StandInMonitor*>(g_task_get_source_object(task));
  if (stand_in_monitor_can_reach(reinterpret_cast<GNetworkMonitor*>(self), nullptr, nullptr,
                                 &error))
    g_task_return_boolean(task, TRUE);
  else
    g_task_return_error(task, error);
  g_object_unref(task);
}

void stand_in_monitor_can_reach_async(GNetworkMonitor* monitor, GSocketConnectable*,
                                      GCancellable* cancellable, GAsyncReadyCallback callback,
                                      gpointer data) {
  auto* self = reinterpret_cast<StandInMonitor*>(monitor);
  GTask* task = g_task_new(monitor, cancellable, callback, data);
  if (self->hold_reach_checks && !self->available) {
    self->held = g_list_append(self->held, task);
    return;
  }
  answer_reach_check(task);
}

gboolean stand_in_monitor_can_reach_finish(GNetworkMonitor*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void stand_in_monitor_iface_init(GNetworkMonitorInterface* iface) {
  iface->can_reach = stand_in_monitor_can_reach;
  iface->can_reach_async = stand_in_monitor_can_reach_async;
  iface->can_reach_finish = stand_in_monitor_can_reach_finish;
}

// Nothing to set up, but GNetworkMonitor requires its implementations to be GInitable, so the type
// has to offer an init that succeeds.
gboolean stand_in_monitor_init_sync(GInitable*, GCancellable*, GError**) {
  return TRUE;
}

void stand_in_monitor_initable_init(GInitableIface* iface) {
  iface->init = stand_in_monitor_init_sync;
}

G_DEFINE_TYPE_WITH_CODE(StandInMonitor, stand_in_monitor, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_INITABLE, stand_in_monitor_initable_init)
                            G_IMPLEMENT_INTERFACE(G_TYPE_NETWORK_MONITOR,
                                                  stand_in_monitor_iface_init))

void stand_in_monitor_init(StandInMonitor* self) {
  // GObject zeroes new instances, so `reaches_anyway` starts out FALSE.
  self->available = TRUE;
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec*) {
  auto* self = reinterpret_cast<StandInMonitor*>(object);
  switch (id) {
    case kAvailable:
      g_value_set_boolean(value, self->available);
      break;
    case kMetered:
      g_value_set_boolean(value, FALSE);
      break;
    case kConnectivity:
      g_value_set_enum(
          value, self->available ? G_NETWORK_CONNECTIVITY_FULL : G_NETWORK_CONNECTIVITY_LOCAL);
      break;
  }
}

void stand_in_monitor_class_init(StandInMonitorClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->get_property = get_property;
  // The interface declares these properties; overriding them ties each one to the id that
  // get_property() switches on.
  g_object_class_override_property(object, kAvailable, "network-available");
  g_object_class_override_property(object, kMetered, "network-metered");
  g_object_class_override_property(object, kConnectivity, "connectivity");
}

}  // namespace

void install_network_monitor_stand_in() {
  // Registering the extension point first is harmless: GIO's own registration finds it and
  // keeps it. The stand-in outranks every monitor GIO has.
  g_io_extension_point_register(G_NETWORK_MONITOR_EXTENSION_POINT_NAME);
  g_io_extension_point_implement(G_NETWORK_MONITOR_EXTENSION_POINT_NAME,
                                 stand_in_monitor_get_type(), "plivet-test-stand-in", 10000);
}

void set_network_available(bool available, bool reaches_anyway) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  auto* self = reinterpret_cast<StandInMonitor*>(monitor);
  if (!G_TYPE_CHECK_INSTANCE_TYPE(monitor, stand_in_monitor_get_type())) return;
  self->reaches_anyway = reaches_anyway;
  if (self->available == available) return;
  self->available = available;
  if (available) {
    self->hold_reach_checks = FALSE;
    GList* held = std::exchange(self->held, nullptr);
    for (GList* item = held; item; item = item->next) answer_reach_check(G_TASK(item->data));
    g_list_free(held);
  }
  g_object_notify(G_OBJECT(monitor), "network-available");
  g_object_notify(G_OBJECT(monitor), "connectivity");
  g_signal_emit_by_name(monitor, "network-changed", available ? TRUE : FALSE);
}

void hold_reach_checks() {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  if (!G_TYPE_CHECK_INSTANCE_TYPE(monitor, stand_in_monitor_get_type())) return;
  reinterpret_cast<StandInMonitor*>(monitor)->hold_reach_checks = TRUE;
}

}  // namespace testing_support
