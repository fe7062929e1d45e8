#include "files/path_keys.h"

#include <glib.h>

#include <vector>

#include "platform/gobject_ptr.h"

namespace files {

std::string path_key(std::string_view path) {
  std::string whole;
  if (!path.starts_with('/')) {
    platform::GCharPtr here(g_get_current_dir());
    whole = std::string(here.get()) + "/";
  }
  whole.append(path);
  std::vector<std::string_view> parts;
  std::string_view rest = whole;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string key;
  for (std::string_view part : parts) (key += '/') += part;
  return key.empty() ? "/" : key;
}

std::string folder_key(std::string_view path) {
  return path_key(std::string(path) + "/..");
}

}  // namespace files
