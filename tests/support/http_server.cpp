#include "support/http_server.h"

#include <libsoup/soup.h>

#include <cstdlib>

#include "platform/gobject_ptr.h"

namespace testing_support {

struct HttpServer::Impl {
  platform::GObjectPtr<SoupServer> server;
  std::map<std::string, std::string> pages;
  std::map<std::string, int> hits;
  std::map<std::string, std::vector<std::string>> queries;
};

HttpServer::HttpServer() : impl_(new Impl) {
  impl_->server =
      platform::GObjectPtr<SoupServer>::adopt(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr)));
  soup_server_add_handler(
      impl_->server.get(), nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        impl->hits[path]++;
        const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
        impl->queries[path].emplace_back(query ? query : "");
        auto it = impl->pages.find(path);
        if (it == impl->pages.end()) {
          soup_server_message_set_status(msg, 404, nullptr);
          return;
        }
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                         it->second.data(), it->second.size());
      },
      impl_, nullptr);
  platform::ErrorSlot error;
  if (!soup_server_listen_local(impl_->server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, error.out()))
    std::abort();
  GSList* uris = soup_server_get_uris(impl_->server.get());
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

HttpServer::~HttpServer() {
  soup_server_disconnect(impl_->server.get());
  delete impl_;
}

std::string HttpServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpServer::page(const std::string& path, const std::string& html) {
  impl_->pages[path] = html;
}

int HttpServer::hits(const std::string& path) const {
  auto it = impl_->hits.find(path);
  return it == impl_->hits.end() ? 0 : it->second;
}

std::vector<std::string> HttpServer::queries(const std::string& path) const {
  auto it = impl_->queries.find(path);
  return it == impl_->queries.end() ? std::vector<std::string>() : it->second;
}

}  // namespace testing_support
