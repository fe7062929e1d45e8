#include "shell/loading/failure_page.h"

#include <gio/gio.h>
#include <glib/gi18n.h>
#include <webkit2/webkit2.h>

#include "platform/gobject_ptr.h"

namespace shell {

namespace {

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

const ErrorReason kReasons[] = {
    {io_error, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::Refused},
    {io_error, G_IO_ERROR_TIMED_OUT, LoadFailure::TimedOut},
    {io_error, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::NoNetwork},
    {io_error, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::NoNetwork},
    {resolver_error, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::NameNotFound},
    {resolver_error, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::NameNotFound},
};

const char* reason_text(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::NoNetwork:
      return _("This computer is not connected to a network.");
    case LoadFailure::NameNotFound:
      return _("The server's name could not be found.");
    case LoadFailure::Refused:
      return _("The server refused the connection.");
    case LoadFailure::TimedOut:
      return _("The server took too long to answer.");
    case LoadFailure::Tls:
      return _(
          "The server's security certificate could not be trusted, so the connection was "
          "not made.");
    case LoadFailure::NotOpenable:
      return _(
          "The program opens only https addresses, or http addresses of this computer "
          "(localhost), so it did not open this one.");
    case LoadFailure::ForeignServer:
      return _(
          "The server at this address on this computer belongs to another user, so its page "
          "was not opened.");
    case LoadFailure::Other:
      break;
  }
  return _("The page could not be loaded.");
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

std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escape_html(title) +
         "</title><style>" + kStyle + "</style></head><body><main><h1>" + escape_html(title) +
         "</h1>" + body + "</main><script>" + kRetryScript + "</script></body></html>";
}

std::string paragraph(const std::string& text, const char* css_class = nullptr) {
  std::string open = css_class ? std::string("<p class=\"") + css_class + "\">" : "<p>";
  return open + escape_html(text) + "</p>";
}

std::string retry_link(const std::string& address, const char* label) {
  if (!is_retryable_address(address)) return "";
  return "<a id=\"retry\" class=\"button\" role=\"button\" href=\"" + escape_html(address) + "\">" +
         escape_html(label) + "</a>";
}

}  // namespace

LoadFailure classify_load_error(const GError* error, bool network_available) {
  if (!network_available) return LoadFailure::NoNetwork;
  if (!error) return LoadFailure::Other;
  if (error->domain == G_TLS_ERROR) return LoadFailure::Tls;
  for (const ErrorReason& reason : kReasons)
    if (error->domain == reason.domain() && error->code == reason.code) return reason.failure;
  return LoadFailure::Other;
}

bool is_deliberate_stop(const GError* error) {
  if (!error) return false;
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
         error->domain == WEBKIT_POLICY_ERROR ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

bool is_retryable_address(std::string_view uri) {
  platform::GCharPtr scheme(g_uri_parse_scheme(std::string(uri).c_str()));
  if (!scheme) return false;
  std::string_view name = scheme.get();
  return name == "http" || name == "https";
}

std::string failure_page_html(const FailurePage& failure) {
  std::string body = paragraph(_("The program tried to open this address:")) +
                     "<p class=\"address\">" + escape_html(failure.address) + "</p>" +
                     paragraph(reason_text(failure.failure));
  if (failure.source) body += paragraph(source_text(*failure.source));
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

std::string crash_page_html(const std::string& address) {
  std::string body =
      paragraph(_("The page stopped working several times in a row and was not reloaded again.")) +
      "<p class=\"address\">" + escape_html(address) + "</p>" + retry_link(address, _("Reload"));
  return page(_("The page stopped working"), body);
}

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
