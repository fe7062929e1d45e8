#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/access/tables.h"
#include "bridge/args.h"
#include "platform/ipc.h"
#include "platform/result.h"

namespace bridge {

class App;

// A command name as the page sent it, split once: "plugin:<service>|<command>" names a
// command of a built-in service, any other name one of the program's own commands.
struct CommandName {
  CommandName(std::string name);
  CommandName(const char* name) : CommandName(std::string(name)) {}

  std::string full;  // exactly as sent
  bool is_service = false;
  std::string service;  // for a service command: up to the first "|"
  std::string command;  // the service's command after the "|", or the program command
};

// One admitted page call as its handler sees it. Not copied: the arguments look into the
// payload the call holds.
struct Call {
  Call(std::string command, platform::Payload payload_)
      : payload(std::move(payload_)), args(std::move(command), payload) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  platform::Payload payload;
  Args args;
  App* app = nullptr;  // the running application (lives for the whole run)
  std::string window;  // the calling window's label
  std::string origin;  // the calling document's address when the call arrived
  Scope scope;         // the global scope of the called service's namespace
  std::vector<std::pair<std::string, std::string>> headers;  // as the page sent them
};

// What a handler answers: a JSON value, or an answer of another kind (bytes, text).
struct Reply {
  Reply(platform::Json value) : answer(platform::Answer::success(std::move(value))) {}
  static Reply raw(platform::Answer answer) {
    Reply reply(nullptr);
    reply.answer = std::move(answer);
    return reply;
  }
  platform::Answer answer;
};

using Handler = std::function<platform::Result<Reply>(const Call&)>;
// A handler that starts main-thread work which finishes later (a dialog the user answers)
// and calls `done` once with the outcome. It copies what it needs from the call.
using Done = std::function<void(platform::Result<Reply>)>;
using LaterHandler = std::function<void(const Call&, Done done)>;

// Where the dispatcher runs a handler: inside the call on the main thread, as a task on the
// pool (for handlers that block on files or processes), or started on the main thread and
// answered when its work is done (dialogs: a box left open must not hold a worker).
enum class RunsOn { MainThread, Pool, MainThreadLater };

struct Command {
  std::string name;
  RunsOn runs_on;
  Handler handler;
  LaterHandler later = nullptr;  // the handler for RunsOn::MainThreadLater
};

// A built-in service: the commands pages reach as "plugin:<name>|<command>".
struct Service {
  std::string name;
  std::vector<Command> commands;
};

// The answer of a command that succeeds with nothing to say.
inline platform::Result<platform::Json> as_null(platform::Result<void> outcome) {
  return outcome.transform([] { return platform::Json(nullptr); });
}

}  // namespace bridge
