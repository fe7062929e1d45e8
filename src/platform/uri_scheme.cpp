/*
 * Serves custom URI schemes from one process-wide table of handlers. register_uri_scheme stores
 * the handler and, for a new scheme, hooks serve into the shared web context; serve looks the
 * handler up by scheme at each request and turns its reply into a WebKit response. The table has
 * no lock, so registration belongs on the thread that serves requests.
 */
#include "platform/uri_scheme.h"

#include <webkit2/webkit2.h>

#include "platform/web_context.h"

#include <map>
#include <memory>

namespace platform {

namespace {

std::map<std::string, SchemeHandler>& handlers() {
  static std::map<std::string, SchemeHandler> table;
  return table;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  auto it = handlers().find(scheme);
  if (it == handlers().end()) {
    // WebKit waits for every request it hands us; one we cannot serve fails at once.
    GErrorPtr failure(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for scheme %s",
                                  scheme ? scheme : ""));
    webkit_uri_scheme_request_finish_error(request, failure.get());
    return;
  }
  SchemeReply reply = it->second(webkit_uri_scheme_request_get_uri(request));

  // The body is moved to the heap so the bytes can point at it without a copy; the string is
  // deleted with the last reference to them, which may come after this function returns.
  auto* body = new std::string(std::move(reply.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), reply.content_type.c_str());
  if (!reply.headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appending keeps repeated names, so a header listed twice is sent twice.
    for (const auto& [name, value] : reply.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  // Checked before the assignment below, which creates the entry.
  bool fresh = handlers().find(scheme) == handlers().end();
  handlers()[scheme] = std::move(handler);
  if (!fresh) return;
  // This makes an in-memory context if none exists yet, so make_web_context must be called before
  // the first registration for its folders and sandbox setting to count.
  WebKitWebContext* context = web_context();
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace platform
