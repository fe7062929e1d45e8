#include "shell/page_rules/permissions.h"

#include "bridge/access/origin.h"
#include "platform/callback.h"
#include "shell/settings/server_url.h"

namespace shell {

namespace {

struct RequestType {
  GType (*type)();
  Permission permission;
};

const RequestType kRequestTypes[] = {
    {webkit_notification_permission_request_get_type, Permission::Notifications},
    {webkit_clipboard_permission_request_get_type, Permission::ClipboardRead},
    {webkit_geolocation_permission_request_get_type, Permission::Geolocation},
    {webkit_user_media_permission_request_get_type, Permission::CameraMicrophone},
    {webkit_device_info_permission_request_get_type, Permission::DeviceInfo},
    {webkit_pointer_lock_permission_request_get_type, Permission::PointerLock},
    {webkit_media_key_system_permission_request_get_type, Permission::MediaKeySystem},
    {webkit_website_data_access_permission_request_get_type, Permission::WebsiteDataAccess},
};

Permission permission_of(WebKitPermissionRequest* request) {
  for (const RequestType& entry : kRequestTypes)
    if (G_TYPE_CHECK_INSTANCE_TYPE(request, entry.type())) return entry.permission;
  return Permission::Other;
}

// The last time the user clicked or typed in the web view.
struct GestureClock {
  gint64 last = 0;
  bool recent() const {
    return last != 0 && g_get_monotonic_time() - last <= kGestureSeconds * G_USEC_PER_SEC;
  }
};

}  // namespace

bool permission_granted(Permission permission, const std::string& page_uri,
                        const std::string& server_url, bool recent_gesture) {
  Grant grant = Grant::Never;
  for (const PermissionRule& rule : kPermissionRules)
    if (rule.permission == permission) grant = rule.grant;
  if (grant == Grant::Never) return false;
  if (grant == Grant::ServerOriginAfterGesture && !recent_gesture) return false;
  auto page = bridge::url_origin(page_uri);
  auto server = bridge::url_origin(server_url);
  return page && server && *page == *server;
}

void attach_permission_rules(const std::shared_ptr<platform::WebViewHost>& host) {
  auto clock = std::make_shared<GestureClock>();
  for (const char* signal : {"button-press-event", "key-press-event"}) {
    platform::connect_signal<gboolean(GtkWidget*, GdkEvent*)>(
        host->view(), signal, [clock](GtkWidget*, GdkEvent*) -> gboolean {
          clock->last = g_get_monotonic_time();
          return FALSE;
        });
  }
  std::weak_ptr<platform::WebViewHost> weak = host;
  platform::connect_signal<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
      host->view(), "permission-request",
      [weak, clock](WebKitWebView*, WebKitPermissionRequest* request) -> gboolean {
        auto self = weak.lock();
        // Our own pages stand in for an address without being its page: they get nothing.
        bool granted = self && !self->showing_own_page() &&
                       permission_granted(permission_of(request), self->document_uri(),
                                          get_server_url(), clock->recent());
        if (granted)
          webkit_permission_request_allow(request);
        else
          webkit_permission_request_deny(request);
        return TRUE;
      });
}

}  // namespace shell
