#include "bridge/dispatcher.h"

#include <memory>

#include "platform/task_pool.h"

namespace bridge {

namespace {

void run_and_answer(const Command& command, const Request& request) {
  CommandCall call{Args(request.cmd, request.payload), request.app, request.window_label};
  auto outcome = command.run(call);
  if (outcome)
    request.responder->resolve(std::move(outcome).value());
  else
    request.responder->reject(outcome.error());
}

}  // namespace

Dispatcher make_dispatcher(std::vector<Command> table) {
  auto commands = std::make_shared<const std::vector<Command>>(std::move(table));
  return [commands](Request& request) {
    for (const Command& command : *commands) {
      if (command.name != request.cmd) continue;
      if (command.runs_on == RunsOn::MainThread) {
        run_and_answer(command, request);
      } else if (command.runs_on == RunsOn::MainThreadAnswersLater) {
        CommandCall call{Args(request.cmd, request.payload), request.app, request.window_label};
        command.start(call, [responder = request.responder](platform::Result<platform::Json> out) {
          if (out)
            responder->resolve(std::move(out).value());
          else
            responder->reject(out.error());
        });
      } else {
        platform::spawn_task(
            [commands, &command, moved = std::move(request)] { run_and_answer(command, moved); });
      }
      return true;
    }
    return false;
  };
}

}  // namespace bridge
