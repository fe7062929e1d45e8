"""The program as a screen reader meets it: the accessibility bus on a session bus of the
test's own, the program on the test display with its find bar, a download and the leave box
open, and the tree read with pyatspi. Every showing control of the program's own widgets has
a name and its role, focus starts where a keyboard user expects, and Tab reaches every
control.

    accessible_tree.py PROGRAM
"""

import os
import socket
import subprocess
import sys
import threading
import unittest

from support import (DOWNLOAD_REPORT, SessionBus, WebServer, program_environment,
                     temporary_home, wait_until)

PROGRAM = None
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# Roles a user operates; each needs a name of its own.
CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "text", "password text",
    "entry", "progress bar", "combo box", "spin button", "slider", "menu item", "link",
}

# The hosted page starts one download by itself (a page may) and asks before the window
# closes with unsaved work once the user has clicked in it.
HOSTED = """<!doctype html><title>hosted</title><p>hosted</p><script>
addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });
addEventListener('click', () => fetch('/clicked'));
""" + DOWNLOAD_REPORT + "</script>"


class SlowDownload:
    """report.csv, of which the first part comes at once and the rest when released."""

    SIZE = 200000

    def __init__(self):
        self.release = threading.Event()

    def __call__(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/csv")
        handler.send_header("Content-Disposition", "attachment; filename=report.csv")
        handler.send_header("Content-Length", str(self.SIZE))
        handler.end_headers()
        handler.wfile.write(b"a,b\n" * 1000)
        handler.wfile.flush()
        self.release.wait(120)
        handler.wfile.write(b"x" * (self.SIZE - 4000))


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).returncode == 0


def x_window(name):
    """The X window id of the visible window called `name`, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def keys(window, *names):
    return xdotool("windowfocus", "--sync", window, "key", "--delay", "100", *names)


def nodes(accessible, skip_documents=True):
    """`accessible` and everything under it, leaving out the web content (WebKit's own)."""
    out = [accessible]
    try:
        if skip_documents and accessible.getRoleName() == "document web":
            return out
        children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
    except GLib.GError:  # it went while the tree was read, as a page going does
        return out
    for child in children:
        if child is not None:
            out.extend(nodes(child, skip_documents))
    return out


def has(accessible, state):
    return accessible.getState().contains(state)


class AccessibleTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bus = SessionBus()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.bus.address
        os.environ.pop("NO_AT_BRIDGE", None)
        cls.launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"])
        # Only now: pyatspi finds the accessibility bus through the session bus when loaded.
        global pyatspi, GLib
        import pyatspi
        from gi.repository import GLib

        cls.download = SlowDownload()
        cls.server = WebServer({
            "/hosted": ("text/html", HOSTED),
            "/clicked": ("text/plain", ""),
            "/report.csv": cls.download,
        })
        cls.home = temporary_home()
        env = program_environment(cls.home.name, cls.server.origin + "/hosted",
                                  {"DBUS_SESSION_BUS_ADDRESS": cls.bus.address})
        cls.errors = open(os.path.join(cls.home.name, "errors.log"), "w+")
        cls.program = subprocess.Popen([PROGRAM], env=env, cwd=cls.home.name, stderr=cls.errors)

    @classmethod
    def tearDownClass(cls):
        cls.download.release.set()
        cls.program.kill()
        cls.program.wait(timeout=20)
        cls.errors.seek(0)
        sys.stderr.write(cls.errors.read())
        cls.errors.close()
        cls.server.close()
        cls.launcher.terminate()
        cls.launcher.wait(timeout=10)
        cls.bus.close()
        cls.home.cleanup()

    def application(self):
        return self.application_of(self.program.pid)

    @staticmethod
    def application_of(pid):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that went while the list was read
                pass
        return None

    def window(self, name):
        app = self.application()
        if app is None:
            return None
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.name == name and has(child, pyatspi.STATE_SHOWING):
                return child
        return None

    def find(self, root, role, name=None):
        for node in nodes(root):
            try:
                if node.getRoleName() == role and (name is None or node.name == name) and \
                        has(node, pyatspi.STATE_SHOWING):
                    return node
            except GLib.GError:  # it went after the tree was read, as a replaced bar does
                continue
        return None

    def focused(self, root):
        for node in nodes(root):
            if has(node, pyatspi.STATE_FOCUSED):
                return node
        return None

    def unnamed_controls(self, root):
        return ["%s under %s" % (node.getRoleName(), node.parent.getRoleName())
                for node in nodes(root)
                if node.getRoleName() in CONTROL_ROLES and has(node, pyatspi.STATE_SHOWING)
                and not node.name]

    def tab_reaches(self, x_id, root, controls, presses=40):
        """Presses Tab in the window until each of `controls` has had the focus; answers
        those that never had it."""
        left = {(c.getRoleName(), c.name) for c in controls}
        for _ in range(presses):
            now = self.focused(root)
            if now is not None:
                left.discard((now.getRoleName(), now.name))
            if not left:
                break
            keys(x_id, "Tab")
        return sorted(left)

    def test_the_program_reads_well(self):
        main = wait_until(lambda: self.window("Zentrova Plivet"), 60)
        self.assertIsNotNone(main, "the program's window is not in the accessible tree")
        self.assertEqual(self.application().name, "Zentrova Plivet")
        if os.environ.get("ZENTROVA_DISABLE_SANDBOX") == "1":
            # Where the machine cannot make the sandbox, the window first says it runs without
            # one: the notice is named by its message, and its own Close button takes it away.
            notice = wait_until(lambda: self.find(main, "info bar"))
            self.assertIsNotNone(notice, "no notice of the missing sandbox")
            self.assertTrue(notice.name.startswith("Web pages run without the sandbox"),
                            notice.name)
            close = self.find(notice, "push button", "Close")
            self.assertIsNotNone(close, "the notice's close button is not named")
            close.queryAction().doAction(0)
            self.assertTrue(wait_until(lambda: self.find(main, "info bar") is None))

        # The page's own download asks where to save first; its proposal is taken.
        chooser = wait_until(lambda: x_window("Save Download"))
        self.assertIsNotNone(chooser, "no save chooser")
        self.assertTrue(keys(chooser, "Return"))
        progress = wait_until(lambda: self.find(main, "progress bar"))
        self.assertIsNotNone(progress, "no download progress")
        self.assertEqual(progress.name, "Downloading report.csv")
        self.assertIsNotNone(self.find(main, "info bar", "Downloading report.csv"),
                             "the download notice is not named by its message")

        # Ctrl+F: the find bar, with the focus in its entry.
        main_x = x_window("Zentrova Plivet")
        self.assertTrue(keys(main_x, "ctrl+f"))
        close_find = wait_until(lambda: self.find(main, "push button", "Close find bar"))
        self.assertIsNotNone(close_find, "the find bar's close button is not named")
        entry = self.focused(main)
        self.assertIsNotNone(entry)
        self.assertEqual(entry.getRoleName(), "text")
        self.assertEqual(entry.name, "Find in page")

        self.assertEqual(self.unnamed_controls(main), [])
        own = [node for node in nodes(main)
               if node.getRoleName() in ("push button", "text") and
               has(node, pyatspi.STATE_SHOWING) and has(node, pyatspi.STATE_SENSITIVE)]
        self.assertGreaterEqual(len(own), 5)  # entry, previous, next, close, cancel
        self.assertEqual(self.tab_reaches(main_x, main, own), [])

        # Once done, the download's notice offers Open, Show in folder and its close button.
        self.download.release.set()
        close = wait_until(lambda: self.find(main, "push button", "Close"))
        self.assertIsNotNone(close, "the download bar's close button is not named")
        self.assertIsNotNone(self.find(main, "push button", "Open"))
        self.assertIsNotNone(self.find(main, "info bar", "Downloaded report.csv"))
        self.assertEqual(self.unnamed_controls(main), [])

        # The leave box is named by its question, and Stay has the focus, then Leave.
        self.assertTrue(xdotool("mousemove", "--window", main_x, "600", "500", "click", "1"))
        self.assertTrue(wait_until(lambda: self.server.hits.get("/clicked")))
        self.assertTrue(keys(main_x, "ctrl+q"))
        box = wait_until(lambda: self.window("Leave this page?"))
        self.assertIsNotNone(box, "no leave box named by its question")
        self.assertIn(box.getRoleName(), ("alert", "dialog"))
        self.assertEqual(self.unnamed_controls(box), [])
        # With no window manager on the display, the box has the keyboard only when given it.
        box_x = x_window("Leave this page[?]")
        self.assertIsNotNone(box_x)
        self.assertTrue(xdotool("windowfocus", "--sync", box_x))
        stay = wait_until(lambda: self.focused(box))
        self.assertIsNotNone(stay)
        self.assertEqual((stay.getRoleName(), stay.name), ("push button", "Stay"))
        leave = self.find(box, "push button", "Leave")
        self.assertIsNotNone(leave)
        self.assertEqual(self.tab_reaches(box_x, box, [stay, leave]), [])
        self.assertTrue(keys(box_x, "Escape"))
        self.assertTrue(wait_until(lambda: self.window("Leave this page?") is None))
        self.assertIsNone(self.program.poll(), "the program ended")

    def accessibility_bus(self):
        from gi.repository import Gio
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                  None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000)
        return reply.unpack()[0]

    def test_the_failure_page_offers_retry_as_a_button(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            closed_port = probe.getsockname()[1]
        # On the test's session bus it would be a later launch, handed to the running program:
        # it runs alone on a session bus of its own, on the same accessibility bus.
        bus = SessionBus()
        with temporary_home() as home:
            env = program_environment(home, "http://127.0.0.1:%d/hosted" % closed_port, {
                "DBUS_SESSION_BUS_ADDRESS": bus.address,
                "AT_SPI_BUS_ADDRESS": self.accessibility_bus(),
            })
            program = subprocess.Popen([PROGRAM], env=env, cwd=home,
                                       stderr=subprocess.DEVNULL)
            try:
                def retry():
                    app = self.application_of(program.pid)
                    try:
                        for node in nodes(app, skip_documents=False) if app else []:
                            if node.name == "Retry" and has(node, pyatspi.STATE_SHOWING):
                                return node
                    except GLib.GError:  # a document that went while it was read
                        pass
                    return None
                button = wait_until(retry, 60)
                self.assertIsNotNone(button, "no Retry on the failure page")
                self.assertEqual(button.getRoleName(), "push button")
            finally:
                program.kill()
                program.wait(timeout=20)
                bus.close()


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
