#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "shell/loading/failure_page.h"
#include "shell/page_rules/new_windows.h"
#include "shell/page_rules/permissions.h"
#include "shell/page_rules/vouched_origins.h"
#include "support/temp_dir.h"

namespace {

using shell::LoadFailure;
using shell::NewWindow;
using shell::Permission;

// What each load error of the top document shows: a failure page with its reason, or nothing
// for the program's own stops.
TEST(FailurePage, EveryErrorHasAReasonButTheProgramsOwnStops) {
  struct Case {
    GQuark domain;
    int code;
    bool online;
    std::optional<LoadFailure> shown;  // none: a deliberate stop, no page
  };
  // Being offline changes the reason for a network error: a refused connection is shown as
  // NoNetwork. A restricted port keeps its own reason either way, since the engine refuses it
  // before any network is needed. The two kinds of cancellation differ as well: the one from
  // WebKit's network domain shows nothing, the one from GIO shows Other.
  const Case cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, LoadFailure::Refused},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true, LoadFailure::TimedOut},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true, LoadFailure::NoNetwork},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true, LoadFailure::NameNotFound},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true, LoadFailure::Tls},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false, LoadFailure::NoNetwork},
      {G_IO_ERROR, G_IO_ERROR_FAILED, true, LoadFailure::Other},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, true, LoadFailure::Other},
      // The web engine's own refusals, with or without a network.
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, true,
       LoadFailure::PortNotAllowed},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, false,
       LoadFailure::PortNotAllowed},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, true,
       LoadFailure::CannotShowAddress},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, true,
       LoadFailure::CannotShowAnswer},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FAILED, true, LoadFailure::Other},
      // The network stack's own cancellation: nobody here asked for it.
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, true, LoadFailure::Other},
      // A newer load took the place of this one, or the program stopped it; a download, the
      // app-scheme guard or a window sent elsewhere.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true,
       std::nullopt},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(g_quark_to_string(c.domain)) + " " + std::to_string(c.code));
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    // An empty expectation means a deliberate stop, so the two must be exact opposites; the reason
    // is looked at only for rows that show a page.
    EXPECT_EQ(shell::is_deliberate_stop(error), !c.shown);
    if (c.shown) {
      EXPECT_EQ(shell::classify_load_error(error, c.online), *c.shown);
    }
    // The checks above are EXPECT, not ASSERT, so a failed one does not leave the loop before the
    // error is freed.
    g_error_free(error);
  }
}

// The web engine refuses some addresses without an error; the port tells why.
TEST(FailurePage, AnAddressTheEngineRefusedIsToldByItsPort) {
  // Ports 9, 6000 and 10080 are among those browsers refuse to connect to, so the port is the
  // reason given. 8080 and the default https port are not, which leaves the address itself as the
  // reason.
  const std::pair<const char*, LoadFailure> cases[] = {
      {"http://127.0.0.1:9/", LoadFailure::PortNotAllowed},
      {"http://127.0.0.1:6000/plivet.php", LoadFailure::PortNotAllowed},
      {"https://tables.example.test:10080/", LoadFailure::PortNotAllowed},
      {"http://127.0.0.1:8080/", LoadFailure::CannotShowAddress},
      {"https://tables.example.test/", LoadFailure::CannotShowAddress},
  };
  for (const auto& [uri, failure] : cases)
    EXPECT_EQ(shell::classify_refused_address(uri), failure) << uri;
}

TEST(FailurePage, SaysWhyInWordsAndHowToSetTheAddressWhenItIsTheBuiltInOne) {
  const std::string address = "https://plivet.example.com/plivet.php";
  // No source is given for this address, so this part checks only the wording of the reason.
  std::string refused = shell::failure_page_html(
      {"http://127.0.0.1:9/", LoadFailure::PortNotAllowed, "", std::nullopt, 0});
  EXPECT_NE(refused.find("The port is not allowed"), std::string::npos) << refused;
  const std::string help =
      "ZENTROVA_SERVER_URL to its address, or write it into "
      "~/.config/zentrova-plivet/config.json";
  // Written as it stands in the HTML, with its quotes as entities; a search for plain quotes would
  // not find it.
  const std::string example = "{&quot;server_url&quot;: &quot;https://…&quot;}";
  // Address and failure are the same as in the loop below; only the source differs, so the source
  // alone decides whether the example appears.
  std::string built_in = shell::failure_page_html(
      {address, LoadFailure::NameNotFound, "", shell::ServerUrlSource::BuiltIn, 3});
  EXPECT_NE(built_in.find(help), std::string::npos) << built_in;
  EXPECT_NE(built_in.find(example), std::string::npos) << built_in;
  // With either of these the user has already set an address, so the page leaves out the example
  // of how to do it.
  for (shell::ServerUrlSource set :
       {shell::ServerUrlSource::Environment, shell::ServerUrlSource::ConfigFile}) {
    std::string page = shell::failure_page_html({address, LoadFailure::NameNotFound, "", set, 3});
    EXPECT_EQ(page.find(example), std::string::npos) << page;
  }
}

// The address comes from the user's configuration or a page: it must stay text on our page.
TEST(FailurePage, AddressCannotWriteIntoThePage) {
  // The quote and angle bracket would end the href attribute and its tag, and the script element
  // would then become part of the page. The detail text below is tried in the same way with a bold
  // tag.
  const std::string address = "http://x.test/\"><script>alert(1)</script>'";
  std::string html =
      shell::failure_page_html({address, LoadFailure::Refused, "<b>detail</b>", std::nullopt, 3});
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_EQ(html.find("<b>detail"), std::string::npos);
  // Finding the escaped form shows that the address is kept in full and not merely dropped. Both
  // kinds of quote are escaped, so the text stays inside an attribute whichever kind encloses it.
  EXPECT_NE(
      html.find("href=\"http://x.test/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&#39;\""),
      std::string::npos);
  // Only web addresses get a Retry link; anything else could run in the page.
  EXPECT_EQ(shell::failure_page_html({"javascript:alert(1)", LoadFailure::Other, "", {}, 0})
                .find("id=\"retry\""),
            std::string::npos);
  // The crash page follows the same rule: an address on the app scheme gets no Retry link.
  EXPECT_EQ(shell::crash_page_html("plivet://localhost/index.html").find("id=\"retry\""),
            std::string::npos);
}

TEST(NewWindows, GestureOriginAndKindDecide) {
  const std::string page = "https://tables.example/app";
  struct Case {
    const char* name;
    bool gesture;
    bool link;
    std::string target;
    NewWindow expected;
  };
  // Without a gesture the answer is Blocked, even for the page's own origin. With one, an empty
  // target or the same origin gives a popup, while file and app scheme targets are blocked. For
  // another web origin the kind decides: a link goes to the browser, window.open stays Undecided.
  // A different port or scheme alone makes another origin, as 8443 and http show.
  const Case cases[] = {
      {"no gesture", false, false, "https://tables.example/popup", NewWindow::Blocked},
      {"no gesture, other origin", false, true, "https://other.example/", NewWindow::Blocked},
      {"same origin", true, false, "https://tables.example/signin", NewWindow::Popup},
      {"same origin link", true, true, "https://tables.example/help", NewWindow::Popup},
      {"blank window", true, false, "", NewWindow::Popup},
      {"other origin link", true, true, "https://other.example/", NewWindow::Browser},
      {"other port", true, true, "https://tables.example:8443/", NewWindow::Browser},
      {"other scheme", true, true, "http://tables.example/app", NewWindow::Browser},
      {"other origin window.open", true, false, "https://login.example/", NewWindow::Undecided},
      {"not a web address", true, false, "file:///etc/passwd", NewWindow::Blocked},
      {"app scheme", true, false, "plivet://localhost/index.html", NewWindow::Blocked},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::new_window_rule(c.gesture, c.link, page, c.target), c.expected) << c.name;
}

TEST(Permissions, OnlyTheServerOriginGetsNotificationsAndClipboardAfterAGesture) {
  // Its path differs from that of the pages below, which are still granted permissions, so only
  // the origin counts.
  const std::string server = "https://tables.example/plivet.php";
  struct Case {
    Permission permission;
    std::string page;
    bool gesture;
    bool granted;
  };
  // Notifications need the server's origin but no gesture; reading the clipboard needs both. A
  // different port, scheme or host is refused even after a gesture. The last three kinds are
  // refused although origin and gesture are both right, so no page can obtain them this way.
  const Case cases[] = {
      {Permission::Notifications, "https://tables.example/app", false, true},
      {Permission::Notifications, "https://tables.example:444/app", true, false},
      {Permission::Notifications, "http://tables.example/app", true, false},
      {Permission::Notifications, "https://evil.example/", true, false},
      {Permission::ClipboardRead, "https://tables.example/app", true, true},
      {Permission::ClipboardRead, "https://tables.example/app", false, false},
      {Permission::ClipboardRead, "https://evil.example/", true, false},
      {Permission::Geolocation, "https://tables.example/app", true, false},
      {Permission::CameraMicrophone, "https://tables.example/app", true, false},
      {Permission::Other, "https://tables.example/app", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::permission_granted(c.permission, c.page, server, c.gesture), c.granted)
        << static_cast<int>(c.permission) << " " << c.page << " gesture " << c.gesture;
  }
}

// The record of the origins vouched for is read strictly: anything but its own form, as the
// program writes it, vouches for nothing.
TEST(VouchedOrigins, OnlyARecordOfExactlyItsOwnFormVouches) {
  const platform::HttpRelay::GuardedOrigin origin{"127.0.0.1", 8080};
  shell::VouchedOrigins written;
  written.add(origin);
  written.note_worker(origin);
  const std::string good = written.text();
  auto with_entry = [](const std::string& entry) { return "{\"origins\": [" + entry + "]}"; };
  const std::string entry = R"({"host": "127.0.0.1", "port": 8080, "worker_from_owner": true})";
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    bool vouches;
  };
  const Case cases[] = {
      {"as written", good, true},
      {"no file", std::nullopt, false},
      {"cut short", good.substr(0, good.size() / 2), false},
      {"a list", "[" + entry + "]", false},
      {"another key beside the origins", R"({"origins": [], "all": true})", false},
      {"another key in an entry",
       with_entry(R"({"host": "127.0.0.1", "port": 8080, "worker_from_owner": true, "x": 1})"),
       false},
      {"a port as text",
       with_entry(R"({"host": "127.0.0.1", "port": "8080", "worker_from_owner": true})"), false},
      {"port 0", with_entry(R"({"host": "127.0.0.1", "port": 0, "worker_from_owner": true})"),
       false},
      {"a port too high",
       with_entry(R"({"host": "127.0.0.1", "port": 65536, "worker_from_owner": true})"), false},
      {"no host", with_entry(R"({"host": "", "port": 8080, "worker_from_owner": true})"), false},
      {"an origin twice", with_entry(entry + ", " + entry), false},
      {"larger than a record can be", good + std::string(70 * 1024, ' '), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string path = dir / "record.json";
    if (c.text) testing_support::write_file(path, *c.text);
    const shell::VouchedOrigins read = shell::VouchedOrigins::read(path);
    EXPECT_EQ(read.find(origin) != nullptr, c.vouches);
    EXPECT_EQ(read.entries().size(), c.vouches ? 1u : 0u);
  }
  SCOPED_TRACE("a link to a record");
  testing_support::TempDir dir;
  testing_support::write_file(dir / "elsewhere.json", good);
  std::filesystem::create_symlink(dir / "elsewhere.json", dir / "record.json");
  EXPECT_TRUE(shell::VouchedOrigins::read(dir / "record.json").entries().empty());
}

}  // namespace
