#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/runtime.h"
#include "bridge/command.h"
#include "bridge/dispatcher.h"
#include "shell/settings/program_settings.h"

namespace program {

// The program's own commands, by name, as the dispatcher reads them.
std::vector<bridge::Command> command_table();

// Registers the services, the shared state and the program's commands with `builder`.
void assemble(app::RuntimeBuilder& builder, const shell::ProgramSettings& settings,
              std::optional<std::string> launch_file);

// The commands and services assemble() registers, without an application: the rows the access
// catalogue is computed from.
bridge::Dispatcher assembled_commands();

}  // namespace program
