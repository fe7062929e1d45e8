#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/access/origin.h"
#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "platform/web_context.h"
#include "shell/loading/load_recovery.h"
#include "support/choosers.h"
#include "support/http_server.h"
#include "support/input.h"
#include "support/network_monitor.h"
#include "support/offline_copy.h"
#include "support/opener_stand_in.h"
#include "support/raw_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"
#include "support/web_processes.h"

namespace {

using platform::Json;
using testing_support::HttpServer;
using testing_support::RawServer;
using testing_support::ScopedEnv;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

constexpr const char* kHostedPage = "<!doctype html><title>hosted</title><p>hosted</p>";

// A loopback port nothing listens on (a server was there a moment ago), so connections to it
// are refused until a test starts a server on it.
int refusing_port() {
  HttpServer probe;
  return probe.port();
}

std::string loopback(int port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

// The program's own page as the user sees it.
struct ShownPage {
  std::string title, text, retry_href;
};

ShownPage shown_page(WebKitWebView* view) {
  auto r = TestApp::run_in(view,
                           "const retry = document.getElementById('retry');"
                           "return [document.title, document.body.innerText,"
                           "        retry ? retry.getAttribute('href') : null];");
  EXPECT_TRUE(r.ok) << r.error;
  if (!r.ok || !r.value.is_array()) return {};
  return {r.value[0].get<std::string>(), r.value[1].get<std::string>(),
          r.value[2].is_string() ? r.value[2].get<std::string>() : ""};
}

// What the page gets when it asks for the server address through the bridge.
Json ask_server_url(WebKitWebView* view) {
  auto r =
      TestApp::run_in(view,
                      "if (!window.__PLIVET__) return {err: 'no bridge'};"
                      "try { return {ok: await window.__PLIVET__.core.invoke('get_server_url')};"
                      "} catch (e) { return {err: String(e)}; }");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

const Json kRefused = {{"err", "Command get_server_url not allowed by ACL"}};

bool shows_real_page(TestApp& t, const std::string& uri) {
  return t.page().document_uri() == uri && !t.page().showing_own_page() &&
         !webkit_web_view_is_loading(t.page().view());
}

bool shows_own_page(TestApp& t, const std::string& uri) {
  return t.page().document_uri() == uri && t.page().showing_own_page() &&
         !webkit_web_view_is_loading(t.page().view());
}

// The server's origin is trusted here, so its real pages may ask for the server address: the
// program's own pages that stand in for it must not.
TEST(FailurePage, SaysWhatWasTriedAndWhyOffersRetryAndGetsNoBridge) {
  const int port = refusing_port();
  const std::string url = loopback(port) + "/hosted";
  ScopedEnv env;
  env.set("ZENTROVA_SERVER_URL", url);
  TestApp t{TestApp::Options{.trusted_origins = {loopback(port)},
                             .retry_delays_seconds = std::vector<int>{600}}};
  t.page().load(url);
  ASSERT_TRUE(spin_until([&] { return shows_own_page(t, url); })) << t.page().document_uri();

  ShownPage page = shown_page(t.page().view());
  EXPECT_EQ(page.title, "The page cannot be reached");
  for (const char* expected : {"The server refused the connection.",
                               "This address comes from the environment variable "
                               "ZENTROVA_SERVER_URL.",
                               "Trying again in 600 seconds."})
    EXPECT_NE(page.text.find(expected), std::string::npos) << expected << "\n" << page.text;
  EXPECT_NE(page.text.find(url), std::string::npos) << page.text;
  EXPECT_EQ(page.retry_href, url);
  EXPECT_EQ(ask_server_url(t.page().view()), kRefused);

  // Retry loads the address at once (the next automatic try is ten minutes away).
  HttpServer server(port);
  server.page("/hosted", kHostedPage);
  ASSERT_TRUE(t.run("document.getElementById('retry').click()").ok);
  ASSERT_TRUE(spin_until([&] { return shows_real_page(t, url); }, std::chrono::seconds(10)));
  EXPECT_EQ(server.hits("/hosted"), 1);
  EXPECT_EQ(ask_server_url(t.page().view()), Json({{"ok", url}}));
}

TEST(FailurePage, TriesAgainByItselfAndWhenTheNetworkComesBack) {
  struct Case {
    const char* name;
    std::vector<int> delays;
    bool network_back;
  };
  const Case cases[] = {
      {"after the wait it states", {1}, false},
      {"at once when the network monitor reports the network", {600}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = refusing_port();
    const std::string url = loopback(port) + "/hosted";
    TestApp t{TestApp::Options{.retry_delays_seconds = c.delays}};
    t.page().load(url);
    ASSERT_TRUE(spin_until([&] { return shows_own_page(t, url); }));
    HttpServer server(port);
    server.page("/hosted", kHostedPage);
    if (c.network_back)
      g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
    ASSERT_TRUE(spin_until([&] { return shows_real_page(t, url); }, std::chrono::seconds(10)));
    EXPECT_EQ(server.hits("/hosted"), 1);
  }
}

// A certificate nobody vouches for: the page is never loaded, nothing retries by itself, and
// the user is told why.
TEST(FailurePage, NeverAcceptsACertificateItCannotVerify) {
  testing_support::TempDir dir;
  const std::string pem = testing_support::untrusted_certificate(dir.path());
  ASSERT_FALSE(pem.empty()) << "openssl could not make a certificate";
  HttpServer server(0, pem);
  server.page("/hosted", kHostedPage);
  const std::string url = server.origin() + "/hosted";
  TestApp t{TestApp::Options{.retry_delays_seconds = std::vector<int>{1}}};
  t.page().load(url);
  ASSERT_TRUE(spin_until([&] { return shows_own_page(t, url); })) << t.page().document_uri();
  ShownPage page = shown_page(t.page().view());
  EXPECT_NE(page.text.find("security certificate could not be trusted"), std::string::npos)
      << page.text;
  EXPECT_EQ(page.text.find("Trying again"), std::string::npos) << page.text;
  EXPECT_EQ(page.retry_href, url);
  // A retry would come from a timer of the retry wait set before the page was shown; one of
  // the same wait and a lower priority set now runs after it, and a retry's load makes the
  // view busy at once.
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(t.page().view()); }));
  bool waited = false;
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, 1,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &waited, nullptr);
  ASSERT_TRUE(spin_until([&] { return waited; }));
  EXPECT_FALSE(webkit_web_view_is_loading(t.page().view())) << "the page was tried again";
  EXPECT_TRUE(shows_own_page(t, url));
  EXPECT_EQ(server.hits("/hosted"), 0);
}

// Counts the emissions of a web view signal, whoever handles them: once counted, the
// emission's handlers have all run.
class Emissions {
 public:
  explicit Emissions(const char* signal) {
    signal_ = g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(
        signal_, 0,
        [](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
          ++*static_cast<int*>(data);
          return TRUE;
        },
        &count_, nullptr);
  }
  ~Emissions() { g_signal_remove_emission_hook(signal_, hook_); }
  Emissions(const Emissions&) = delete;
  Emissions& operator=(const Emissions&) = delete;
  int count() const { return count_; }

 private:
  guint signal_ = 0;
  gulong hook_ = 0;
  int count_ = 0;
};

// A load of the top document that ends in an error the program did not cause shows the
// failure page, naming the address and why; the program's own stops show nothing and leave
// the page that was there.
TEST(FailurePage, EveryErrorButTheProgramsOwnStopsShowsIt) {
  HttpServer server;
  server.page("/hosted", kHostedPage);
  server.resource("/report",
                  {"text/plain", {{"Content-Disposition", "attachment; filename=\"r.txt\""}}, "r"});
  struct Case {
    const char* name;
    std::string address;
    bool by_page;        // the page goes there itself, else the program loads it
    const char* reason;  // null: a stop of the program's own
    const char* settled_by = "load-failed";  // a stop: the signal after which it is made
  };
  const Case cases[] = {
      {"port 9, which the web engine refuses", "http://127.0.0.1:9/hosted", false,
       "The port is not allowed"},
      {"port 6000, refused too", "http://127.0.0.1:6000/hosted", false, "The port is not allowed"},
      {"port 10080, refused too", "http://127.0.0.1:10080/hosted", false,
       "The port is not allowed"},
      {"a refused connection", loopback(refusing_port()) + "/hosted", false,
       "The server refused the connection."},
      {"a download", server.origin() + "/report", true, nullptr},
      {"the app-scheme guard", "plivet://localhost/index.html", true, nullptr, "decide-policy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t{TestApp::Options{.visible = true, .retry_delays_seconds = std::vector<int>{600}}};
    const std::string hosted = server.origin() + "/hosted";
    ASSERT_TRUE(t.load(hosted));
    Emissions settled(c.settled_by);
    if (c.by_page)
      ASSERT_TRUE(t.run("location.href = " + Json(c.address).dump()).ok);
    else
      t.page().load(c.address);
    if (c.reason) {
      ASSERT_TRUE(spin_until([&] { return shows_own_page(t, c.address); }))
          << t.page().document_uri();
      ShownPage page = shown_page(t.page().view());
      EXPECT_EQ(page.title, "The page cannot be reached");
      EXPECT_NE(page.text.find(c.address), std::string::npos) << page.text;
      EXPECT_NE(page.text.find(c.reason), std::string::npos) << page.text;
      EXPECT_EQ(page.retry_href, c.address);
      continue;
    }
    ASSERT_TRUE(spin_until([&] { return settled.count() > 0; })) << "the load did not stop";
    testing_support::cancel_open_dialogs();
    // A failure page would have been asked for by then.
    EXPECT_FALSE(t.page().own_page_pending());
    EXPECT_TRUE(shows_real_page(t, hosted)) << t.page().document_uri();
  }
}

// The web engine reaches every address through `proxy` while the object lives.
class ThroughProxy {
 public:
  explicit ThroughProxy(const std::string& proxy) {
    WebKitNetworkProxySettings* settings =
        webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        manager(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
  }
  ~ThroughProxy() {
    webkit_website_data_manager_set_network_proxy_settings(
        manager(), WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
  }
  ThroughProxy(const ThroughProxy&) = delete;
  ThroughProxy& operator=(const ThroughProxy&) = delete;

 private:
  static WebKitWebsiteDataManager* manager() {
    return webkit_web_context_get_website_data_manager(platform::web_context());
  }
};

std::string html_answer(const std::string& html) {
  return testing_support::http_answer(
      "200 OK", {"Content-Type: text/html", "Content-Length: " + std::to_string(html.size())},
      html);
}

// An error answer of the top document is not the page, whoever gives it: no chooser offers to
// save it, the failure page says what was answered (never the proxy's answer standing for the
// https page), the window still closes, and Retry gets the page once there is one.
TEST(FailurePage, AnErrorAnswerShowsItAndRetryGetsThePage) {
  const std::string empty_403 =
      testing_support::http_answer("403 Forbidden", {"Content-Length: 0"}, "");
  const std::string missing = "<p>no such page</p>";
  const std::string page_404 = testing_support::http_answer(
      "404 Not Found",
      {"Content-Type: text/html", "Content-Length: " + std::to_string(missing.size())}, missing);
  // Answers that are documents, but not the page: any status outside 2xx.
  auto page_with = [&](const std::string& status, std::vector<std::string> headers) {
    headers.push_back("Content-Type: text/html");
    headers.push_back("Content-Length: " + std::to_string(missing.size()));
    return testing_support::http_answer(status, headers, missing);
  };
  struct Case {
    const char* name;
    std::string address;  // empty: the server's own address
    std::string refusal;
    const char* status;  // null: the server gave no answer of its own
    bool retry;          // over plain http the stand-in can give the page itself
  };
  const Case cases[] = {
      {"a proxy refusing the tunnel", "https://tables.example.test/plivet.php", empty_403,
       "403 Forbidden", false},
      {"a proxy's gateway error", "http://tables.example.test/plivet.php",
       testing_support::http_answer("502 Bad Gateway", {"Content-Length: 0"}, ""),
       "502 Bad Gateway", true},
      {"the server's own error page", "", page_404, "404 Not Found", true},
      {"a 300 answer", "", page_with("300 Multiple Choices", {}), "300 Multiple Choices", true},
      {"a redirect without a location", "", page_with("302 Found", {}), "302 Found", true},
      {"an interim answer and no other", "", "HTTP/1.1 100 Continue\r\n\r\n", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](const std::string&) { return RawServer::Answer{c.refusal}; });
    std::unique_ptr<ThroughProxy> through;
    if (!c.address.empty()) through = std::make_unique<ThroughProxy>(server.origin());
    const std::string address = c.address.empty() ? server.origin() + "/plivet.php" : c.address;
    TestApp t{TestApp::Options{.visible = true, .retry_delays_seconds = std::vector<int>{600}}};
    t.page().load(address);
    ASSERT_TRUE(spin_until([&] { return shows_own_page(t, address); })) << t.page().document_uri();
    ShownPage page = shown_page(t.page().view());
    EXPECT_NE(page.text.find(c.status ? "answered with an error" : "The server sent no answer."),
              std::string::npos)
        << page.text;
    if (c.status) {
      EXPECT_NE(page.text.find(c.status), std::string::npos) << page.text;
    }
    EXPECT_EQ(page.retry_href, address);
    EXPECT_TRUE(testing_support::visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG).empty());
    if (c.retry) {
      server.answer_with(
          [](const std::string&) { return RawServer::Answer{html_answer(kHostedPage)}; });
      ASSERT_TRUE(t.run("document.getElementById('retry').click()").ok);
      ASSERT_TRUE(spin_until([&] { return shows_real_page(t, address); }))
          << t.page().document_uri();
    }
    t.page().request_close();
    EXPECT_TRUE(spin_until([&] { return t.runtime().windows().empty(); })) << "the window stayed";
  }
}

// A page that registers a service worker keeping itself: the worker answers it from that copy,
// before it asks the network.
constexpr const char* kPageWithWorker =
    "<!doctype html><title>hosted</title><p>hosted</p>"
    "<script>navigator.serviceWorker.register('/copy.js')</script>";

// With no network, as the network monitor tells, a load of an address out of reach shows the
// failure page at once instead of hanging, whoever asked for it and however long the monitor
// takes to find out, and goes again as soon as the network comes back. A network without a
// default route that still reaches the server (an intranet) loads it, and a host whose service
// worker keeps a copy is answered from it. The worker's host is a name the web engine counts
// as secure, as it does https (workers need one), reached through the proxy as any other.
TEST(FailurePage, WithoutANetworkSaysSoAtOnceAndTriesAgainWhenItComes) {
  const std::string remote = "http://tables.example.test/hosted";
  struct Case {
    const char* name;
    std::string url;
    bool reaches_anyway = false;
    bool slow_reach_check = false;  // as a name lookup without a network is
    bool page_reloads = false;      // the page is shown first, and reloads itself in the outage
    bool worker = false;            // the page was shown first, and registered its worker
  };
  // The worker's row first: the rows after it show that another host's worker changes nothing.
  const Case cases[] = {
      {"a host whose service worker keeps a copy", "http://tables.localhost/hosted", false, false,
       false, true},
      {"nothing in reach", remote},
      {"the server in reach all the same", remote, true},
      {"a reach check that takes its time", remote, false, true},
      {"the page's own reload during an outage", remote, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> answering = c.reaches_anyway || c.page_reloads || c.worker;
    RawServer proxy([&](const std::string& head) {
      if (!answering) return RawServer::Answer{"", "", RawServer::Answer::End::Hold};
      if (head.find("/copy.js HTTP") != std::string::npos)
        return RawServer::Answer{testing_support::http_answer(
            "200 OK",
            {"Content-Type: text/javascript",
             "Content-Length: " +
                 std::to_string(std::string(testing_support::kOfflineCopyWorker).size())},
            testing_support::kOfflineCopyWorker)};
      return RawServer::Answer{html_answer(c.worker ? kPageWithWorker : kHostedPage)};
    });
    ThroughProxy through(proxy.origin());
    TestApp t{TestApp::Options{.retry_delays_seconds = std::vector<int>{600}}};
    if (c.page_reloads || c.worker) {
      ASSERT_TRUE(t.load(c.url));
    }
    if (c.worker) {
      ASSERT_TRUE(t.run("await navigator.serviceWorker.ready").ok);
    }
    struct Offline {
      Offline(bool reaches, bool slow) {
        if (slow) testing_support::hold_reach_checks();
        testing_support::set_network_available(false, reaches);
      }
      ~Offline() { testing_support::set_network_available(true); }
    } offline(c.reaches_anyway, c.slow_reach_check);
    answering = c.reaches_anyway;
    if (c.page_reloads) {
      ASSERT_TRUE(t.run("location.reload()").ok);
    } else {
      t.page().load(c.url);
    }
    if (c.reaches_anyway || c.worker) {
      ASSERT_TRUE(spin_until([&] { return shows_real_page(t, c.url); })) << t.page().document_uri();
      continue;
    }
    ASSERT_TRUE(spin_until([&] { return shows_own_page(t, c.url); }, std::chrono::seconds(5)))
        << "the load hung";
    ShownPage page = shown_page(t.page().view());
    EXPECT_NE(page.text.find("not connected to a network"), std::string::npos) << page.text;
    answering = true;
    testing_support::set_network_available(true);
    ASSERT_TRUE(spin_until([&] { return shows_real_page(t, c.url); }, std::chrono::seconds(5)))
        << t.page().document_uri();
  }
}

// A cancellation neither the program nor the page asked for (the network stack's own, as when
// the web process ended while the network was away) is a failure with a retry; one of theirs
// is not.
TEST(FailurePage, ACancellationNobodyHereAskedForIsAFailure) {
  HttpServer server;
  server.page("/hosted", kHostedPage);
  server.resource("/held", {"text/html", {}, "<p>late", std::nullopt, true});
  const std::string url = server.origin() + "/hosted";
  {
    SCOPED_TRACE("the network stack's own cancellation");
    TestApp t{TestApp::Options{.retry_delays_seconds = std::vector<int>{1}}};
    ASSERT_TRUE(t.load(url));
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled");
    gboolean handled = FALSE;
    g_signal_emit_by_name(t.page().view(), "load-failed", WEBKIT_LOAD_STARTED, url.c_str(), error,
                          &handled);
    g_error_free(error);
    EXPECT_TRUE(handled);
    ASSERT_TRUE(spin_until([&] { return shows_own_page(t, url); })) << t.page().document_uri();
    // And the retry brings the page back.
    ASSERT_TRUE(spin_until([&] { return shows_real_page(t, url); })) << t.page().document_uri();
  }
  {
    SCOPED_TRACE("the page going elsewhere while a load is under way");
    TestApp t{TestApp::Options{.retry_delays_seconds = std::vector<int>{1}}};
    ASSERT_TRUE(t.load(url));
    ASSERT_TRUE(t.run("location.href = '/held'").ok);
    ASSERT_TRUE(spin_until([&] { return server.hits("/held") > 0; }));
    ASSERT_TRUE(t.run("location.href = '/hosted?again'").ok);
    ASSERT_TRUE(spin_until([&] { return shows_real_page(t, url + "?again"); }));
    EXPECT_FALSE(t.page().showing_own_page());
    server.release("/held");
  }
}

// Whether the page's document is the program's reload after a crash, as the page asks.
Json follows_crash(platform::WebViewHost& host) {
  auto r = TestApp::run_in(host.view(),
                           "return await window.__PLIVET__.core.invoke('document_follows_crash');");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

// The page is reloaded, and the window says so; the reloaded document, and it alone, can learn
// that it follows a crash.
TEST(CrashPage, ReloadsAfterTheWebProcessEndsThenShowsItsOwnPage) {
  HttpServer server;
  server.page("/hosted", kHostedPage);
  const std::string url = server.origin() + "/hosted";
  ScopedEnv env;
  env.set("ZENTROVA_SERVER_URL", url);
  TestApp t{TestApp::Options{.trusted_origins = {server.origin()}}};
  ASSERT_TRUE(t.load(url));
  ASSERT_EQ(ask_server_url(t.page().view()), Json({{"ok", url}}));
  EXPECT_EQ(follows_crash(t.page()), false);
  EXPECT_TRUE(testing_support::bar_texts(t.page().view()).empty());
  const std::vector<std::string> told = {"The page stopped working and was reloaded."};
  for (int crash = 1; crash <= shell::kCrashReloads; ++crash) {
    SCOPED_TRACE(crash);
    std::uint64_t before = t.page().document();
    ASSERT_GT(testing_support::kill_web_processes_of(getpid()), 0);
    ASSERT_TRUE(
        spin_until([&] { return t.page().document() > before && shows_real_page(t, url); }));
    EXPECT_EQ(server.hits("/hosted"), 1 + crash);
    EXPECT_EQ(follows_crash(t.page()), true);
    EXPECT_EQ(testing_support::bar_texts(t.page().view()), told);
  }
  // A reload of the page's own follows no crash.
  std::uint64_t before = t.page().document();
  ASSERT_TRUE(t.run("location.reload()").ok);
  ASSERT_TRUE(spin_until([&] { return t.page().document() > before && shows_real_page(t, url); }));
  EXPECT_EQ(follows_crash(t.page()), false);
  ASSERT_GT(testing_support::kill_web_processes_of(getpid()), 0);
  ASSERT_TRUE(spin_until([&] { return shows_own_page(t, url); }));
  ShownPage page = shown_page(t.page().view());
  EXPECT_EQ(page.title, "The page stopped working");
  EXPECT_EQ(page.retry_href, url);
  EXPECT_EQ(server.hits("/hosted"), 2 + shell::kCrashReloads);
  EXPECT_EQ(ask_server_url(t.page().view()), kRefused);
}

// The program's windows holding a web view other than `except`.
std::vector<WebKitWebView*> other_web_views(GtkWidget* except) {
  std::vector<WebKitWebView*> views;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child && WEBKIT_IS_WEB_VIEW(child) && child != except)
      views.push_back(WEBKIT_WEB_VIEW(child));
  }
  g_list_free(windows);
  return views;
}

// Keeps an eye on every web view that WebKit asks to show from now on (popups, whether or
// not the program gives them a window) and counts those still alive.
class ShownViews {
 public:
  ShownViews()
      : signal_(g_signal_lookup("ready-to-show", WEBKIT_TYPE_WEB_VIEW)),
        hook_(g_signal_add_emission_hook(signal_, 0, &ShownViews::seen, this, nullptr)) {}
  ~ShownViews() {
    g_signal_remove_emission_hook(signal_, hook_);
    for (auto& view : views_) g_weak_ref_clear(view.get());
  }
  size_t shown() const { return views_.size(); }
  int alive() {
    int count = 0;
    for (auto& view : views_) {
      if (GObject* object = static_cast<GObject*>(g_weak_ref_get(view.get()))) {
        ++count;
        g_object_unref(object);
      }
    }
    return count;
  }

 private:
  static gboolean seen(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
    auto* self = static_cast<ShownViews*>(data);
    self->views_.push_back(std::make_unique<GWeakRef>());
    g_weak_ref_init(self->views_.back().get(), g_value_get_object(&params[0]));
    return TRUE;
  }
  guint signal_;
  gulong hook_;
  std::vector<std::unique_ptr<GWeakRef>> views_;
};

TEST(Popups, OpenAsRelatedWindowsWithoutTheBridgeAndCloseThemselves) {
  HttpServer server;
  server.page("/hosted", kHostedPage);
  server.page("/popup", "<!doctype html><title>popup</title>");
  // The same server under another name is another origin.
  const std::string other = "http://localhost:" + std::to_string(server.port());
  struct Case {
    const char* name;
    std::string target;
    const char* features;
  };
  const Case cases[] = {
      {"same origin", "/popup", ""},
      {"another origin with window features", other + "/popup", "width=420,height=380"},
  };
  const std::string url = server.origin() + "/hosted";
  ScopedEnv env;
  env.set("ZENTROVA_SERVER_URL", url);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t{TestApp::Options{.trusted_origins = {server.origin()}}};
    ASSERT_TRUE(t.load(url));
    ShownViews popups;
    ASSERT_EQ(ask_server_url(t.page().view()), Json({{"ok", url}}));
    GtkWidget* main_view = GTK_WIDGET(t.page().view());
    t.user_clicks();
    auto r = t.run("window.__popup = window.open(" + Json(c.target).dump() + ", 'signin', " +
                   Json(c.features).dump() + "); return window.__popup !== null;");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, true);
    WebKitWebView* popup = nullptr;
    ASSERT_TRUE(spin_until([&] {
      auto views = other_web_views(main_view);
      popup = views.empty() ? nullptr : views[0];
      const char* title = popup ? webkit_web_view_get_title(popup) : nullptr;
      return title && std::string(title) == "popup" && !webkit_web_view_is_loading(popup) &&
             gtk_widget_get_mapped(GTK_WIDGET(popup));
    })) << "no popup showing its page";
    r = TestApp::run_in(popup, "return window.opener !== null;");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, true);
    // WebKit gives the popup the page scripts of its opener: its calls are refused, while the
    // window's own go on being answered.
    EXPECT_EQ(ask_server_url(popup), kRefused);
    EXPECT_EQ(ask_server_url(t.page().view()), Json({{"ok", url}}));
    // The popup's page closes it.
    ASSERT_TRUE(TestApp::run_in(popup, "setTimeout(() => window.close(), 0)").ok);
    EXPECT_TRUE(spin_until([&] { return other_web_views(main_view).empty(); }));
    EXPECT_TRUE(spin_until([&] { return popups.alive() == 0; })) << "its web view lives on";
    EXPECT_EQ(t.runtime().windows().size(), 1u);
    EXPECT_EQ(ask_server_url(t.page().view()), Json({{"ok", url}}));
  }
}

// A window.open to another origin without window features goes to the browser: its web view
// must go at once, so that the opener cannot load a page of its own there which would then
// call with the window's page scripts.
TEST(Popups, OneSentToTheBrowserLeavesNoViewAndNoGrant) {
  HttpServer server;
  const std::string other = "http://localhost:" + std::to_string(server.port());
  TempDir dir;
  const std::string target = dir / "written";
  server.page("/hosted", kHostedPage);
  server.page("/elsewhere", "<!doctype html><title>elsewhere</title>");
  server.page("/report", "");
  server.page("/taken",
              "<!doctype html><script>window.__PLIVET__.core.invoke('write_text_file', {path: " +
                  Json(target).dump() +
                  ", content: 'x'}).then(() => 'written', (e) => String(e))"
                  ".then((r) => fetch('/report?' + encodeURIComponent(r)));</script>");
  testing_support::OpenerStandIn browser;
  const std::string url = server.origin() + "/hosted";
  ScopedEnv env;
  env.set("ZENTROVA_SERVER_URL", url);
  TestApp t{TestApp::Options{.trusted_origins = {server.origin()}}};
  ASSERT_TRUE(t.load(url));
  ShownViews popups;

  t.user_clicks();
  auto r = t.run("window.__w = window.open(" + Json(other + "/elsewhere").dump() + ");");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(spin_until([&] {
    auto starts = browser.starts();
    return !starts.empty() && starts.back() == other + "/elsewhere";
  })) << "not handed to the browser";
  // The opener sends the window it holds to a page that calls with the bridge.
  r = t.run("try { window.__w.location = " + Json(other + "/taken").dump() +
            "; } catch (e) {} return true;");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(spin_until([&] { return popups.alive() == 0 || server.hits("/report") > 0; }));
  EXPECT_EQ(popups.shown(), 1u);
  EXPECT_EQ(popups.alive(), 0) << "the browser's address left a web view behind";
  r = t.run("return window.__w.closed;");
  EXPECT_EQ(r.value, true);
  EXPECT_EQ(server.hits("/elsewhere"), 0);
  EXPECT_EQ(server.hits("/taken"), 0);
  EXPECT_EQ(server.queries("/report"), std::vector<std::string>{});
  EXPECT_FALSE(testing_support::exists(target));
  EXPECT_EQ(ask_server_url(t.page().view()), Json({{"ok", url}}));
}

// The addresses of the documents every web view commits from now on, and of the navigations
// WebKit asks about, in their order.
class Navigations {
 public:
  Navigations()
      : commits_signal_(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW)),
        decisions_signal_(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW)),
        commits_hook_(g_signal_add_emission_hook(commits_signal_, 0, &Navigations::committed,
                                                 &committed_, nullptr)),
        decisions_hook_(g_signal_add_emission_hook(decisions_signal_, 0, &Navigations::asked,
                                                   &asked_, nullptr)) {}
  ~Navigations() {
    g_signal_remove_emission_hook(commits_signal_, commits_hook_);
    g_signal_remove_emission_hook(decisions_signal_, decisions_hook_);
  }
  const std::vector<std::string>& committed() const { return committed_; }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  static gboolean committed(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
    if (g_value_get_enum(&params[1]) != WEBKIT_LOAD_COMMITTED) return TRUE;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(g_value_get_object(&params[0])));
    static_cast<std::vector<std::string>*>(data)->push_back(uri ? uri : "");
    return TRUE;
  }
  static gboolean asked(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
    if (g_value_get_enum(&params[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1])));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    static_cast<std::vector<std::string>*>(data)->push_back(uri ? uri : "");
    return TRUE;
  }
  guint commits_signal_, decisions_signal_;
  std::vector<std::string> committed_, asked_;
  gulong commits_hook_, decisions_hook_;
};

// The program's own pages are the window's: its start page, run in a popup, would act as the
// window's. A popup never shows one, whoever sends it there.
TEST(Popups, NeverShowTheProgramsOwnPages) {
  HttpServer server;
  server.page("/hosted", kHostedPage);
  server.page("/popup", "<!doctype html><title>popup</title>");
  const std::string start = std::string(bridge::kAppScheme) + "://localhost/";
  struct Case {
    const char* name;
    std::string opened;
    bool by_the_popup;  // else by its opener
  };
  const Case cases[] = {
      {"a popup sent by its opener", "/popup", false},
      {"a blank popup sent by its opener", "", false},
      {"a popup's own page going there", "/popup", true},
  };
  const std::string url = server.origin() + "/hosted";
  ScopedEnv env;
  env.set("ZENTROVA_SERVER_URL", url);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t{TestApp::Options{.trusted_origins = {server.origin()}}};
    ASSERT_TRUE(t.load(url));
    t.user_clicks();
    ASSERT_TRUE(t.run("window.__w = window.open(" + Json(c.opened).dump() + ");").ok);
    WebKitWebView* popup = nullptr;
    ASSERT_TRUE(spin_until([&] {
      auto views = other_web_views(GTK_WIDGET(t.page().view()));
      popup = views.empty() ? nullptr : views[0];
      return popup && !webkit_web_view_is_loading(popup) &&
             gtk_widget_get_mapped(GTK_WIDGET(popup));
    })) << "no popup";
    Navigations navigations;
    const std::string go = "location.href = " + Json(start).dump() + ";";
    ASSERT_TRUE((c.by_the_popup ? TestApp::run_in(popup, "setTimeout(() => { " + go + " }, 0)")
                                : t.run("window.__w." + go))
                    .ok);
    ASSERT_TRUE(spin_until([&] { return std::ranges::count(navigations.asked(), start) > 0; }))
        << "the navigation was not asked about";
    // The start page is the program's, served at once: it would have committed by now.
    testing_support::spin_for(std::chrono::milliseconds(500));
    EXPECT_EQ(std::ranges::count(navigations.committed(), start), 0)
        << testing::PrintToString(navigations.committed());
    EXPECT_EQ(ask_server_url(t.page().view()), Json({{"ok", url}}));
  }
}

// A link or a form with a target asks for a window by that, not by window.open: one for
// another origin goes to the browser, whether it is in the top document or in a frame (whose
// size WebKit reports as the window's features), and no window of the program's opens.
TEST(Popups, LinksAndFormsWithATargetGoWhereLinksGo) {
  HttpServer server;
  const std::string other = "http://localhost:" + std::to_string(server.port());
  const std::string fill =
      "<style>html,body{margin:0;height:100%}"
      "a,button,iframe{position:fixed;inset:0;width:100%;height:100%;"
      "display:block;border:0}</style>";
  server.page("/elsewhere", "<!doctype html><title>elsewhere</title>");
  server.page("/link", "<!doctype html>" + fill + "<a target=_blank href='" + other +
                           "/elsewhere?from=link'>elsewhere</a>");
  server.page("/form", "<!doctype html>" + fill + "<form target=_blank action='" + other +
                           "/elsewhere'><input type=hidden name=from value=form>"
                           "<button>elsewhere</button></form>");
  for (const char* inner : {"/link", "/form"})
    server.page(std::string("/framed") + inner,
                "<!doctype html>" + fill + "<iframe src='" + inner + "'></iframe>");
  struct Case {
    const char* page;
    const char* from;
  };
  // (A link in the top document is the page scripts' to send.)
  const Case cases[] = {{"/form", "form"}, {"/framed/link", "link"}, {"/framed/form", "form"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    testing_support::OpenerStandIn browser;
    TestApp t{TestApp::Options{.visible = true}};
    ASSERT_TRUE(t.load(server.origin() + c.page));
    ShownViews popups;
    GtkWidget* view = GTK_WIDGET(t.page().view());
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(view); }));
    const std::string expected = other + "/elsewhere?from=" + c.from;
    ASSERT_TRUE(spin_until([&] {
      testing_support::click(view, 200, 200, 1);
      return spin_until([&] { return !browser.starts().empty() || popups.shown() > 0; },
                        std::chrono::milliseconds(500));
    })) << "nothing opened";
    EXPECT_EQ(browser.starts(), std::vector<std::string>{expected});
    EXPECT_TRUE(spin_until([&] { return popups.alive() == 0; })) << "a window of the program's";
    EXPECT_TRUE(other_web_views(view).empty());
    EXPECT_EQ(server.hits("/elsewhere"), 0);
  }
}

TEST(Popups, NothingOpensWithoutAUserGesture) {
  HttpServer server;
  server.page("/blocked", "<!doctype html><title>blocked</title>");
  server.page("/sentinel", "");
  // The page opens windows by itself while loading, and again once the program has handed it
  // its key (its call is answered), then tells the server it has done so.
  server.page("/hosted",
              "<!doctype html><script>window.open('/blocked');"
              "window.open('/blocked', 'x', 'width=300,height=300');"
              "window.__PLIVET__.core.invoke('get_server_url').catch(() => {}).then(() => {"
              "  window.open('/blocked'); window.open('/blocked', 'y', 'width=300,height=300');"
              "  fetch('/sentinel');"
              "});</script>");
  TestApp t;
  // WebKit's own pop-up blocking is off, so that only the program's rule decides: each of the
  // page's four windows, before and after the key, is asked for, and none is made.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(t.page().view()), TRUE);
  int asked = 0;
  gulong id = g_signal_connect_swapped(
      t.page().view(), "create", G_CALLBACK(+[](int* n, WebKitNavigationAction*) -> GtkWidget* {
        ++*n;
        return nullptr;
      }),
      &asked);
  ASSERT_TRUE(t.load(server.origin() + "/hosted"));
  ASSERT_TRUE(spin_until([&] { return server.hits("/sentinel") > 0; }));
  EXPECT_EQ(asked, 4) << "WebKit did not leave the decision to the program";
  EXPECT_TRUE(other_web_views(GTK_WIDGET(t.page().view())).empty());
  EXPECT_EQ(server.hits("/blocked"), 0);
  g_signal_handler_disconnect(t.page().view(), id);
}

// What the program runs in the page (its key, the events it delivers) runs as if the user had
// acted; a page that has its own event delivered to it must not open windows by that, and one
// click of the user's opens one window however many the page then asks for. A modifier key
// pressed alone is no gesture.
TEST(Popups, AnEventThePageSendsItselfIsNoUserGesture) {
  HttpServer server;
  server.page("/blocked", "<!doctype html><title>blocked</title>");
  server.page("/sentinel", "");
  server.page("/after-pair", "");
  // A named window is opened once; later opens of the name only navigate it.
  const auto open = [&](const std::string& name) {
    return "window.open(" + Json(server.origin() + "/blocked").dump() +
           (name.empty() ? "" : ", '" + name + "' + (++opens), 'width=300,height=300'") + ");";
  };
  const auto fetch = [&](const std::string& path) {
    return "fetch('" + server.origin() + path + "');";
  };
  TestApp::set_test_page(
      "ping",
      "<!doctype html><script>const events = window.__PLIVET__.event; let opens = 0;"
      "events.listen('ping', () => {" +
          open("") + open("y") + fetch("/sentinel") +
          "}).then(() => events.listen('pair', () => {" + open("a") + open("b") +
          fetch("/after-pair") + "})).then(() => events.emit('ping'));</script>");
  TestApp t;
  ASSERT_TRUE(t.load(std::string(testing_support::kTestScheme) + "://localhost/ping"));
  ASSERT_TRUE(spin_until([&] { return server.hits("/sentinel") > 0; }));
  EXPECT_TRUE(other_web_views(GTK_WIDGET(t.page().view())).empty());
  EXPECT_EQ(server.hits("/blocked"), 0);

  // The user's press anywhere in the window counts, a menu opened from it included, but not
  // one in a box of the program's own over it.
  GtkWidget* view = GTK_WIDGET(t.page().view());
  platform::GObjectPtr<GtkWidget> menu = platform::GObjectPtr<GtkWidget>::sink(gtk_menu_new());
  gtk_menu_attach_to_widget(GTK_MENU(menu.get()), view, nullptr);
  gtk_widget_realize(menu.get());
  GtkWidget* box = gtk_dialog_new();
  gtk_window_set_transient_for(GTK_WINDOW(box), t.page().window());
  gtk_widget_realize(box);
  struct Press {
    const char* name;
    std::function<void()> press;
    std::size_t opens;
  };
  const Press presses[] = {
      {"a click in the page", [&] { t.user_clicks(); }, 1},
      {"a key press", [&] { testing_support::press_key(view, GDK_KEY_a); }, 1},
      // Held on the way to a shortcut, or by a resting hand: nothing meant to open.
      {"Shift alone", [&] { testing_support::press_key(view, GDK_KEY_Shift_L); }, 0},
      {"Control alone", [&] { testing_support::press_key(view, GDK_KEY_Control_R); }, 0},
      {"AltGr alone", [&] { testing_support::press_key(view, GDK_KEY_ISO_Level3_Shift); }, 0},
      {"a click in a menu of the window", [&] { testing_support::click(menu.get(), 1, 1, 1); }, 1},
      {"a click in the program's box", [&] { testing_support::click(box, 1, 1, 1); }, 0},
      {"Escape", [&] { testing_support::press_key(view, GDK_KEY_Escape); }, 0},
  };
  std::size_t opened = 0;
  for (const Press& p : presses) {
    SCOPED_TRACE(p.name);
    p.press();
    const int before = server.hits("/after-pair");
    ASSERT_TRUE(t.run("await window.__PLIVET__.event.emit('pair');").ok);
    // Both windows are decided before the page goes on to its request.
    ASSERT_TRUE(spin_until([&] { return server.hits("/after-pair") > before; }));
    opened += p.opens;
    EXPECT_EQ(other_web_views(view).size(), opened);
  }
  gtk_widget_destroy(box);
  gtk_widget_destroy(menu.get());
}

}  // namespace
