#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "bridge/app.h"
#include "bridge/args.h"

namespace bridge {

// One call of one of the program's own commands, as its handler sees it.
struct CommandCall {
  Args args;
  App* app;
};

using CommandFn = std::function<platform::Result<platform::Json>(const CommandCall&)>;

enum class RunsOn { MainThread, Async };

struct Command {
  std::string_view name;
  RunsOn runs_on;
  CommandFn run;  // takes its own arguments through call.args, in its own order
};

// The dispatch function over a command table: names are matched byte for byte; main-thread
// commands run inside the call, async ones as a task on the pool that answers from there.
Dispatcher make_dispatcher(std::vector<Command> table);

}  // namespace bridge
