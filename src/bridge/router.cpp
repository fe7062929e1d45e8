#include "bridge/router.h"

#include <memory>
#include <utility>

namespace bridge {

void route_call(const wire::RequestReader& reader, Caller caller,
                const platform::ResponderPtr& responder, const Routes& routes) {
  if (reader.head_too_long()) {
    responder->reject("invalid command name: longer than " +
                      std::to_string(wire::kMaxHeadBytes >> 10) + " KiB");
    return;
  }
  CommandName name(reader.head()->cmd);
  // Read as bytes, a command name keeps a NUL; the name before it must not run.
  if (name.full.find('\0') != std::string::npos) {
    responder->reject("invalid command name: it contains a NUL character");
    return;
  }

  Scope scope;
  if (const Verdict* verdict = routes.decide(name)) {
    if (verdict->kind == Verdict::Kind::Refused) {
      responder->reject(verdict->refusal);
      return;
    }
    scope = verdict->scope;
  }

  // The arguments are converted only for a call that may run.
  auto payload = reader.payload(routes.take_upload);
  if (!payload) {
    responder->reject(payload.error());
    return;
  }
  auto call = std::make_unique<Call>(name.command, std::move(payload).value());
  call->headers = reader.headers();
  call->runtime = caller.runtime;
  call->window = std::move(caller.window);
  call->origin = std::move(caller.origin);
  call->scope = std::move(scope);
  routes.dispatcher->dispatch(name, std::move(call), responder);
}

}  // namespace bridge
