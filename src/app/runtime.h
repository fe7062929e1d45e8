#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "bridge/access/decision.h"
#include "bridge/command.h"
#include "bridge/dispatcher.h"
#include "bridge/gate.h"
#include "bridge/origin_trust.h"
#include "bridge/runtime.h"
#include "platform/result.h"
#include "platform/uri_scheme.h"
#include "platform/web_context.h"
#include "platform/web_view.h"

namespace app {

class Runtime;

// What the runtime is built with: its first window, the pages it serves, the scripts every
// page gets, the access rules and what each window it opens gets.
struct RuntimeSetup {
  platform::WindowSpec window;
  std::string app_scheme;
  platform::SchemeHandler serve_app_scheme;
  // Further schemes served to the web view (pages of these count as local).
  std::map<std::string, platform::SchemeHandler> extra_schemes;
  // Page scripts in injection order, with their placeholders, which the runtime fills in for
  // each window (bridge::fill_page_script).
  std::vector<std::string> page_scripts;
  // When above 0 and the window has a first page (the program's own start page): that page
  // gets only this many of the page scripts, and the others join as it commits, before any
  // later document of the window can start.
  std::size_t start_page_scripts = 0;
  std::vector<std::uint8_t> icon_rgba;
  int icon_width = 0;
  int icon_height = 0;
  // The access rules every call is judged by; none: every call is let through.
  std::shared_ptr<const bridge::AccessRules> access;
  // Where website data is kept; in memory only when absent.
  std::optional<platform::WebsiteDataFolders> website_data;
  // Whether web processes run in WebKit's sandbox.
  bool sandboxed = false;
  // Makes what the gate asks, for each admitted call, whether the calling document's origin is
  // trusted (see bridge/origin_trust.h); none: the document's address alone decides.
  std::function<std::unique_ptr<bridge::OriginTrust>()> origin_trust;
  // Attaches the shell's behaviour to each window it opens.
  std::function<void(Runtime&, const std::shared_ptr<platform::WebViewHost>&)> on_window_opened;
};

// Runs for every window the runtime opens, once it is listed among the windows.
using WindowHook = std::function<void(Runtime&, platform::WebViewHost&)>;

// Collects the runtime's services, commands, shared state and window hooks before it runs.
class RuntimeBuilder {
 public:
  RuntimeBuilder& service(bridge::Service service);
  // The program's own commands.
  RuntimeBuilder& commands(std::vector<bridge::Command> commands);
  RuntimeBuilder& on_window(WindowHook hook);

  // Registers shared state of type T; false when state of that type was already there.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The commands and services collected so far.
  const bridge::Dispatcher& dispatcher() const { return dispatcher_; }

  // Builds the runtime: starts GTK, makes the web context, registers the schemes and opens the
  // first window. The main loop is not run: the program's SessionInstance runs it, tests
  // drive it themselves.
  platform::Result<std::unique_ptr<Runtime>> build(RuntimeSetup setup);

 private:
  friend class Runtime;
  bridge::Dispatcher dispatcher_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<WindowHook> window_hooks_;
};

// The running application, one per process: its windows, each with its web view, the page
// scripts and the gate its page calls come in by, the services and the state the handlers
// share. It is what a call reaches (bridge::Runtime).
class Runtime final : public bridge::Runtime {
 public:
  ~Runtime();

  // Adds or replaces a service after start (the program registers all of its own before).
  void add_service(bridge::Service service) { dispatcher_.add_service(std::move(service)); }
  bool has_service(std::string_view name) const { return dispatcher_.has_service(name); }
  // Takes a service away again (tests use this to reach a namespace without a service).
  void remove_service(std::string_view name) { dispatcher_.remove_service(name); }

  // Opens another window with a web view of this runtime (tests use this for extra pages).
  std::shared_ptr<platform::WebViewHost> open_window(const platform::WindowSpec& window_spec);
  platform::WebViewHost* window(std::string_view label) const override;
  const std::vector<std::shared_ptr<platform::WebViewHost>>& windows() const override {
    return windows_;
  }

  // Where the pages' calls come in.
  bridge::Gate& gate() { return *gate_; }

  // The script that hands a popup's document the key every popup gets: its calls are
  // refused. Run in each document a popup commits (the shell opens popups).
  std::string popup_key_script() const { return gate_->popup_key_script(); }

 private:
  friend class RuntimeBuilder;
  Runtime() = default;

  void* shared_state(std::type_index type) override { return states_.at(type).get(); }

  // open_window, where the window's first page gets only the first `first_page_scripts`
  // page scripts (all when 0).
  std::shared_ptr<platform::WebViewHost> open_window(const platform::WindowSpec& window_spec,
                                                     std::size_t first_page_scripts);

  RuntimeSetup setup_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  bridge::Dispatcher dispatcher_;
  std::unique_ptr<bridge::Gate> gate_;
  std::vector<WindowHook> window_hooks_;
  std::vector<std::shared_ptr<platform::WebViewHost>> windows_;
};

}  // namespace app
