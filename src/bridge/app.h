#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "bridge/service.h"
#include "platform/result.h"
#include "platform/uri_scheme.h"
#include "platform/web_context.h"
#include "platform/web_view.h"

namespace bridge {

namespace wire {
class RequestReader;
}

// What the access rules decided about one call.
struct AccessDecision {
  bool allowed = false;
  std::vector<platform::Json> scope_allow;
  std::vector<platform::Json> scope_deny;
};

// Judges a call from (full command name, window label, web view label, calling document's
// address). Must be safe to call on the main thread for every call.
using AccessJudge =
    std::function<AccessDecision(const std::string& command, const std::string& window_label,
                                 const std::string& webview_label, const std::string& page_url)>;

// Everything the shell needs to run an application: its window, the pages it serves, the
// scripts every page gets and the access rules.
struct ShellContext {
  platform::WindowSpec window;
  std::string app_scheme;
  platform::SchemeHandler serve_app_scheme;
  // Further schemes served to the web view (pages of these count as local).
  std::map<std::string, platform::SchemeHandler> extra_schemes;
  // Page scripts in injection order, with the placeholders the shell fills in.
  std::vector<std::string> page_scripts;
  std::vector<std::uint8_t> icon_rgba;
  int icon_width = 0;
  int icon_height = 0;
  AccessJudge judge;
  // Where website data is kept; in memory only when absent.
  std::optional<platform::WebsiteDataFolders> website_data;
  // Attaches the shell's behaviour to each window it opens.
  std::function<void(App&, const std::shared_ptr<platform::WebViewHost>&)> on_window_opened;
};

// The program's own command dispatcher: answers whether it recognised the command.
using Dispatcher = std::function<bool(Request&)>;

class App;
using SetupHook = std::function<platform::Result<void>(App&)>;

// Collects the pieces of an application before it runs.
class AppBuilder {
 public:
  AppBuilder& service(ServicePtr service);

  // Registers shared state of type T; false when state of that type was already there.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  AppBuilder& dispatcher(Dispatcher dispatcher);
  AppBuilder& setup(SetupHook hook);

  // Builds the application: registers the schemes and opens the configured window. The
  // main loop is not run; tests drive it themselves.
  platform::Result<std::unique_ptr<App>> build(ShellContext context);
  // Builds the application and runs the main loop until the last window has closed.
  platform::Result<void> run(ShellContext context);

 private:
  friend class App;
  std::vector<ServicePtr> services_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  Dispatcher dispatcher_;
  SetupHook setup_;
};

class App {
 public:
  ~App();

  template <class T>
  T& state() {
    return *static_cast<T*>(states_.at(std::type_index(typeid(T))).get());
  }
  Service* service(std::string_view name) const;
  // Adds a service after start (the program registers all of its own before).
  void add_service(ServicePtr service);

  // Opens another window with a web view of this application (tests use this for extra pages).
  std::shared_ptr<platform::WebViewHost> open_window(const platform::WindowSpec& window_spec);
  platform::WebViewHost* window(std::string_view label) const;
  const std::vector<std::shared_ptr<platform::WebViewHost>>& windows() const { return windows_; }

  // Runs script in every open page (main thread).
  void broadcast_script(const std::string& script);

  // The main loop quits when this is set and the last window closes.
  void quit_when_last_window_closes(bool quit) { quit_on_last_close_ = quit; }

  // Routes one call from a page: key check, access rules, service or dispatcher (main thread).
  void handle_message(platform::WebViewHost& host, JSCValue* message,
                      platform::PendingReplyPtr reply);

 private:
  friend class AppBuilder;
  App() = default;

  void route(platform::WebViewHost& host, const wire::RequestReader& reader,
             const platform::ResponderPtr& responder);
  const AccessDecision& decide(const platform::WebViewHost& host, const std::string& cmd);

  // The access decisions of the current document of each window, by command name.
  struct DecisionCache {
    std::uint64_t document = ~std::uint64_t{0};
    std::unordered_map<std::string, AccessDecision> decisions;
  };
  static constexpr std::size_t kMaxCachedDecisions = 1024;

  std::string invoke_key_;
  ShellContext context_;
  std::vector<std::string> scripts_;  // filled in, ready to inject
  std::map<std::string, ServicePtr, std::less<>> services_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  Dispatcher dispatcher_;
  std::vector<std::shared_ptr<platform::WebViewHost>> windows_;
  std::map<const platform::WebViewHost*, DecisionCache> decisions_;
  bool quit_on_last_close_ = false;
  GMainLoop* loop_ = nullptr;
};

}  // namespace bridge
