#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/service.h"

namespace services {

// The shell's event service ("plugin:event|..."): pages listen for named events and emit
// them, to every listener or to listeners of one target.
class EventService : public bridge::Service {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(std::string_view command, bridge::Request& request) override;

  // Delivers an event from native code to every listener of `event`.
  void emit(bridge::App& app, const std::string& event, const platform::Json& payload);

  static bool valid_event_name(std::string_view name);
  static constexpr const char* kBadName =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    platform::Json target;  // {kind, label?} the listener asked for
    std::uint32_t handler;  // the page's callback id
    std::string webview;
    std::uint64_t document;
  };
  void deliver(bridge::App& app, const std::string& event, const platform::Json& payload,
               const platform::Json* target);

  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace services
