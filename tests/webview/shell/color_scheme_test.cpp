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
    emit(g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                       g_variant_new_uint32(scheme)));
  }

  GDBusConnection* connection() const { return service_.connection(); }

  // A SettingChanged signal with `parameters` as they are, whatever their shape.
  void emit(GVariant* parameters) {
    g_dbus_connection_emit_signal(service_.connection(), nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged", parameters,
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

// Once the program's connection answers a ping the portal sent after its signals, it has read
// every one of them.
bool read_everything_sent(const SettingsPortal& portal) {
  auto program_bus = platform::GObjectPtr<GDBusConnection>::adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!program_bus) return false;
  platform::GVariantPtr pong(g_dbus_connection_call_sync(
      portal.connection(), g_dbus_connection_get_unique_name(program_bus.get()), "/",
      "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr,
      nullptr));
  return pong != nullptr;
}

bool gtk_prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

// A state folder of its own, named in XDG_STATE_HOME while the object lives.
struct OwnStateFolder {
  OwnStateFolder() { env.set("XDG_STATE_HOME", folder.path()); }
  TempDir folder;
  ScopedEnv env;
};

// The application showing a small page while the portal answers on the bus.
struct WithPortal {
  WithPortal(guint32 scheme, bool has_read_one) : portal(scheme, has_read_one) {}
  bool load() {
    TestApp::set_test_page("scheme.html", "<!doctype html><p>scheme");
    return t.load("plivet-test://localhost/scheme.html");
  }
  SettingsPortal portal;
  OwnStateFolder state;
  TestApp t;
};

TEST(ColorScheme, ThePortalsPreferenceReachesGtkAndThePageAndChangesLive) {
  for (bool has_read_one : {true, false}) {
    SCOPED_TRACE(has_read_one ? "portal with ReadOne" : "portal with Read only");
    WithPortal run(1, has_read_one);
    SettingsPortal& portal = run.portal;
    TestApp& t = run.t;
    ASSERT_TRUE(run.load());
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

// The portal's owner may emit anything under the signal's name: a signal of another shape, or
// a value of another type, changes nothing, and the next proper one still counts.
TEST(ColorScheme, SignalsOfAnotherShapeAreIgnored) {
  WithPortal run(1, true);
  SettingsPortal& portal = run.portal;
  ASSERT_TRUE(run.load());
  ASSERT_TRUE(spin_until([] { return gtk_prefers_dark(); }));

  const char* kGroup = "org.freedesktop.appearance";
  GVariant* odd[] = {
      g_variant_new("(ssu)", kGroup, "color-scheme", 2u),
      g_variant_new("(s)", kGroup),
      g_variant_new("(si)", kGroup, 2),
      g_variant_new("(ssvs)", kGroup, "color-scheme", g_variant_new_uint32(2), "more"),
      g_variant_new("(ssv)", kGroup, "color-scheme", g_variant_new_string("light")),
  };
  for (GVariant* parameters : odd) portal.emit(parameters);
  // A round trip through the page lets the main loop hand them to their handler.
  ASSERT_TRUE(read_everything_sent(portal));
  ASSERT_TRUE(run.t.run("return 1;").ok);
  EXPECT_TRUE(gtk_prefers_dark()) << "a signal of another shape was read as the setting";

  portal.set(2);
  EXPECT_TRUE(spin_until([] { return !gtk_prefers_dark(); })) << "the proper signal was lost";
}

// The portal's owner may send the setting by the thousand, and each switch of GTK's theme
// restyles every window: GTK follows the burst's last value, switched a few times at most
// (how many depends on how long the burst takes to arrive), not once a signal.
TEST(ColorScheme, ABurstOfChangesIsTakenAsItsLast) {
  WithPortal run(1, true);
  SettingsPortal& portal = run.portal;
  ASSERT_TRUE(run.load());
  ASSERT_TRUE(spin_until([] { return gtk_prefers_dark(); }));
  int switches = 0;
  gulong counting = g_signal_connect_swapped(gtk_settings_get_default(),
                                             "notify::gtk-application-prefer-dark-theme",
                                             G_CALLBACK(+[](int* n) { ++*n; }), &switches);
  constexpr int kSignals = 20000;
  for (int i = 1; i <= kSignals; ++i) portal.set(i % 2 ? 1 : 2);  // the last is light
  ASSERT_TRUE(read_everything_sent(portal));
  ASSERT_TRUE(spin_until([] { return !gtk_prefers_dark(); }, std::chrono::seconds(60)))
      << "the last value was not taken";
  // What the main loop still has of them settles within the wait.
  testing_support::spin_for(std::chrono::milliseconds(500));
  g_signal_handler_disconnect(gtk_settings_get_default(), counting);
  EXPECT_FALSE(gtk_prefers_dark());
  EXPECT_LT(switches, 100) << "of " << kSignals << " signals";
  EXPECT_TRUE(run.t.run("return 1;").ok) << "the page no longer answers";
}

}  // namespace
