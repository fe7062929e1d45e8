"""The program's file choosers through the desktop portal: with GTK_USE_PORTAL=1 (as inside a
sandbox) and a stand-in portal on a session bus of the test's own, a download asks the portal
where to save, and the file lands where the portal's answer says.

    portal.py PROGRAM
"""

import os
import subprocess
import sys
import threading
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from support import (DOWNLOAD_REPORT, SessionBus, WebServer,  # noqa: E402
                     program_environment, temporary_home, wait_until)

PROGRAM = None
CONTENT = "a,b\n1,2\n"

# The page starts one download by itself (a page may).
HOSTED = ("<!doctype html><title>hosted</title><p>hosted</p><script>" + DOWNLOAD_REPORT +
          "</script>")

PORTAL_XML = """<node><interface name='org.freedesktop.portal.FileChooser'>
<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>
<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>
<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>
<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>
<property name='version' type='u' access='read'/>
</interface></node>"""

# GIO asks the portal, too, how to reach an address (directly) and whether the network is
# there (it is).
PROXY_XML = """<node><interface name='org.freedesktop.portal.ProxyResolver'>
<method name='Lookup'><arg type='s' direction='in'/><arg type='as' direction='out'/></method>
<property name='version' type='u' access='read'/>
</interface></node>"""
NETWORK_XML = """<node><interface name='org.freedesktop.portal.NetworkMonitor'>
<method name='GetAvailable'><arg type='b' direction='out'/></method>
<method name='GetMetered'><arg type='b' direction='out'/></method>
<method name='GetConnectivity'><arg type='u' direction='out'/></method>
<property name='available' type='b' access='read'/>
<property name='metered' type='b' access='read'/>
<property name='connectivity' type='u' access='read'/>
<property name='version' type='u' access='read'/>
</interface></node>"""
NETWORK = {"available": GLib.Variant("b", True), "metered": GLib.Variant("b", False),
           "connectivity": GLib.Variant("u", 4), "version": GLib.Variant("u", 3)}


class Portal:
    """The desktop portal's file chooser as GTK talks to it: each request is answered at once
    with `answer` (a file URI) on the request object the caller expects, and noted."""

    def __init__(self, address, answer):
        self.answer = answer
        self.requests = []
        ready = threading.Event()
        self.thread = threading.Thread(target=self.serve, args=(address, ready), daemon=True)
        self.thread.start()
        ready.wait(10)

    def serve(self, address, ready):
        context = GLib.MainContext()
        context.push_thread_default()
        self.loop = GLib.MainLoop(context)
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        interface = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML).interfaces[0]
        self.connection.register_object("/org/freedesktop/portal/desktop", interface,
                                        self.called, self.property, None)
        proxy = Gio.DBusNodeInfo.new_for_xml(PROXY_XML).interfaces[0]
        self.connection.register_object(
            "/org/freedesktop/portal/desktop", proxy,
            lambda c, s, p, i, m, a, invocation: invocation.return_value(
                GLib.Variant("(as)", (["direct://"],))),
            lambda c, s, p, i, name: GLib.Variant("u", 1), None)
        network = Gio.DBusNodeInfo.new_for_xml(NETWORK_XML).interfaces[0]
        self.connection.register_object(
            "/org/freedesktop/portal/desktop", network,
            lambda c, s, p, i, method, a, invocation: invocation.return_value(GLib.Variant(
                "(%s)" % NETWORK[method[3:].lower()].get_type_string(),
                (NETWORK[method[3:].lower()].unpack(),))),
            lambda c, s, p, i, name: NETWORK[name], None)
        self.connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", GLib.Variant("(su)", ("org.freedesktop.portal.Desktop", 4)),
            None, Gio.DBusCallFlags.NONE, 10000, None)
        ready.set()
        self.loop.run()

    def property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 3)

    def called(self, connection, sender, path, interface, method, parameters, invocation):
        parent, title, options = parameters.unpack()
        self.requests.append({"method": method, "parent": parent, "title": title,
                              "current_name": options.get("current_name")})
        # The request object GTK listens on: its unique name, without the colon and with
        # underscores for dots, and the token it chose.
        request = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            sender[1:].replace(".", "_"), options.get("handle_token", "t"))
        invocation.return_value(GLib.Variant("(o)", (request,)))
        connection.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (0, {
                                   "uris": GLib.Variant("as", [self.answer])})))

    def close(self):
        self.loop.get_context().invoke_full(GLib.PRIORITY_DEFAULT, self.loop.quit)
        self.thread.join(10)


class PortalChooser(unittest.TestCase):
    def test_a_download_is_saved_where_the_portal_says(self):
        bus = SessionBus()
        server = WebServer({"/hosted": ("text/html", HOSTED),
                            "/report.csv": ("text/csv", CONTENT)})
        with temporary_home() as home:
            chosen = os.path.join(home, "chosen")
            os.mkdir(chosen)
            target = os.path.join(chosen, "kept.csv")
            portal = Portal(bus.address, GLib.filename_to_uri(target, None))
            env = program_environment(home, server.origin + "/hosted", {
                "DBUS_SESSION_BUS_ADDRESS": bus.address,
                "GTK_USE_PORTAL": "1",
                "NO_AT_BRIDGE": "1",
            })
            errors = open(os.path.join(home, "errors.log"), "w+")
            program = subprocess.Popen([PROGRAM], env=env, cwd=home, stderr=errors)
            try:
                saved = wait_until(lambda: os.path.exists(target) and
                                   open(target).read() == CONTENT, 60)
                errors.seek(0)
                self.assertTrue(saved, "nothing saved where the portal said: %s %s %s"
                                % (portal.requests, server.hits, errors.read()[-2000:]))
                self.assertEqual([r["method"] for r in portal.requests], ["SaveFile"])
                self.assertEqual(portal.requests[0]["title"], "Save Download")
                self.assertEqual(portal.requests[0]["current_name"], "report.csv")
                self.assertTrue(portal.requests[0]["parent"].startswith("x11:"),
                                portal.requests[0]["parent"])
            finally:
                program.kill()
                program.wait(timeout=20)
                errors.close()
                portal.close()
                server.close()
                bus.close()


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
