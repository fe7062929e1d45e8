#include "services/event/events.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/page_scripts.h"
#include "bridge/runtime.h"

namespace services {

const char* const kBadEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

std::string too_deep_payload() {
  return "nested deeper than " + std::to_string(kMaxEventPayloadDepth) + " levels";
}

using bridge::Args;
using bridge::Call;
using bridge::invalid_type;
using bridge::Reply;
using platform::Json;
using platform::Result;

namespace {

bool valid_event_name(std::string_view name) {
  if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return false;
  for (const char* p = name.data(); p < name.data() + name.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (!(g_unichar_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

std::string target_label(const Json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object() && target.contains("label") && target["label"].is_string())
    return target["label"].get<std::string>();
  return {};
}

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
  if (wanted_kind == "Any") return listener_webview == label;
  return target_label(wanted) == label;
}

}  // namespace

struct Listener {
  std::uint32_t id;
  std::string event;
  Json target;            // {kind, label?} the listener asked for
  std::uint32_t handler;  // the page's callback id
  std::string webview;
  std::uint64_t document;
};

struct Listeners {
  std::vector<Listener> all;
  std::uint32_t next_id = 1;
};

namespace {

Result<std::string> event_name(const Args& args) {
  return args.string("event").and_then([](std::string event) -> Result<std::string> {
    if (!valid_event_name(event)) return platform::error(kBadEventName);
    return event;
  });
}

// Reads a u32 member that must be present.
Result<std::uint32_t> u32(const Args& args, std::string_view key) {
  return args.required(key).and_then([&](const Json* value) -> Result<std::uint32_t> {
    if (!value->is_number_unsigned()) return args.fail(key, invalid_type(*value, kEventIdType));
    return value->get<std::uint32_t>();
  });
}

void deliver(Listeners& listeners, bridge::Runtime& app, const std::string& event,
             const Json& payload, const Json* target) {
  // Listeners die with the document that registered them.
  std::erase_if(listeners.all, [&](const Listener& l) {
    platform::WebViewHost* host = app.window(l.webview);
    return !host || host->document() != l.document;
  });
  for (const Listener& listener : listeners.all) {
    if (listener.event != event) continue;
    if (target && !reaches(listener.target, *target, listener.webview)) continue;
    Json data{{"event", event}, {"id", listener.id}, {"payload", payload}};
    std::string script = std::string(bridge::kInternalsGlobal) + ".runCallback(" +
                         std::to_string(listener.handler) + ", " +
                         data.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    if (platform::WebViewHost* host = app.window(listener.webview)) host->run_script(script);
  }
}

Result<Reply> listen(Listeners& listeners, const Call& call) {
  auto event = event_name(call.args);
  if (!event) return event.failure();
  auto target = call.args.optional("target");
  if (!target) return target.failure();
  auto handler = u32(call.args, "handler");
  if (!handler) return handler.failure();
  platform::WebViewHost* host = call.runtime->window(call.window);
  Listener listener{
      listeners.next_id++, event.value(), target.value() ? *target.value() : Json{{"kind", "Any"}},
      handler.value(),     call.window,   host ? host->document() : 0};
  listeners.all.push_back(listener);
  return Json(listener.id);
}

Result<Reply> unlisten(Listeners& listeners, const Call& call) {
  auto event = event_name(call.args);
  if (!event) return event.failure();
  return u32(call.args, "eventId").transform([&](std::uint32_t wanted) {
    std::erase_if(listeners.all, [&](const Listener& l) { return l.id == wanted; });
    return Json(nullptr);
  });
}

// Deeper payloads than kMaxEventPayloadDepth would be written into a script the page cannot
// parse, and its listeners would silently never hear of them.

// How deeply arrays and objects nest in `value`, found without recursion.
int nesting_depth(const Json& value) {
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    if (deepest > kMaxEventPayloadDepth) return deepest;
    for (const Json& child : *item) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

Result<Reply> emit(Listeners& listeners, const Call& call, bool to_target) {
  const Json* target = nullptr;
  if (to_target) {
    auto t = call.args.required("target");
    if (!t) return t.failure();
    target = t.value();
  }
  auto event = event_name(call.args);
  if (!event) return event.failure();
  auto payload = call.args.optional("payload");
  Json value = payload && payload.value() ? *payload.value() : Json();
  if (nesting_depth(value) > kMaxEventPayloadDepth)
    return call.args.fail("payload", too_deep_payload());
  deliver(listeners, *call.runtime, event.value(), value, target);
  return Json(nullptr);
}

}  // namespace

EventHub::EventHub() : listeners(std::make_shared<Listeners>()) {}

void EventHub::emit(bridge::Runtime& app, const Json* target, const std::string& event,
                    const Json& payload) {
  deliver(*listeners, app, event, payload, target);
}

bridge::Service event_service(std::shared_ptr<EventHub> hub) {
  std::shared_ptr<Listeners> heard = hub->listeners;
  using bridge::RunsOn;
  return {"event",
          {
              {"listen", RunsOn::MainThread,
               [heard](const Call& call) { return listen(*heard, call); }},
              {"unlisten", RunsOn::MainThread,
               [heard](const Call& call) { return unlisten(*heard, call); }},
              {"emit", RunsOn::MainThread,
               [heard](const Call& call) { return emit(*heard, call, false); }},
              {"emit_to", RunsOn::MainThread,
               [heard](const Call& call) { return emit(*heard, call, true); }},
          }};
}

}  // namespace services
