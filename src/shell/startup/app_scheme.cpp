/*
 * Answers requests of the app scheme from a table of assets held in memory. The table is filled
 * from the resource linked into the program, a request address is reduced to an asset name, and
 * that name is tried against the table in several forms before a reply is built.
 */
#include "shell/startup/app_scheme.h"

#include <gio/gio.h>

#include "platform/gobject_ptr.h"

extern "C" GResource* plivet_assets_get_resource(void);

namespace shell {

AssetTable embedded_assets() {
  AssetTable assets;
  platform::GBytesPtr page(g_resource_lookup_data(plivet_assets_get_resource(),
                                                  "/com/zentrova/plivet/assets/index.html",
                                                  G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (page) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(page.get(), &size));
    assets.emplace("index.html", std::string(data, size));
  }
  return assets;
}

std::string asset_path_of(const std::string& uri) {
  std::string address = uri.substr(0, uri.find_first_of("?#"));
  size_t scheme_end = address.find("://");
  std::string path;
  if (scheme_end != std::string::npos) {
    size_t path_start = address.find('/', scheme_end + 3);
    path = path_start == std::string::npos ? std::string() : address.substr(path_start);
  } else {
    size_t colon = address.find(':');
    path = colon == std::string::npos ? address : address.substr(colon + 1);
  }
  if (path.ends_with('/')) path.pop_back();

  // Decoding fails on a malformed escape such as "%zz"; the path is then used undecoded.
  platform::GBytesPtr raw(
      g_uri_unescape_bytes(path.c_str(), static_cast<gssize>(path.size()), nullptr, nullptr));
  std::string decoded = path;
  if (raw) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(raw.get(), &size));
    // Escapes can yield bytes that are not UTF-8; these become replacement characters, so the
    // decoded name is valid text.
    platform::GCharPtr valid(g_utf8_make_valid(data, static_cast<gssize>(size)));
    decoded = valid.get();
  }
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

namespace {

std::string content_type_for(const std::string& name, const std::string& body) {
  gboolean uncertain = FALSE;
  platform::GCharPtr type(g_content_type_guess(
      name.c_str(), reinterpret_cast<const guchar*>(body.data()), body.size(), &uncertain));
  platform::GCharPtr mime(g_content_type_get_mime_type(type.get()));
  return mime ? mime.get() : "application/octet-stream";
}

}  // namespace

platform::SchemeReply serve_asset(const AssetTable& assets, const std::string& uri,
                                  const std::string& origin) {
  std::string name = asset_path_of(uri);
  // The order matters: "about" tries "about", "about.html", "about/index.html", then "index.html".
  // An unknown name therefore gets the index page with status 200, and the error below is reached
  // only when the table has no "index.html".
  for (const std::string& candidate :
       {name, name + ".html", name + "/index.html", std::string("index.html")}) {
    auto it = assets.find(candidate);
    if (it == assets.end()) continue;
    return {200,
            content_type_for(it->first, it->second),
            {{"Access-Control-Allow-Origin", origin}},
            it->second};
  }
  std::string message = "asset not found: " + name;
  return {500, "text/plain", {{"Access-Control-Allow-Origin", origin}}, message};
}

}  // namespace shell
