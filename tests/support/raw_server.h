#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// A loopback server that answers each connection with bytes written as given, then ends it
// the way it is told: what a broken server, a truncating network or a proxy does and a real
// HTTP server will not. Connections are served on threads of their own, off the main loop.
class RawServer {
 public:
  struct Answer {
    std::string bytes;
    // Sent only once release() is called, when not empty: the answer waits part-way.
    std::string after_release;
    // How the connection ends once the bytes are out: closed, reset (RST), or held open
    // until the server goes.
    enum class End { Close, Reset, Hold } end = End::Close;
  };
  // Answers a request from its head (request line and headers).
  using Answering = std::function<Answer(const std::string& head)>;

  explicit RawServer(Answering answering);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // Replaces how requests from now on are answered.
  void answer_with(Answering answering);
  // Lets the answers waiting part-way go on, and those to come not wait.
  void release();
  // How many answers wait part-way.
  int waiting() const;
  // The heads of the requests so far, in arrival order.
  std::vector<std::string> heads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A socket listening on 127.0.0.1:`port` (0: one the system picks), reusing the address as
// servers do; -1 when the port cannot be had.
int listen_on_loopback(int port = 0);

// The port a socket is bound to.
int port_of(int fd);

// "HTTP/1.1 <status>" with `headers` (each "Name: value") and `body`, nothing added.
std::string http_answer(const std::string& status, const std::vector<std::string>& headers,
                        const std::string& body);

}  // namespace testing_support
