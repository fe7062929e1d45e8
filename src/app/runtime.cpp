#include "app/runtime.h"

#include "app/session_instance.h"

#include <iterator>
#include <memory>
#include <utility>

#include "bridge/page_scripts.h"
#include "platform/callback.h"
#include "platform/main_thread.h"

namespace app {

RuntimeBuilder& RuntimeBuilder::service(bridge::Service service) {
  dispatcher_.add_service(std::move(service));
  return *this;
}

RuntimeBuilder& RuntimeBuilder::commands(std::vector<bridge::Command> commands) {
  dispatcher_.add_commands(std::move(commands));
  return *this;
}

RuntimeBuilder& RuntimeBuilder::on_window(WindowHook hook) {
  window_hooks_.push_back(std::move(hook));
  return *this;
}

platform::Result<std::unique_ptr<Runtime>> RuntimeBuilder::build(RuntimeSetup setup) {
  std::unique_ptr<Runtime> runtime(new Runtime());
  runtime->states_ = states_;
  runtime->dispatcher_ = dispatcher_;
  runtime->window_hooks_ = window_hooks_;
  runtime->setup_ = std::move(setup);
  runtime->gate_ = std::make_unique<bridge::Gate>(
      *runtime, runtime->dispatcher_, runtime->setup_.access, runtime->setup_.app_scheme,
      runtime->setup_.origin_trust ? runtime->setup_.origin_trust() : nullptr);

  if (!open_display()) return platform::error("failed to initialise GTK: cannot open display");
  platform::mark_main_thread();

  const RuntimeSetup& ctx = runtime->setup_;
  platform::make_web_context(ctx.website_data, ctx.sandboxed);
  if (ctx.serve_app_scheme) platform::register_uri_scheme(ctx.app_scheme, ctx.serve_app_scheme);
  for (const auto& [scheme, handler] : ctx.extra_schemes)
    platform::register_uri_scheme(scheme, handler);
  if (!ctx.icon_rgba.empty())
    platform::set_default_window_icon(ctx.icon_rgba, ctx.icon_width, ctx.icon_height);

  if (!ctx.window.label.empty())
    runtime->open_window(ctx.window, ctx.window.url.empty() ? 0 : ctx.start_page_scripts);
  return runtime;
}

Runtime::~Runtime() {
  // Closing a window removes it from windows_, so walk a copy.
  auto windows = windows_;
  for (auto& window : windows) window->close();
}

platform::WebViewHost* Runtime::window(std::string_view label) const {
  for (const auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

std::shared_ptr<platform::WebViewHost> Runtime::open_window(
    const platform::WindowSpec& window_spec) {
  return open_window(window_spec, 0);
}

std::shared_ptr<platform::WebViewHost> Runtime::open_window(const platform::WindowSpec& window_spec,
                                                            std::size_t first_page_scripts) {
  std::vector<std::string> scripts;
  for (const std::string& source : setup_.page_scripts)
    scripts.push_back(bridge::fill_page_script(source, window_spec.label, window_spec.label));
  // The others join as the first page commits: a top document gets the scripts there are as it
  // starts, and that page can start no other document before it has committed.
  auto later_scripts = std::make_shared<std::vector<std::string>>();
  if (first_page_scripts > 0 && first_page_scripts < scripts.size()) {
    later_scripts->assign(std::make_move_iterator(scripts.begin() + first_page_scripts),
                          std::make_move_iterator(scripts.end()));
    scripts.resize(first_page_scripts);
  }

  auto host = platform::WebViewHost::create(
      window_spec, scripts,
      [this](platform::WebViewHost& host, JSCValue* message, platform::PendingReplyPtr reply) {
        gate_->handle_message(host, message, std::move(reply));
      },
      [this](platform::WebViewHost& closed) {
        gate_->window_closed(closed);
        std::erase_if(windows_, [&](const auto& w) { return w.get() == &closed; });
      });

  // The runtime's own behaviours come first among a window's (the shell lists the rest).
  // WebKit gives the popups of this view its page scripts and its message handler, so a key in
  // those scripts could not tell this view's documents from a popup's: each document it
  // commits gets a key of its own, handed to this view alone. And a page of another origin
  // must not bring the app scheme into this web view by itself: calls it posts while that
  // navigation is under way could otherwise arrive after the start page has committed and be
  // judged as the start page's. The behaviours live in the host, so its pointer stays good.
  platform::WebViewHost* self = host.get();
  std::string app_scheme = setup_.app_scheme;
  host->attach({
      .decide_policy =
          [self, app_scheme](WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* target =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            platform::GCharPtr target_scheme(g_uri_parse_scheme(target ? target : ""));
            if (!target_scheme || app_scheme != target_scheme.get()) return false;
            if (self->take_requested_load(target ? target : "")) return false;
            const std::string& current = self->document_uri();
            platform::GCharPtr current_scheme(g_uri_parse_scheme(current.c_str()));
            bool from_local = current.empty() || current == "about:blank" ||
                              (current_scheme && app_scheme == current_scheme.get());
            if (from_local) return false;
            webkit_policy_decision_ignore(decision);
            return true;
          },
      .load_changed =
          [this, self, later_scripts](WebKitLoadEvent event) {
            if (event != WEBKIT_LOAD_COMMITTED) return;
            if (!later_scripts->empty()) self->add_scripts(std::exchange(*later_scripts, {}));
            gate_->document_committed(*self);
          },
  });

  windows_.push_back(host);
  for (const WindowHook& hook : window_hooks_) hook(*this, *host);
  if (setup_.on_window_opened) setup_.on_window_opened(*this, host);
  return host;
}

}  // namespace app
