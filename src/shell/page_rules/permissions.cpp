#include "shell/page_rules/permissions.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "bridge/access/origin.h"
#include "platform/callback.h"
#include "platform/gobject_ptr.h"
#include "shell/page_rules/user_gestures.h"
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

// The frames of the page that a document of another origin holds, counted from the top
// document in a script world of the program's own (what the page's scripts do to their
// globals does not reach it). Frames of the same origin are looked into; one of another
// origin is enough.
constexpr const char* kForeignFramesScript =
    "(() => { let foreign = 0;"
    "  const walk = (w) => { for (let i = 0; i < w.frames.length; i++) {"
    "    const frame = w.frames[i]; let same = false;"
    "    try { same = frame.document !== null; } catch (e) {}"
    "    if (same) walk(frame); else foreign++; } };"
    "  walk(window); return foreign; })()";
constexpr const char* kFramesWorld = "plivet-frames";

// Whether the page held a frame of another origin at the user's last gesture. WebKit does
// not say which frame asks to read the clipboard, and the page cannot be asked while WebKit
// waits for the answer, so the frames are counted at each gesture, before the page sees it:
// the frame the user acts in is there by then.
//
// A frame inside a shadow root is not among the frames a script can list, and one inside a
// closed shadow root cannot be found by a script at all: so the documents that frames load
// are also watched as their answers arrive, and a document that has had a frame of another
// origin load in it reads nothing for as long as it stands (that frame may still be there).
struct FrameWatch {
  std::shared_ptr<UserGestures> gestures;
  std::uint64_t counted_for = 0;  // the gesture the last count was made at
  std::uint64_t document = 0;     // the document counted then
  bool foreign_frames = true;
  std::optional<std::uint64_t> foreign_frame_loaded_in;  // the last document that had one

  bool only_own_frames(std::uint64_t current_document) const {
    return counted_for == gestures->count() && document == current_document && !foreign_frames &&
           foreign_frame_loaded_in != current_document;
  }
};

// Notes each document a frame of `host`'s page loads from an origin other than the page's.
void watch_frame_documents(const std::shared_ptr<platform::WebViewHost>& host,
                           const std::shared_ptr<FrameWatch>& watch) {
  platform::WebViewHost* self = host.get();  // the behaviour lives in the host
  std::weak_ptr<FrameWatch> weak_watch = watch;
  host->attach({.decide_policy = [self, weak_watch](WebKitPolicyDecision* decision,
                                                    WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(answer)) return false;
    auto held = weak_watch.lock();
    if (!held) return false;
    const char* uri =
        webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(answer));
    auto frame = bridge::url_origin(uri ? uri : "");
    auto page = bridge::url_origin(self->document_uri());
    if (!frame || !page || *frame != *page) held->foreign_frame_loaded_in = self->document();
    return false;  // only watched: the other rules decide
  }});
}

struct FrameCount {
  std::weak_ptr<FrameWatch> watch;
  std::uint64_t gesture;
  std::uint64_t document;
};

void count_frames(WebKitWebView* view, const std::shared_ptr<FrameWatch>& watch,
                  std::uint64_t document) {
  webkit_web_view_evaluate_javascript(
      view, kForeignFramesScript, -1, kFramesWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<FrameCount> count(static_cast<FrameCount*>(data));
        auto value = platform::GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        auto watch = count->watch.lock();
        if (!watch || count->gesture != watch->gestures->count()) return;
        watch->counted_for = count->gesture;
        watch->document = count->document;
        watch->foreign_frames =
            !value || !jsc_value_is_number(value.get()) || jsc_value_to_int32(value.get()) != 0;
      },
      new FrameCount{watch, watch->gestures->count(), document});
}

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
  auto watch = std::make_shared<FrameWatch>(FrameWatch{UserGestures::of(host->view())});
  watch_frame_documents(host, watch);
  std::weak_ptr<platform::WebViewHost> weak = host;
  std::weak_ptr<FrameWatch> weak_watch = watch;
  watch->gestures->on_gesture([weak, weak_watch] {
    auto self = weak.lock();
    auto held = weak_watch.lock();
    if (self && held) count_frames(self->view(), held, self->document());
  });
  host->attach({.permission_request = [weak, watch](WebKitPermissionRequest* request) {
    auto self = weak.lock();
    const Permission permission = permission_of(request);
    // Our own pages stand in for an address without being its page: they get nothing.
    bool granted = self && !self->showing_own_page() &&
                   permission_granted(permission, self->document_uri(), get_server_url(),
                                      watch->gestures->within(kGestureSeconds));
    // The asking frame may be one of another origin inside the server's page.
    if (permission == Permission::ClipboardRead && self)
      granted = granted && watch->only_own_frames(self->document());
    if (granted)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return true;
  }});
}

}  // namespace shell
