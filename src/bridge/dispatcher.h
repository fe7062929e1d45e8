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
  std::string window_label;  // the calling page's window
};

using CommandFn = std::function<platform::Result<platform::Json>(const CommandCall&)>;
using Answer = std::function<void(platform::Result<platform::Json>)>;
// A command that starts on the main thread and answers later (once a dialog closes, say).
using LaterFn = std::function<void(const CommandCall&, Answer)>;

enum class RunsOn { MainThread, Async, MainThreadAnswersLater };

struct Command {
  std::string_view name;
  RunsOn runs_on;
  CommandFn run;            // takes its own arguments through call.args, in its own order
  LaterFn start = nullptr;  // instead of `run` for MainThreadAnswersLater
};

// The dispatch function over a command table: names are matched byte for byte; main-thread
// commands run inside the call, async ones as a task on the pool that answers from there, and
// those that answer later start inside the call and answer when they are done.
Dispatcher make_dispatcher(std::vector<Command> table);

}  // namespace bridge
