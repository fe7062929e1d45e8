#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/gobject_ptr.h"
#include "support/bus_stand_in.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using testing_support::BusStandIn;
using testing_support::ScopedEnv;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

const char* kSettingsXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    " <method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "  <arg type='v' direction='out'/></method>"
    " <method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "  <arg type='v' direction='out'/></method>"
    " <signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// The desktop's settings portal on the tests' session bus, on a connection of its own,
// answering org.freedesktop.appearance color-scheme. An older portal knows only Read.
class SettingsPortal {
 public:
  SettingsPortal(guint32 scheme, bool has_read_one) : scheme_(scheme), read_one_(has_read_one) {}

  // The desktop switches its preference.
  void set(guint32 scheme) {
    scheme_ = scheme;
    g_dbus_connection_emit_signal(service_.connection(), nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
  }

 private:
  static void call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SettingsPortal*>(data);
    const char* group = nullptr;
    const char* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &group, &key);
    bool known =
        g_str_equal(group, "org.freedesktop.appearance") && g_str_equal(key, "color-scheme");
    if (g_str_equal(method, "ReadOne") && !self->read_one_) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no ReadOne here");
    } else if (!known) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
    } else {
      GVariant* value = g_variant_new_uint32(self->scheme_);
      if (g_str_equal(method, "Read")) value = g_variant_new_variant(value);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }
  }

  static constexpr GDBusInterfaceVTable kVtable{&SettingsPortal::call, nullptr, nullptr, {}};
  guint32 scheme_;
  bool read_one_;
  BusStandIn service_{"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                      kSettingsXml, &kVtable, this};
};

bool gtk_prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

TEST(ColorScheme, ThePortalsPreferenceReachesGtkAndThePageAndChangesLive) {
  for (bool has_read_one : {true, false}) {
    SCOPED_TRACE(has_read_one ? "portal with ReadOne" : "portal with Read only");
    SettingsPortal portal(1, has_read_one);
    TempDir state;
    ScopedEnv env;
    env.set("XDG_STATE_HOME", state.path());
    TestApp t;
    TestApp::set_test_page("scheme.html", "<!doctype html><p>scheme");
    ASSERT_TRUE(t.load("plivet-test://localhost/scheme.html"));
    auto page_is_dark = [&](bool dark) {
      return spin_until([&] {
        auto r = t.run("return matchMedia('(prefers-color-scheme: dark)').matches;");
        return r.ok && r.value == dark;
      });
    };
    EXPECT_TRUE(spin_until([] { return gtk_prefers_dark(); })) << "GTK stayed light";
    EXPECT_TRUE(page_is_dark(true)) << "the page stayed light";

    portal.set(2);
    EXPECT_TRUE(spin_until([] { return !gtk_prefers_dark(); })) << "GTK stayed dark";
    EXPECT_TRUE(page_is_dark(false)) << "the page stayed dark";
    portal.set(1);
    EXPECT_TRUE(page_is_dark(true)) << "the page did not follow back to dark";

    portal.set(0);
    EXPECT_TRUE(spin_until([] { return !gtk_prefers_dark(); }));
  }
}

}  // namespace
