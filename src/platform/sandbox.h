#pragma once

#include <optional>
#include <string>

#include "platform/gobject_ptr.h"

namespace platform {

// The helpers WebKit starts its web process sandbox with, at the paths WebKitGTK is built to
// run them from.
inline constexpr const char* kBubblewrap = "/usr/bin/bwrap";
inline constexpr const char* kDBusProxy = "/usr/bin/xdg-dbus-proxy";

// Why WebKit's web process sandbox cannot start on this system, or nothing when it can: a
// helper is missing, or bubblewrap cannot make the namespaces the sandbox is built from (no
// user namespaces for this user, say). Asked once; later calls answer the same.
std::optional<std::string> sandbox_start_problem();

// Gives this process a cache folder of its own, `<the user's cache folder>/<name>`, before
// anything has asked GLib for it: WebKit lets its sandboxed web process reach the whole of
// the process's cache folder, which should hold nothing but the program's own. Programs
// started for the desktop get the user's own setting back (desktop_environment).
void confine_user_cache(const std::string& name);

// The program's cache folder: the process's own once confined, else `<name>` in the user's.
std::string program_cache_folder(const std::string& name);

// The environment for programs started on the user's behalf (a browser, a file manager),
// with the user's cache folder as it was before confine_user_cache.
GStrvPtr desktop_environment();

}  // namespace platform
