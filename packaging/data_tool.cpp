// Writes the files the install ships that are derived from the program's own tables: the icon
// at each size, the desktop entry and the AppStream metainfo.
//
//   plivet_data_tool png SIZE OUT
//   plivet_data_tool svg OUT
//   plivet_data_tool desktop-entry PROGRAM_PATH OUT
//   plivet_data_tool metainfo TEMPLATE OUT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include "desktop/file_association.h"
#include "platform/gobject_ptr.h"
#include "shell/settings/program_settings.h"
#include "shell/startup/icon.h"

namespace {

bool fail(const std::string& message) {
  std::fprintf(stderr, "plivet_data_tool: %s\n", message.c_str());
  return false;
}

bool write_text(const char* path, const std::string& text) {
  platform::ErrorSlot error;
  if (!g_file_set_contents(path, text.data(), static_cast<gssize>(text.size()), error.out()))
    return fail(error.message());
  return true;
}

bool write_png(int size, const char* path) {
  if (size < 16 || size > 1024) return fail("icon size out of range: " + std::to_string(size));
  auto rgba = shell::draw_icon(size);
  platform::GObjectPtr<GdkPixbuf> pixbuf =
      platform::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
          rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr));
  platform::ErrorSlot error;
  if (!gdk_pixbuf_save(pixbuf.get(), path, "png", error.out(), nullptr))
    return fail(error.message());
  return true;
}

void replace_all(std::string& text, std::string_view key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

bool write_metainfo(const char* template_path, const char* out) {
  gchar* raw = nullptr;
  platform::ErrorSlot error;
  if (!g_file_get_contents(template_path, &raw, nullptr, error.out())) return fail(error.message());
  std::string text = platform::GCharPtr(raw).get();
  const shell::ProgramSettings settings = shell::program_settings();
  std::string media_types;
  std::string list = desktop::mime_list();
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    media_types += "    <mediatype>" + list.substr(start, end - start) + "</mediatype>\n";
    start = end + 1;
  }
  replace_all(text, "@IDENTIFIER@", settings.identity.identifier);
  replace_all(text, "@NAME@", settings.identity.name);
  replace_all(text, "@VERSION@", settings.identity.version);
  replace_all(text, "@DESKTOP_ENTRY@", desktop::kDesktopEntryName);
  replace_all(text, "@MEDIA_TYPES@\n", media_types);
  return write_text(out, text);
}

bool run(int argc, char** argv) {
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "png" && argc == 4) return write_png(std::atoi(argv[2]), argv[3]);
  if (command == "svg" && argc == 3) return write_text(argv[2], shell::icon_svg());
  if (command == "desktop-entry" && argc == 4)
    return write_text(argv[3], desktop::desktop_entry_text(argv[2]));
  if (command == "metainfo" && argc == 4) return write_metainfo(argv[2], argv[3]);
  return fail(
      "usage: png SIZE OUT | svg OUT | desktop-entry PROGRAM_PATH OUT | metainfo TEMPLATE OUT");
}

}  // namespace

int main(int argc, char** argv) {
  return run(argc, argv) ? 0 : 1;
}
