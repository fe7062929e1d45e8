#include "shell/loading/load_recovery.h"

#include <gio/gio.h>
#include <glib/gi18n.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/callback.h"
#include "platform/gobject_ptr.h"
#include "shell/loading/failure_page.h"
#include "shell/loading/relay_answers.h"
#include "shell/loading/worker_hosts.h"
#include "shell/notice_bar.h"
#include "shell/settings/server_url.h"

namespace shell {

namespace {

// Positive numbers, because GTK's predefined response ids are negative. Any response other than
// kReload just closes the notice.
enum HangResponse { kWait = 1, kReload = 2 };

class LoadRecovery : public std::enable_shared_from_this<LoadRecovery> {
 public:
  LoadRecovery(const std::shared_ptr<platform::WebViewHost>& host, std::vector<int> delays)
      : host_(host), delays_(std::move(delays)) {}
  ~LoadRecovery() {
    if (crash_bar_) g_object_remove_weak_pointer(G_OBJECT(crash_bar_), crash_bar_slot());
    if (reach_check_) g_cancellable_cancel(reach_check_.get());
    if (monitor_handler_)
      g_signal_handler_disconnect(g_network_monitor_get_default(), monitor_handler_);
  }

  void connect(platform::WebViewHost& host);

  gpointer* crash_bar_slot() { return reinterpret_cast<gpointer*>(&crash_bar_); }

 private:
  bool on_load_failed(const std::string& uri, const GError* error);
  void on_started();
  void without_network(const std::string& uri);
  void check_reach(const std::string& uri);
  bool on_answer(WebKitPolicyDecision* decision);
  void on_committed();
  void on_terminated(WebKitWebProcessTerminationReason reason);
  void on_responsive_changed(bool responsive);
  void show_failure(const std::string& uri, LoadFailure failure, const std::string& detail,
                    const std::string& answer = "");
  void retry_now();
  void show_hang_notice();
  void hide_hang_notice();
  void show_crash_notice();

  std::weak_ptr<platform::WebViewHost> host_;
  std::vector<int> delays_;
  std::string failed_uri_;   // set while the failure page stands for it
  std::string started_uri_;  // the web address the load under way is for
  // Why the load was stopped at its answer: the server's error answer, or the relay's own.
  struct RefusedAnswer {
    LoadFailure failure = LoadFailure::ErrorAnswer;
    std::string detail;
    std::string answer;  // an error answer's status
  };
  std::optional<RefusedAnswer> refused_answer_;
  std::string in_reach_;  // found in reach without a network: its next load goes ahead
  platform::GObjectPtr<GCancellable> reach_check_;
  size_t attempts_ = 0;
  platform::SourceGuard retry_timer_;
  std::deque<gint64> crashes_;  // monotonic times of recent ends of the web process
  platform::SourceGuard hang_timer_;
  GtkWidget* hang_bar_ = nullptr;  // owned by the window's box
  bool reloading_hung_page_ = false;
  bool reloading_after_crash_ = false;  // until the reloaded document commits
  GtkWidget* crash_bar_ = nullptr;      // owned by the window's box; cleared when it goes
  gulong monitor_handler_ = 0;
  std::shared_ptr<WorkerHosts> workers_;
};

void LoadRecovery::connect(platform::WebViewHost& host) {
  WebKitWebView* view = host.view();
  std::weak_ptr<LoadRecovery> weak = weak_from_this();
  workers_ = std::make_shared<WorkerHosts>(webkit_web_view_get_website_data_manager(view));
  workers_->refresh();
  host.attach({
      // Ahead of the downloads' rules: an error answer of the top document is never a file.
      .decide_policy =
          [weak](WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
            auto self = weak.lock();
            return self && type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
                   self->on_answer(decision);
          },
      .load_changed =
          [weak](WebKitLoadEvent event) {
            auto self = weak.lock();
            if (!self) return;
            if (event == WEBKIT_LOAD_STARTED) self->on_started();
            if (event == WEBKIT_LOAD_COMMITTED) self->on_committed();
          },
      .load_failed =
          [weak](const char* uri, GError* error) {
            auto self = weak.lock();
            return self && self->on_load_failed(uri ? uri : "", error);
          },
      .web_process_terminated =
          [weak](WebKitWebProcessTerminationReason reason) {
            if (auto self = weak.lock()) self->on_terminated(reason);
          },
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
  // The program stopped this load itself for the error answer it refused to show.
  if (refused_answer_) {
    RefusedAnswer refused = *std::exchange(refused_answer_, std::nullopt);
    show_failure(uri, refused.failure, refused.detail, refused.answer);
    return true;
  }
  if (is_deliberate_stop(error)) return false;
  bool online = g_network_monitor_get_network_available(g_network_monitor_get_default());
  show_failure(uri, classify_load_error(error, online), error ? error->message : "");
  return true;
}

// Without a network a load can hang until it comes back: the window says so at once and
// tries again when the network monitor reports one.
void LoadRecovery::on_started() {
  refused_answer_.reset();
  auto host = host_.lock();
  // The failure page's own load leaves the reach check for the address it stands for going.
  if (!host || host->own_page_pending()) {
    started_uri_.clear();
    return;
  }
  if (reach_check_) g_cancellable_cancel(reach_check_.get());
  const char* uri = webkit_web_view_get_uri(host->view());
  started_uri_ = uri && is_retryable_address(uri) ? uri : "";
  if (started_uri_.empty() || !needs_network(started_uri_)) return;
  if (g_network_monitor_get_network_available(g_network_monitor_get_default())) return;
  if (std::exchange(in_reach_, {}) == started_uri_) return;
  // A service worker of the address's host may answer it from a copy of its own: the load
  // goes ahead meanwhile. The workers are listed afresh (one may have been registered or
  // removed since the last listing), and only a host without one gets the failure page at once.
  workers_->refresh([weak = weak_from_this(), uri_now = started_uri_] {
    if (auto self = weak.lock()) self->without_network(uri_now);
  });
}

// The load of `uri`, started without a network, while it is still under way and no service
// worker may answer it.
void LoadRecovery::without_network(const std::string& uri) {
  auto host = host_.lock();
  if (!host || started_uri_ != uri || !webkit_web_view_is_loading(host->view()) ||
      workers_->has_worker(host_of(uri)))
    return;
  // Finding out can take as long as a name lookup without a network: the failure page is
  // shown meanwhile, and the address loaded again should it be in reach after all.
  show_failure(uri, LoadFailure::NoNetwork, "");
  check_reach(uri);
}

// A network without a default route (an intranet, say) may still reach its server: an address
// the monitor finds in reach is loaded after all.
void LoadRecovery::check_reach(const std::string& uri) {
  platform::ErrorSlot error;
  auto address = platform::GObjectPtr<GSocketConnectable>::adopt(
      g_network_address_parse_uri(uri.c_str(), 443, error.out()));
  if (!address) return;
  reach_check_ = platform::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  struct Pending {
    std::weak_ptr<LoadRecovery> recovery;
    std::string uri;
  };
  g_network_monitor_can_reach_async(
      g_network_monitor_get_default(), address.get(), reach_check_.get(),
      [](GObject* monitor, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        platform::ErrorSlot unreachable;
        if (!g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(monitor), result,
                                                unreachable.out()))
          return;
        auto self = pending->recovery.lock();
        if (!self || self->failed_uri_ != pending->uri) return;
        self->in_reach_ = pending->uri;
        self->retry_timer_.reset();
        self->retry_now();
      },
      new Pending{weak_from_this(), uri});
}

// Only a successful answer is the page. An error answer (a proxy refusing the tunnel, say,
// whose answer would otherwise stand for the https page) is not shown but told.
bool LoadRecovery::on_answer(WebKitPolicyDecision* decision) {
  auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(answer)) return false;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
  if (!is_error_answer(response)) return false;
  if (auto relayed = relay_failure(response)) {
    refused_answer_ = RefusedAnswer{relayed->failure, relayed->detail, {}};
  } else {
    guint status = webkit_uri_response_get_status_code(response);
    const char* phrase = soup_status_get_phrase(status);
    refused_answer_ =
        RefusedAnswer{LoadFailure::ErrorAnswer,
                      {},
                      std::to_string(status) + (phrase ? std::string(" ") + phrase : "")};
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

void LoadRecovery::show_failure(const std::string& uri, LoadFailure failure,
                                const std::string& detail, const std::string& answer) {
  auto host = host_.lock();
  if (!host) return;
  retry_timer_.reset();
  failed_uri_ = uri;
  FailurePage page{uri, failure, detail, std::nullopt, 0, answer};
  if (auto server = server_address_of(uri)) {
    page.source = server->source;
    page.unused_config = std::move(server->unused_config);
  }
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

// Leaves failed_uri_ set, so the address is still known if the web process ends before the new
// load commits.
void LoadRecovery::retry_now() {
  auto host = host_.lock();
  if (host && !failed_uri_.empty()) host->load(failed_uri_);
}

// The document a crash reload brings carries its mark on the view until the next one.
constexpr const char* kCrashDocumentKey = "plivet-document-after-crash";

void LoadRecovery::on_committed() {
  auto host = host_.lock();
  if (!host) return;
  g_object_set_data(G_OBJECT(host->view()), kCrashDocumentKey, nullptr);
  if (host->showing_own_page()) return;
  if (std::exchange(reloading_after_crash_, false))
    g_object_set_data_full(G_OBJECT(host->view()), kCrashDocumentKey,
                           new std::uint64_t(host->document()),
                           [](gpointer data) { delete static_cast<std::uint64_t*>(data); });
  // The web engine refuses some addresses (ports of other kinds of servers) without an
  // error: the load of a web address ends in an empty document instead.
  const char* committed = webkit_web_view_get_uri(host->view());
  if (!started_uri_.empty() && committed && g_str_equal(committed, "about:blank")) {
    const std::string refused = std::exchange(started_uri_, {});
    show_failure(refused, classify_refused_address(refused), "");
    return;
  }
  started_uri_.clear();
  failed_uri_.clear();
  attempts_ = 0;
  retry_timer_.reset();
  // The page may register a service worker: a load without a network asks again, and what is
  // learnt here stands should that listing fail.
  workers_->refresh();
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
    // Only the page's own document follows the crash: a failure page shown meanwhile is
    // reloaded as the address it stands for, and was no work of the page's.
    reloading_after_crash_ = failed_uri_.empty();
    host->load(uri);
    show_crash_notice();
    return;
  }
  reloading_after_crash_ = false;
  retry_timer_.reset();
  host->load_own_page(crash_page_html(uri), uri);
}

void LoadRecovery::on_responsive_changed(bool responsive) {
  if (responsive) {
    hide_hang_notice();
    return;
  }
  // The wait lets a short stall pass unseen: if the process answers in time, hide_hang_notice
  // stops this timer.
  hang_timer_ = platform::add_timeout_seconds(kUnresponsiveSeconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->show_hang_notice();
  });
}

void LoadRecovery::show_hang_notice() {
  auto host = host_.lock();
  // Asks again because the state may have changed during the wait, and keeps a second notice from
  // joining one already shown.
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
    // Destroys the bar whose signal is being handled, so only local variables are used from here
    // on.
    self->hide_hang_notice();
    if (id == kReload && host) {
      // Set before the process is ended, so on_terminated finds it whenever the signal comes.
      self->reloading_hung_page_ = true;
      webkit_web_view_terminate_web_process(host->view());
    }
  });
  hang_bar_ = bar;
  host->add_bar(bar, platform::WebViewHost::BarPlace::Top);
  gtk_widget_show_all(bar);
}

void LoadRecovery::show_crash_notice() {
  auto host = host_.lock();
  if (!host || crash_bar_) return;
  crash_bar_ = show_notice_bar(*host, _("The page stopped working and was reloaded."));
  g_object_add_weak_pointer(G_OBJECT(crash_bar_), crash_bar_slot());
}

// Clears the member before destroying the widget, so that nothing reached from there sees a dead
// pointer. Without a bar it just stops the timer.
void LoadRecovery::hide_hang_notice() {
  hang_timer_.reset();
  if (GtkWidget* bar = std::exchange(hang_bar_, nullptr)) gtk_widget_destroy(bar);
}

}  // namespace

bool document_follows_crash(platform::WebViewHost& host) {
  auto* document =
      static_cast<std::uint64_t*>(g_object_get_data(G_OBJECT(host.view()), kCrashDocumentKey));
  return document && *document == host.document();
}

void attach_load_recovery(const std::shared_ptr<platform::WebViewHost>& host,
                          std::vector<int> retry_delays_seconds) {
  auto recovery = std::make_shared<LoadRecovery>(host, std::move(retry_delays_seconds));
  recovery->connect(*host);
  host->keep(recovery);
}

}  // namespace shell
