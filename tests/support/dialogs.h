#pragma once

// Helpers that drive real GTK dialogs from inside the test process: find the visible ones,
// read what they show, answer or cancel them, and collect the answer of the call that opened
// them.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command.h"
#include "platform/ipc.h"
#include "platform/result.h"
#include "support/choosers.h"
#include "support/wait.h"

namespace testing_support {

// Collects the answer of one call; the responder may be answered on a worker thread, and
// may outlive the recorder when a test fails early.
class Recorder {
 public:
  platform::ResponderPtr responder();
  std::optional<platform::Answer> answer();
  // Spins the main loop until the call is answered.
  platform::Answer wait();

 private:
  struct State {
    std::mutex mutex;
    std::optional<platform::Answer> answer;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Calls `command` of `service` as the dispatcher does; false when it has no such command.
bool call(const bridge::Service& service, std::string command, platform::Payload payload,
          Recorder& recorder);
bool call(const bridge::Service& service, std::string command, platform::Json args,
          Recorder& recorder);

// The visible dialog of `type` with `title`, once it shows; a test failure when none came.
GtkWidget* expect_dialog(GType type, const std::string& title);
std::string string_property(GtkWidget* widget, const char* name);
// The labels of a message box's buttons as shown, in their order.
std::vector<std::string> button_labels(GtkWidget* dialog);

std::vector<GtkFileFilter*> filters_of(GtkWidget* chooser);
bool filter_shows(GtkFileFilter* filter, const char* name);
std::optional<std::string> chooser_filename(GtkWidget* chooser);
// Accepts the chooser (see accept); a test failure when it does not go.
void expect_accept(GtkWidget* chooser);
// Selects `path` in an open or folder chooser (the folder loads in the background) and
// accepts it.
void choose(GtkWidget* chooser, const std::string& path);
// Types `name` into a save chooser showing `folder` and accepts it; a test failure when it
// does not go.
void expect_save_as(GtkWidget* chooser, const std::string& folder, const std::string& name);

// How a test ends a message box.
enum class Press { Response, DeleteEvent, Escape };
void finish(GtkWidget* dialog, Press press, int response);

// A picker started on the main thread while the test drives its dialog, and its answer.
class PendingPick {
 public:
  using Done = std::function<void(platform::Result<platform::Json>)>;
  // Starts the picker on the main thread at once; its answer is kept for get().
  explicit PendingPick(const std::function<void(Done)>& start);
  ~PendingPick();
  platform::Result<platform::Json> get();

 private:
  bool ready() const { return answer_->has_value(); }
  std::shared_ptr<std::optional<platform::Result<platform::Json>>> answer_ =
      std::make_shared<std::optional<platform::Result<platform::Json>>>();
};

class NativeDialogs : public testing::Test {
 protected:
  void TearDown() override {
    cancel_open_dialogs();
    spin_for(std::chrono::milliseconds(20));
  }
};

}  // namespace testing_support
