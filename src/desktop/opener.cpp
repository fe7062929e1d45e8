#include "desktop/opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "files/sys_error.h"
#include "platform/gobject_ptr.h"
#include "platform/sandbox.h"

namespace desktop {

namespace {

using platform::Result;

constexpr int kBusTimeoutMs = 5000;

// The errno behind a failed start, so the page gets the same description as for other
// system errors.
int errno_of_spawn_error(const GError* failure) {
  if (failure->domain != G_SPAWN_ERROR) return EIO;
  static constexpr std::array<std::pair<int, int>, 17> kErrnos{{
      {G_SPAWN_ERROR_FORK, EAGAIN},
      {G_SPAWN_ERROR_READ, EIO},
      {G_SPAWN_ERROR_CHDIR, ENOENT},
      {G_SPAWN_ERROR_ACCES, EACCES},
      {G_SPAWN_ERROR_PERM, EPERM},
      {G_SPAWN_ERROR_TOO_BIG, E2BIG},
      {G_SPAWN_ERROR_NOEXEC, ENOEXEC},
      {G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG},
      {G_SPAWN_ERROR_NOENT, ENOENT},
      {G_SPAWN_ERROR_NOMEM, ENOMEM},
      {G_SPAWN_ERROR_NOTDIR, ENOTDIR},
      {G_SPAWN_ERROR_LOOP, ELOOP},
      {G_SPAWN_ERROR_TXTBUSY, ETXTBSY},
      {G_SPAWN_ERROR_IO, EIO},
      {G_SPAWN_ERROR_NFILE, ENFILE},
      {G_SPAWN_ERROR_MFILE, EMFILE},
      {G_SPAWN_ERROR_ISDIR, EISDIR},
  }};
  for (const auto& [code, number] : kErrnos) {
    if (failure->code == code) return number;
  }
  if (failure->code == G_SPAWN_ERROR_INVAL) return EINVAL;
  if (failure->code == G_SPAWN_ERROR_LIBBAD) return ELIBBAD;
  return EIO;
}

void leave_our_session(gpointer) {
  setsid();
}

// Starts the command without a shell, detached from our terminal and process group, its
// standard streams on /dev/null. Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts it through an
// intermediate child that it reaps at once, so no zombie is left behind. Answers 0 or an errno.
int start_detached(std::vector<std::string> argv) {
  std::vector<gchar*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  platform::ErrorSlot failure;
  platform::GStrvPtr environment = platform::desktop_environment();
  gboolean started = g_spawn_async(
      nullptr, args.data(), environment.get(),
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      leave_our_session, nullptr, nullptr, failure.out());
  if (started) return 0;
  return errno_of_spawn_error(failure.get());
}

// Tries the desktop's opener commands in turn; the first that starts wins.
Result<void> open_with_desktop(const std::string& target) {
  const std::vector<std::vector<std::string>> openers{
      {"xdg-open", target},
      {"gio", "open", target},
      {"gnome-open", target},
      {"kde-open", "--", target},
  };
  int last_failure = ENOENT;
  for (const auto& opener : openers) {
    last_failure = start_detached(opener);
    if (last_failure == 0) return {};
  }
  return platform::error(files::sys_error_description(last_failure));
}

std::string bus_error_text(const GError* failure) {
  if (!failure) return "D-Bus call failed";
  platform::GErrorPtr copy(g_error_copy(failure));
  // The remote error name in front of the message says nothing to the user.
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message;
}

Result<void> show_items(GDBusConnection* bus, const std::vector<std::string>& uris) {
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
  platform::ErrorSlot failure;
  platform::GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, failure.out()));
  if (!reply) return platform::error(bus_error_text(failure.get()));
  return {};
}

// The portal's OpenDirectory opens the folder that contains the file behind the descriptor.
Result<void> open_directory(GDBusConnection* bus, const std::string& first_item) {
  int fd = ::open(first_item.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return platform::error(files::sys_error_description(errno));
  auto fds = platform::GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  platform::ErrorSlot failure;
  platform::GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.OpenURI", "OpenDirectory",
      g_variant_new("(sha{sv})", "", 0, &options), nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
      fds.get(), nullptr, nullptr, failure.out()));
  if (!reply) return platform::error(bus_error_text(failure.get()));
  return {};
}

}  // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view text) {
  // Greedy matching with a single backtrack point: the last star seen and where its run ends.
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(const std::string& url, const std::optional<std::string>& with,
                  const std::vector<nlohmann::json>& allowed_scope) {
  if (with) return false;
  for (const auto& entry : allowed_scope) {
    if (!entry.is_object()) continue;
    auto pattern = entry.find("url");
    if (pattern == entry.end() || !pattern->is_string()) continue;
    if (url_pattern_matches(pattern->get_ref<const std::string&>(), url)) return true;
  }
  return false;
}

Result<void> open_url(const std::string& url, const std::optional<std::string>& with,
                      const std::vector<nlohmann::json>& allowed_scope) {
  // Pages choose the URL. A control character or NUL could cut it short or split it on its
  // way through another program, so such a URL is not handed on at all.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F)
      return platform::error("Not allowed to open url: it holds a control character");
  }
  // Only the schemes the program grants may reach another application.
  if (!url_in_scope(url, with, allowed_scope)) {
    return platform::error("Not allowed to open url " + url + (with ? " with " + *with : ""));
  }
  // The other application gets the URL as GLib writes it back, never the page's raw text.
  platform::ErrorSlot failure;
  platform::GUriPtr parsed(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, failure.out()));
  if (!parsed) return platform::error("Not allowed to open url " + url + ": " + failure.message());
  platform::GCharPtr written(g_uri_to_string(parsed.get()));
  if (!url_in_scope(written.get(), with, allowed_scope)) {
    return platform::error("Not allowed to open url " + url);
  }
  return open_with_desktop(written.get());
}

Result<void> open_path(const std::string& path, const std::optional<std::string>& with) {
  if (!with) return open_with_desktop(path);
  if (int failure = start_detached({*with, path})) {
    return platform::error(files::sys_error_description(failure));
  }
  return {};
}

Result<void> reveal_items_in_dir(const std::vector<std::string>& paths) {
  std::vector<std::string> resolved;
  std::vector<std::string> uris;
  for (const auto& path : paths) {
    char absolute[PATH_MAX];
    if (!realpath(path.c_str(), absolute)) {
      return platform::error(files::sys_error_description(errno));
    }
    platform::GCharPtr uri(g_filename_to_uri(absolute, nullptr, nullptr));
    if (!uri) return platform::error("Failed to convert path to file:// url");
    resolved.emplace_back(absolute);
    uris.emplace_back(uri.get());
  }

  platform::ErrorSlot failure;
  auto bus = platform::GObjectPtr<GDBusConnection>::adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, failure.out()));
  if (!bus) return platform::error(bus_error_text(failure.get()));

  auto shown = show_items(bus.get(), uris);
  if (shown.ok() || resolved.empty()) return shown;
  return open_directory(bus.get(), resolved.front());
}

}  // namespace desktop
