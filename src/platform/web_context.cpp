#include "platform/web_context.h"

#include <memory>
#include <utility>

#include "platform/gobject_ptr.h"

namespace platform {

namespace {

WebKitWebContext*& the_context() {
  static WebKitWebContext* context = nullptr;  // lives as long as the program
  return context;
}

std::optional<WebsiteDataFolders>& the_folders() {
  static std::optional<WebsiteDataFolders> folders;  // the context's
  return folders;
}

}  // namespace

WebKitWebContext* make_web_context(const std::optional<WebsiteDataFolders>& folders,
                                   bool sandboxed) {
  WebKitWebContext*& context = the_context();
  if (context) return context;
  GObjectPtr<WebKitWebsiteDataManager> manager;
  the_folders() = folders;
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

const std::optional<WebsiteDataFolders>& website_data_folders() {
  return the_folders();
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

namespace {

struct Removal {
  std::vector<std::string> hosts;
  WebKitWebsiteDataTypes types;
  std::function<void(bool)> done;
};

void free_website_data(GList* list) {
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
}

}  // namespace

void remove_website_data(const std::vector<std::string>& hosts, WebKitWebsiteDataTypes types,
                         std::function<void(bool removed)> done) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(web_context());
  auto* removal = new Removal{hosts, types, std::move(done)};
  webkit_website_data_manager_fetch(
      manager, types, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Removal> removal(static_cast<Removal*>(data));
        auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
        ErrorSlot error;
        GList* all = webkit_website_data_manager_fetch_finish(manager, result, error.out());
        if (error.get()) {
          g_warning("the website data could not be listed: %s", error.message());
          return removal->done(false);
        }
        GList* theirs = nullptr;
        for (GList* item = all; item; item = item->next) {
          auto* entry = static_cast<WebKitWebsiteData*>(item->data);
          for (const std::string& host : removal->hosts)
            if (host == webkit_website_data_get_name(entry)) {
              theirs = g_list_prepend(theirs, webkit_website_data_ref(entry));
              break;
            }
        }
        free_website_data(all);
        if (!theirs) return removal->done(true);
        const WebKitWebsiteDataTypes types = removal->types;
        webkit_website_data_manager_remove(
            manager, types, theirs, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Removal> removal(static_cast<Removal*>(data));
              ErrorSlot error;
              const bool removed = webkit_website_data_manager_remove_finish(
                  WEBKIT_WEBSITE_DATA_MANAGER(source), result, error.out());
              if (!removed) g_warning("the website data could not be removed: %s", error.message());
              removal->done(removed);
            },
            removal.release());
        free_website_data(theirs);
      },
      removal);
}

void clear_website_data(WebKitWebsiteDataTypes types,
                        std::function<void(std::optional<std::string> failure)> done) {
  webkit_website_data_manager_clear(
      webkit_web_context_get_website_data_manager(web_context()), types, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
            static_cast<std::function<void(std::optional<std::string>)>*>(data));
        ErrorSlot error;
        if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                     error.out()))
          return (*done)(std::nullopt);
        (*done)(error.get() ? error.message() : "the web engine did not say why");
      },
      new std::function<void(std::optional<std::string>)>(std::move(done)));
}

}  // namespace platform
