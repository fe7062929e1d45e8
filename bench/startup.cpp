// Time from exec to the start page's hand-over, for the program and for a bare GTK and
// WebKitGTK window doing the same work. The start page navigates to ZENTROVA_SERVER_URL; a
// loopback listener stands at that address and the arrival of the request marks the end.
// Both run on a session bus of the benchmark's own, as on a desktop, where there always is one:
// without one GLib tries to start a bus at each lookup, which no user's start pays.
// Run under a display: xvfb-run -a ./bench/plivet_bench_startup [runs]
#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int listen_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0)
    return -1;
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// Waits for one HTTP request for `path` on `listener`; answers when its head arrived.
std::optional<Clock::time_point> wait_for_request(int listener, const std::string& path,
                                                  Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    pollfd wanted{listener, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (poll(&wanted, 1, std::max(left, 1)) <= 0) continue;
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string head;
    char buffer[2048];
    ssize_t n;
    while (head.find("\r\n\r\n") == std::string::npos &&
           (n = read(client, buffer, sizeof buffer)) > 0)
      head.append(buffer, static_cast<size_t>(n));
    Clock::time_point arrived = Clock::now();
    const char reply[] =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 15\r\nConnection: "
        "close\r\n\r\n<!doctype html>";
    if (write(client, reply, sizeof reply - 1) < 0) {
    }
    close(client);
    if (head.starts_with("GET " + path + " ")) return arrived;
  }
  return std::nullopt;
}

// A session bus (dbus-daemon) while the object lives, or none if it could not be started.
class SessionBus {
 public:
  SessionBus() {
    FILE* printed = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!printed) return;
    char line[1024];
    if (std::fgets(line, sizeof line, printed)) address_ = line;
    if (!address_.empty() && address_.back() == '\n') address_.pop_back();
    if (std::fgets(line, sizeof line, printed)) pid_ = std::atoi(line);
    pclose(printed);
  }
  ~SessionBus() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  bool running() const { return !address_.empty() && pid_ > 0; }
  std::string env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  std::string address_;
  pid_t pid_ = 0;
};

int remove_entry(const char* path, const struct stat*, int, FTW*) {
  return remove(path);
}

// One start of `binary` with `extra_env` besides the usual: milliseconds until its start page
// asked for the server address's page, or nothing on a time-out.
std::optional<double> time_one_start(const std::string& binary,
                                     const std::vector<std::string>& extra_env,
                                     const SessionBus& bus) {
  int port = 0;
  int listener = listen_loopback(port);
  if (listener < 0) return std::nullopt;
  char home_template[] = "/tmp/plivet-bench-XXXXXX";
  std::string home = mkdtemp(home_template);
  const std::string path = "/landing";

  std::vector<std::string> env = {
      "HOME=" + home,
      "ZENTROVA_SERVER_URL=http://127.0.0.1:" + std::to_string(port) + path,
      "GSETTINGS_BACKEND=memory",
      "GTK_USE_PORTAL=0",
      "NO_AT_BRIDGE=1",
      "WEBKIT_DISABLE_COMPOSITING_MODE=1",
  };
  for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "XDG_RUNTIME_DIR"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  env.push_back(bus.env());
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = binary;
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  Clock::time_point start = Clock::now();
  int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  std::optional<double> elapsed;
  if (failed == 0) {
    auto arrived = wait_for_request(listener, path, start + std::chrono::seconds(60));
    if (arrived) elapsed = std::chrono::duration<double, std::milli>(*arrived - start).count();
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
  }
  close(listener);
  nftw(home.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 9;
  if (runs < 1 || !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "usage: %s [runs]  (needs a display)\n", argv[0]);
    return 2;
  }
  SessionBus bus;
  if (!bus.running()) {
    std::fprintf(stderr, "cannot start a session bus (dbus-daemon)\n");
    return 2;
  }
  struct Subject {
    const char* name;
    std::string binary;
    std::vector<std::string> env;
    std::vector<double> times;
  };
  // The program as shipped (its web process sandboxed) and without the sandbox, each beside a
  // bare window the same way (WebKit's default is no sandbox), so that like is compared with
  // like.
  Subject subjects[] = {{"zentrova-plivet", PLIVET_BINARY, {}, {}},
                        {"  no sandbox", PLIVET_BINARY, {"ZENTROVA_DISABLE_SANDBOX=1"}, {}},
                        {"bare, sandboxed", BARE_WINDOW_BINARY, {"BARE_WINDOW_SANDBOX=1"}, {}},
                        {"bare window", BARE_WINDOW_BINARY, {}, {}}};
  // One warm-up start each, so that none pays alone for the first loading of the libraries.
  for (Subject& s : subjects) time_one_start(s.binary, s.env, bus);
  for (int run = 0; run < runs; ++run) {
    for (Subject& s : subjects) {
      auto elapsed = time_one_start(s.binary, s.env, bus);
      if (!elapsed) {
        std::fprintf(stderr, "%s: the start page did not hand over in time\n", s.name);
        return 1;
      }
      s.times.push_back(*elapsed);
    }
  }
  std::printf("start-up, both on a private session bus\n");
  for (const Subject& s : subjects) {
    std::printf("%-16s median %8.1f ms over %d runs (", s.name, median(s.times), runs);
    for (size_t i = 0; i < s.times.size(); ++i) std::printf("%s%.0f", i ? " " : "", s.times[i]);
    std::printf(")\n");
  }
  std::printf("ratio program / bare window, both sandboxed: %.2f\n",
              median(subjects[0].times) / median(subjects[2].times));
  std::printf("ratio program / bare window, neither sandboxed: %.2f\n",
              median(subjects[1].times) / median(subjects[3].times));
  std::printf("ratio sandboxed / unsandboxed program: %.2f\n",
              median(subjects[0].times) / median(subjects[1].times));
  return 0;
}
