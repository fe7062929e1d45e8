/*
 * Keeps a list of page listeners and delivers an event by running a script in the webview of each
 * listener that matches. handle() checks the arguments of a page command, then adds a listener,
 * removes one by id, or passes an event to deliver(), which emit() also calls, without a target.
 * The list and the id counter are shared by these calls with no lock here, so the calls belong on
 * one thread.
 */
#include "services/events.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <glib.h>

#include "bridge/app.h"
#include "bridge/args.h"
#include "bridge/page_scripts.h"

namespace services {

using bridge::App;
using bridge::Args;
using bridge::invalid_type;
using bridge::Request;

using platform::Json;

bool EventService::valid_event_name(std::string_view name) {
  if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return false;
  // The validation above has to come first, because g_utf8_get_char and g_utf8_next_char need
  // well-formed text. Letters and digits of any script pass: "größe/1" is accepted, while "a b"
  // and "a.b" are not.
  for (const char* p = name.data(); p < name.data() + name.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (!(g_unichar_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

namespace {

// A bare string is itself the label, and an object gives its "label" if that is text. Anything
// else has the empty label.
std::string target_label(const Json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object() && target.contains("label") && target["label"].is_string())
    return target["label"].get<std::string>();
  return {};
}

// A bare string such as "main" counts as kind "AnyLabel". A target with no readable kind counts as
// "Any", which reaches() treats as a broadcast when it is the target sent to.
std::string target_kind(const Json& target) {
  if (target.is_string()) return "AnyLabel";
  if (target.is_object() && target.contains("kind") && target["kind"].is_string())
    return target["kind"].get<std::string>();
  return "Any";
}

// Whether a listener that asked for `wanted` hears an event sent to `sent`.
bool reaches(const Json& wanted, const Json& sent, const std::string& listener_webview) {
  std::string wanted_kind = target_kind(wanted);
  std::string sent_kind = target_kind(sent);
  if (sent_kind == "Any") return true;
  if (sent_kind == "App") return wanted_kind == "Any" || wanted_kind == "App";
  std::string label = target_label(sent);
  // For an event sent to label "main", a listener that named no target hears it if it was
  // registered from webview "main"; one with a label of its own hears it if that label is "main".
  if (wanted_kind == "Any") return listener_webview == label;
  return target_label(wanted) == label;
}

}  // namespace

namespace {

// Deeper payloads than this would be written into a script the page cannot parse, and its
// listeners would silently never hear of them.
constexpr int kMaxPayloadDepth = 256;

// How deeply arrays and objects nest in `value`, found without recursion.
int nesting_depth(const Json& value) {
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    // A plain value counts 0, [] counts 1 and [[1]] counts 2. The walk ends as soon as the limit
    // is passed, so a deeper value gives 257 and not its true depth.
    if (deepest > kMaxPayloadDepth) return deepest;
    for (const Json& child : *item) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

// Returns true for a command it knows, even one it rejected, and false for others without touching
// the responder. A missing "event" is held back until check_name() reports it, so an unknown
// command still gets false.
bool EventService::handle(std::string_view command, Request& request) {
  Args args(std::string(command), request.payload);
  auto event = args.string("event");
  auto check_name = [&]() -> bool {
    if (!event) {
      request.responder->reject(event.error());
      return false;
    }
    if (!valid_event_name(event.value())) {
      request.responder->reject(kBadName);
      return false;
    }
    return true;
  };

  if (command == "listen") {
    if (!check_name()) return true;
    auto target = args.optional("target");
    auto handler = args.required("handler");
    if (!target || !handler) {
      request.responder->reject(!target ? target.error() : handler.error());
      return true;
    }
    if (!handler.value()->is_number_unsigned()) {
      request.responder->reject(
          args.fail("handler", invalid_type(*handler.value(), "u32")).message);
      return true;
    }
    // The document number ties the listener to the page loaded now, for deliver() to compare
    // later. The stored label is the caller's own webview, whatever target it asked for.
    platform::WebViewHost* host = request.app->window(request.webview_label);
    Listener listener{next_id_++,
                      event.value(),
                      target.value() ? *target.value() : Json{{"kind", "Any"}},
                      handler.value()->get<std::uint32_t>(),
                      request.webview_label,
                      host ? host->document() : 0};
    listeners_.push_back(listener);
    request.responder->resolve(listener.id);
    return true;
  }
  if (command == "unlisten") {
    if (!check_name()) return true;
    auto id = args.required("eventId");
    if (!id) {
      request.responder->reject(id.error());
      return true;
    }
    if (!id.value()->is_number_unsigned()) {
      request.responder->reject(args.fail("eventId", invalid_type(*id.value(), "u32")).message);
      return true;
    }
    auto wanted = id.value()->get<std::uint32_t>();
    // An id that matches nothing removes nothing and is still answered with null, so a repeated
    // unlisten succeeds.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == wanted; });
    request.responder->resolve(nullptr);
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    // Stays null for "emit", which deliver() takes as no filter on targets.
    const Json* target = nullptr;
    if (command == "emit_to") {
      auto t = args.required("target");
      if (!t) {
        request.responder->reject(t.error());
        return true;
      }
      target = t.value();
    }
    if (!check_name()) return true;
    auto payload = args.optional("payload");
    Json value = payload && payload.value() ? *payload.value() : Json();
    // The limit itself is allowed: 256 levels pass and 257 are rejected, so the sender learns of
    // the refusal.
    if (nesting_depth(value) > kMaxPayloadDepth) {
      request.responder->reject(
          args.fail("payload", "nested deeper than " + std::to_string(kMaxPayloadDepth) + " levels")
              .message);
      return true;
    }
    deliver(*request.app, event.value(), value, target);
    request.responder->resolve(nullptr);
    return true;
  }
  return false;
}

void EventService::emit(App& app, const std::string& event, const Json& payload) {
  deliver(app, event, payload, nullptr);
}

// Removing stale listeners first keeps a handler number from being run in a document that did not
// register it. The remaining listeners are called in the order they registered.
void EventService::deliver(App& app, const std::string& event, const Json& payload,
                           const Json* target) {
  // Listeners die with the document that registered them.
  std::erase_if(listeners_, [&](const Listener& l) {
    platform::WebViewHost* host = app.window(l.webview);
    return !host || host->document() != l.document;
  });
  for (const Listener& listener : listeners_) {
    if (listener.event != event) continue;
    if (target && !reaches(listener.target, *target, listener.webview)) continue;
    // For handler 7 and listener 3, an event "saved" without payload becomes runCallback(7,
    // {"event":"saved","id":3,"payload":null}) on the internals object. The `replace` handler puts
    // U+FFFD in place of invalid UTF-8, where dump() would otherwise throw.
    Json data{{"event", event}, {"id", listener.id}, {"payload", payload}};
    std::string script = std::string(bridge::kInternalsGlobal) + ".runCallback(" +
                         std::to_string(listener.handler) + ", " +
                         data.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    if (platform::WebViewHost* host = app.window(listener.webview)) host->run_script(script);
  }
}

}  // namespace services
