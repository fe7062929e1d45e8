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

class Runtime;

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

struct Reply;
using Done = std::function<void(platform::Result<Reply>)>;

// One admitted page call as its handler sees it. Not copied: the arguments look into the
// payload the call holds.
struct Call {
  Call(std::string command, platform::Payload payload_)
      : payload(std::move(payload_)), args(std::move(command), payload) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  platform::Payload payload;
  Args args;
  Runtime* runtime = nullptr;  // the running application (lives for the whole run)
  std::string window;          // the calling window's label
  std::string origin;          // the calling document's address when the call arrived
  Scope scope;                 // the global scope of the called service's namespace
  std::vector<std::pair<std::string, std::string>> headers;  // as the page sent them

  // For a handler whose work ends after it returns (a dialog the user answers): it returns
  // Reply::later() and calls the Done once with the outcome. A box left open holds no worker.
  Done later() const;
  platform::ResponderPtr responder;  // set by the dispatcher
};

// What a handler answers: a JSON value (a binary one reaches the page as raw bytes), an
// answer of another kind (text), or word that the answer follows through Call::later().
struct Reply {
  Reply(platform::Json value);
  static Reply raw(platform::Answer answer) {
    Reply reply(nullptr);
    reply.answer = std::move(answer);
    return reply;
  }
  static Reply later() {
    Reply reply(nullptr);
    reply.follows = true;
    return reply;
  }
  platform::Answer answer;
  bool follows = false;
};

// Every command and every service command is one of these: the call in, its answer out.
using Handler = std::function<platform::Result<Reply>(const Call&)>;

// Answers `responder` with what a handler returned; nothing yet for an answer that follows.
void settle(platform::Result<Reply> outcome, platform::Responder& responder);

// Where the dispatcher runs a handler: inside the call on the main thread (dialogs among them:
// they answer later, from the main loop); as a task on the pool, concurrently with the others
// (for handlers that wait on other programs); or on the pool in the order the calls arrived
// among those that touch the same things (for file work, which must keep its order on one
// file but must not hold up the window, nor the work on other files, while a file system is
// slow).
enum class RunsOn { MainThread, Pool, InOrder };

// What a call of an InOrder command touches, read from its arguments on the main thread
// without asking any file system: calls sharing a key run one at a time in arrival order.
using Touches = std::function<std::vector<std::string>(const Call&)>;

// Whether the program's pages are granted a command: by default (it is in the default set of
// its namespace in the access catalogue), or only where a grant names it, which none of the
// program's pages has.
enum class Admission { Default, OnGrant };

// One row of the dispatcher: the name a page calls, where its handler runs, the handler, the
// arguments it takes, what it touches (InOrder rows) and its admission. The access catalogue
// is computed from these rows.
struct Command {
  std::string name;
  RunsOn runs_on;
  Handler handler;
  // The arguments checked before the handler runs (a handler may read more itself).
  std::vector<ArgSpec> args = {};
  Touches touches = {};
  Admission admission = Admission::Default;
};

// A built-in service: the commands pages reach as "plugin:<name>|<command>". The catalogue
// files a core service's commands under "core:<name>", another's under "<name>".
struct Service {
  std::string name;
  std::vector<Command> commands;
  bool core = true;
};

// The answer of a command that succeeds with nothing to say.
inline platform::Result<platform::Json> as_null(platform::Result<void> outcome) {
  return outcome.transform([] { return platform::Json(nullptr); });
}

}  // namespace bridge
