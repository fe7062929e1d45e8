#include "bridge/page_scripts.h"

#include <gio/gio.h>

#include "platform/gobject_ptr.h"

extern "C" GResource* plivet_page_get_resource(void);

namespace bridge {

namespace {

// "init.js,transport.js,...", as the build lists them (page_script_order).
std::vector<std::string_view> split_names(std::string_view list) {
  std::vector<std::string_view> names;
  while (!list.empty()) {
    size_t comma = list.find(',');
    names.push_back(list.substr(0, comma));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return names;
}

}  // namespace

const std::vector<std::string_view> kPageScriptNames = split_names(PLIVET_PAGE_SCRIPTS);

std::string page_script(std::string_view name) {
  std::string path = "/com/zentrova/plivet/page/" + std::string(name);
  platform::GBytesPtr bytes(g_resource_lookup_data(plivet_page_get_resource(), path.c_str(),
                                                   G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

std::vector<std::string> page_scripts() {
  std::vector<std::string> scripts;
  for (std::string_view name : kPageScriptNames) {
    std::string source = page_script(name);
    // A name the resources lack is left out without an error, and the scripts after it move up one
    // place.
    if (!source.empty()) scripts.push_back(std::move(source));
  }
  return scripts;
}

const char* const kEventPrefix = PLIVET_EVENT_PREFIX;

namespace {
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a value that contains its own placeholder
  // cannot loop forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}
}  // namespace

std::string fill_page_script(std::string source, std::string_view window_label,
                             std::string_view webview_label) {
  replace_all(source, "__PLIVET_WINDOW_LABEL__", window_label);
  replace_all(source, "__PLIVET_WEBVIEW_LABEL__", webview_label);
  replace_all(source, "__PLIVET_EVENT_PREFIX__", kEventPrefix);
  return source;
}

// The key goes between quotes unescaped, which suits the hex digits of make_invoke_key. With ?.
// the script does nothing in a document that lacks the internals or takeKey.
std::string key_hand_over_script(std::string_view key) {
  return std::string(kInternalsGlobal) + "?.takeKey?.(\"" + std::string(key) + "\")";
}

}  // namespace bridge
