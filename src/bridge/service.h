#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc.h"

namespace bridge {

class App;

// One page call as it reaches a command, after the router has judged it.
struct Request {
  std::string cmd;  // the full name, exactly as the page sent it
  platform::Payload payload;
  std::vector<std::pair<std::string, std::string>> headers;
  platform::ResponderPtr responder;
  App* app = nullptr;  // the running application (lives for the whole run)
  std::string window_label;
  std::string webview_label;
  std::string page_url;  // the calling document's address when the call arrived
  // The global scope of the called service's namespace, as the access tables hold it.
  std::vector<platform::Json> scope_allow;
  std::vector<platform::Json> scope_deny;
};

// A shell service reached as "plugin:<name>|<command>".
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Runs `command`, answering through request.responder (now or later, from any thread).
  // Returns false, leaving the responder untouched, when the service has no such command.
  virtual bool handle(std::string_view command, Request& request) = 0;
};

using ServicePtr = std::shared_ptr<Service>;

}  // namespace bridge
