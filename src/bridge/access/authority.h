#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/access/origin.h"
#include "bridge/access/tables.h"
#include "platform/result.h"

namespace bridge {

// The shell's internal command that fetches data sent over a channel; never refused.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__plivet_channel__|fetch";

// "plugin:<namespace>|<command>" split at the first "|"; nothing for a program command.
std::optional<std::pair<std::string_view, std::string_view>> split_service_command(
    std::string_view name);

// Whether a remote grant's URL pattern ("scheme://host[:port]/*") matches `page_url`: the
// same scheme, host and port, any path.
bool url_pattern_matches(std::string_view pattern, std::string_view page_url);

// The grants of `table` that admit the call, or nothing.
std::optional<std::vector<Grant>> resolve_access(const ResolvedCommands& table,
                                                 std::string_view full_command,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const Origin& origin);

struct Verdict {
  enum class Kind { Unchecked, Admitted, Refused };
  Kind kind = Kind::Refused;
  std::vector<Grant> grants;  // for an admitted call
  std::string refusal;        // for a refused call: the text the page's promise rejects with
};

// Decides one page call from what the shell observed: the command name exactly as sent, the
// calling window and web view, and the calling page's origin.
Verdict judge_call(const ResolvedCommands& table, std::string_view command,
                   std::string_view window_label, std::string_view webview_label,
                   const Origin& origin);

// Holds the resolved tables for the whole run. Every judgment takes the lock, so the
// tables are read by one call at a time.
class AccessAuthority {
 public:
  explicit AccessAuthority(ResolvedCommands table) : table_(std::move(table)) {}

  // The authority over the program's compiled tables.
  static platform::Result<std::shared_ptr<AccessAuthority>> for_program();

  std::optional<std::vector<Grant>> resolve(std::string_view full_command,
                                            std::string_view window_label,
                                            std::string_view webview_label,
                                            const Origin& origin) const;
  Verdict judge(std::string_view command, std::string_view window_label,
                std::string_view webview_label, const Origin& origin) const;
  bool program_manifest() const;
  // The global scope of a catalogue namespace ("opener", "core:window") or of the service a
  // "plugin:" name calls ("window" for "core:window"); empty when it has none.
  Scope global_scope(std::string_view ns) const;

 private:
  mutable std::mutex mutex_;
  ResolvedCommands table_;
};

}  // namespace bridge
