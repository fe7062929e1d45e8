#include "shell/habits/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/callback.h"
#include "platform/gobject_ptr.h"

namespace shell {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

void apply(GVariant* value) {
  std::optional<bool> dark = prefers_dark(value);
  if (!dark) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if (static_cast<bool>(current) != *dark)
    g_object_set(settings, "gtk-application-prefer-dark-theme", *dark ? TRUE : FALSE, nullptr);
}

// Older portals have only Read, which wraps the value in one variant more.
void read_setting(GDBusConnection* bus, const char* method) {
  g_dbus_connection_call(
      bus, kPortal, kPortalPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const bool read_one = GPOINTER_TO_INT(data);
        platform::ErrorSlot error;
        platform::GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (!reply) {
          if (read_one && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
            read_setting(G_DBUS_CONNECTION(source), "Read");
          return;
        }
        GVariant* raw = nullptr;
        g_variant_get(reply.get(), "(v)", &raw);
        platform::GVariantPtr value(raw);
        if (!read_one && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT))
          value.reset(g_variant_get_variant(raw));
        apply(value.get());
      },
      GINT_TO_POINTER(g_str_equal(method, "ReadOne")));
}

// The portal's owner may send changes by the thousand, and each switch of GTK's theme restyles
// every window: a burst is taken as its last value, a little after it began.
constexpr guint kSettleMilliseconds = 100;

void apply_latest_soon(GVariant* value) {
  static platform::GVariantPtr latest;
  static auto* applying = new platform::Coalesced(kSettleMilliseconds, [] {
    platform::GVariantPtr value = std::move(latest);
    if (value) apply(value.get());
  });
  latest.reset(g_variant_ref(value));
  applying->request();
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) {
  // The bus delivers whatever the portal's owner emits under this name; a signal of another
  // shape is not the setting's.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* group = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
  platform::GVariantPtr held(value);
  if (g_str_equal(group, kNamespace) && g_str_equal(key, kKey)) apply_latest_soon(value);
}

}  // namespace

std::optional<bool> prefers_dark(GVariant* color_scheme) {
  if (!color_scheme || !g_variant_is_of_type(color_scheme, G_VARIANT_TYPE_UINT32))
    return std::nullopt;
  switch (g_variant_get_uint32(color_scheme)) {
    case 0:
    case 2:
      return false;
    case 1:
      return true;
    default:
      return std::nullopt;
  }
}

void follow_desktop_color_scheme() {
  static GDBusConnection* bus = nullptr;  // kept for the life of the process
  static bool connecting = false;
  if (bus) {
    read_setting(bus, "ReadOne");
    return;
  }
  if (connecting) return;  // the setting is read once the bus answers
  connecting = true;
  // The bus is reached without holding up the window: it may be slow to answer, or have to
  // be started first.
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        connecting = false;
        bus = g_bus_get_finish(result, nullptr);
        if (!bus) return;
        g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath,
                                           kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed,
                                           nullptr, nullptr);
        read_setting(bus, "ReadOne");
      },
      nullptr);
}

}  // namespace shell
