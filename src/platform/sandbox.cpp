#include "platform/sandbox.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// The user's cache setting as it was before the process took a folder of its own.
struct UserCache {
  bool confined = false;
  std::string name;
  std::optional<std::string> original;  // XDG_CACHE_HOME, when it was set
  std::string program_folder;           // <the user's cache folder>/<name>
};

UserCache& user_cache() {
  static UserCache cache;
  return cache;
}

// A one-line kernel setting, when its file is there.
std::optional<std::string> setting(const std::string& path) {
  gchar* text = nullptr;
  if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return std::nullopt;
  GCharPtr held(text);
  return std::string(g_strstrip(text));
}

// In a chroot the mount table, which lists mounts as seen from the process's root, has none
// at `/` itself. An unreadable table proves nothing.
bool root_is_mount_point(const std::string& mount_table) {
  gchar* text = nullptr;
  if (!g_file_get_contents(mount_table.c_str(), &text, nullptr, nullptr)) return true;
  GCharPtr held(text);
  GStrvPtr lines(g_strsplit(text, "\n", -1));
  for (gchar** line = lines.get(); *line; ++line) {
    GStrvPtr fields(g_strsplit(*line, " ", 6));
    if (g_strv_length(fields.get()) >= 5 && g_strcmp0(fields.get()[4], "/") == 0) return true;
  }
  return false;
}

// In bubblewrap's words for a kernel that refuses it a user namespace, in every release's
// phrasing ("No permissions to create a new namespace", "Creating new namespace failed: …").
constexpr const char* kNoNamespaceWords = "new namespace";

std::optional<SandboxProblem> missing_helper() {
  for (const char* helper : {kBubblewrap, kDBusProxy})
    if (!g_file_test(helper, G_FILE_TEST_IS_EXECUTABLE))
      return SandboxProblem{SandboxCause::HelperMissing,
                            std::string(helper) + " is missing or cannot be run"};
  return std::nullopt;
}

}  // namespace

SandboxCause sandbox_cause(const std::string& said, const SandboxSettingFiles& files) {
  if (said.find("Failed to make / slave") != std::string::npos ||
      !root_is_mount_point(files.mount_table))
    return SandboxCause::NotMountRoot;
  if (setting(files.max_user_namespaces) == "0" || setting(files.unprivileged_clone) == "0")
    return SandboxCause::UserNamespacesOff;
  if (setting(files.apparmor_restriction) == "1") return SandboxCause::AppArmorRestricts;
  if (said.find(kNoNamespaceWords) != std::string::npos) return SandboxCause::UserNamespacesOff;
  return SandboxCause::Other;
}

// The namespaces and mounts WebKit builds its sandbox from, around a program that does nothing.
// Started with posix_spawn, which does not copy the caller's memory map as a fork would: the
// caller goes on at once.
SandboxProbe SandboxProbe::start() {
  SandboxProbe probe;
  if (auto missing = missing_helper()) {
    probe.problem_ = missing;
    return probe;
  }
  const char* argv[] = {kBubblewrap,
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
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    probe.problem_ = {SandboxCause::Other,
                      std::string(kBubblewrap) + " could not be started: " + g_strerror(errno)};
    return probe;
  }
  UniqueFd read_end(pipe_ends[0]), write_end(pipe_ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
  pid_t child = -1;
  int failed =
      posix_spawn(&child, kBubblewrap, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    probe.problem_ = {SandboxCause::Other,
                      std::string(kBubblewrap) + " could not be started: " + g_strerror(failed)};
    return probe;
  }
  probe.bubblewrap_ = child;
  probe.error_output_ = std::move(read_end);
  return probe;
}

// The source is left with -1, so its destructor does not wait for a child that now belongs to this
// object.
SandboxProbe::SandboxProbe(SandboxProbe&& other) noexcept
    : bubblewrap_(std::exchange(other.bubblewrap_, -1)),
      error_output_(std::move(other.error_output_)),
      problem_(std::move(other.problem_)) {}

// Reaps a child whose answer was never asked for, so that it does not stay a zombie; this can
// block until bubblewrap ends.
SandboxProbe::~SandboxProbe() {
  if (bubblewrap_ > 0) problem();
}

const std::optional<SandboxProblem>& SandboxProbe::problem() {
  if (bubblewrap_ <= 0) return problem_;
  std::string said;
  char buffer[1024];
  for (;;) {
    ssize_t n = read(error_output_.get(), buffer, sizeof buffer);
    if (n > 0) {
      said.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  error_output_.reset();
  int status = 0;
  pid_t waited;
  do waited = waitpid(std::exchange(bubblewrap_, -1), &status, 0);
  while (waited < 0 && errno == EINTR);
  if (waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return problem_;
  GCharPtr valid(g_utf8_make_valid(said.c_str(), static_cast<gssize>(said.size())));
  said = g_strstrip(valid.get());
  if (said.empty()) said = "it ended with status " + std::to_string(status);
  problem_ = {sandbox_cause(said),
              std::string(kBubblewrap) + " could not make the sandbox: " + said};
  return problem_;
}

std::optional<SandboxProblem> sandbox_start_problem() {
  static const std::optional<SandboxProblem> problem = SandboxProbe::start().problem();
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
  GCharPtr folder(g_build_filename(base.c_str(), name.c_str(), kSharedCache, nullptr));
  g_mkdir_with_parents(folder.get(), 0700);
  g_setenv("XDG_CACHE_HOME", folder.get(), TRUE);
  if (g_strcmp0(g_get_user_cache_dir(), folder.get()) != 0)
    g_warning("the cache folder was asked for before it could be confined to %s", folder.get());
  cache.confined = true;
  cache.name = name;
  cache.program_folder = base + "/" + name;
}

std::string program_cache_folder(const std::string& name) {
  const UserCache& cache = user_cache();
  if (cache.confined && cache.name == name) return cache.program_folder;
  GCharPtr folder(g_build_filename(g_get_user_cache_dir(), name.c_str(), nullptr));
  return folder.get();
}

std::string website_cache_folder(const std::string& name) {
  return program_cache_folder(name) + "/" + kWebsiteCache;
}

GStrvPtr desktop_environment() {
  // This is a copy that the g_environ calls take over and hand back, so the process's own setting
  // stays confined.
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
