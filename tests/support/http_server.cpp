#include "support/http_server.h"

#include <libsoup/soup.h>

#include <cstdlib>

#include "platform/gobject_ptr.h"

namespace testing_support {

struct HttpServer::Impl {
  // Declared first so that it is destroyed last, after the message references in `held` and
  // `waiting` are dropped.
  platform::GObjectPtr<SoupServer> server;
  std::map<std::string, std::string> pages;
  std::map<std::string, int> hits;
  std::map<std::string, std::vector<std::string>> queries;
  std::map<std::string, Resource> resources;
  // Messages whose headers and first `hold_after` bytes are out, by path; release() completes them
  // and cut() drops them.
  std::map<std::string, std::vector<platform::GObjectPtr<SoupServerMessage>>> held;

  // Messages paused before anything was sent, by path. Only release() takes them out, and held()
  // does not count them.
  std::map<std::string, std::vector<platform::GObjectPtr<SoupServerMessage>>> waiting;

  // Answers whether `path` has a resource. True also covers a message that is only parked, so the
  // handler must not touch the response afterwards.
  bool serve_resource(SoupServerMessage* msg, const std::string& path) {
    auto it = resources.find(path);
    if (it == resources.end()) return false;
    if (it->second.hold_headers) {
      // Without the pause libsoup would finish the response once the handler returns. The
      // reference kept below lets the message outlive the handler until release().
      soup_server_message_pause(msg);
      waiting[path].push_back(platform::GObjectPtr<SoupServerMessage>::ref(msg));
      return true;
    }
    respond(msg, path);
    return true;
  }

  // Fills in the response, either whole or up to `hold_after`. It runs from the handler, or from
  // release() for a message that waited before its headers; `path` must have a resource, or at()
  // throws.
  void respond(SoupServerMessage* msg, const std::string& path) {
    const Resource& resource = resources.at(path);
    soup_server_message_set_status(msg, 200, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_content_type(headers, resource.content_type.c_str(), nullptr);
    for (const auto& [name, value] : resource.headers)
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    // A hold at or past the end holds nothing: with a body of 10 bytes, `hold_after` 10 sends it
    // all, 4 sends four bytes and parks the message, and 0 sends the headers alone.
    if (!resource.hold_after || *resource.hold_after >= resource.body.size()) {
      soup_message_body_append(body, SOUP_MEMORY_COPY, resource.body.data(), resource.body.size());
      return;
    }
    // The full length is announced, so a cut connection is a broken download, not a short one.
    soup_message_headers_set_content_length(headers, static_cast<goffset>(resource.body.size()));
    soup_message_body_append(body, SOUP_MEMORY_COPY, resource.body.data(), *resource.hold_after);
    held[path].push_back(platform::GObjectPtr<SoupServerMessage>::ref(msg));
  }
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> headers;
  std::map<std::string, std::vector<SoupMessageHeaders*>> requests;  // each holds a reference
};

// Aborts when the certificate cannot be loaded or the port cannot be had, as a test could do
// nothing useful without its server.
HttpServer::HttpServer(int port, const std::string& tls_pem) : impl_(new Impl) {
  impl_->server =
      platform::GObjectPtr<SoupServer>::adopt(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr)));
  auto listen = SOUP_SERVER_LISTEN_IPV4_ONLY;
  if (!tls_pem.empty()) {
    platform::ErrorSlot error;
    auto certificate = platform::GObjectPtr<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_file(tls_pem.c_str(), error.out()));
    if (!certificate) std::abort();
    soup_server_set_tls_certificate(impl_->server.get(), certificate.get());
    listen = static_cast<SoupServerListenOptions>(listen | SOUP_SERVER_LISTEN_HTTPS);
    tls_ = true;
  }
  // A null path makes this the handler for all paths. It gets the bare `impl_` pointer, which
  // therefore has to stay valid until the server is disconnected.
  soup_server_add_handler(
      impl_->server.get(), nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // Counted before the lookup, so requests that end in a 404 or are held show up in hits()
        // too.
        impl->hits[path]++;
        const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
        impl->queries[path].emplace_back(query ? query : "");
        // The extra reference keeps the headers readable for request_headers() after the message
        // has gone; the destructor gives it back.
        impl->requests[path].push_back(
            soup_message_headers_ref(soup_server_message_get_request_headers(msg)));
        if (impl->serve_resource(msg, path)) return;
        auto it = impl->pages.find(path);
        if (it == impl->pages.end()) {
          soup_server_message_set_status(msg, 404, nullptr);
          return;
        }
        soup_server_message_set_status(msg, 200, nullptr);
        // Appended rather than replaced, so that two Set-Cookie entries for one page both go out.
        // Headers added with header() reach pages only; a resource brings its own.
        for (const auto& [name, value] : impl->headers[path])
          soup_message_headers_append(soup_server_message_get_response_headers(msg), name.c_str(),
                                      value.c_str());
        soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                         it->second.data(), it->second.size());
      },
      impl_, nullptr);
  platform::ErrorSlot error;
  if (!soup_server_listen_local(impl_->server.get(), static_cast<guint>(port), listen, error.out()))
    std::abort();
  // With port 0 the system picks the port, so the real one is read back from the listening
  // address. There is just one address to look at, because the server listens on IPv4 only.
  GSList* uris = soup_server_get_uris(impl_->server.get());
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

HttpServer::~HttpServer() {
  // Disconnecting comes first, so that no handler runs on tables that are being torn down.
  soup_server_disconnect(impl_->server.get());
  for (auto& [path, list] : impl_->requests)
    for (SoupMessageHeaders* headers : list) soup_message_headers_unref(headers);
  delete impl_;
}

std::string HttpServer::origin() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void HttpServer::page(const std::string& path, const std::string& html) {
  impl_->pages[path] = html;
}

void HttpServer::resource(const std::string& path, Resource resource) {
  impl_->resources[path] = std::move(resource);
}

int HttpServer::held(const std::string& path) const {
  auto it = impl_->held.find(path);
  return it == impl_->held.end() ? 0 : static_cast<int>(it->second.size());
}

// Moves the messages of `path` one stage on. The resource must still be the one they were started
// with, since its body and `hold_after` are read again here; a path without a resource throws.
void HttpServer::release(const std::string& path) {
  const Resource& resource = impl_->resources.at(path);
  // The list is taken out before the loop, so a message is resumed once only.
  auto waiting = std::exchange(impl_->waiting[path], {});
  if (!waiting.empty()) {
    for (auto& msg : waiting) {
      impl_->respond(msg.get(), path);
      soup_server_message_unpause(msg.get());
    }
    // respond() may just have parked these same messages in `held`. Returning here keeps them
    // there, so a resource with both holds needs two calls to release().
    return;
  }
  for (auto& msg : std::exchange(impl_->held[path], {})) {
    SoupMessageBody* body = soup_server_message_get_response_body(msg.get());
    // Set for sure, as only a resource with `hold_after` gets into `held`. With 10 bytes and a
    // hold at 4, the remaining 6 are appended from offset 4.
    const size_t sent = *resource.hold_after;
    soup_message_body_append(body, SOUP_MEMORY_COPY, resource.body.data() + sent,
                             resource.body.size() - sent);
    soup_message_body_complete(body);
    soup_server_message_unpause(msg.get());
  }
}

// Closes the connections under the half-sent responses, so the client sees fewer bytes than the
// announced length. Messages still waiting before their headers are left alone.
void HttpServer::cut(const std::string& path) {
  for (auto& msg : std::exchange(impl_->held[path], {})) {
    // Stealing takes the stream away from libsoup and makes the caller its owner, hence adopt().
    auto stream =
        platform::GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(msg.get()));
    if (stream) g_io_stream_close(stream.get(), nullptr, nullptr);
  }
}

void HttpServer::header(const std::string& path, const std::string& name,
                        const std::string& value) {
  impl_->headers[path].emplace_back(name, value);
}

std::vector<std::string> HttpServer::request_headers(const std::string& path,
                                                     const std::string& name) const {
  std::vector<std::string> values;
  auto it = impl_->requests.find(path);
  if (it == impl_->requests.end()) return values;
  for (SoupMessageHeaders* headers : it->second) {
    // A header sent several times comes back as one string joined by commas. An absent one still
    // adds "", which keeps the result in step with queries() and hits().
    const char* value = soup_message_headers_get_list(headers, name.c_str());
    values.emplace_back(value ? value : "");
  }
  return values;
}

int HttpServer::hits(const std::string& path) const {
  auto it = impl_->hits.find(path);
  return it == impl_->hits.end() ? 0 : it->second;
}

std::vector<std::string> HttpServer::queries(const std::string& path) const {
  auto it = impl_->queries.find(path);
  return it == impl_->queries.end() ? std::vector<std::string>() : it->second;
}

std::string untrusted_certificate(const std::string& folder) {
  const std::string pem = folder + "/server.pem";
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      pem + "' -out '" + pem + ".crt' 2>/dev/null && cat '" + pem + ".crt' >> '" + pem + "'";
  return std::system(command.c_str()) == 0 ? pem : "";
}

}  // namespace testing_support
