#pragma once

#include <optional>
#include <string>

#include "app/runtime.h"
#include "platform/sandbox.h"
#include "shell/settings/program_settings.h"

namespace shell {

// Set to 1, web pages run without WebKit's sandbox (where it cannot start, say).
inline constexpr const char* kDisableSandboxVariable = "ZENTROVA_DISABLE_SANDBOX";
// WebKit's own switch, which turns the sandbox off whatever the program asks.
inline constexpr const char* kWebKitDisableSandboxVariable =
    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

enum class SandboxMode { On, OffAsAsked, CannotStart };

struct SandboxChoice {
  SandboxMode mode = SandboxMode::On;
  // OffAsAsked: the variable that asked; CannotStart: what stands in the way, as found.
  std::string why;
  platform::SandboxCause cause = platform::SandboxCause::Other;  // CannotStart only
};

// The choice from the environment, and from whether the sandbox can start on this system,
// which is found out while the rest of start-up goes on: begun here, taken with choice().
class PendingSandboxChoice {
 public:
  PendingSandboxChoice();
  // Waits for the sandbox check when the choice depends on it.
  SandboxChoice choice();

 private:
  std::optional<SandboxChoice> asked_off_;
  std::optional<platform::SandboxProbe> probe_;
};

// The same at once.
SandboxChoice choose_sandbox();

// What the window says while pages run without the sandbox; empty while they run in it.
std::string unsandboxed_notice(const SandboxChoice& choice);

// Runs the web processes as chosen (never for CannotStart) and tells standard error when pages
// run without the sandbox (the main window's bar says it too: equip_window shows
// unsandboxed_notice).
void apply_sandbox(app::RuntimeSetup& setup, const SandboxChoice& choice);

// Where the sandbox cannot start: what that cause means here and what the user can do.
std::string sandbox_remedy(const SandboxChoice& choice, const ProgramSettings& settings);

// For a sandbox that cannot start: says why on standard error and, where there is a display,
// in a window of its own until the user closes it. No web page is ever loaded.
void refuse_without_sandbox(const SandboxChoice& choice, const ProgramSettings& settings);

}  // namespace shell
