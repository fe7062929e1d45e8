#include "support/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testing_support {

struct RawServer::Impl {
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::condition_variable released_or_stopping;
  bool released = false;
  int waiting = 0;
  Answering answering;
  std::vector<std::string> heads;
  std::vector<int> held;  // connections kept open until the server goes
  std::vector<std::thread> threads;

  static void send_all(int client, const std::string& bytes) {
    // The socket may take fewer bytes than asked: if 4096 of 10000 go out, the next send starts at
    // 4096 with 5904 left. With MSG_NOSIGNAL a vanished peer gives an error here, not a SIGPIPE.
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  void serve(int client) {
    std::string head;
    char buffer[4096];
    // The whole head is searched after each read, since the blank line can be split between two.
    // The 200 ms poll lets a silent peer's thread notice shutdown.
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd wanted{client, POLLIN, 0};
      if (stopping || poll(&wanted, 1, 200) < 0) break;
      if (!(wanted.revents & POLLIN)) continue;
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    // Copied so that the callback runs without the mutex: it may take long or call back into the
    // server, and answer_with() may replace it meanwhile.
    Answering answer_now;
    {
      std::lock_guard<std::mutex> lock(mutex);
      heads.push_back(head.substr(0, head.find("\r\n\r\n")));
      answer_now = answering;
    }
    Answer answer = answer_now(head);
    send_all(client, answer.bytes);
    if (!answer.after_release.empty()) {
      std::unique_lock<std::mutex> lock(mutex);
      ++waiting;
      released_or_stopping.wait(lock, [&] { return released || stopping; });
      --waiting;
      lock.unlock();
      send_all(client, answer.after_release);
    }
    if (answer.end == Answer::End::Hold) {
      std::lock_guard<std::mutex> lock(mutex);
      held.push_back(client);
      return;
    }
    if (answer.end == Answer::End::Reset) {
      // A linger time of zero makes close() drop unsent data and send RST instead of the usual
      // FIN.
      linger reset{1, 0};
      setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close(client);
  }

  void accept_loop() {
    while (!stopping) {
      pollfd wanted{listener, POLLIN, 0};
      if (poll(&wanted, 1, 100) <= 0) continue;
      int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // A peer that stops reading must not keep the server from going.
      timeval patience{5, 0};
      setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
      std::lock_guard<std::mutex> lock(mutex);
      threads.emplace_back([this, client] { serve(client); });
    }
  }
};

int listen_on_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

int port_of(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

RawServer::RawServer(Answering answering) : impl_(std::make_unique<Impl>()) {
  impl_->answering = std::move(answering);
  impl_->listener = listen_on_loopback();
  if (impl_->listener < 0) std::abort();
  impl_->port = port_of(impl_->listener);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->threads.emplace_back([impl = impl_.get()] { impl->accept_loop(); });
}

RawServer::~RawServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Set under the mutex so that a thread between testing its wait condition and going to sleep
    // cannot miss the notification.
    impl_->stopping = true;
  }
  impl_->released_or_stopping.notify_all();
  std::vector<std::thread> threads;
  {
    // Taken out of the shared vector so that joining happens without the mutex, which the threads
    // being joined may still need.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    threads.swap(impl_->threads);
  }
  // The accept loop may add a last thread while it ends: join until none is left.
  while (!threads.empty()) {
    for (std::thread& thread : threads) thread.join();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    threads.swap(impl_->threads);
  }
  for (int client : impl_->held) close(client);
  close(impl_->listener);
}

int RawServer::port() const {
  return impl_->port;
}

std::string RawServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void RawServer::answer_with(Answering answering) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->answering = std::move(answering);
}

void RawServer::release() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->released_or_stopping.notify_all();
}

int RawServer::waiting() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waiting;
}

std::vector<std::string> RawServer::heads() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->heads;
}

std::string http_answer(const std::string& status, const std::vector<std::string>& headers,
                        const std::string& body) {
  std::string answer = "HTTP/1.1 " + status + "\r\n";
  for (const std::string& header : headers) answer += header + "\r\n";
  return answer + "\r\n" + body;
}

}  // namespace testing_support
