#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.h"
#include "bridge/command.h"
#include "platform/ipc.h"
#include "support/dialogs.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace bridge_tests {

using platform::Json;

// A service the tests add to the running application to see calls as commands see them.
// The access rules admit a page's service calls only for the commands of their tables, so the
// probe takes the place of the `path` namespace: the tables admit it and the program
// registers no service under that name.
class ProbeService {
 public:
  static constexpr const char* kSlow = "plugin:path|join";        // answers {tag} after {ms}
  static constexpr const char* kFast = "plugin:path|normalize";   // answers {tag} at once
  static constexpr const char* kRecord = "plugin:path|basename";  // keeps the payload, echoes it
  static constexpr const char* kBytes = "plugin:path|dirname";    // answers raw bytes
  static constexpr const char* kUnknown = "plugin:path|extname";  // not offered

  struct Seen {
    bool is_bytes = false;
    platform::Bytes bytes;
    Json json;
  };

  // The commands, as the application registers them; they record into this probe.
  bridge::Service service() {
    using bridge::Call;
    using bridge::Reply;
    using bridge::RunsOn;
    using Outcome = platform::Result<Reply>;
    return {"path",
            {
                {"join", RunsOn::Pool,
                 [](const Call& call) -> Outcome {
                   const Json* args = call.payload.json();
                   int ms = args ? args->value("ms", 0) : 0;
                   std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                   return Json{{"tag", args ? args->value("tag", "") : ""}};
                 }},
                {"normalize", RunsOn::MainThread,
                 [](const Call& call) -> Outcome {
                   const Json* args = call.payload.json();
                   return Json{{"tag", args ? args->value("tag", "") : ""}};
                 }},
                {"basename", RunsOn::MainThread,
                 [this](const Call& call) -> Outcome {
                   const Json* args = call.payload.json();
                   Seen seen;
                   seen.is_bytes = call.payload.is_bytes();
                   if (const platform::Bytes* bytes = call.payload.bytes()) seen.bytes = *bytes;
                   if (args) seen.json = *args;
                   {
                     std::lock_guard lock(mutex_);
                     seen_.push_back(seen);
                   }
                   return args ? *args : Json();
                 }},
                {"dirname", RunsOn::MainThread,
                 [](const Call&) -> Outcome {
                   platform::Answer answer;
                   answer.kind = platform::Answer::Kind::Bytes;
                   answer.bytes = {0, 1, 2, 127, 128, 255};
                   return Reply::raw(std::move(answer));
                 }},
            }};
  }

  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

using testing_support::visible_dialogs;

// The exact refusal of the access rules.
inline std::string acl_refusal(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

// A JavaScript string literal of `text`.
inline std::string js_string(const std::string& text) {
  return Json(text).dump();
}

// Serves `body` as a local test page named `name` and loads it.
inline bool load_local(testing_support::TestApp& t, const std::string& name,
                       const std::string& body) {
  testing_support::TestApp::set_test_page(name, "<!doctype html><meta charset=utf-8>" + body);
  return t.load(std::string(testing_support::kTestScheme) + "://localhost/" + name);
}

}  // namespace bridge_tests
