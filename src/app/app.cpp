#include "app/app.h"

#include <unistd.h>

#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "bridge/invoke_key.h"
#include "bridge/page_scripts.h"
#include "bridge/router.h"
#include "bridge/wire/wire.h"
#include "platform/callback.h"
#include "platform/main_thread.h"
#include "platform/socket_owner.h"

namespace bridge {

using platform::Answer;
using platform::Json;

AppBuilder& AppBuilder::service(Service service) {
  dispatcher_.add_service(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::commands(std::vector<Command> commands) {
  dispatcher_.add_commands(std::move(commands));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_window(WindowHook hook) {
  window_hooks_.push_back(std::move(hook));
  return *this;
}

platform::Result<std::unique_ptr<App>> AppBuilder::build(ShellContext context) {
  std::unique_ptr<App> app(new App());
  app->popup_key_ = make_invoke_key();
  app->states_ = states_;
  app->dispatcher_ = dispatcher_;
  app->window_hooks_ = window_hooks_;
  app->context_ = std::move(context);

  if (!gtk_init_check(nullptr, nullptr))
    return platform::error("failed to initialise GTK: cannot open display");
  platform::mark_main_thread();

  const ShellContext& ctx = app->context_;
  platform::make_web_context(ctx.website_data, ctx.sandboxed);
  if (ctx.serve_app_scheme) platform::register_uri_scheme(ctx.app_scheme, ctx.serve_app_scheme);
  for (const auto& [scheme, handler] : ctx.extra_schemes)
    platform::register_uri_scheme(scheme, handler);
  if (!ctx.icon_rgba.empty())
    platform::set_default_window_icon(ctx.icon_rgba, ctx.icon_width, ctx.icon_height);

  if (!ctx.window.label.empty())
    app->open_window(ctx.window, ctx.window.url.empty() ? 0 : ctx.start_page_scripts);
  if (setup_) {
    auto ready = setup_(*app);
    if (!ready) return platform::error("setup hook failed: " + ready.error());
  }
  return app;
}

App::~App() {
  // Closing a window removes it from windows_, so walk a copy.
  auto windows = windows_;
  for (auto& window : windows) window->close();
}

platform::WebViewHost* App::window(std::string_view label) const {
  for (const auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

platform::WebViewHost* calling_window(const Call& call) {
  return call.app ? call.app->window(call.window) : nullptr;
}

GtkWindow* parent_window(const Call& call) {
  platform::WebViewHost* host = calling_window(call);
  return host ? host->window() : nullptr;
}

std::shared_ptr<platform::WebViewHost> App::open_window(const platform::WindowSpec& window_spec) {
  return open_window(window_spec, 0);
}

std::shared_ptr<platform::WebViewHost> App::open_window(const platform::WindowSpec& window_spec,
                                                        std::size_t first_page_scripts) {
  std::vector<std::string> scripts;
  for (const std::string& source : context_.page_scripts)
    scripts.push_back(fill_page_script(source, window_spec.label, window_spec.label));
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
        handle_message(host, message, std::move(reply));
      },
      [this](platform::WebViewHost& closed) {
        keys_.erase(&closed);
        decisions_.erase(&closed);
        long_texts_->forget(&closed);
        std::erase_if(windows_, [&](const auto& w) { return w.get() == &closed; });
      });

  // WebKit gives the popups of this view its page scripts and its message handler, so a key in
  // those scripts could not tell this view's documents from a popup's: each document it
  // commits gets a key of its own, handed to this view alone.
  std::weak_ptr<platform::WebViewHost> weak = host;
  platform::connect_signal<void(WebKitWebView*, WebKitLoadEvent)>(
      host->view(), "load-changed",
      [this, weak, later_scripts](WebKitWebView*, WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        auto self = weak.lock();
        if (!self) return;
        if (!later_scripts->empty()) self->add_scripts(std::exchange(*later_scripts, {}));
        hand_over_key(*self);
      });

  // A page of another origin must not bring the app scheme into this web view by itself:
  // calls it posts while that navigation is under way could otherwise arrive after the
  // start page has committed and be judged as the start page's.
  std::string app_scheme = context_.app_scheme;
  platform::connect_signal<gboolean(WebKitWebView*, WebKitPolicyDecision*,
                                    WebKitPolicyDecisionType)>(
      host->view(), "decide-policy",
      [weak, app_scheme](WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type) -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        auto self = weak.lock();
        if (!self) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* target =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        platform::GCharPtr target_scheme(g_uri_parse_scheme(target ? target : ""));
        if (!target_scheme || app_scheme != target_scheme.get()) return FALSE;
        if (self->take_requested_load(target ? target : "")) return FALSE;
        const std::string& current = self->document_uri();
        platform::GCharPtr current_scheme(g_uri_parse_scheme(current.c_str()));
        bool from_local = current.empty() || current == "about:blank" ||
                          (current_scheme && app_scheme == current_scheme.get());
        if (from_local) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      });

  windows_.push_back(host);
  for (const WindowHook& hook : window_hooks_) hook(*this, *host);
  if (context_.on_window_opened) context_.on_window_opened(*this, host);
  return host;
}

namespace {

std::string stale_answer_script(std::uint32_t callback) {
  return std::string(kInternalsGlobal) + " && " + kInternalsGlobal + ".runCallback(" +
         std::to_string(callback) + ")";
}

}  // namespace

std::string App::popup_key_script() const {
  return key_hand_over_script(popup_key_);
}

void App::hand_over_key(platform::WebViewHost& host) {
  DocumentKey& slot = keys_[&host];
  slot.document = host.document();
  slot.key = make_invoke_key();
  host.run_script(key_hand_over_script(slot.key));
}

const Verdict* App::decide(const platform::WebViewHost& host, const CommandName& name) {
  const AccessRules* rules = context_.access.get();
  if (!rules) return nullptr;
  // The verdict depends only on the command, the window and the document's address, all
  // fixed for one document: each command is judged once per document.
  DecisionCache& cache = decisions_[&host];
  if (cache.document != host.document()) {
    cache.verdicts.clear();
    cache.document = host.document();
    cache.loopback_port = loopback_port(host.document_uri());
  }
  const Verdict* verdict = nullptr;
  if (auto it = cache.verdicts.find(name.full); it != cache.verdicts.end()) {
    verdict = &it->second;
  } else {
    // A page calling ever new names must not grow the cache without end.
    if (cache.verdicts.size() >= kMaxCachedDecisions) cache.verdicts.clear();
    Origin origin = classify_origin(host.document_uri(), context_.app_scheme, rules->local_schemes);
    verdict = &cache.verdicts
                   .emplace(name.full, bridge::decide(rules->tables, name, host.label(), origin))
                   .first->second;
  }
  // Any user of this computer may listen on a loopback port once it is free: a page from
  // there is the trusted server's only while the socket listening there is the user's own,
  // which is looked at again for every call.
  if (verdict->kind == Verdict::Kind::Admitted && cache.loopback_port &&
      !platform::loopback_listeners_owned_by(*cache.loopback_port, getuid())) {
    cache.refused = {Verdict::Kind::Refused, {}, refusal_text(name.full), {}};
    return &cache.refused;
  }
  return verdict;
}

void App::handle_message(platform::WebViewHost& host, JSCValue* message,
                         platform::PendingReplyPtr reply) {
  // Only the head is read before the key has been checked.
  wire::RequestReader reader(message);
  const std::optional<wire::Head>& head = reader.head();
  // Every frame of every document of this view and of its popups can reach the message
  // handler; only the top document this view shows now knows its key, so a request without it
  // is not that document's. A popup's key is known and refused below.
  const auto key = keys_.find(&host);
  const bool own = head && key != keys_.end() && key->second.document == host.document() &&
                   keys_equal(head->key, key->second.key);
  const bool popup = head && !own && keys_equal(head->key, popup_key_);
  if (!own && !popup) {
    g_warning("ignored a page request with a wrong invoke key");
    host.hold_unanswered(std::move(reply));
    return;
  }

  // Long texts in parts, both ways, for the document that holds the key. The program's own
  // pages have no bridge, so nothing of theirs is kept.
  const bool parts = own && !host.showing_own_page();
  if (parts && head->content_type == wire::kTextPart) {
    reply->send({}, [&](JSCContext* context, const Answer&) {
      return long_texts_->next(context, &host, host.document(), head->cmd);
    });
    return;
  }
  if (parts && head->content_type == wire::kTextUpload) {
    // A part of an upload already over the limit is noted without being converted.
    platform::GBytesPtr part;
    if (long_texts_->wants(&host, host.document(), head->cmd)) part = reader.text_body();
    gsize size = 0;
    auto* data = part ? static_cast<const char*>(g_bytes_get_data(part.get(), &size)) : nullptr;
    long_texts_->append(&host, host.document(), head->cmd, {data ? data : "", size});
    reply->send(Answer::success(nullptr), wire::write_reply);
    return;
  }

  std::weak_ptr<platform::WebViewHost> weak = host.shared_from_this();
  std::weak_ptr<LongTexts> long_texts = long_texts_;
  std::uint32_t callback = head->callback;
  auto responder =
      std::make_shared<platform::Responder>([reply, weak, long_texts, callback](Answer answer) {
        auto deliver = [reply, weak, long_texts, callback, answer = std::move(answer)]() mutable {
          auto texts = long_texts.lock();
          auto writer = [&](JSCContext* context, const Answer& written) {
            auto host = weak.lock();
            if (!texts || !host || !wire::is_long_text(written))
              return wire::write_reply(context, written);
            return texts->start(context, host.get(), host->document(), std::move(answer));
          };
          if (reply->send(answer, writer)) return;
          // A document the program has retired is still there until its successor commits.
          if (auto host = weak.lock(); host && !host->retired())
            host->run_script(stale_answer_script(callback));
        };
        if (platform::on_main_thread())
          deliver();
        else
          platform::post_to_main(std::move(deliver));
      });

  // The program's own failure and crash pages stand in for an address they did not come from;
  // popups get no bridge.
  if (popup || host.showing_own_page()) {
    responder->reject(refusal_text(head->cmd));
    return;
  }

  // Nothing a page sends may end the program: a request too big for the memory there is
  // is answered like any other failure.
  try {
    Routes routes{[this, &host](const CommandName& name) { return decide(host, name); },
                  &dispatcher_,
                  [this, &host](std::string_view id) {
                    return long_texts_->take(&host, host.document(), id);
                  }};
    route_call(reader, Caller{this, host.label(), host.document_uri()}, responder, routes);
  } catch (const std::bad_alloc&) {
    responder->reject("not enough memory for the call");
  }
}

}  // namespace bridge
