#include "shell/page_rules/new_windows.h"

#include "bridge/access/origin.h"
#include "platform/callback.h"
#include "platform/gobject_ptr.h"
#include "platform/main_thread.h"
#include "shell/loading/failure_page.h"
#include "shell/page_rules/user_gestures.h"

namespace shell {

namespace {

constexpr const char* kPopupKey = "plivet-popup";

// One popup: its window, its web view, and a navigation held until WebKit has said whether
// the page asked for window features.
struct Popup {
  std::weak_ptr<platform::WebViewHost> owner;
  GtkWindow* window = nullptr;
  GtkWindow* parent = nullptr;  // the opener's window, which outlives the popup
  // Held from its creation, since it has no parent until it is shown (or never, when it goes
  // to the browser); destroyed with the window, so no page lives on out of sight.
  platform::GObjectPtr<WebKitWebView> view;
  NewWindow rule = NewWindow::Popup;
  std::string target;
  std::vector<platform::GObjectPtr<WebKitPolicyDecision>> held;
  int holds = 0;  // see hold_popup
  bool close_asked = false;
};

void close_popup(Popup& popup) {
  popup.close_asked = true;
  if (popup.holds == 0) gtk_widget_destroy(GTK_WIDGET(popup.window));
}

// What the rules of new windows need from the window whose page opens them.
struct Opener {
  std::weak_ptr<platform::WebViewHost> owner;
  OpenInBrowser open_in_browser;
  std::string popup_key_script;  // gives each document of a popup the key that is refused
};

void connect_rules(WebKitWebView* view, const Opener& opener, std::function<GtkWindow*()> parent,
                   std::function<std::string()> page_uri);

// A sign-in style popup asks for its size in its window features. WebKit reports the bars of
// every window.open as hidden and, when no size was asked for, the opener's window size, so a
// size other than the opener's is what tells such a popup from a plain open.
bool asked_for_features(WebKitWebView* view, GtkWindow* opener_window) {
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  int width = 0, height = 0;
  if (opener_window) gtk_window_get_size(opener_window, &width, &height);
  return geometry.width > 0 && geometry.height > 0 &&
         (geometry.width != width || geometry.height != height);
}

bool goes_to_app_scheme(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  platform::GCharPtr scheme(g_uri_parse_scheme(target ? target : ""));
  return scheme && g_ascii_strcasecmp(scheme.get(), std::string(bridge::kAppScheme).c_str()) == 0;
}

WebKitWebView* create_popup(const Opener& opener, WebKitWebView* opener_view, GtkWindow* parent,
                            NewWindow rule, const std::string& target) {
  // WebKit gives a related view the user content of its opener, page scripts and message
  // handler included, and does not say which of the two views sent a message: the popup's
  // documents get the key that is refused, never the window's.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener_view, "settings",
                                   webkit_web_view_get_settings(opener_view), nullptr));
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_transient_for(window, parent);
  gtk_window_set_destroy_with_parent(window, TRUE);

  auto popup = std::make_shared<Popup>();
  popup->owner = opener.owner;
  popup->parent = parent;
  popup->window = window;
  popup->view = platform::GObjectPtr<WebKitWebView>::sink(view);
  popup->rule = rule;
  popup->target = target;
  std::weak_ptr<Popup> weak = popup;
  g_object_set_data_full(G_OBJECT(view), kPopupKey, new std::weak_ptr<Popup>(weak),
                         [](gpointer data) { delete static_cast<std::weak_ptr<Popup>*>(data); });

  platform::connect_signal<gboolean(WebKitWebView*, WebKitPolicyDecision*,
                                    WebKitPolicyDecisionType)>(
      view, "decide-policy",
      [weak](WebKitWebView*, WebKitPolicyDecision* decision,
             WebKitPolicyDecisionType type) -> gboolean {
        auto self = weak.lock();
        if (!self || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        // The program's own pages are the window's alone: the start page, run in a popup,
        // would act as the window's, whoever sends the popup there (its opener, its own
        // page, one of its frames).
        if (goes_to_app_scheme(decision)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        switch (self->rule) {
          case NewWindow::Undecided:
            self->held.push_back(platform::GObjectPtr<WebKitPolicyDecision>::ref(decision));
            return TRUE;
          case NewWindow::Browser:
            // Going to the browser: the view is on its way out and never loads anything.
            webkit_policy_decision_ignore(decision);
            return TRUE;
          default:
            return FALSE;
        }
      });
  platform::connect_signal<void(WebKitWebView*, WebKitLoadEvent)>(
      view, "load-changed",
      [script = opener.popup_key_script](WebKitWebView* view, WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        webkit_web_view_evaluate_javascript(view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      });
  platform::connect_signal<void(WebKitWebView*)>(
      view, "ready-to-show", [weak, open_in_browser = opener.open_in_browser](WebKitWebView* view) {
        auto self = weak.lock();
        if (!self) return;
        if (self->rule == NewWindow::Undecided)
          self->rule =
              asked_for_features(view, self->parent) ? NewWindow::Popup : NewWindow::Browser;
        auto held = std::move(self->held);
        if (self->rule == NewWindow::Browser) {
          for (auto& decision : held) webkit_policy_decision_ignore(decision.get());
          open_in_browser(self->target);
          // Not from inside the view's own signal; its window takes it along.
          platform::post_to_main([weak] {
            if (auto popup = weak.lock()) gtk_widget_destroy(GTK_WIDGET(popup->window));
          });
          return;
        }
        for (auto& decision : held) webkit_policy_decision_use(decision.get());
        GdkRectangle geometry{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view),
                                              &geometry);
        bool sized = geometry.width > 0 && geometry.height > 0;
        gtk_window_set_default_size(self->window, sized ? geometry.width : 600,
                                    sized ? geometry.height : 700);
        // Placed in its window only now: until then WebKit reports the size the page asked
        // for, not the window's.
        gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(view));
        gtk_widget_show_all(GTK_WIDGET(self->window));
      });
  platform::connect_signal<void(WebKitWebView*, GParamSpec*)>(
      view, "notify::title", [window](WebKitWebView* view, GParamSpec*) {
        const char* title = webkit_web_view_get_title(view);
        gtk_window_set_title(window, title ? title : "");
      });
  // The page's own window.close() ends a popup (it was opened by script).
  platform::connect_signal<void(WebKitWebView*)>(view, "close", [weak](WebKitWebView*) {
    if (auto self = weak.lock()) close_popup(*self);
  });
  platform::connect_signal<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
      view, "permission-request", [](WebKitWebView*, WebKitPermissionRequest* request) {
        webkit_permission_request_deny(request);
        return TRUE;
      });
  // The popup and its page live as long as its window.
  platform::connect_signal<void(GtkWidget*)>(window, "destroy", [popup](GtkWidget*) mutable {
    gtk_widget_destroy(GTK_WIDGET(popup->view.get()));
    popup.reset();
  });
  connect_rules(
      view, opener, [window] { return window; },
      [view] {
        const char* uri = webkit_web_view_get_uri(view);
        return std::string(uri ? uri : "");
      });
  return view;
}

void connect_rules(WebKitWebView* view, const Opener& opener, std::function<GtkWindow*()> parent,
                   std::function<std::string()> page_uri) {
  // WebKit counts what the program runs in the page (its key, the events it delivers) as the
  // user's gesture, afresh each time; only a press of the user's own in the view's window is
  // one, and it opens one window.
  std::shared_ptr<UserGestures> gestures = UserGestures::of(view);
  platform::connect_signal<GtkWidget*(WebKitWebView*, WebKitNavigationAction*)>(
      view, "create",
      [opener, parent, page_uri, gestures](WebKitWebView* opener_view,
                                           WebKitNavigationAction* action) -> GtkWidget* {
        const char* target =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string target_uri = target ? target : "";
        const bool user_gesture = webkit_navigation_action_is_user_gesture(action) &&
                                  gestures->unspent_within(kGestureSeconds);
        // A form with a target asks as a link does, whatever WebKit reports as its window's
        // features (the size of the frame it sits in, say).
        const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
        const bool link_or_form = type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                                  type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                                  type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
        NewWindow rule = new_window_rule(user_gesture, link_or_form, page_uri(), target_uri);
        if (user_gesture && rule != NewWindow::Blocked) gestures->spend();
        switch (rule) {
          case NewWindow::Blocked:
            return nullptr;
          case NewWindow::Browser:
            opener.open_in_browser(target_uri);
            return nullptr;
          case NewWindow::Popup:
          case NewWindow::Undecided:
            break;
        }
        return GTK_WIDGET(create_popup(opener, opener_view, parent(), rule, target_uri));
      });
}

std::shared_ptr<Popup> popup_of(WebKitWebView* view) {
  auto* popup =
      view ? static_cast<std::weak_ptr<Popup>*>(g_object_get_data(G_OBJECT(view), kPopupKey))
           : nullptr;
  return popup ? popup->lock() : nullptr;
}

}  // namespace

NewWindow new_window_rule(bool user_gesture, bool link_or_form, const std::string& page_uri,
                          const std::string& target_uri) {
  if (!user_gesture) return NewWindow::Blocked;
  auto page = bridge::url_origin(page_uri);
  auto target = bridge::url_origin(target_uri);
  // An empty target (window.open() then written to by the page) is the page's own.
  if (target_uri.empty() || target_uri == "about:blank") return NewWindow::Popup;
  if (!is_retryable_address(target_uri)) return NewWindow::Blocked;
  if (page && target && *page == *target) return NewWindow::Popup;
  return link_or_form ? NewWindow::Browser : NewWindow::Undecided;
}

std::weak_ptr<platform::WebViewHost> popup_owner(WebKitWebView* view) {
  auto popup = popup_of(view);
  return popup ? popup->owner : std::weak_ptr<platform::WebViewHost>();
}

std::shared_ptr<void> hold_popup(WebKitWebView* view) {
  struct Hold {
    std::weak_ptr<Popup> popup;
    ~Hold() {
      // Let go while the dialog answers: the window goes once that answer has returned.
      platform::post_to_main([weak = popup] {
        auto self = weak.lock();
        if (self && --self->holds == 0 && self->close_asked) close_popup(*self);
      });
    }
  };
  auto popup = popup_of(view);
  if (!popup) return nullptr;
  ++popup->holds;
  auto hold = std::make_shared<Hold>();
  hold->popup = popup;
  return hold;
}

void attach_new_window_rules(const std::shared_ptr<platform::WebViewHost>& host,
                             OpenInBrowser open_in_browser, std::string popup_key_script) {
  std::weak_ptr<platform::WebViewHost> weak = host;
  connect_rules(
      host->view(), Opener{weak, std::move(open_in_browser), std::move(popup_key_script)},
      [weak]() -> GtkWindow* {
        auto self = weak.lock();
        return self ? self->window() : nullptr;
      },
      [weak] {
        auto self = weak.lock();
        return self ? self->document_uri() : std::string();
      });
}

}  // namespace shell
