/*
 * Opens the tray library at run time and fills a table of function pointers from it. A single load
 * serves the whole process, and its outcome, good or bad, is cached.
 */
#include "services/tray/indicator_library.h"

#include <dlfcn.h>

#include <string>

namespace services {

namespace {

constexpr const char* kLibrary = "libayatana-appindicator3.so.1";

platform::Result<const IndicatorLibrary*> load() {
  // Kept loaded for the life of the process: indicators and their menus live on in it.
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    return platform::error(std::string("the tray library cannot be loaded: ") + dlerror());
  static IndicatorLibrary library;
  std::string missing;
  // The pointer type comes from the field being filled. Only the first missing name is kept for
  // the error.
  auto bind = [&](auto& entry, const char* name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, name));
    if (!entry && missing.empty()) missing = name;
  };
  bind(library.make, "app_indicator_new");
  bind(library.set_status, "app_indicator_set_status");
  bind(library.set_title, "app_indicator_set_title");
  bind(library.set_icon_theme_path, "app_indicator_set_icon_theme_path");
  bind(library.set_icon_full, "app_indicator_set_icon_full");
  bind(library.set_menu, "app_indicator_set_menu");
  if (!missing.empty())
    return platform::error(std::string("the tray library ") + kLibrary + " has no " + missing);
  return &library;
}

}  // namespace

platform::Result<const IndicatorLibrary*> indicator_library() {
  // A static local is initialised once, even with several threads calling. A failure is kept as
  // well, so installing the library later takes a restart to be noticed.
  static const platform::Result<const IndicatorLibrary*> loaded = load();
  return loaded;
}

}  // namespace services
