#include "shell/startup/startup.h"

#include <glib.h>
#include <glib/gi18n.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/gobject_ptr.h"
#include "shell/notice_bar.h"

namespace shell {

namespace {

// Why the file the user named cannot be the launch file; nothing when it can.
std::optional<std::string> launch_file_problem(const std::string& typed) {
  // The path reaches pages as JSON text; a name that is not UTF-8 could not be handed back
  // intact, so it is not taken.
  if (!g_utf8_validate_len(typed.data(), typed.size(), nullptr))
    return _("its name is not UTF-8 text");
  struct stat st;
  if (stat(typed.c_str(), &st) != 0) return g_strerror(errno);
  if (S_ISDIR(st.st_mode)) return _("it is a folder");
  if (!S_ISREG(st.st_mode)) return _("it is not a regular file");
  if (access(typed.c_str(), R_OK) != 0) return g_strerror(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> launch_file_from_args(int argc, char** argv) {
  if (argc < 2 || !argv[1]) return std::nullopt;
  std::string typed = argv[1];
  if (launch_file_problem(typed)) return std::nullopt;
  return typed;
}

std::optional<UnopenableFile> unopenable_launch_file(int argc, char** argv) {
  if (argc < 2 || !argv[1]) return std::nullopt;
  std::string typed = argv[1];
  std::optional<std::string> problem = launch_file_problem(typed);
  if (!problem) return std::nullopt;
  return UnopenableFile{std::move(typed), std::move(*problem)};
}

std::optional<std::string> launch_file_among(const std::vector<std::string>& words,
                                             const std::string& cwd) {
  for (const std::string& word : words) {
    if (word.empty()) continue;
    std::string path = word;
    if (!g_path_is_absolute(word.c_str()) && !cwd.empty()) {
      platform::GCharPtr joined(g_build_filename(cwd.c_str(), word.c_str(), nullptr));
      path = joined.get();
    }
    if (!launch_file_problem(path)) return path;
  }
  return std::nullopt;
}

void tell_unopenable_launch_file(platform::WebViewHost& host, const UnopenableFile& file) {
  g_warning("cannot open %s: %s", file.path.c_str(), file.reason.c_str());
  platform::GCharPtr text(g_strdup_printf(_("The file %s could not be opened: %s."),
                                          file.path.c_str(), file.reason.c_str()));
  show_notice_bar(host, text.get());
}

void fatal(const std::string& message) {
  g_critical("%s", message.c_str());
  std::exit(101);
}

}  // namespace shell
