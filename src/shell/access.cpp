#include "shell/access.h"

#include <cstdlib>
#include <cstdio>

#include "bridge/acl_authority.h"
#include "shell/config.h"

namespace shell {

bridge::AccessJudge program_access_judge(std::vector<std::string> local_schemes) {
  auto authority = bridge::AccessAuthority::for_program();
  if (!authority) {
    // The tables are compiled in; failing to build them is a build defect.
    std::fprintf(stderr, "invalid compiled access tables: %s\n", authority.error().c_str());
    std::abort();
  }
  return [authority = authority.value(), local_schemes = std::move(local_schemes)](
             const std::string& command, const std::string& window_label,
             const std::string& webview_label, const std::string& page_url) {
    bridge::Origin origin = bridge::classify_origin(page_url, kAppScheme, local_schemes);
    bridge::Verdict verdict = authority->judge(command, window_label, webview_label, origin);
    bridge::AccessDecision decision;
    decision.allowed = verdict.kind != bridge::Verdict::Kind::Refused;
    if (decision.allowed) {
      if (auto service = bridge::split_service_command(command)) {
        bridge::Scope scope = authority->global_scope(service->first);
        decision.scope_allow = std::move(scope.allow);
        decision.scope_deny = std::move(scope.deny);
      }
    }
    return decision;
  };
}

}  // namespace shell
