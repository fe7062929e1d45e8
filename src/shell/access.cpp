/*
 * Builds the judge that decides whether a page may run a command. The access tables are resolved
 * once, up front; each call then classifies the page's address, asks the authority for a verdict
 * and turns it into a decision.
 */
#include "shell/access.h"

#include <cstdio>
#include <cstdlib>

#include "bridge/access/authority.h"
#include "bridge/access/tables.h"
#include "shell/config.h"

namespace shell {

bridge::AccessJudge program_access_judge(std::vector<std::string> local_schemes,
                                         std::optional<std::vector<std::string>> trusted_origins) {
  // Origins given by the caller replace the compiled list and are not added to it.
  auto tables =
      bridge::build_access_tables(trusted_origins.value_or(bridge::compiled_trusted_origins()));
  if (!tables) {
    // The compiled list was checked when configuring; failing here is a build defect.
    std::fprintf(stderr, "invalid access tables: %s\n", tables.error().c_str());
    std::abort();
  }
  // Shared ownership lets copies of the judge use one authority.
  auto authority = std::make_shared<bridge::AccessAuthority>(std::move(tables.value().resolved));
  return [authority, local_schemes = std::move(local_schemes)](
             const std::string& command, const std::string& window_label,
             const std::string& webview_label, const std::string& page_url) {
    bridge::Origin origin = bridge::classify_origin(page_url, kAppScheme, local_schemes);
    bridge::Verdict verdict = authority->judge(command, window_label, webview_label, origin);
    bridge::AccessDecision decision;
    // Any verdict other than Refused allows the call.
    decision.allowed = verdict.kind != bridge::Verdict::Kind::Refused;
    if (decision.allowed) {
      // Only allowed service commands carry the service's global scope; otherwise both lists stay
      // empty.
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
