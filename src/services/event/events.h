#pragma once

#include <memory>
#include <string>

#include "bridge/command.h"

namespace services {

// "plugin:event|...": pages listen for named events and emit them, to every listener or to
// listeners of one target. The listeners live on the main thread and die with the document
// that registered them.
struct Listeners;

// The listeners of every page, shared by the event service and the shell's own events.
class EventHub {
 public:
  EventHub();
  // Delivers `event` to the listeners that `target` ({kind, label?}) reaches, or to every
  // listener of the event when there is no target.
  void emit(bridge::Runtime& app, const platform::Json* target, const std::string& event,
            const platform::Json& payload);
  std::shared_ptr<Listeners> listeners;
};

// What the event service refuses: an event name outside letters, digits, `-`, `/`, `:` and
// `_` (or empty), and a payload whose arrays and objects nest deeper than this.
extern const char* const kBadEventName;
inline constexpr int kMaxEventPayloadDepth = 256;
// The type the argument errors name for a handler or an event id.
inline constexpr const char* kEventIdType = "u32";
// "nested deeper than 256 levels": why such a payload is refused.
std::string too_deep_payload();

bridge::Service event_service(std::shared_ptr<EventHub> hub = std::make_shared<EventHub>());

}  // namespace services
