"""The program on Wayland: a headless sway compositor (run as an unprivileged user, since sway
refuses root), the program with GDK_BACKEND=wayland and no X display, what the compositor
says of its window (swaymsg -t get_tree) and shows of it (a screenshot with grim), the
clipboard between the page and the desktop (wtype's virtual keyboard, wl-clipboard), and a
later launch bringing the window forward with the activation token its launcher got.

    wayland.py PROGRAM [SCREENSHOT.ppm]

PLIVET_ACTIVATION_TOKEN names the tool that asks the compositor for a token, as a launcher
does; without it that test is skipped.
"""

import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import SessionBus, WebServer, program_environment, temporary_home, wait_until

PROGRAM = None
SCREENSHOT = None
APP_ID = "zentrova-plivet"
TITLE = "Zentrova Plivet"
PAGE_COLOUR = (0x2A, 0x62, 0xC9)

# The start page asks the bridge for the server address and goes there: the hosted page is
# asked for only when the bridge answered.
HOSTED = """<!doctype html><title>hosted</title>
<style>html, body { margin: 0; height: 100%%; background: rgb(%d, %d, %d); }</style>
<p>hosted</p><script>
const report = () => fetch('/size?' + innerWidth + 'x' + innerHeight);
report(); onresize = report;
</script>""" % PAGE_COLOUR


# Copies a text to the clipboard on the key w, and reads the clipboard on the key r, saying
# how each went. A page may read the clipboard only just after a key press (the program's
# permission rules).
CLIPBOARD = """<!doctype html><title>clipboard</title><p>clipboard</p><script>
addEventListener('keydown', async (e) => {
  try {
    if (e.key === 'w') {
      await navigator.clipboard.writeText('copied from the page');
      fetch('/wrote');
    } else if (e.key === 'r') {
      fetch('/read?' + encodeURIComponent(await navigator.clipboard.readText()));
    }
  } catch (error) {
    fetch('/refused?' + encodeURIComponent(error));
  }
});
</script>"""


class Sway:
    """A headless sway on a runtime folder of its own, owned by the unprivileged user."""

    def __init__(self):
        user = pwd.getpwnam("nobody")
        self.runtime = tempfile.mkdtemp(prefix="plivet-wayland-")
        os.chown(self.runtime, user.pw_uid, user.pw_gid)
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write("xwayland disable\noutput HEADLESS-1 resolution 1920x1080\n")
        os.chown(config, user.pw_uid, user.pw_gid)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.runtime,
            "XDG_RUNTIME_DIR": self.runtime,
            "WLR_BACKENDS": "headless",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",
        }
        self.log = open(os.path.join(self.runtime, "sway.log"), "w+")
        self.process = subprocess.Popen(
            ["runuser", "-u", user.pw_name, "--", "sway", "-c", config], env=env,
            stdout=self.log, stderr=subprocess.STDOUT)
        self.display = wait_until(lambda: self.ready(), 30)
        if not self.display:
            self.log.seek(0)
            raise RuntimeError("sway did not start:\n" + self.log.read())

    def ready(self):
        names = os.listdir(self.runtime)
        sockets = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
        displays = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        if not sockets or not displays or self.process.poll() is not None:
            return None
        self.ipc = os.path.join(self.runtime, sockets[0])
        return displays[0]

    def msg(self, *args):
        out = subprocess.run(["swaymsg", "-s", self.ipc, *args], capture_output=True,
                             text=True)
        return out.stdout

    def windows(self, app_id):
        """The compositor's nodes of the windows with `app_id`."""
        found = []

        def walk(node):
            if node.get("app_id") == app_id:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        text = self.msg("-t", "get_tree")
        if text:
            walk(json.loads(text))
        return found

    def environment(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.display}

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def read_state(home):
    path = os.path.join(home, ".local/state/zentrova-plivet/window-state")
    values = {}
    with open(path) as f:
        for line in f:
            if "=" in line:
                key, value = line.strip().split("=", 1)
                values[key] = value
    return values


def read_ppm(path):
    """Width, height and the RGB bytes of a binary PPM (P6, 8 bits)."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), data[at + 1:]


class Wayland(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sway = Sway()
        cls.bus = SessionBus()
        cls.server = WebServer({
            "/hosted": ("text/html", HOSTED),
            "/size": ("text/plain", ""),
            "/clipboard": ("text/html", CLIPBOARD),
        })

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.bus.close()
        cls.sway.close()

    def start(self, home, path="/hosted", extra=None):
        env = program_environment(home, self.server.origin + path, {
            "GDK_BACKEND": "wayland",
            "NO_AT_BRIDGE": "1",
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
            **self.sway.environment(),
            **(extra or {}),
        })
        env.pop("DISPLAY", None)
        env.pop("XAUTHORITY", None)
        errors = open(os.path.join(home, "errors.log"), "a+")
        program = subprocess.Popen([PROGRAM], env=env, cwd=home, stderr=errors)
        program.errors = errors
        return program

    def window(self, program):
        nodes = wait_until(lambda: self.sway.windows(APP_ID) or program.poll() is not None, 60)
        if program.poll() is not None:
            program.errors.seek(0)
            self.fail("the program ended: " + program.errors.read())
        self.assertTrue(nodes, "no window with app_id %s" % APP_ID)
        self.assertEqual(len(nodes), 1)
        return nodes[0]

    def close(self, program):
        self.sway.msg("[app_id=%s] kill" % APP_ID)
        try:
            status = program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
            status = None
        program.errors.seek(0)
        self.assertEqual(status, 0, program.errors.read())
        program.errors.close()
        self.assertTrue(wait_until(lambda: not self.sway.windows(APP_ID)))

    def page_is(self, width):
        """Whether the page has been laid out `width` wide."""
        return wait_until(lambda: any(q.startswith("%dx" % width)
                                      for q in self.server.queries.get("/size", [])))

    def test_runs_natively_and_comes_back_at_its_size(self):
        with temporary_home() as home:
            # First start: sway tiles the window.
            hits = self.server.hits.get("/hosted", 0)
            program = self.start(home)
            node = self.window(program)
            self.assertEqual(node["name"], TITLE)
            self.assertEqual(node["type"], "con", "a tiled window")
            self.assertTrue(wait_until(lambda: self.server.hits.get("/hosted", 0) > hits, 60),
                            "the start page did not get the server address from the bridge")
            if SCREENSHOT:
                self.check_screenshot()
            self.close(program)
            # Tiled is not maximized, and a tile's size is not one the user chose.
            state = read_state(home)
            self.assertEqual(state.get("maximized"), "false")
            self.assertEqual((state.get("width"), state.get("height")), ("1280", "800"))

            # Second start: floated and given a size by the user, once the page has shown.
            reports = len(self.server.queries.get("/size", []))
            program = self.start(home)
            self.window(program)
            self.assertTrue(wait_until(lambda: len(self.server.queries.get("/size", [])) > reports,
                                       60))
            self.sway.msg("[app_id=%s] floating enable, resize set 1000 700" % APP_ID)
            # The inside of the 1000 x 700 sway gives it, once it has done so.
            node = wait_until(lambda: [n for n in self.sway.windows(APP_ID)
                                       if n["type"] == "floating_con" and
                                       990 <= n["window_rect"]["width"] <= 1000])
            self.assertTrue(node, "the window did not float at the new size")
            inside = node[0]["window_rect"]
            size = (inside["width"], inside["height"])
            self.assertTrue(self.page_is(size[0]), "the program did not take the new size %s: %s"
                            % (size, self.server.queries.get("/size")))
            self.close(program)
            state = read_state(home)
            self.assertEqual((int(state["width"]), int(state["height"])), size)
            self.assertEqual(state.get("maximized"), "false")

            # Third start, where sway lets new windows float at their own size: the same size.
            self.sway.msg('for_window [app_id="%s"] floating enable' % APP_ID)
            try:
                program = self.start(home)
                node = self.window(program)
                # The size the window asked for as it appeared, and the one it has.
                asked, inside = node["geometry"], node["window_rect"]
                self.assertEqual((asked["width"], asked["height"]), size)
                self.assertEqual((inside["width"], inside["height"]), size)
                self.close(program)
            finally:
                self.sway.msg('for_window [app_id="%s"] floating disable' % APP_ID)

    def focused(self):
        """The app_id (or name) of the node that has the focus."""
        def walk(node):
            if node.get("focused"):
                return node.get("app_id") or node.get("name")
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        text = self.sway.msg("-t", "get_tree")
        return walk(json.loads(text)) if text else None

    @unittest.skipUnless(os.environ.get("PLIVET_ACTIVATION_TOKEN"), "no token tool named")
    def test_a_later_launch_brings_the_window_forward_with_its_token(self):
        # sway marks a window that asks for activation urgent unless told to focus it.
        self.sway.msg("focus_on_window_activation focus")
        program = None
        try:
            with temporary_home() as home:
                hits = self.server.hits.get("/hosted", 0)
                program = self.start(home)
                self.window(program)
                self.assertTrue(wait_until(lambda: self.server.hits.get("/hosted", 0) > hits, 60))
                # The user went to another workspace; then opens the program again.
                self.sway.msg("workspace 2")
                self.assertEqual(self.focused(), "2")
                token = subprocess.run(
                    [os.environ["PLIVET_ACTIVATION_TOKEN"]], capture_output=True, text=True,
                    env=dict(os.environ, **self.sway.environment()), timeout=20).stdout.strip()
                self.assertTrue(token, "the compositor gave no token")
                later = self.start(home, extra={"XDG_ACTIVATION_TOKEN": token})
                self.assertEqual(later.wait(timeout=10), 0)
                later.errors.close()
                self.assertEqual(wait_until(lambda: self.focused() == APP_ID and APP_ID),
                                 APP_ID, "the window did not come forward")
                self.assertEqual(len(self.sway.windows(APP_ID)), 1)
                self.close(program)
        finally:
            # Left running, it would take the later starts of the other tests.
            if program and program.poll() is None:
                program.kill()
                program.wait()
            self.sway.msg("focus_on_window_activation urgent")
            self.sway.msg("workspace 1")

    def type_keys(self, *keys):
        """Key presses from a virtual keyboard, to the window that has the keyboard. The key
        pressed first after wtype sets its keymap goes missing, so a Shift goes first."""
        env = dict(os.environ, **self.sway.environment())
        args = ["wtype", "-s", "200", "-k", "Shift_L"]
        for key in keys:
            args += ["-s", "200", "-k", key]
        return subprocess.run(args, env=env).returncode == 0

    def paste(self):
        env = dict(os.environ, **self.sway.environment())
        return subprocess.run(["wl-paste", "--no-newline"], env=env, capture_output=True,
                              text=True, timeout=20).stdout

    def copy(self, text):
        # wl-copy stays behind to serve the text, holding on to what it was given as output.
        env = dict(os.environ, **self.sway.environment())
        subprocess.run(["wl-copy", text], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=20)

    @unittest.skipIf(os.environ.get("ZENTROVA_DISABLE_SANDBOX") == "1",
                     "the web sandbox cannot start on this machine, and the notice that says so "
                     "takes the Tab that brings the keyboard into the page")
    def test_the_page_reaches_the_desktop_clipboard_both_ways(self):
        with temporary_home() as home:
            program = self.start(home, "/clipboard")
            self.window(program)
            self.assertTrue(wait_until(lambda: self.server.hits.get("/clipboard"), 60))
            # Tab takes the keyboard into the page.
            self.assertTrue(self.type_keys("Tab", "w"))
            self.assertTrue(wait_until(lambda: self.server.hits.get("/wrote")),
                            self.server.queries.get("/refused"))
            self.assertEqual(wait_until(self.paste),
                             "copied from the page")
            self.copy("copied elsewhere")
            self.assertEqual(wait_until(self.paste),
                             "copied elsewhere")
            self.assertTrue(self.type_keys("r"))
            self.assertTrue(wait_until(lambda: self.server.queries.get("/read")),
                            self.server.queries.get("/refused"))
            self.assertEqual(self.server.queries["/read"], ["copied%20elsewhere"])
            self.close(program)

    def check_screenshot(self):
        """The compositor shows the page: most of the screen is the page's colour."""
        env = dict(os.environ, **self.sway.environment())
        def shot():
            result = subprocess.run(["grim", "-t", "ppm", SCREENSHOT], env=env,
                                    capture_output=True)
            if result.returncode != 0:
                return None
            width, height, pixels = read_ppm(SCREENSHOT)
            coloured = sum(1 for i in range(0, len(pixels), 3 * 97)
                           if tuple(pixels[i:i + 3]) == PAGE_COLOUR)
            return coloured > len(pixels) // (3 * 97) // 2
        self.assertTrue(wait_until(shot, 60), "the screenshot does not show the page")


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SCREENSHOT = sys.argv.pop(1)
    unittest.main(verbosity=2)
