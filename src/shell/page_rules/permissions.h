#pragma once

#include <memory>
#include <string>

#include "platform/web_view.h"
#include "shell/page_rules/user_gestures.h"

namespace shell {

// What a page may ask WebKit for.
enum class Permission {
  Notifications,
  ClipboardRead,
  Geolocation,
  CameraMicrophone,  // also screen capture: WebKit asks for it as user media
  DeviceInfo,
  PointerLock,
  MediaKeySystem,
  WebsiteDataAccess,
  Other,
};

// Who gets it.
enum class Grant {
  ServerOrigin,              // pages of the configured server address's origin
  ServerOriginAfterGesture,  // the same, within a few seconds of the user's click or key
  Never,
};

struct PermissionRule {
  Permission permission;
  Grant grant;
};

// The one table of permission decisions (README.md lists it for users).
inline constexpr PermissionRule kPermissionRules[] = {
    {Permission::Notifications, Grant::ServerOrigin},
    {Permission::ClipboardRead, Grant::ServerOriginAfterGesture},
    {Permission::Geolocation, Grant::Never},
    {Permission::CameraMicrophone, Grant::Never},
    {Permission::DeviceInfo, Grant::Never},
    {Permission::PointerLock, Grant::Never},
    {Permission::MediaKeySystem, Grant::Never},
    {Permission::WebsiteDataAccess, Grant::Never},
    {Permission::Other, Grant::Never},
};

// The decision for a request from the page at `page_uri`, by the table.
bool permission_granted(Permission permission, const std::string& page_uri,
                        const std::string& server_url, bool recent_gesture);

// Answers the window's permission requests by the table.
void attach_permission_rules(const std::shared_ptr<platform::WebViewHost>& host);

}  // namespace shell
