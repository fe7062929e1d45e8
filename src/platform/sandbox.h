#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/fd.h"
#include "platform/gobject_ptr.h"

namespace platform {

// The helpers WebKit starts its web process sandbox with, at the paths WebKitGTK is built to
// run them from.
inline constexpr const char* kBubblewrap = "/usr/bin/bwrap";
inline constexpr const char* kDBusProxy = "/usr/bin/xdg-dbus-proxy";

// What keeps the sandbox from starting, each with its own remedy.
enum class SandboxCause {
  HelperMissing,      // bubblewrap or xdg-dbus-proxy is not installed
  NotMountRoot,       // `/` is not a mount point: a chroot, some containers
  UserNamespacesOff,  // the kernel allows no user namespaces for this user
  AppArmorRestricts,  // AppArmor allows user namespaces only to programs its profiles name
  Other,
};

struct SandboxProblem {
  SandboxCause cause = SandboxCause::Other;
  std::string said;  // what is missing, or bubblewrap's own words
};

// The kernel's files the cause is read from; tests name stand-ins.
struct SandboxSettingFiles {
  std::string mount_table = "/proc/self/mountinfo";
  std::string max_user_namespaces = "/proc/sys/user/max_user_namespaces";
  std::string unprivileged_clone = "/proc/sys/kernel/unprivileged_userns_clone";
  std::string apparmor_restriction = "/proc/sys/kernel/apparmor_restrict_unprivileged_userns";
};

// Why bubblewrap, having said `said`, could not make the sandbox on this system.
SandboxCause sandbox_cause(const std::string& said, const SandboxSettingFiles& files = {});

// Finds out whether WebKit's web process sandbox can start on this system. The check starts
// bubblewrap at once and is answered when asked, so start-up goes on while it runs.
class SandboxProbe {
 public:
  static SandboxProbe start();
  SandboxProbe(SandboxProbe&& other) noexcept;
  SandboxProbe& operator=(SandboxProbe&&) = delete;
  ~SandboxProbe();
  // Why the sandbox cannot start, or nothing when it can: a helper is missing, or bubblewrap
  // cannot make the namespaces the sandbox is built from (no user namespaces for this user,
  // say). Waits for bubblewrap the first time; later calls answer the same.
  const std::optional<SandboxProblem>& problem();

 private:
  SandboxProbe() = default;
  pid_t bubblewrap_ = -1;
  UniqueFd error_output_;  // what bubblewrap says on standard error
  std::optional<SandboxProblem> problem_;
};

// The same, asked once for the whole process; later calls answer the same.
std::optional<SandboxProblem> sandbox_start_problem();

// The folders of the program's cache, `<the user's cache folder>/<name>/`: what the process
// and its web process share (GLib's, fontconfig's and Mesa's caches, WebKit's bus sockets),
// and the website data cache (the HTTP cache among it), which the web process never sees.
inline constexpr const char* kSharedCache = "shared";
inline constexpr const char* kWebsiteCache = "website";

// Gives this process the shared folder as its cache folder, before anything has asked GLib
// for it: WebKit lets its sandboxed web process write to the whole of the process's cache
// folder, which should hold nothing but what the web process may change. Programs started for
// the desktop get the user's own setting back (desktop_environment).
void confine_user_cache(const std::string& name);

// The cache folder of the program called `name`, which holds both.
std::string program_cache_folder(const std::string& name);

// Its website data cache, out of the web process's reach once the process's cache is confined.
std::string website_cache_folder(const std::string& name);

// The environment for programs started on the user's behalf (a browser, a file manager),
// with the user's cache folder as it was before confine_user_cache.
GStrvPtr desktop_environment();

}  // namespace platform
