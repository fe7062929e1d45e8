#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A loopback HTTP server on the main context, for pages of another origin. Pages are kept
// in memory by path; every request is recorded.
class HttpServer {
 public:
  HttpServer() : HttpServer(0) {}
  // Listens on `port` (0: any free one); over TLS with the certificate and key of the PEM
  // file `tls_pem` when one is given.
  explicit HttpServer(int port, const std::string& tls_pem = "");
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:<port>" ("https://" over TLS)
  std::string origin() const;
  int port() const { return port_; }
  void page(const std::string& path, const std::string& html);

  // A response of any type. With `hold_after` set, only that many bytes of the body are sent
  // (its full length announced) until release() sends the rest or cut() drops the connection.
  // With `hold_headers`, nothing at all is sent until a first release().
  struct Resource {
    std::string content_type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<size_t> hold_after;
    bool hold_headers = false;
  };
  void resource(const std::string& path, Resource resource);
  // The responses for `path` held part-way through their body so far.
  int held(const std::string& path) const;
  // Lets each held response for `path` go on: one held before its headers as far as
  // `hold_after`, one held part-way through the rest of the way.
  void release(const std::string& path);
  void cut(const std::string& path);
  // Adds a response header (Set-Cookie, say) to the page at `path`.
  void header(const std::string& path, const std::string& name, const std::string& value);
  int hits(const std::string& path) const;
  // The query strings of the requests for `path`, in arrival order ("" for none).
  std::vector<std::string> queries(const std::string& path) const;
  // The values of request header `name` of the requests for `path` ("" when absent).
  std::vector<std::string> request_headers(const std::string& path, const std::string& name) const;

 private:
  struct Impl;
  Impl* impl_;
  int port_ = 0;
  bool tls_ = false;
};

// A certificate for 127.0.0.1 that nobody vouches for, with its key, made by openssl into a PEM
// file in `folder`, for an HttpServer over TLS; empty when openssl could not make one.
std::string untrusted_certificate(const std::string& folder);

}  // namespace testing_support
