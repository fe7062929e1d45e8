#include "shell/startup/folders.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/gobject_ptr.h"
#include "platform/sandbox.h"
#include "shell/startup/refusal.h"

namespace shell {

namespace {

// Why `folder` cannot hold the program's files, after trying to make it.
std::optional<std::string> folder_problem(const std::string& folder) {
  int made = g_mkdir_with_parents(folder.c_str(), 0700);
  int made_errno = errno;
  GStatBuf seen;
  // What is there now says the most; where nothing is, why it could not be made.
  if (g_stat(folder.c_str(), &seen) != 0)
    return g_strerror(errno == ENOENT && made != 0 ? made_errno : errno);
  if (S_ISREG(seen.st_mode)) return _("a file is in its place");
  if (!S_ISDIR(seen.st_mode)) return _("something other than a folder is in its place");
  if (access(folder.c_str(), W_OK | X_OK) != 0) return g_strerror(errno);
  return std::nullopt;
}

}  // namespace

platform::WebsiteDataFolders program_website_data(const std::string& name) {
  platform::GCharPtr data(g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr));
  return {data.get(), platform::website_cache_folder(name)};
}

std::optional<std::string> unusable_website_folder(const platform::WebsiteDataFolders& folders) {
  struct Needed {
    const std::string& folder;
    const char* what;      // what the program keeps there
    const char* variable;  // the variable that names another place for it
  };
  const Needed needed[] = {
      {folders.data, N_("your sign-ins and the sites' data"), "XDG_DATA_HOME"},
      {folders.cache, N_("its cache"), "XDG_CACHE_HOME"},
  };
  for (const Needed& one : needed) {
    auto problem = folder_problem(one.folder);
    if (!problem) continue;
    platform::GCharPtr said(g_strdup_printf(
        _("The folder %s, where the program keeps %s, cannot be used: %s. Move whatever is in "
          "its place (a file, a link that leads nowhere) elsewhere, make the folder yours to "
          "write in, or set %s to another folder."),
        one.folder.c_str(), _(one.what), problem->c_str(), one.variable));
    return said.get();
  }
  return std::nullopt;
}

void refuse_unusable_folder(const std::string& why, const ProgramSettings& settings) {
  g_critical("no page is shown: %s", why.c_str());
  show_refusal(settings, _("The program's folders cannot be used"), why);
}

}  // namespace shell
