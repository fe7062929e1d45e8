#include "platform/web_context.h"

#include <memory>

#include "platform/gobject_ptr.h"

namespace platform {

namespace {

WebKitWebContext*& the_context() {
  static WebKitWebContext* context = nullptr;  // lives as long as the program
  return context;
}

}  // namespace

WebKitWebContext* make_web_context(const std::optional<WebsiteDataFolders>& folders,
                                   bool sandboxed) {
  WebKitWebContext*& context = the_context();
  if (context) return context;
  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (folders) {
    manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", folders->data.c_str(),
                                        "base-cache-directory", folders->cache.c_str(), nullptr));
    // Without this WebKit keeps cookies in memory only, and a signed-in user signs in again
    // at every start. Session cookies are not written, so they still end with the run.
    GCharPtr cookies(g_build_filename(folders->data.c_str(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.get(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    manager =
        GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  }
  // A certificate WebKit cannot verify fails the load; nothing ever accepts it silently.
  webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  context = webkit_web_context_new_with_website_data_manager(manager.get());
  // Before any web process exists: WebKit refuses to change it later.
  webkit_web_context_set_sandbox_enabled(context, sandboxed);
  return context;
}

WebKitWebContext* web_context() {
  return make_web_context(std::nullopt);
}

void send_http_through(const std::string& proxy) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(web_context());
  if (proxy.empty()) {
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
    return;
  }
  struct Free {
    void operator()(WebKitNetworkProxySettings* s) const { webkit_network_proxy_settings_free(s); }
  };
  std::unique_ptr<WebKitNetworkProxySettings, Free> settings(
      webkit_network_proxy_settings_new(nullptr, nullptr));
  webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "http", proxy.c_str());
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings.get());
}

}  // namespace platform
