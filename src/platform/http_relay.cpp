#include "platform/http_relay.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/fd.h"
#include "platform/gobject_ptr.h"
#include "platform/main_thread.h"
#include "platform/socket_owner.h"

namespace platform {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxReceipts = 4096;
constexpr int kWatchMs = 250;

// Response headers a cache or a later request could keep or revalidate a guarded answer by.
constexpr std::string_view kCacheHeaders[] = {"cache-control", "expires", "etag",
                                              "last-modified", "pragma",  "age"};
// Request headers of a service worker's own loads: its script's, and a navigation it preloads.
constexpr std::string_view kWorkerHeaders[] = {"service-worker",
                                               "service-worker-navigation-preload"};
constexpr std::string_view kHopHeaders[] = {"connection", "keep-alive", "proxy-connection",
                                            "proxy-authorization"};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, -1);
      continue;
    }
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads from `fd` into `buffer` until it holds a whole head ("\r\n\r\n"); answers the head's
// length with its blank line, or 0 when the connection ended or the head is too long.
std::size_t read_head(int fd, std::string& buffer) {
  for (;;) {
    if (auto end = buffer.find("\r\n\r\n"); end != std::string::npos) return end + 4;
    if (buffer.size() > kMaxHead) return 0;
    char chunk[8192];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd wait{fd, POLLIN, 0};
      poll(&wait, 1, -1);
      continue;
    }
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

struct Head {
  std::string start;  // the request or status line
  std::vector<std::pair<std::string, std::string>> fields;
};

Head parse_head(std::string_view text) {
  Head head;
  std::size_t line_end = text.find("\r\n");
  head.start = std::string(text.substr(0, line_end));
  std::size_t at = line_end == std::string_view::npos ? text.size() : line_end + 2;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos || end == at) break;
    std::string_view line = text.substr(at, end - at);
    at = end + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string value(line.substr(colon + 1));
    g_strstrip(value.data());
    value.resize(std::strlen(value.c_str()));
    head.fields.emplace_back(std::string(line.substr(0, colon)), std::move(value));
  }
  return head;
}

template <std::size_t N>
bool is_one_of(const std::string& name, const std::string_view (&names)[N]) {
  std::string low = lower(name);
  for (std::string_view n : names)
    if (low == n) return true;
  return false;
}

std::string write_head(const Head& head) {
  std::string out = head.start + "\r\n";
  for (const auto& [name, value] : head.fields) out += name + ": " + value + "\r\n";
  return out + "\r\n";
}

std::string new_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// The http proxy the system's settings name for `url`, if that is how it is reached.
std::optional<std::pair<std::string, int>> system_http_proxy(const std::string& url) {
  GStrvPtr proxies(
      g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, nullptr));
  if (!proxies || !proxies.get()[0]) return std::nullopt;
  GUriPtr proxy(g_uri_parse(proxies.get()[0], G_URI_FLAGS_NONE, nullptr));
  if (!proxy || g_strcmp0(g_uri_get_scheme(proxy.get()), "http") != 0 ||
      !g_uri_get_host(proxy.get()))
    return std::nullopt;
  const int port = g_uri_get_port(proxy.get());
  return std::make_pair(std::string(g_uri_get_host(proxy.get())), port > 0 ? port : 80);
}

// Reads an answer's head from `server` into `buffer` as read_head does, passing on meanwhile
// what the client still sends (the rest of a request's body, which the server may wait for).
// 0 also when the client gives up first.
std::size_t read_answer_head(int client, int server, std::string& buffer) {
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  char chunk[65536];
  for (;;) {
    if (auto end = buffer.find("\r\n\r\n"); end != std::string::npos) return end + 4;
    if (buffer.size() > kMaxHead) return 0;
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = recv(fds[i].fd, chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return 0;
      if (i == 1)
        buffer.append(chunk, static_cast<std::size_t>(n));
      else if (!write_all(server, {chunk, static_cast<std::size_t>(n)}))
        return 0;
    }
  }
}

// The status of an answer's head ("HTTP/1.1 200 OK"), or 0.
int status_code(const std::string& head) {
  std::size_t space = head.find(' ');
  return space == std::string::npos ? 0 : std::atoi(head.c_str() + space + 1);
}

// Passes bytes both ways until the server's side ends; a server's reset resets the client.
void pump(int client, int server) {
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  char chunk[65536];
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = recv(fds[i].fd, chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        if (i == 1 && n < 0) {
          linger reset{1, 0};
          setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        return;
      }
      if (!write_all(fds[1 - i].fd, {chunk, static_cast<std::size_t>(n)})) return;
    }
  }
}

}  // namespace

struct HttpRelay::Impl {
  HttpRelay& relay;
  UniqueFd listener;
  uid_t self = getuid();

  std::mutex mutex;  // guards everything below
  std::vector<GuardedOrigin> guarded;
  uid_t owner = 0;
  // The addresses an owner's answer came from since the origins were guarded: where another
  // user's socket could take the next connection.
  std::vector<sockaddr_storage> delivered_from;
  std::unordered_map<std::string, Receipt> receipts;
  std::deque<std::string> receipt_order;
  std::function<void(const GuardedOrigin&)> worker_script_heard;

  explicit Impl(HttpRelay& r) : relay(r) {}

  void delivered(int server) {
    sockaddr_storage from{};
    socklen_t size = sizeof from;
    if (getpeername(server, reinterpret_cast<sockaddr*>(&from), &size) != 0) return;
    watch_address(from);
  }

  void watch_address(const sockaddr_storage& address) {
    std::lock_guard lock(mutex);
    for (const sockaddr_storage& known : delivered_from)
      if (std::memcmp(&known, &address, sizeof address) == 0) return;
    delivered_from.push_back(address);
  }

  std::string issue(Receipt receipt) {
    std::string token = new_token();
    std::lock_guard lock(mutex);
    receipt.takeovers = relay.takeovers_.load();
    receipts.emplace(token, std::move(receipt));
    receipt_order.push_back(token);
    while (receipt_order.size() > kMaxReceipts) {
      receipts.erase(receipt_order.front());
      receipt_order.pop_front();
    }
    return token;
  }

  std::optional<uid_t> guard_owner(const std::string& host, int port) {
    std::lock_guard lock(mutex);
    for (const GuardedOrigin& origin : guarded)
      if (origin.host == host && origin.port == port) return owner;
    return std::nullopt;
  }

  void tell_worker_script(GuardedOrigin origin) {
    std::function<void(const GuardedOrigin&)> heard;
    {
      std::lock_guard lock(mutex);
      heard = worker_script_heard;
    }
    if (heard) post_to_main([heard, origin] { heard(origin); });
  }

  // Another user listening where the relay's next connection to a guarded origin could be
  // taken takes it over for what was passed on before; listening on another address of the
  // loopback host, it takes nothing.
  void watch() {
    std::vector<sockaddr_storage> addresses;
    uid_t expected;
    {
      std::lock_guard lock(mutex);
      addresses = delivered_from;
      expected = owner;
    }
    for (const sockaddr_storage& address : addresses) {
      auto owners = listener_owners(address);
      if (!owners) continue;
      for (uid_t uid : *owners)
        if (uid != expected) {
          ++relay.takeovers_;
          break;
        }
    }
  }

  void run() {
    auto watched = std::chrono::steady_clock::now();
    for (;;) {
      pollfd wait{listener.get(), POLLIN, 0};
      int ready = poll(&wait, 1, kWatchMs);
      if (auto now = std::chrono::steady_clock::now();
          now - watched >= std::chrono::milliseconds(kWatchMs)) {
        watch();
        watched = now;
      }
      if (ready <= 0) continue;
      UniqueFd client(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      try {
        std::thread([this, fd = client.get()] { serve(UniqueFd(fd)); }).detach();
        client.release();  // the thread's now
      } catch (const std::system_error& error) {
        g_warning("the http relay dropped a connection: %s", error.what());
      }
    }
  }

  void answer_locally(int client, const std::string& status, const std::string& receipt) {
    std::string head = "HTTP/1.1 " + status +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: "
                       "0\r\n";
    if (!receipt.empty()) head += std::string(kReceiptHeader) + ": " + receipt + "\r\n";
    write_all(client, head + "\r\n");
  }

  void serve(UniqueFd client) {
    // The relay acts for this user alone: a receipt is worth something.
    if (connection_peer_owner(client.get()) != self) return;
    std::string buffer;
    std::size_t head_size = read_head(client.get(), buffer);
    if (!head_size) return;
    Head request = parse_head(std::string_view(buffer).substr(0, head_size));
    std::string rest = buffer.substr(head_size);
    gchar** parts = g_strsplit(request.start.c_str(), " ", 3);
    GStrvPtr hold(parts);
    if (g_strv_length(parts) != 3) return answer_locally(client.get(), "400 Bad Request", "");
    const std::string method = parts[0];
    const std::string target = parts[1];
    const bool tunnel = method == "CONNECT";

    std::string host;
    int port = 0;
    std::string path;
    if (tunnel) {
      GUriPtr uri(g_uri_parse(("http://" + target).c_str(), G_URI_FLAGS_NONE, nullptr));
      if (!uri || !g_uri_get_host(uri.get()))
        return answer_locally(client.get(), "400 Bad Request", "");
      host = lower(g_uri_get_host(uri.get()));
      port = g_uri_get_port(uri.get());
    } else {
      GUriPtr uri(g_uri_parse(target.c_str(), G_URI_FLAGS_ENCODED, nullptr));
      if (!uri || g_strcmp0(g_uri_get_scheme(uri.get()), "http") != 0 || !g_uri_get_host(uri.get()))
        return answer_locally(client.get(), "400 Bad Request", "");
      host = lower(g_uri_get_host(uri.get()));
      port = g_uri_get_port(uri.get()) > 0 ? g_uri_get_port(uri.get()) : 80;
      path = *g_uri_get_path(uri.get()) ? g_uri_get_path(uri.get()) : "/";
      if (const char* query = g_uri_get_query(uri.get())) path += std::string("?") + query;
    }
    if (port <= 0) return answer_locally(client.get(), "400 Bad Request", "");
    const std::optional<uid_t> guard = guard_owner(host, port);

    // A guarded origin is reached directly, never through a proxy of the system's. Other
    // requests go the way the system's settings say, as they would without the relay: to an
    // http proxy as they came (WebKit would not tunnel plain http), through others by GIO.
    std::optional<std::pair<std::string, int>> http_proxy;
    if (!guard && !tunnel) http_proxy = system_http_proxy(target);
    auto connector = GObjectPtr<GSocketClient>::adopt(g_socket_client_new());
    g_socket_client_set_timeout(connector.get(), 60);
    if (guard || http_proxy) g_socket_client_set_enable_proxy(connector.get(), FALSE);
    ErrorSlot error;
    auto connection = GObjectPtr<GSocketConnection>::adopt(g_socket_client_connect_to_host(
        connector.get(), http_proxy ? http_proxy->first.c_str() : host.c_str(),
        static_cast<guint16>(http_proxy ? http_proxy->second : port), nullptr, error.out()));
    if (!connection) {
      Receipt receipt{Outcome::Unreachable, target,         0, error.get()->domain,
                      error.get()->code,    error.message()};
      return answer_locally(client.get(), "502 Bad Gateway", issue(std::move(receipt)));
    }
    int server = g_socket_get_fd(g_socket_connection_get_socket(connection.get()));

    if (guard && connection_peer_owner(server) != *guard) {
      ++relay.takeovers_;
      return answer_locally(client.get(), "403 Forbidden",
                            issue(Receipt{Outcome::Foreign, target}));
    }

    if (tunnel) {
      if (!write_all(client.get(), "HTTP/1.1 200 Connection Established\r\n\r\n")) return;
      if (!rest.empty() && !write_all(server, rest)) return;
      return pump(client.get(), server);
    }

    // Only a document's own answer gets a receipt: one a script fetched is no document's, nor
    // one a service worker asked for, which it could hand on with a page of its own.
    bool navigation = false;
    bool for_worker = false;
    bool worker_script = false;
    Head forwarded{method + " " + (http_proxy ? target : path) + " " + parts[2], {}};
    for (auto& field : request.fields) {
      const std::string name = lower(field.first);
      navigation = navigation || (name == "sec-fetch-mode" && lower(field.second) == "navigate");
      for_worker = for_worker || is_one_of(name, kWorkerHeaders) ||
                   (name == "sec-fetch-dest" && lower(field.second).ends_with("worker"));
      worker_script = worker_script ||
                      (name == "service-worker" && lower(field.second) == "script") ||
                      (name == "sec-fetch-dest" && lower(field.second) == "serviceworker");
      if (!is_one_of(field.first, kHopHeaders)) forwarded.fields.push_back(std::move(field));
    }
    navigation = navigation && !for_worker;
    forwarded.fields.emplace_back("Connection", "close");
    if (!write_all(server, write_head(forwarded)) || (!rest.empty() && !write_all(server, rest)))
      return;

    // The answer's head, after any interim ones (100 Continue), which pass as they are.
    std::string answer;
    std::size_t answer_head = 0;
    for (;;) {
      answer_head = read_answer_head(client.get(), server, answer);
      if (!answer_head) return;
      const int status = status_code(answer);
      if (status < 100 || status > 199 || status == 101) break;
      if (!write_all(client.get(), std::string_view(answer).substr(0, answer_head))) return;
      answer.erase(0, answer_head);
    }
    Head response = parse_head(std::string_view(answer).substr(0, answer_head));
    Head relayed{response.start, {}};
    for (auto& field : response.fields) {
      if (is_one_of(field.first, kHopHeaders) || lower(field.first) == lower(kReceiptHeader))
        continue;
      if (guard && is_one_of(field.first, kCacheHeaders)) continue;
      relayed.fields.push_back(std::move(field));
    }
    relayed.fields.emplace_back("Connection", "close");
    if (guard) relayed.fields.emplace_back("Cache-Control", "no-store");
    if (guard) delivered(server);
    if (const int status = status_code(response.start);
        guard && worker_script && status >= 200 && status <= 299)
      tell_worker_script({host, port});
    if (guard && navigation)
      relayed.fields.emplace_back(kReceiptHeader, issue(Receipt{Outcome::Owner, target}));
    if (!write_all(client.get(), write_head(relayed))) return;
    if (answer.size() > answer_head &&
        !write_all(client.get(), std::string_view(answer).substr(answer_head)))
      return;
    pump(client.get(), server);
  }
};

HttpRelay& HttpRelay::instance() {
  static HttpRelay* relay = new HttpRelay();  // lives as long as the process, as its thread
  return *relay;
}

HttpRelay::HttpRelay() : impl_(new Impl(*this)) {
  UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (!listener || bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener.get(), 128) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    g_warning("the http relay cannot listen: %s", g_strerror(errno));
    return;
  }
  address_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  impl_->listener = std::move(listener);
  std::thread([impl = impl_] { impl->run(); }).detach();
}

void HttpRelay::guard(std::vector<GuardedOrigin> origins, uid_t owner) {
  std::lock_guard lock(impl_->mutex);
  if (origins == impl_->guarded && owner == impl_->owner) return;
  impl_->guarded = std::move(origins);
  impl_->owner = owner;
  impl_->delivered_from.clear();
}

void HttpRelay::on_worker_script(std::function<void(const GuardedOrigin&)> heard) {
  std::lock_guard lock(impl_->mutex);
  impl_->worker_script_heard = std::move(heard);
}

bool HttpRelay::watch_port_of(const GuardedOrigin& origin) {
  std::string host = origin.host;
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  // The loopback name, as the relay connects to it, reaches either address.
  const std::vector<std::string> addresses = host == "localhost"
                                                 ? std::vector<std::string>{"127.0.0.1", "::1"}
                                                 : std::vector<std::string>{host};
  for (const std::string& text : addresses) {
    auto address = GObjectPtr<GInetAddress>::adopt(g_inet_address_new_from_string(text.c_str()));
    if (!address) continue;
    auto socket_address = GObjectPtr<GSocketAddress>::adopt(
        g_inet_socket_address_new(address.get(), static_cast<guint16>(origin.port)));
    sockaddr_storage native{};
    if (g_socket_address_to_native(socket_address.get(), &native, sizeof native, nullptr))
      impl_->watch_address(native);
  }
  const std::uint64_t before = takeovers();
  impl_->watch();
  return takeovers() == before;
}

std::optional<HttpRelay::Receipt> HttpRelay::redeem(std::string_view token) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->receipts.find(std::string(token));
  if (it == impl_->receipts.end()) return std::nullopt;
  Receipt receipt = std::move(it->second);
  impl_->receipts.erase(it);
  return receipt;
}

}  // namespace platform
