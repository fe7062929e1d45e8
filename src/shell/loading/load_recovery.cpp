#include "shell/loading/load_recovery.h"

#include <gio/gio.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <deque>
#include <string>

#include "platform/callback.h"
#include "platform/gobject_ptr.h"
#include "shell/loading/failure_page.h"
#include "shell/settings/server_url.h"

namespace shell {

namespace {

enum HangResponse { kWait = 1, kReload = 2 };

class LoadRecovery : public std::enable_shared_from_this<LoadRecovery> {
 public:
  LoadRecovery(const std::shared_ptr<platform::WebViewHost>& host, std::vector<int> delays)
      : host_(host), delays_(std::move(delays)) {}
  ~LoadRecovery() {
    if (monitor_handler_)
      g_signal_handler_disconnect(g_network_monitor_get_default(), monitor_handler_);
  }

  void connect(WebKitWebView* view);

 private:
  bool on_load_failed(const std::string& uri, const GError* error);
  void on_committed();
  void on_terminated(WebKitWebProcessTerminationReason reason);
  void on_responsive_changed(bool responsive);
  void show_failure(const std::string& uri, LoadFailure failure, const std::string& detail);
  void retry_now();
  void show_hang_notice();
  void hide_hang_notice();

  std::weak_ptr<platform::WebViewHost> host_;
  std::vector<int> delays_;
  std::string failed_uri_;  // set while the failure page stands for it
  size_t attempts_ = 0;
  platform::SourceGuard retry_timer_;
  std::deque<gint64> crashes_;  // monotonic times of recent ends of the web process
  platform::SourceGuard hang_timer_;
  GtkWidget* hang_bar_ = nullptr;  // owned by the window's box
  bool reloading_hung_page_ = false;
  gulong monitor_handler_ = 0;
};

void LoadRecovery::connect(WebKitWebView* view) {
  std::weak_ptr<LoadRecovery> weak = weak_from_this();
  platform::connect_signal<gboolean(WebKitWebView*, WebKitLoadEvent, gchar*, GError*)>(
      view, "load-failed",
      [weak](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error) -> gboolean {
        auto self = weak.lock();
        return self && self->on_load_failed(uri ? uri : "", error);
      });
  platform::connect_signal<gboolean(WebKitWebView*, gchar*, GTlsCertificate*,
                                    GTlsCertificateFlags)>(
      view, "load-failed-with-tls-errors",
      [weak](WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags) -> gboolean {
        // The certificate is never accepted: the page is not loaded and the user is told.
        auto self = weak.lock();
        if (!self) return FALSE;
        self->show_failure(uri ? uri : "", LoadFailure::Tls, "");
        return TRUE;
      });
  platform::connect_signal<void(WebKitWebView*, WebKitLoadEvent)>(
      view, "load-changed", [weak](WebKitWebView*, WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        if (auto self = weak.lock()) self->on_committed();
      });
  platform::connect_signal<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      view, "web-process-terminated",
      [weak](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
        if (auto self = weak.lock()) self->on_terminated(reason);
      });
  platform::connect_signal<void(WebKitWebView*, GParamSpec*)>(
      view, "notify::is-web-process-responsive", [weak](WebKitWebView* view, GParamSpec*) {
        if (auto self = weak.lock())
          self->on_responsive_changed(webkit_web_view_get_is_web_process_responsive(view));
      });
  monitor_handler_ = platform::connect_signal<void(GNetworkMonitor*, gboolean)>(
      g_network_monitor_get_default(), "network-changed", [weak](GNetworkMonitor*, gboolean up) {
        auto self = weak.lock();
        if (!self || !up || self->failed_uri_.empty()) return;
        self->retry_timer_.reset();
        self->retry_now();
      });
}

bool LoadRecovery::on_load_failed(const std::string& uri, const GError* error) {
  if (is_deliberate_stop(error)) return false;
  bool online = g_network_monitor_get_network_available(g_network_monitor_get_default());
  show_failure(uri, classify_load_error(error, online), error ? error->message : "");
  return true;
}

void LoadRecovery::show_failure(const std::string& uri, LoadFailure failure,
                                const std::string& detail) {
  auto host = host_.lock();
  if (!host) return;
  retry_timer_.reset();
  failed_uri_ = uri;
  FailurePage page{uri, failure, detail, source_of_server_address(uri), 0};
  // Retrying cannot mend a certificate; the user can still ask with the button.
  if (failure != LoadFailure::Tls && is_retryable_address(uri) && !delays_.empty()) {
    page.retry_in_seconds = delays_[std::min(attempts_, delays_.size() - 1)];
    ++attempts_;
    retry_timer_ = platform::add_timeout_seconds(static_cast<guint>(page.retry_in_seconds),
                                                 [weak = weak_from_this()] {
                                                   if (auto self = weak.lock()) self->retry_now();
                                                 });
  }
  host->load_own_page(failure_page_html(page), uri);
}

void LoadRecovery::retry_now() {
  auto host = host_.lock();
  if (host && !failed_uri_.empty()) host->load(failed_uri_);
}

void LoadRecovery::on_committed() {
  auto host = host_.lock();
  if (!host || host->showing_own_page()) return;
  failed_uri_.clear();
  attempts_ = 0;
  retry_timer_.reset();
}

void LoadRecovery::on_terminated(WebKitWebProcessTerminationReason reason) {
  auto host = host_.lock();
  if (!host) return;
  hide_hang_notice();
  std::string uri = failed_uri_.empty() ? host->document_uri() : failed_uri_;
  if (uri.empty()) return;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API &&
      std::exchange(reloading_hung_page_, false)) {
    host->load(uri);
    return;
  }
  gint64 now = g_get_monotonic_time();
  while (!crashes_.empty() && now - crashes_.front() > kCrashWindowSeconds * G_USEC_PER_SEC)
    crashes_.pop_front();
  if (crashes_.size() < static_cast<size_t>(kCrashReloads)) {
    crashes_.push_back(now);
    host->load(uri);
    return;
  }
  retry_timer_.reset();
  host->load_own_page(crash_page_html(uri), uri);
}

void LoadRecovery::on_responsive_changed(bool responsive) {
  if (responsive) {
    hide_hang_notice();
    return;
  }
  hang_timer_ = platform::add_timeout_seconds(kUnresponsiveSeconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->show_hang_notice();
  });
}

void LoadRecovery::show_hang_notice() {
  auto host = host_.lock();
  if (!host || hang_bar_ || webkit_web_view_get_is_web_process_responsive(host->view())) return;
  GtkWidget* bar = gtk_info_bar_new_with_buttons(_("Wait"), kWait, _("Reload"), kReload, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget* label = gtk_label_new(_("The page is not responding."));
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  std::weak_ptr<LoadRecovery> weak = weak_from_this();
  platform::connect_signal<void(GtkInfoBar*, gint)>(bar, "response", [weak](GtkInfoBar*, gint id) {
    auto self = weak.lock();
    if (!self) return;
    auto host = self->host_.lock();
    self->hide_hang_notice();
    if (id == kReload && host) {
      self->reloading_hung_page_ = true;
      webkit_web_view_terminate_web_process(host->view());
    }
  });
  hang_bar_ = bar;
  host->add_bar(bar, platform::WebViewHost::BarPlace::Top);
  gtk_widget_show_all(bar);
}

void LoadRecovery::hide_hang_notice() {
  hang_timer_.reset();
  if (GtkWidget* bar = std::exchange(hang_bar_, nullptr)) gtk_widget_destroy(bar);
}

}  // namespace

void attach_load_recovery(const std::shared_ptr<platform::WebViewHost>& host,
                          std::vector<int> retry_delays_seconds) {
  auto recovery = std::make_shared<LoadRecovery>(host, std::move(retry_delays_seconds));
  recovery->connect(host->view());
  host->keep(recovery);
}

}  // namespace shell
