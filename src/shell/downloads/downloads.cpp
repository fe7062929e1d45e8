#include "shell/downloads/downloads.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/callback.h"
#include "platform/gobject_ptr.h"
#include "platform/widgets/dialog_gtk.h"
#include "shell/downloads/download_bar.h"
#include "shell/loading/failure_page.h"
#include "shell/page_rules/new_windows.h"
#include "shell/page_rules/user_gestures.h"

namespace shell {

namespace {

using platform::GCharPtr;
using platform::GObjectPtr;

constexpr const char* kWindowKey = "plivet-downloads";

// What one window knows about its downloads.
struct WindowDownloads {
  std::weak_ptr<platform::WebViewHost> host;
  std::shared_ptr<UserGestures> gestures;
  std::optional<std::uint64_t> gestures_at_last_ask;

  // One notice counts the downloads refused since it was last closed.
  std::shared_ptr<DownloadBar> blocked_bar;
  int blocked = 0;

  // A page may start one download by itself; a chain of them needs the user's hand between
  // each, or a page could bury the window under choosers.
  bool may_ask() const {
    return !gestures_at_last_ask || *gestures_at_last_ask != gestures->count();
  }
};

// The window's record lives as long as its web view; a download holds it on past a popup.
std::shared_ptr<WindowDownloads> downloads_of(WebKitWebView* view) {
  auto* held = view ? static_cast<std::shared_ptr<WindowDownloads>*>(
                          g_object_get_data(G_OBJECT(view), kWindowKey))
                    : nullptr;
  return held ? *held : nullptr;
}

// Starts keeping the record of `view`'s downloads.
std::shared_ptr<WindowDownloads> track(WebKitWebView* view,
                                       std::weak_ptr<platform::WebViewHost> host) {
  auto window =
      std::make_shared<WindowDownloads>(WindowDownloads{std::move(host), UserGestures::of(view)});
  g_object_set_data_full(
      G_OBJECT(view), kWindowKey, new std::shared_ptr<WindowDownloads>(window),
      [](gpointer data) { delete static_cast<std::shared_ptr<WindowDownloads>*>(data); });
  return window;
}

// One download from the moment WebKit starts it; shared by its signal handlers.
struct Job {
  GObjectPtr<WebKitDownload> download;
  std::shared_ptr<WindowDownloads> started_in;  // the window whose page started it
  std::weak_ptr<platform::WebViewHost> host;    // where its notice is shown
  std::string name;                             // shown to the user
  std::string target;                           // chosen by the user
  std::string temporary;  // where WebKit writes; renamed over `target` once complete
  std::shared_ptr<DownloadBar> bar;
  bool failed = false;
};

// A hidden name beside `target` that nothing uses yet. The chosen name may already be as long
// as a name can be, so it is cut short in it: the name must fit with what is added around
// it, and with the ending WebKit adds while it writes (".wkdownload").
std::string temporary_beside(const std::string& target) {
  constexpr size_t kAdded = 1 + 1 + 8 + 5 + 11;  // ".", ".", the tag, ".part", WebKit's ending
  GCharPtr folder(g_path_get_dirname(target.c_str()));
  GCharPtr base(g_path_get_basename(target.c_str()));
  std::string_view kept = base.get();
  if (kept.size() > kMaxFileNameBytes - kAdded) kept = kept.substr(0, kMaxFileNameBytes - kAdded);
  for (;;) {
    GCharPtr name(g_strdup_printf(".%.*s.%08x.part", static_cast<int>(kept.size()), kept.data(),
                                  g_random_int()));
    GCharPtr path(g_build_filename(folder.get(), name.get(), nullptr));
    GStatBuf st;
    if (g_lstat(path.get(), &st) != 0) return path.get();
  }
}

void show_bar(Job& job) {
  auto host = job.host.lock();
  if (!host || job.bar) return;
  job.bar = DownloadBar::create(host->window());
  host->add_bar(job.bar->widget(), platform::WebViewHost::BarPlace::Bottom);
}

void refuse(const std::shared_ptr<Job>& job) {
  webkit_download_cancel(job->download.get());
  auto host = job->host.lock();
  // One count per window, whether its own page or one of its popups started them.
  std::shared_ptr<WindowDownloads> window = host ? downloads_of(host->view()) : nullptr;
  if (!window) return;
  if (!window->blocked_bar || window->blocked_bar->closed()) {
    window->blocked = 0;
    window->blocked_bar = DownloadBar::create(host->window());
    host->add_bar(window->blocked_bar->widget(), platform::WebViewHost::BarPlace::Bottom);
  }
  window->blocked_bar->blocked(++window->blocked);
}

// An error answer is not the file the page offered (a link with a download attribute to a
// missing file, say): nothing is asked and the window says what the server answered.
void refuse_error_answer(const std::shared_ptr<Job>& job, guint status) {
  job->failed = true;
  webkit_download_cancel(job->download.get());
  show_bar(*job);
  if (!job->bar) return;
  const char* phrase = soup_status_get_phrase(status);
  GCharPtr reason(g_strdup_printf(_("the server answered %u %s"), status, phrase ? phrase : ""));
  job->bar->failed(job->name, g_strstrip(reason.get()));
}

// The chooser is modal to the window the download came from while that is still showing (a
// popup, say); else to the window that shows the download's notice.
GtkWindow* asking_window(const Job& job, const platform::WebViewHost* host) {
  WebKitWebView* view = webkit_download_get_web_view(job.download.get());
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  if (top && GTK_IS_WINDOW(top) && gtk_widget_get_visible(top) && !gtk_widget_in_destruction(top))
    return GTK_WINDOW(top);
  return host ? host->window() : nullptr;
}

void destination_chosen(const std::shared_ptr<Job>& job, const platform::ChooserAnswer& answer) {
  if (job->failed) return;  // the page went while the chooser was open
  if (!answer || !answer.value() || answer.value()->empty()) {
    webkit_download_cancel(job->download.get());
    return;
  }
  job->target = answer.value()->front();
  GCharPtr shown(g_filename_display_basename(job->target.c_str()));
  job->name = shown.get();
  job->temporary = temporary_beside(job->target);
  GCharPtr uri(g_filename_to_uri(job->temporary.c_str(), nullptr, nullptr));
  show_bar(*job);
  if (job->bar) {
    job->bar->started(job->name, [weak = std::weak_ptr<Job>(job)] {
      if (auto held = weak.lock()) webkit_download_cancel(held->download.get());
    });
  }
  // The temporary name is new: WebKit creates it and refuses should it have appeared since.
  webkit_download_set_allow_overwrite(job->download.get(), FALSE);
  webkit_download_set_destination(job->download.get(), uri.get());
}

void ask(const std::shared_ptr<Job>& job, const char* suggested) {
  auto host = job->host.lock();
  WindowDownloads& downloads = *job->started_in;
  GtkWindow* parent = asking_window(*job, host.get());
  if (!parent || !downloads.may_ask()) {
    refuse(job);
    return;
  }
  downloads.gestures_at_last_ask = downloads.gestures->count();
  platform::FileChooserRequest request;
  request.action = platform::ChooserAction::Save;
  request.title = _("Save Download");
  request.start_folder = download_folder();
  request.proposed_name = proposed_download_name(suggested ? suggested : "");
  request.parent = parent;
  // Should the page close its popup meanwhile, the popup stays until the chooser has answered.
  std::shared_ptr<void> hold;
  if (!host || parent != host->window())
    hold = hold_popup(webkit_download_get_web_view(job->download.get()));
  platform::show_file_chooser(request, [job, hold](platform::ChooserAnswer answer) mutable {
    hold.reset();
    destination_chosen(job, answer);
  });
}

// The network stack reports some bodies that ended early as complete (an HTTP/1.0 answer
// whose connection closed before its declared length, say): that length tells them apart.
// Under a content coding the declared length is that of the coded body, which says nothing
// about the decoded one.
std::optional<std::string> cut_short(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return std::nullopt;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* coding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return std::nullopt;
  const guint64 declared = webkit_uri_response_get_content_length(response);
  const guint64 received = webkit_download_get_received_data_length(download);
  if (declared == 0 || received >= declared) return std::nullopt;
  GCharPtr text(g_strdup_printf(_("the server sent %s of %s bytes"),
                                std::to_string(received).c_str(),
                                std::to_string(declared).c_str()));
  return std::string(text.get());
}

void finished(const std::shared_ptr<Job>& job) {
  if (job->failed || job->temporary.empty()) return;
  if (auto short_by = cut_short(job->download.get())) {
    job->failed = true;
    g_unlink(job->temporary.c_str());
    if (job->bar) job->bar->failed(job->name, *short_by);
    return;
  }
  if (g_rename(job->temporary.c_str(), job->target.c_str()) != 0) {
    int error = errno;
    g_unlink(job->temporary.c_str());
    if (job->bar) job->bar->failed(job->name, g_strerror(error));
    return;
  }
  if (job->bar) job->bar->finished(job->name, job->target);
}

void failed(const std::shared_ptr<Job>& job, const GError* error) {
  if (job->failed) return;  // already told, as for a refused error answer
  job->failed = true;
  // Only our own temporary file is ever removed; the chosen file stays as it was.
  if (!job->temporary.empty()) g_unlink(job->temporary.c_str());
  if (!job->bar) return;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    job->bar->close();
  else
    job->bar->failed(job->name, error ? error->message : "");
}

void download_started(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) {
    // No window to ask in: nothing may be written without asking.
    webkit_download_cancel(download);
    return;
  }
  // A popup has no bar of its own: its downloads are shown in the window that opened it, which
  // outlives it (a popup often closes itself as soon as its download has started).
  std::shared_ptr<WindowDownloads> window = downloads_of(view);
  if (!window) window = track(view, popup_owner(view));
  auto job = std::make_shared<Job>();
  job->download = GObjectPtr<WebKitDownload>::ref(download);
  job->started_in = window;
  job->host = window->host;
  job->name = _("a file");
  std::weak_ptr<Job> weak = job;
  // The handlers hold the job; it goes with the download object.
  platform::connect_signal<gboolean(WebKitDownload*, gchar*)>(
      download, "decide-destination", [job](WebKitDownload* self, gchar* suggested) -> gboolean {
        job->name = proposed_download_name(suggested ? suggested : "");
        WebKitURIResponse* response = webkit_download_get_response(self);
        if (response && is_error_answer(response))
          refuse_error_answer(job, webkit_uri_response_get_status_code(response));
        else
          ask(job, suggested);
        return TRUE;
      });
  platform::connect_signal<void(WebKitDownload*, GParamSpec*)>(
      download, "notify::estimated-progress", [weak](WebKitDownload* self, GParamSpec*) {
        auto held = weak.lock();
        if (held && held->bar) held->bar->progress(webkit_download_get_estimated_progress(self));
      });
  platform::connect_signal<void(WebKitDownload*, GError*)>(download, "failed",
                                                           [weak](WebKitDownload*, GError* error) {
                                                             if (auto held = weak.lock())
                                                               failed(held, error);
                                                           });
  platform::connect_signal<void(WebKitDownload*)>(download, "finished", [weak](WebKitDownload*) {
    if (auto held = weak.lock()) finished(held);
  });
}

void watch_context(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kWindowKey)) return;
  g_object_set_data(G_OBJECT(context), kWindowKey, GINT_TO_POINTER(1));
  platform::connect_signal<void(WebKitWebContext*, WebKitDownload*)>(
      context, "download-started",
      [](WebKitWebContext*, WebKitDownload* download) { download_started(download); });
}

}  // namespace

std::string proposed_download_name(std::string_view suggested) {
  size_t cut = suggested.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? suggested : suggested.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return _("download");
  return fit_file_name(name);
}

std::string fit_file_name(std::string_view name) {
  if (name.size() <= kMaxFileNameBytes) return std::string(name);
  size_t dot = name.rfind('.');
  std::string_view extension;
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes)
    extension = name.substr(dot);
  size_t keep = kMaxFileNameBytes - extension.size();
  // Cut before a character, never inside one: the name stays UTF-8.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return std::string(name.substr(0, keep)) + std::string(extension);
}

std::string download_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

void attach_downloads(platform::WebViewHost& host) {
  WebKitWebView* view = host.view();
  if (!view) return;
  track(view, host.weak_from_this());
  // WebKit leaves a response it cannot show blank; it is the page's file to save instead.
  host.attach({.decide_policy = [](WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) return false;
    // Only a successful answer is a file to save; a frame's error answer it cannot show
    // is left out. The top document's never comes here: the failure page tells it.
    if (is_error_answer(webkit_response_policy_decision_get_response(response)))
      webkit_policy_decision_ignore(decision);
    else
      webkit_policy_decision_download(decision);
    return true;
  }});
  watch_context(webkit_web_view_get_context(view));
}

}  // namespace shell
