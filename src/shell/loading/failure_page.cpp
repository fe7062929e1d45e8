#include "shell/loading/failure_page.h"

#include <gio/gio.h>
#include <glib/gi18n.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/gobject_ptr.h"

namespace shell {

namespace {

// The domain is a function because the error macros of GLib and WebKit expand to calls, and a
// quark's number is only given out at run time. look_up calls it at the comparison.
struct ErrorReason {
  GQuark (*domain)();
  int code;
  LoadFailure failure;
};

GQuark io_error() {
  return G_IO_ERROR;
}
GQuark resolver_error() {
  return G_RESOLVER_ERROR;
}
GQuark network_error() {
  return WEBKIT_NETWORK_ERROR;
}
GQuark policy_error() {
  return WEBKIT_POLICY_ERROR;
}
GQuark plugin_error() {
  return WEBKIT_PLUGIN_ERROR;
}

// The web engine's refusals are the same with or without a network; the others are read as
// "no network" while the network monitor sees none.
const ErrorReason kRefusals[] = {
    {policy_error, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, LoadFailure::PortNotAllowed},
    {policy_error, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, LoadFailure::CannotShowAddress},
    {policy_error, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, LoadFailure::CannotShowAnswer},
};

const ErrorReason kReasons[] = {
    {io_error, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::Refused},
    {io_error, G_IO_ERROR_PARTIAL_INPUT, LoadFailure::NoAnswer},
    {io_error, G_IO_ERROR_CONNECTION_CLOSED, LoadFailure::NoAnswer},
    {io_error, G_IO_ERROR_TIMED_OUT, LoadFailure::TimedOut},
    {io_error, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::NoNetwork},
    {io_error, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::NoNetwork},
    {resolver_error, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::NameNotFound},
    {resolver_error, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::NameNotFound},
};

// The ports web engines never connect to, whatever the address (the Fetch standard's "bad
// ports"): they belong to mail, file transfer, X11 and other kinds of servers.
constexpr int kBlockedPorts[] = {
    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,    25,   37,
    42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,   109,  110,
    111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,   389,  427,
    465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,   556,  563,
    587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,  4045, 4190,
    5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
};

struct Stop {
  GQuark (*domain)();
  int code;
};

const Stop kDeliberateStops[] = {
    // A newer load of the view took its place, or the program or the page stopped it. A
    // cancellation of the network stack's own (G_IO_ERROR_CANCELLED) nobody here asked for.
    {network_error, WEBKIT_NETWORK_ERROR_CANCELLED},
    // The program's own policy decisions: a download, the app-scheme guard, a new window
    // sent to the browser.
    {policy_error, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE},
    {plugin_error, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD},
};

struct ReasonText {
  LoadFailure failure;
  const char* text;  // translated where it is shown
};

const ReasonText kReasonTexts[] = {
    {LoadFailure::NoNetwork, N_("This computer is not connected to a network.")},
    {LoadFailure::NameNotFound, N_("The server's name could not be found.")},
    {LoadFailure::Refused, N_("The server refused the connection.")},
    {LoadFailure::NoAnswer, N_("The server sent no answer.")},
    {LoadFailure::TimedOut, N_("The server took too long to answer.")},
    {LoadFailure::Tls, N_("The server's security certificate could not be trusted, so the "
                          "connection was not made.")},
    {LoadFailure::PortNotAllowed,
     N_("The port is not allowed: the web engine does not connect to it, as it belongs to "
        "other kinds of servers.")},
    {LoadFailure::NotOpenable,
     N_("The program opens only https addresses, or http addresses of this computer "
        "(localhost), so it did not open this one.")},
    {LoadFailure::ForeignServer,
     N_("The server at this address on this computer belongs to another user, so its page "
        "was not opened.")},
    {LoadFailure::CannotShowAddress, N_("This kind of address cannot be shown in the window.")},
    {LoadFailure::CannotShowAnswer, N_("The server's answer cannot be shown in the window.")},
    {LoadFailure::ErrorAnswer,
     N_("The server, or a proxy on the way to it, answered with an error instead of the page.")},
};

const char* reason_text(LoadFailure failure) {
  for (const ReasonText& reason : kReasonTexts)
    if (reason.failure == failure) return _(reason.text);
  return _("The page could not be loaded.");
}

// Needs a non-null error. Domain and code must both match, since different domains reuse the same
// small code numbers.
std::optional<LoadFailure> look_up(const GError* error, const auto& table) {
  for (const ErrorReason& reason : table)
    if (error->domain == reason.domain() && error->code == reason.code) return reason.failure;
  return std::nullopt;
}

const char* source_text(ServerUrlSource source) {
  switch (source) {
    case ServerUrlSource::Environment:
      return _("This address comes from the environment variable ZENTROVA_SERVER_URL.");
    case ServerUrlSource::ConfigFile:
      return _("This address comes from \"server_url\" in ~/.config/zentrova-plivet/config.json.");
    case ServerUrlSource::BuiltIn:
      break;
  }
  return _("This address is built into the program.");
}

// Placed inside the page by page(), so showing a failure needs no further request, which might
// fail as well.
constexpr const char* kStyle =
    "body{font:15px/1.5 sans-serif;color:#222;background:#f6f6f4;margin:0}"
    "main{max-width:40em;margin:12vh auto;padding:0 1.5em}"
    "h1{font-size:1.5em;font-weight:600}"
    ".address{font-family:monospace;word-break:break-all;background:#fff;padding:.4em .6em;"
    "border:1px solid #ddd;border-radius:4px}"
    ".detail{color:#666;font-size:.9em}"
    ".button{display:inline-block;margin-top:1em;padding:.5em 1.4em;border-radius:4px;"
    "background:#2a62c9;color:#fff;text-decoration:none}";

// The Retry and Reload links act as buttons, and a button is also pressed with Space.
constexpr const char* kRetryScript =
    "const retry = document.getElementById('retry');"
    "retry?.focus();"
    "retry?.addEventListener('keydown', (e) => {"
    " if (e.key === ' ') { e.preventDefault(); retry.click(); } });";

// Escapes the title but inserts the body as it stands, so callers must pass finished markup with
// its text already escaped. The script looks the link up with "?.", because a page may come
// without one.
std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escape_html(title) +
         "</title><style>" + kStyle + "</style></head><body><main><h1>" + escape_html(title) +
         "</h1>" + body + "</main><script>" + kRetryScript + "</script></body></html>";
}

std::string paragraph(const std::string& text, const char* css_class = nullptr) {
  std::string open = css_class ? std::string("<p class=\"") + css_class + "\">" : "<p>";
  return open + escape_html(text) + "</p>";
}

// Gives an empty string for an address that is not http or https, so no other scheme ever becomes
// a link on our page. The id is the one kRetryScript looks for.
std::string retry_link(const std::string& address, const char* label) {
  if (!is_retryable_address(address)) return "";
  return "<a id=\"retry\" class=\"button\" role=\"button\" href=\"" + escape_html(address) + "\">" +
         escape_html(label) + "</a>";
}

}  // namespace

// The first match wins, so the order decides. A refused connection is NoNetwork while the monitor
// sees no network and Refused otherwise, but a forbidden port is PortNotAllowed in both cases. A
// null error is accepted and ends as NoNetwork or Other.
LoadFailure classify_load_error(const GError* error, bool network_available) {
  if (error)
    if (auto refusal = look_up(error, kRefusals)) return *refusal;
  if (!network_available) return LoadFailure::NoNetwork;
  if (!error) return LoadFailure::Other;
  // The domain alone is enough: every TLS error code gets the same explanation.
  if (error->domain == G_TLS_ERROR) return LoadFailure::Tls;
  return look_up(error, kReasons).value_or(LoadFailure::Other);
}

// A null error does not count as deliberate, so the caller goes on to report the failure.
bool is_deliberate_stop(const GError* error) {
  if (!error) return false;
  for (const Stop& stop : kDeliberateStops)
    if (error->domain == stop.domain() && error->code == stop.code) return true;
  return false;
}

// Only a port written in the address can match, as g_uri_get_port gives -1 when there is none.
// Port 6000 gives PortNotAllowed; port 6001, or no port, gives CannotShowAddress, as does an
// address that cannot be parsed.
LoadFailure classify_refused_address(std::string_view uri) {
  platform::GUriPtr parsed(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return LoadFailure::CannotShowAddress;
  const int port = g_uri_get_port(parsed.get());
  for (int blocked : kBlockedPorts)
    if (port == blocked) return LoadFailure::PortNotAllowed;
  return LoadFailure::CannotShowAddress;
}

bool is_error_answer(WebKitURIResponse* response) {
  const char* uri = webkit_uri_response_get_uri(response);
  // Responses of other schemes leave here, before their status is read, because it would not be an
  // HTTP status and could look like an error.
  if (!uri || !is_retryable_address(uri)) return false;
  guint status = webkit_uri_response_get_status_code(response);
  // Redirect codes count as errors too if they arrive as the final answer: 204 passes, 304 and 403
  // do not.
  return status < 200 || status >= 300;
}

bool is_retryable_address(std::string_view uri) {
  // The copy supplies the terminating null byte that GLib needs and a string_view does not
  // promise. An address without a scheme gives null and is not retryable.
  platform::GCharPtr scheme(g_uri_parse_scheme(std::string(uri).c_str()));
  if (!scheme) return false;
  std::string_view name = scheme.get();
  return name == "http" || name == "https";
}

bool needs_network(std::string_view uri) {
  gchar* split_host = nullptr;
  g_uri_split(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr, nullptr, &split_host, nullptr,
              nullptr, nullptr, nullptr, nullptr);
  platform::GCharPtr host(split_host);
  if (!host || g_ascii_strcasecmp(host.get(), "localhost") == 0) return false;
  auto address =
      platform::GObjectPtr<GInetAddress>::adopt(g_inet_address_new_from_string(host.get()));
  return !(address && g_inet_address_get_is_loopback(address.get()));
}

std::string failure_page_html(const FailurePage& failure) {
  std::string body = paragraph(_("The program tried to open this address:")) +
                     "<p class=\"address\">" + escape_html(failure.address) + "</p>" +
                     paragraph(reason_text(failure.failure));
  if (failure.failure == LoadFailure::ErrorAnswer) {
    platform::GCharPtr answered(g_strdup_printf(_("It answered: %s."), failure.answer.c_str()));
    body += paragraph(answered.get());
  }
  if (failure.source) body += paragraph(source_text(*failure.source));
  constexpr const char* kExample = R"({"server_url": "https://…"})";
  if (failure.unused_config) {
    // The user who wrote the file is told what is wrong with it, not asked to write one.
    platform::GCharPtr passed_over(g_strdup_printf(
        _("The file %s was not used: %s. The address built into the program was "
          "used instead."),
        failure.unused_config->path.c_str(), failure.unused_config->reason.c_str()));
    body += paragraph(passed_over.get()) +
            paragraph(_("Mend the file so that it holds strict JSON like this, or set the "
                        "environment variable ZENTROVA_SERVER_URL:")) +
            "<pre class=\"address\">" + escape_html(kExample) + "</pre>";
  } else if (failure.source == ServerUrlSource::BuiltIn) {
    // The first start of a fresh install lands here: the built-in address is a placeholder
    // until the deployment sets its own.
    body +=
        paragraph(_("To use another server, set the environment variable ZENTROVA_SERVER_URL to "
                    "its address, or write it into ~/.config/zentrova-plivet/config.json like "
                    "this:")) +
        "<pre class=\"address\">" + escape_html(kExample) + "</pre>";
  }
  if (!failure.detail.empty()) body += paragraph(failure.detail, "detail");
  if (failure.retry_in_seconds > 0) {
    platform::GCharPtr next(
        g_strdup_printf(ngettext("Trying again in %d second.", "Trying again in %d seconds.",
                                 static_cast<unsigned long>(failure.retry_in_seconds)),
                        failure.retry_in_seconds));
    body += paragraph(next.get());
  }
  // Trying again cannot make an address the program never opens into one it does.
  if (failure.failure != LoadFailure::NotOpenable) body += retry_link(failure.address, _("Retry"));
  return page(_("The page cannot be reached"), body);
}

// Announces no automatic attempt, so the page stays until something else loads. For an address
// that is not a web address the Reload link is missing too.
std::string crash_page_html(const std::string& address) {
  std::string body =
      paragraph(_("The page stopped working several times in a row and was not reloaded again.")) +
      "<p class=\"address\">" + escape_html(address) + "</p>" + retry_link(address, _("Reload"));
  return page(_("The page stopped working"), body);
}

// Reads the input once and never looks at its own output, so the ampersands it writes are not
// escaped again. Text that is already escaped would come out escaped twice, so each piece must
// pass through here exactly once. Bytes of multi-byte UTF-8 characters are copied unchanged.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace shell
