/*
 * Binds the program's gettext domain to a catalogue folder found from the running binary's
 * location.
 */
#include "shell/settings/translations.h"

#include <glib.h>
#include <glib/gi18n.h>

#include <clocale>

#include "platform/gobject_ptr.h"

namespace shell {

std::string locale_dir() {
  platform::GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (exe) {
    platform::GCharPtr bin(g_path_get_dirname(exe.get()));
    platform::GCharPtr prefix(g_path_get_dirname(bin.get()));
    // Two dirname steps turn /usr/bin/app into /usr, so /usr/share/locale is tried first; the
    // compiled-in folder answers when that is no directory.
    platform::GCharPtr dir(g_build_filename(prefix.get(), "share", "locale", nullptr));
    if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) return dir.get();
  }
  return PLIVET_LOCALEDIR;
}

void init_translations() {
  std::setlocale(LC_ALL, "");
  const std::string dir = locale_dir();
  bindtextdomain(PLIVET_TEXT_DOMAIN, dir.c_str());
  bind_textdomain_codeset(PLIVET_TEXT_DOMAIN, "UTF-8");
  textdomain(PLIVET_TEXT_DOMAIN);
}

}  // namespace shell
