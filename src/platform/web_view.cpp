#include "platform/web_view.h"

#include <memory>
#include <new>

#include "platform/callback.h"
#include "platform/web_context.h"

namespace platform {

namespace {

// Unanswered replies kept per page; past this the oldest are let go (WebKit then settles
// them with `undefined`, which the page's transport ignores).
constexpr size_t kMaxUnanswered = 256;

constexpr const char* kBlank = "about:blank";

// Runs `task` with the host after `ms`, from the main loop, while the host lives.
guint after(int ms, std::weak_ptr<WebViewHost> host, void (*task)(WebViewHost&)) {
  struct Job {
    std::weak_ptr<WebViewHost> host;
    void (*task)(WebViewHost&);
  };
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(ms),
      [](gpointer data) {
        auto* job = static_cast<Job*>(data);
        if (auto self = job->host.lock()) job->task(*self);
        return G_SOURCE_REMOVE;
      },
      new Job{std::move(host), task}, [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context,
                           std::weak_ptr<WebViewHost> host, std::uint64_t document)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(GObjectPtr<JSCContext>::ref(context)),
      host_(std::move(host)),
      document_(document) {}

bool PendingReply::send(const Answer& answer, const Writer& writer) {
  if (!reply_) return true;
  auto host = host_.lock();
  if (!host) {
    reply_.reset();
    return true;
  }
  if (host->document() != document_) {
    // The document that asked has been replaced; its answer must not reach the new one.
    reply_.reset();
    return false;
  }
  GObjectPtr<JSCValue> value;
  try {
    value = writer(context_.get(), answer);
  } catch (const std::bad_alloc&) {
    // An answer too big to write out still settles the call, as a failure.
    value = writer(context_.get(), Answer::failure("not enough memory for the answer"));
  }
  webkit_script_message_reply_return_value(reply_.get(), value.get());
  reply_.reset();
  return true;
}

std::shared_ptr<WebViewHost> WebViewHost::create(const WindowSpec& window_spec,
                                                 const std::vector<std::string>& scripts,
                                                 MessageHandler on_message,
                                                 ClosedHandler on_closed) {
  std::shared_ptr<WebViewHost> host(new WebViewHost());
  host->label_ = window_spec.label;
  host->on_message_ = std::move(on_message);
  host->on_closed_ = std::move(on_closed);

  host->content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  host->add_scripts(scripts);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      host->content_.get(), kMessageHandlerName, nullptr);

  std::weak_ptr<WebViewHost> weak = host;
  connect_signal<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
      host->content_.get(), "script-message-with-reply-received::plivetIpc",
      [weak](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply) {
        auto self = weak.lock();
        if (!self) {
          webkit_script_message_reply_return_error_message(reply,
                                                           "failed to acquire webview reference");
          return TRUE;
        }
        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message), weak,
                                                      self->document_);
        if (self->on_message_) self->on_message_(*self, message, std::move(pending));
        return TRUE;
      });

  host->view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                   host->content_.get(), "web-context", web_context(), nullptr));
  connect_signal<void(WebKitWebView*, WebKitLoadEvent)>(
      host->view_, "load-changed", [weak](WebKitWebView*, WebKitLoadEvent event) {
        auto self = weak.lock();
        if (!self) return;
        if (event == WEBKIT_LOAD_COMMITTED) self->on_committed();
        // The page being left has run its unload handlers once the empty one has loaded.
        if (event == WEBKIT_LOAD_FINISHED && self->leaving_ && self->document_uri_ == kBlank)
          self->leave_deadline_ = SourceGuard(after(0, self, &WebViewHost::finish_leaving));
        self->ask_behaviours(&ViewBehaviour::load_changed, event);
      });
  host->connect_behaviours();

  // The page's load starts the web process, which starts up while the window is built.
  if (!window_spec.url.empty()) host->load(window_spec.url);
  host->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(host->window_, window_spec.title.c_str());
  gtk_window_set_default_size(host->window_, window_spec.width, window_spec.height);
  gtk_window_set_resizable(host->window_, window_spec.resizable);
  if (window_spec.min_width > 0 || window_spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = window_spec.min_width;
    geometry.min_height = window_spec.min_height;
    gtk_window_set_geometry_hints(host->window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (window_spec.maximized) gtk_window_maximize(host->window_);
  if (window_spec.fullscreen) gtk_window_fullscreen(host->window_);

  host->box_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_start(host->box_, GTK_WIDGET(host->view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(host->window_), GTK_WIDGET(host->box_));

  // Closing goes through the page: WebKit runs `beforeunload` and answers with "close" when
  // the page lets the window go. Connected after, so handlers others connect see the request.
  connect_signal_after<gboolean(GtkWidget*, GdkEvent*)>(host->window_, "delete-event",
                                                        [weak](GtkWidget*, GdkEvent*) -> gboolean {
                                                          if (auto self = weak.lock())
                                                            self->request_close();
                                                          return TRUE;
                                                        });
  connect_signal<void(WebKitWebView*)>(host->view_, "close", [weak](WebKitWebView*) {
    // A page's own window.close() does not end the program's window; only our request does.
    auto self = weak.lock();
    if (!self) return;
    // A page that lets go when only asked keeps its window.
    if (!self->close_pending_) {
      if (auto told = std::exchange(self->query_told_, nullptr)) told(false);
      return;
    }
    // Destroyed from the main loop, not from inside the web view's own signal.
    run_when_idle(
        [weak] {
          if (auto host = weak.lock()) host->close();
        },
        G_PRIORITY_DEFAULT);
  });
  connect_signal<gboolean(WebKitWebView*, WebKitScriptDialog*)>(
      host->view_, "script-dialog", [weak](WebKitWebView*, WebKitScriptDialog* dialog) -> gboolean {
        auto self = weak.lock();
        if (!self || webkit_script_dialog_get_dialog_type(dialog) !=
                         WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
          return FALSE;
        self->on_script_dialog(dialog);
        return TRUE;
      });
  connect_signal<void(GtkWidget*)>(host->window_, "destroy", [weak](GtkWidget*) {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    self->closed_ = true;
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->box_ = nullptr;
    self->unanswered_.clear();
    if (self->on_closed_) self->on_closed_(*self);
    self->kept_.clear();
  });

  if (window_spec.visible) gtk_widget_show_all(GTK_WIDGET(host->window_));
  return host;
}

WebViewHost::~WebViewHost() {
  if (content_) {
    webkit_user_content_manager_unregister_script_message_handler(content_.get(),
                                                                  kMessageHandlerName);
  }
  if (window_ && !closed_) {
    closed_ = true;
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void WebViewHost::add_scripts(const std::vector<std::string>& scripts) {
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);
  }
}

void WebViewHost::connect_behaviours() {
  std::weak_ptr<WebViewHost> weak = weak_from_this();
  connect_signal<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
      view_, "decide-policy",
      [weak](WebKitWebView*, WebKitPolicyDecision* decision,
             WebKitPolicyDecisionType type) -> gboolean {
        auto self = weak.lock();
        return self && self->ask_behaviours(&ViewBehaviour::decide_policy, decision, type);
      });
  connect_signal<gboolean(WebKitWebView*, WebKitLoadEvent, gchar*, GError*)>(
      view_, "load-failed",
      [weak](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error) -> gboolean {
        auto self = weak.lock();
        return self && self->ask_behaviours(&ViewBehaviour::load_failed,
                                            static_cast<const char*>(uri), error);
      });
  connect_signal<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      view_, "web-process-terminated",
      [weak](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
        if (auto self = weak.lock())
          self->ask_behaviours(&ViewBehaviour::web_process_terminated, reason);
      });
  connect_signal<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
      view_, "permission-request",
      [weak](WebKitWebView*, WebKitPermissionRequest* request) -> gboolean {
        auto self = weak.lock();
        return self && self->ask_behaviours(&ViewBehaviour::permission_request, request);
      });
}

void WebViewHost::on_committed() {
  const char* uri = webkit_web_view_get_uri(view_);
  document_uri_ = uri ? uri : "";
  ++document_;
  own_document_ = std::exchange(own_page_pending_, false);
  retired_ = false;
  unanswered_.clear();
}

void WebViewHost::load(const std::string& uri) {
  if (!view_) return;
  requested_load_ = uri;
  own_page_pending_ = false;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebViewHost::load_own_page(const std::string& html, const std::string& for_uri) {
  if (!view_) return;
  own_page_pending_ = true;
  webkit_web_view_load_alternate_html(view_, html.c_str(), for_uri.c_str(), nullptr);
}

bool WebViewHost::take_requested_load(const std::string& uri) {
  if (requested_load_.empty() || requested_load_ != uri) return false;
  requested_load_.clear();
  return true;
}

void WebViewHost::run_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebViewHost::close() {
  if (window_ && !closed_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebViewHost::request_close() {
  if (!view_) return;
  // A page that cannot answer must not keep the window: a crashed or hung web process never
  // would.
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    close();
    return;
  }
  close_pending_ = true;
  webkit_web_view_try_close(view_);
}

void WebViewHost::ask_before_leaving(std::function<void(bool asks)> told) {
  if (!view_ || close_pending_ || leaving_ ||
      !webkit_web_view_get_is_web_process_responsive(view_)) {
    told(false);
    return;
  }
  query_told_ = std::move(told);
  webkit_web_view_try_close(view_);
}

void WebViewHost::close_without_asking() {
  if (!view_ || leaving_) return;
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    close();
    return;
  }
  leaving_ = true;
  leave_deadline_ = SourceGuard(after(kQuietCloseMs, weak_from_this(), &finish_leaving));
  gtk_widget_hide(GTK_WIDGET(window_));
  unload_once_hidden();
}

void WebViewHost::finish_leaving(WebViewHost& host) {
  host.leave_deadline_.release();  // it is the source running now
  host.close();
}

// WebKit tells the page it is hidden by a message of its own; the document is left only once
// the page has seen that, so that `visibilitychange` comes before `pagehide` as in a browser.
void WebViewHost::unload_once_hidden() {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(
      view_, "document.visibilityState", -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<WebViewHost>> weak(
            static_cast<std::weak_ptr<WebViewHost>*>(data));
        auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
        GCharPtr state(value && jsc_value_is_string(value.get()) ? jsc_value_to_string(value.get())
                                                                 : nullptr);
        auto self = weak->lock();
        if (!self) return;
        if ((state && g_str_equal(state.get(), "hidden")) || self->hidden_checks_left_-- <= 0) {
          self->load(kBlank);
          return;
        }
        // Asked again shortly: WebKit has no signal for the page having seen it.
        after(20, self, [](WebViewHost& host) { host.unload_once_hidden(); });
      },
      new std::weak_ptr<WebViewHost>(weak_from_this()));
}

void WebViewHost::on_script_dialog(WebKitScriptDialog* dialog) {
  // Answered within the signal: closing a dialog before its signal returns frees it twice.
  if (!leave_prompt_ || leaving_) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return;
  }
  if (auto told = std::exchange(query_told_, nullptr)) told(true);
  auto answer = [weak = weak_from_this(), dialog = webkit_script_dialog_ref(dialog)](bool leave) {
    // Leaving closes the window, whether a close or only a question brought the box.
    if (auto self = weak.lock()) self->close_pending_ = leave;
    webkit_script_dialog_confirm_set_confirmed(dialog, leave);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  };
  leave_prompt_(window_, std::move(answer));
}

void WebViewHost::add_bar(GtkWidget* bar, BarPlace place) {
  if (!box_) return;
  if (place == BarPlace::Bottom) {
    gtk_box_pack_end(box_, bar, FALSE, FALSE, 0);
    return;
  }
  gtk_box_pack_start(box_, bar, FALSE, FALSE, 0);
  // Top bars go above the web view; a menu bar goes above everything.
  GList* children = gtk_container_get_children(GTK_CONTAINER(box_));
  const int view_index = g_list_index(children, view_);
  g_list_free(children);
  gtk_box_reorder_child(box_, bar, place == BarPlace::Menu ? 0 : view_index);
}

void WebViewHost::hold_unanswered(PendingReplyPtr reply) {
  if (unanswered_.size() >= kMaxUnanswered) unanswered_.erase(unanswered_.begin());
  unanswered_.push_back(std::move(reply));
}

void set_default_window_icon(const std::vector<std::uint8_t>& rgba, int width, int height) {
  auto* copy = new std::vector<std::uint8_t>(rgba);
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4,
      [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy));
  gtk_window_set_default_icon(pixbuf.get());
}

}  // namespace platform
