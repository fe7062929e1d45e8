#include "bridge/router.h"

namespace bridge {

void route_call(const wire::RequestReader& reader, Request request, const Routes& routes) {
  const platform::ResponderPtr& responder = request.responder;
  request.cmd = reader.head()->cmd;
  // Read as bytes, a command name keeps a NUL; the name before it must not run.
  if (request.cmd.find('\0') != std::string::npos) {
    responder->reject("invalid command name: it contains a NUL character");
    return;
  }

  if (const AccessDecision* decision = routes.decide(request.cmd)) {
    if (!decision->allowed) {
      responder->reject("Command " + request.cmd + " not allowed by ACL");
      return;
    }
    request.scope_allow = decision->scope_allow;
    request.scope_deny = decision->scope_deny;
  }

  // The arguments are converted only for a call that may run.
  auto payload = reader.payload();
  if (!payload) {
    responder->reject(payload.error());
    return;
  }
  request.payload = std::move(payload).value();
  request.headers = reader.headers();

  constexpr std::string_view kPlugin = "plugin:";
  std::string_view name = request.cmd;
  if (name.starts_with(kPlugin)) {
    name.remove_prefix(kPlugin.size());
    size_t bar = name.find('|');
    std::string_view service_name = name.substr(0, bar);
    std::string_view command =
        bar == std::string_view::npos ? std::string_view() : name.substr(bar + 1);
    Service* service = routes.service(service_name);
    if (!service) {
      responder->reject("plugin " + std::string(service_name) + " not found");
      return;
    }
    // `command` views request.cmd, which stays put while the service looks at it.
    if (!service->handle(command, request))
      responder->reject("Command " + std::string(command) + " not found");
    return;
  }

  if (!routes.dispatcher || !*routes.dispatcher || !(*routes.dispatcher)(request))
    responder->reject("Command " + request.cmd + " not found");
}

}  // namespace bridge
