#include "platform/sandbox.h"

#include <glib/gstdio.h>

#include <vector>

namespace platform {

namespace {

// The user's cache setting as it was before the process took a folder of its own.
struct UserCache {
  bool confined = false;
  std::string name;
  std::optional<std::string> original;  // XDG_CACHE_HOME, when it was set
};

UserCache& user_cache() {
  static UserCache cache;
  return cache;
}

std::optional<std::string> missing_helper() {
  for (const char* helper : {kBubblewrap, kDBusProxy})
    if (!g_file_test(helper, G_FILE_TEST_IS_EXECUTABLE))
      return std::string(helper) + " is missing or cannot be run";
  return std::nullopt;
}

// The namespaces and mounts WebKit builds its sandbox from, around a program that does nothing.
std::optional<std::string> bubblewrap_refusal() {
  std::vector<const gchar*> argv = {kBubblewrap,
                                    "--unshare-pid",
                                    "--unshare-uts",
                                    "--unshare-net",
                                    "--die-with-parent",
                                    "--ro-bind",
                                    "/",
                                    "/",
                                    "--dev",
                                    "/dev",
                                    "--proc",
                                    "/proc",
                                    "--tmpfs",
                                    "/tmp",
                                    "--",
                                    "/bin/true",
                                    nullptr};
  GCharPtr error_output;
  int status = 0;
  ErrorSlot failure;
  gchar* captured = nullptr;
  gboolean ran = g_spawn_sync(
      nullptr, const_cast<gchar**>(argv.data()), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
      nullptr, nullptr, &captured, &status, failure.out());
  error_output.reset(captured);
  if (!ran) return std::string(kBubblewrap) + " could not be started: " + failure.message();
  if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  std::string said = error_output ? g_strstrip(error_output.get()) : "";
  if (said.empty()) said = "it ended with status " + std::to_string(status);
  return std::string(kBubblewrap) + " could not make the sandbox: " + said;
}

}  // namespace

std::optional<std::string> sandbox_start_problem() {
  static const std::optional<std::string> problem = [] {
    if (auto missing = missing_helper()) return missing;
    return bubblewrap_refusal();
  }();
  return problem;
}

void confine_user_cache(const std::string& name) {
  UserCache& cache = user_cache();
  if (cache.confined) return;
  // GLib's own rule for the cache folder, worked out without asking GLib: it keeps the first
  // answer it gives for the life of the process.
  const char* set = g_getenv("XDG_CACHE_HOME");
  std::string base = set && *set ? set : std::string(g_get_home_dir()) + "/.cache";
  if (set) cache.original = set;
  GCharPtr folder(g_build_filename(base.c_str(), name.c_str(), nullptr));
  g_mkdir_with_parents(folder.get(), 0700);
  g_setenv("XDG_CACHE_HOME", folder.get(), TRUE);
  if (g_strcmp0(g_get_user_cache_dir(), folder.get()) != 0)
    g_warning("the cache folder was asked for before it could be confined to %s", folder.get());
  cache.confined = true;
  cache.name = name;
}

std::string program_cache_folder(const std::string& name) {
  const UserCache& cache = user_cache();
  if (cache.confined && cache.name == name) return g_get_user_cache_dir();
  GCharPtr folder(g_build_filename(g_get_user_cache_dir(), name.c_str(), nullptr));
  return folder.get();
}

GStrvPtr desktop_environment() {
  gchar** environment = g_get_environ();
  const UserCache& cache = user_cache();
  if (cache.confined) {
    environment = cache.original ? g_environ_setenv(environment, "XDG_CACHE_HOME",
                                                    cache.original->c_str(), TRUE)
                                 : g_environ_unsetenv(environment, "XDG_CACHE_HOME");
  }
  return GStrvPtr(environment);
}

}  // namespace platform
