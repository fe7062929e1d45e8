/*
 * Drives real GTK dialogs from tests and checks both what they show and what they answer. A
 * request goes through `call` to a `DialogService`, with a `Recorder` catching the reply; the test
 * then finds the dialog by type and title, inspects its widgets, ends it and spins the main loop
 * until the answer arrives. The pickers block the thread that waits for them, so a `PendingPick`
 * runs them on a second thread while the test thread keeps the loop turning. Titles are the link
 * between a call and its dialog, so dialogs open at the same time need different ones. The
 * fixtures cancel what a failed test leaves open, so that it can't be found by the next one.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/main_thread.h"
#include "program/pickers.h"
#include "services/dialogs.h"
#include "support/choosers.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using platform::Answer;
using platform::Json;
using testing_support::cancel_open_dialogs;
using testing_support::current_folder;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::visible_dialogs;

// Collects the answer of one call; the responder may be answered on a worker thread, and
// may outlive the recorder when a test fails early.
class Recorder {
 public:
  // The lambda holds its own reference to the shared state and not to the recorder, so a late
  // answer still writes into live memory. A second answer would overwrite the first without
  // notice.
  platform::ResponderPtr responder() {
    return std::make_shared<platform::Responder>([state = state_](Answer answer) {
      std::lock_guard lock(state->mutex);
      state->answer = std::move(answer);
    });
  }
  // Returns a copy taken under the lock, so the caller can read it while another thread answers.
  // It is empty until the responder has been called.
  std::optional<Answer> answer() {
    std::lock_guard lock(state_->mutex);
    return state_->answer;
  }
  // Spins the main loop until the call is answered.
  Answer wait() {
    // A timeout is recorded as a non-fatal failure, and the failure answer below stands in for the
    // missing one. The test therefore goes on to its own checks instead of reading an empty
    // optional.
    EXPECT_TRUE(spin_until([&] { return answer().has_value(); })) << "no answer";
    return answer().value_or(Answer::failure("no answer"));
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<Answer> answer;
  };
  // Shared between the recorder and the responders it hands out; the last of them to go frees it.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Returns what `handle` returns: true when the service took the command, even if it then answers
// with an error. The service gets the short name beside the full one, for example "open" beside
// "plugin:dialog|open".
bool call(services::DialogService& service, std::string command, platform::Payload payload,
          Recorder& recorder) {
  bridge::Request request;
  request.cmd = "plugin:dialog|" + command;
  request.payload = std::move(payload);
  request.responder = recorder.responder();
  return service.handle(command, request);
}

// Wraps JSON arguments as a payload. Tests that need a raw bytes payload use the overload above
// directly.
bool call(services::DialogService& service, std::string command, Json args, Recorder& recorder) {
  return call(service, std::move(command), platform::Payload{std::move(args)}, recorder);
}

// Waits for the visible dialog of `type` with `title`.
GtkWidget* wait_for_dialog(GType type, const std::string& title) {
  // Stays null if the wait runs out, which is reported but not fatal here, so callers assert on
  // the result before they use it. If several visible dialogs share the title, the last one in the
  // list wins.
  GtkWidget* dialog = nullptr;
  spin_until([&] {
    for (GtkWidget* widget : visible_dialogs(type)) {
      if (title == gtk_window_get_title(GTK_WINDOW(widget))) dialog = widget;
    }
    return dialog != nullptr;
  });
  EXPECT_NE(dialog, nullptr) << "no dialog titled " << title;
  return dialog;
}

// Reading a string property through `g_object_get` yields a newly allocated copy, which the smart
// pointer frees. A null property reads as an empty string, so a comparison can't tell the two
// apart.
std::string string_property(GtkWidget* widget, const char* name) {
  gchar* value = nullptr;
  g_object_get(widget, name, &value, nullptr);
  platform::GCharPtr owned(value);
  return owned ? owned.get() : "";
}

// The labels of a message box's buttons as shown, in their order.
std::vector<std::string> button_labels(GtkWidget* dialog) {
  // The button box is reached through a button known to be in it. The sets used here have either
  // an OK or a Yes button, custom labels included, so trying both responses finds one; without
  // either the result is empty.
  GtkWidget* button = nullptr;
  for (int id : {GTK_RESPONSE_OK, GTK_RESPONSE_YES}) {
    if (!button) button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), id);
  }
  std::vector<std::string> labels;
  if (!button) return labels;
  // The list itself belongs to the caller and is freed below, but the buttons in it still belong
  // to the dialog.
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(button)));
  for (GList* item = buttons; item; item = item->next) {
    if (!GTK_IS_BUTTON(item->data)) continue;
    std::string label = gtk_button_get_label(GTK_BUTTON(item->data));
    // What the user reads: a mnemonic underscore is not shown.
    if (gtk_button_get_use_underline(GTK_BUTTON(item->data))) {
      // Drops the first underscore only: "_Cancel" becomes "Cancel". A button that doesn't use
      // mnemonics skips this, so a custom label such as "Got_it" keeps its underscore.
      if (auto mark = label.find('_'); mark != std::string::npos) label.erase(mark, 1);
    }
    labels.push_back(label);
  }
  g_list_free(buttons);
  return labels;
}

// Only the list is freed here. The filters stay owned by the chooser, so the returned pointers
// must not be used after it is gone.
std::vector<GtkFileFilter*> filters_of(GtkWidget* chooser) {
  std::vector<GtkFileFilter*> filters;
  GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  for (GSList* item = list; item; item = item->next) filters.push_back(GTK_FILE_FILTER(item->data));
  g_slist_free(list);
  return filters;
}

// Asks the filter about a bare name, with no file behind it. `contains` tells GTK which fields are
// filled in; a rule that needs a field not flagged there doesn't match.
bool filter_shows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

// Empty while nothing is selected. The name is in the file system's own bytes and need not be
// UTF-8, which the tests with a \xe9 in the path depend on.
std::optional<std::string> chooser_filename(GtkWidget* chooser) {
  platform::GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
  if (!name) return std::nullopt;
  return std::string(name.get());
}

// Presses the accept button until the chooser takes it: the chooser refuses while it is still
// loading the folder behind the selection.
void accept(GtkWidget* chooser) {
  // At most 20 presses with up to 500 ms of spinning after each, so about 10 seconds before giving
  // up. A press that was refused leaves the chooser visible, and that is what triggers the next
  // one.
  for (int attempt = 0; attempt < 20 && gtk_widget_get_visible(chooser); ++attempt) {
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    spin_until([&] { return !gtk_widget_get_visible(chooser); }, std::chrono::milliseconds(500));
  }
  EXPECT_FALSE(gtk_widget_get_visible(chooser)) << "the chooser did not accept";
}

// Selects `path` in an open or folder chooser (the folder loads in the background) and
// accepts it.
void choose(GtkWidget* chooser, const std::string& path) {
  // The selection takes effect only once the folder is loaded, so the test waits until the chooser
  // reports this very path. Accepting earlier could answer with another file or with none. The
  // path must be absolute, since that is the form the chooser reports.
  gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
  EXPECT_TRUE(spin_until([&] { return chooser_filename(chooser) == path; })) << path;
  accept(chooser);
}

// Types `name` into a save chooser showing `folder` and accepts it.
void save_as(GtkWidget* chooser, const std::string& folder, const std::string& name) {
  // The answer is built from the folder and the name together, so the folder change has to be
  // complete before the chooser is accepted. Otherwise the name could be joined to the folder
  // shown before.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  EXPECT_TRUE(spin_until([&] { return current_folder(chooser) == folder; })) << folder;
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  accept(chooser);
}

using zentrova_plivet_lib::PickAnswer;

// The pickers start on the main thread and answer later; this waits for one from the thread
// a PendingPick runs it on.
platform::Result<Json> blocking(std::function<void(PickAnswer)> start) {
  // Must not run on the main thread: it blocks until the picker answers, while the dialog needs
  // the main loop to appear and to react.
  return platform::wait_on_main<platform::Result<Json>>(std::move(start));
}

// A picker running on a thread of its own while the test drives its dialog.
class PendingPick {
 public:
  // `std::launch::async` forces a real thread. A deferred task would start only inside `get`, on
  // the test's own thread, and would hold up the loop that its dialog needs.
  explicit PendingPick(std::function<platform::Result<Json>()> pick)
      : future_(std::async(std::launch::async, std::move(pick))) {}
  // A future from `std::async` blocks in its destructor until the task ends, and the task ends
  // only when its dialog is answered. So dialogs are cancelled and the loop is spun first.
  ~PendingPick() {
    // After a successful `get` the future is no longer valid and the thread has delivered its
    // answer, so there is nothing left to cancel.
    if (!future_.valid()) return;
    spin_until([&] {
      // Repeated on each pass, because a test that fails early can get here before the picker has
      // opened its dialog.
      cancel_open_dialogs();
      return ready();
    });
  }
  // Can be called once, since reading the future uses it up. It spins the loop first instead of
  // blocking on the future, so the dialog can finish. After a timeout the future stays valid, and
  // the destructor then ends the picker.
  platform::Result<Json> get() {
    if (!spin_until([&] { return ready(); })) {
      ADD_FAILURE() << "the picker did not answer";
      return platform::error("no answer");
    }
    return future_.get();
  }

 private:
  // A wait of zero seconds only polls the state, so it can be used as a condition while the loop
  // spins.
  bool ready() const {
    return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  std::future<platform::Result<Json>> future_;
};

class NativeDialogs : public testing::Test {
 protected:
  void TearDown() override {
    cancel_open_dialogs();
    // Gives the loop a moment to deliver the cancelled dialogs' answers before the next test
    // starts.
    spin_for(std::chrono::milliseconds(20));
  }
};

// How a test ends a message box.
enum class Press { Response, DeleteEvent, Escape };

// `response` matters only for `Press::Response`; the other two go through GTK's own closing path,
// and their rows in the table pass 0.
void finish(GtkWidget* dialog, Press press, int response) {
  switch (press) {
    case Press::Response:
      gtk_dialog_response(GTK_DIALOG(dialog), response);
      break;
    case Press::DeleteEvent:
      gtk_window_close(GTK_WINDOW(dialog));
      break;
    case Press::Escape:
      // "close" is the signal GtkDialog binds to the Escape key, so emitting it takes the same
      // path without needing keyboard focus.
      g_signal_emit_by_name(dialog, "close");
      break;
  }
}

// One message box from request to answer. `name` does triple duty: it is the title sent, the text
// expected in the box and, once cleaned up, the name of the test, so it must be unique in the
// table.
struct MessageCase {
  const char* name;
  Json buttons;  // null: not sent
  // In the order shown, left to right in the button box, with mnemonic underscores removed.
  std::vector<std::string> labels;
  Press press;
  int response;
  std::string answer;
};

class MessageBoxTest : public testing::TestWithParam<MessageCase> {
 protected:
  void TearDown() override { cancel_open_dialogs(); }
};

TEST_P(MessageBoxTest, ShowsTheSetAndAnswers) {
  const auto& c = GetParam();
  services::DialogService service;
  Recorder recorder;
  // The message holds markup and a printf directive, and it must come out letter for letter, so
  // neither may be interpreted. The capitals in "WARNING" check that the kind is matched without
  // regard to case.
  Json args = {{"title", c.name}, {"message", "Line <b>one</b> & %s"}, {"kind", "WARNING"}};
  // The key is left out altogether when the case has no buttons, which is different from sending
  // an explicit null.
  if (!c.buttons.is_null()) args["buttons"] = c.buttons;
  ASSERT_TRUE(call(service, "message", args, recorder));

  GtkWidget* dialog = wait_for_dialog(GTK_TYPE_MESSAGE_DIALOG, c.name);
  ASSERT_NE(dialog, nullptr);
  // `call` fills in just the command, payload and responder, so the box is expected to have no
  // parent window, yet still be modal.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  // Starts from a value the check below would reject, so a property that could not be read fails
  // the test. `markup` starts as TRUE for the same reason.
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(dialog, "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(string_property(dialog, "text"), c.name);
  EXPECT_EQ(string_property(dialog, "secondary-text"), "Line <b>one</b> & %s");
  gboolean markup = TRUE;
  g_object_get(dialog, "secondary-use-markup", &markup, nullptr);
  EXPECT_FALSE(markup);
  // The title and the message are labels in this area; both must be selectable so that the user
  // can copy the text.
  GList* labels = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* item = labels; item; item = item->next) {
    if (GTK_IS_LABEL(item->data)) {
      EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(item->data)));
    }
  }
  g_list_free(labels);
  EXPECT_EQ(button_labels(dialog), c.labels);

  finish(dialog, c.press, c.response);
  Answer answer = recorder.wait();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, c.answer);
  // The box has to be hidden by the time its answer is in, not at some later turn of the loop.
  EXPECT_TRUE(visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).empty());
}

// A custom set is an object with one key, the set's name, and its labels as the value. The first
// label belongs to the OK response; the second is also the answer when the box is dismissed.
const Json kOkCancelCustom = {{"OkCancelCustom", {"Keep", "Drop"}}};
// The labels stand for Yes, No and Cancel in that order, so closing this box answers "Back".
const Json kThree = {{"YesNoCancelCustom", {"Save", "Discard", "Back"}}};

// The rows pin down what dismissing a box means. It answers "Cancel" even where no such button is
// shown, as in "ok closed" and "yes-no escape". A set with its own cancel label answers that label
// instead: "ok-cancel custom escape" gives "Drop". "OkCustom" has no cancel label, so closing it
// gives "Cancel" and not "Got_it".
INSTANTIATE_TEST_SUITE_P(
    ButtonSets, MessageBoxTest,
    testing::Values(
        MessageCase{"absent", nullptr, {"OK"}, Press::Response, GTK_RESPONSE_OK, "Ok"},
        MessageCase{"ok", "Ok", {"OK"}, Press::Response, GTK_RESPONSE_OK, "Ok"},
        MessageCase{"ok closed", "Ok", {"OK"}, Press::DeleteEvent, 0, "Cancel"},
        MessageCase{
            "ok-cancel ok", "OkCancel", {"Cancel", "OK"}, Press::Response, GTK_RESPONSE_OK, "Ok"},
        MessageCase{"ok-cancel cancel",
                    "OkCancel",
                    {"Cancel", "OK"},
                    Press::Response,
                    GTK_RESPONSE_CANCEL,
                    "Cancel"},
        MessageCase{"yes-no yes", "YesNo", {"No", "Yes"}, Press::Response, GTK_RESPONSE_YES, "Yes"},
        MessageCase{"yes-no no", "YesNo", {"No", "Yes"}, Press::Response, GTK_RESPONSE_NO, "No"},
        MessageCase{"yes-no escape", "YesNo", {"No", "Yes"}, Press::Escape, 0, "Cancel"},
        MessageCase{"yes-no-cancel no",
                    "YesNoCancel",
                    {"Yes", "No", "Cancel"},
                    Press::Response,
                    GTK_RESPONSE_NO,
                    "No"},
        MessageCase{"yes-no-cancel closed",
                    "YesNoCancel",
                    {"Yes", "No", "Cancel"},
                    Press::DeleteEvent,
                    0,
                    "Cancel"},
        MessageCase{"ok custom",
                    Json{{"OkCustom", "Got_it"}},
                    {"Got_it"},
                    Press::Response,
                    GTK_RESPONSE_OK,
                    "Got_it"},
        MessageCase{"ok custom closed",
                    Json{{"OkCustom", "Got_it"}},
                    {"Got_it"},
                    Press::DeleteEvent,
                    0,
                    "Cancel"},
        MessageCase{"ok-cancel custom ok",
                    kOkCancelCustom,
                    {"Keep", "Drop"},
                    Press::Response,
                    GTK_RESPONSE_OK,
                    "Keep"},
        MessageCase{
            "ok-cancel custom escape", kOkCancelCustom, {"Keep", "Drop"}, Press::Escape, 0, "Drop"},
        MessageCase{"three yes",
                    kThree,
                    {"Save", "Discard", "Back"},
                    Press::Response,
                    GTK_RESPONSE_YES,
                    "Save"},
        MessageCase{"three no",
                    kThree,
                    {"Save", "Discard", "Back"},
                    Press::Response,
                    GTK_RESPONSE_NO,
                    "Discard"},
        MessageCase{
            "three closed", kThree, {"Save", "Discard", "Back"}, Press::DeleteEvent, 0, "Back"}),
    [](const testing::TestParamInfo<MessageCase>& info) {
      // Test names may hold only letters, digits and underscores, so "ok-cancel ok" becomes
      // "ok_cancel_ok". Two case names that differ only in punctuation would end up the same and
      // be rejected.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!g_ascii_isalnum(ch)) ch = '_';
      }
      return name;
    });

TEST_F(NativeDialogs, MessageBoxKindAndDefaultTitle) {
  struct Case {
    Json kind;
    GtkMessageType type;
  };
  // A kind the service doesn't know, here "question", falls back to the info type just as a
  // missing kind does; it is not an argument error. The null in the last row means the key is not
  // sent.
  const Case cases[] = {{"Error", GTK_MESSAGE_ERROR},
                        {"warning", GTK_MESSAGE_WARNING},
                        {"question", GTK_MESSAGE_INFO},
                        {nullptr, GTK_MESSAGE_INFO}};
  for (const auto& c : cases) {
    services::DialogService service;
    Recorder recorder;
    Json args = {{"message", "hello"}};
    if (!c.kind.is_null()) args["kind"] = c.kind;
    ASSERT_TRUE(call(service, "message", args, recorder));
    // No title is sent, so the default one is used as window title and as text. Each round
    // therefore waits for its answer before the next box opens under the same title.
    GtkWidget* dialog = wait_for_dialog(GTK_TYPE_MESSAGE_DIALOG, "Zentrova Plivet");
    ASSERT_NE(dialog, nullptr);
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, c.type) << c.kind.dump();
    EXPECT_EQ(string_property(dialog, "text"), "Zentrova Plivet");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_EQ(recorder.wait().json, "Ok");
  }
}

// Both boxes come from one service and are open together. They are answered in reverse order, so
// an implementation that kept a single pending responder would send "No" to the wrong call.
TEST_F(NativeDialogs, MessageBoxOverlappingBoxesAnswerIndependently) {
  services::DialogService service;
  Recorder first, second;
  ASSERT_TRUE(call(service, "message", Json{{"title", "first"}, {"message", "1"}}, first));
  ASSERT_TRUE(call(service, "message",
                   Json{{"title", "second"}, {"message", "2"}, {"buttons", "YesNo"}}, second));
  GtkWidget* one = wait_for_dialog(GTK_TYPE_MESSAGE_DIALOG, "first");
  GtkWidget* two = wait_for_dialog(GTK_TYPE_MESSAGE_DIALOG, "second");
  ASSERT_TRUE(one && two);

  gtk_dialog_response(GTK_DIALOG(two), GTK_RESPONSE_NO);
  EXPECT_EQ(second.wait().json, "No");
  // Leaves time for a misdirected answer to show up; checking at once could pass merely because it
  // had not arrived yet.
  spin_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(first.answer().has_value());
  EXPECT_TRUE(gtk_widget_get_visible(one));

  gtk_dialog_response(GTK_DIALOG(one), GTK_RESPONSE_OK);
  EXPECT_EQ(first.wait().json, "Ok");
}

// For a name it doesn't know, the service returns false and leaves the responder in place and
// unanswered, so the caller can still answer it. The request is built by hand because `call` would
// hide it from these checks.
TEST_F(NativeDialogs, DialogServiceUnknownCommandIsLeftToTheCaller) {
  services::DialogService service;
  EXPECT_EQ(service.name(), "dialog");
  // "Message" and "open " show that names are compared exactly, with regard to case and without
  // trimming.
  for (const char* command : {"confirm", "Message", "open "}) {
    Recorder recorder;
    bridge::Request request;
    // Holds valid arguments for the known commands, so a refusal can only come from the command's
    // name.
    request.payload = platform::Payload{Json{{"message", "m"}, {"options", Json::object()}}};
    request.responder = recorder.responder();
    EXPECT_FALSE(service.handle(command, request)) << command;
    ASSERT_TRUE(request.responder) << command;
    spin_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(request.responder->answered()) << command;
    EXPECT_TRUE(visible_dialogs(GTK_TYPE_DIALOG).empty());
  }
}

// A payload the command must reject, with the full text of the error it answers.
struct ArgumentCase {
  std::string command;
  platform::Payload payload;
  std::string error;
};

// Bad arguments are answered as errors through the responder, while `handle` still returns true
// because the command itself is known.
TEST_F(NativeDialogs, DialogServiceArgumentErrorsShowNoDialog) {
  // The explicit length keeps all three characters. Built from the literal alone, the string would
  // stop at the NUL and hold just "a", which is a valid text.
  const std::string nul_message = std::string("a\0b", 3);
  // The first bad argument is the one reported, and title is read before message: with 5 for both,
  // the error names `title`. A bytes payload also fails on title, although a JSON payload may
  // leave the title out. Button set names are matched exactly, so "okcancel" is an unknown
  // variant.
  const ArgumentCase cases[] = {
      {"message",
       {Json::object()},
       "invalid args `message` for command `message`: command message missing required key "
       "message"},
      {"message",
       {platform::Bytes{1, 2}},
       "invalid args `title` for command `message`: command message expected a value for key "
       "title but the IPC call used a bytes payload"},
      {"message",
       {Json{{"title", 5}, {"message", 5}}},
       "invalid args `title` for command `message`: invalid type: integer `5`, expected a "
       "string"},
      {"message",
       {Json{{"message", true}}},
       "invalid args `message` for command `message`: invalid type: boolean `true`, expected a "
       "string"},
      {"message",
       {Json{{"message", "m"}, {"kind", 1.5}}},
       "invalid args `kind` for command `message`: invalid type: floating point `1.5`, expected "
       "a string"},
      {"message",
       {Json{{"message", "m"}, {"buttons", "okcancel"}}},
       "invalid args `buttons` for command `message`: unknown variant `okcancel`, expected one "
       "of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, `OkCustom`, `OkCancelCustom`, "
       "`YesNoCancelCustom`"},
      {"message",
       {Json{{"message", "m"}, {"buttons", {{"OkCancelCustom", {"a"}}}}}},
       "invalid args `buttons` for command `message`: invalid length 1, expected tuple variant "
       "OkCancelCustom with 2 elements"},
      {"message",
       {Json{{"message", "m"}, {"buttons", {{"OkCustom", 3}}}}},
       "invalid args `buttons` for command `message`: invalid type: integer `3`, expected a "
       "string"},
      {"message",
       {Json{{"message", "m"}, {"buttons", Json::array()}}},
       "invalid args `buttons` for command `message`: invalid type: sequence, expected string "
       "or map"},
      {"message",
       {Json{{"message", nul_message}}},
       "invalid args `message` for command `message`: text contains a NUL character"},
      {"message",
       {Json{{"message", "m"}, {"buttons", {{"OkCustom", nul_message}}}}},
       "invalid args `buttons` for command `message`: text contains a NUL character"},
      {"open",
       {Json::object()},
       "invalid args `options` for command `open`: command open missing required key options"},
      {"open",
       {Json{{"options", nullptr}}},
       "invalid args `options` for command `open`: invalid type: null, expected struct "
       "OpenDialogOptions"},
      {"open",
       {Json{{"options", {{"multiple", "yes"}}}}},
       "invalid args `options` for command `open`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"open",
       {Json{{"options", {{"filters", {{"name", "x"}}}}}}},
       "invalid args `options` for command `open`: invalid type: map, expected a sequence"},
      {"open",
       {Json{{"options", {{"filters", {{{"extensions", {"md"}}}}}}}}},
       "invalid args `options` for command `open`: missing field `name`"},
      {"open",
       {Json{{"options", {{"filters", {{{"name", "x"}}}}}}}},
       "invalid args `options` for command `open`: missing field `extensions`"},
      {"open",
       {Json{{"options", {{"filters", {{{"name", "x"}, {"extensions", {"md", 4}}}}}}}}},
       "invalid args `options` for command `open`: invalid type: integer `4`, expected a "
       "string"},
      {"open",
       {Json{{"options", {{"pickerMode", "audio"}}}}},
       "invalid args `options` for command `open`: unknown variant `audio`, expected one of "
       "`document`, `media`, `image`, `video`"},
      {"open",
       {Json{{"options", {{"fileAccessMode", "move"}}}}},
       "invalid args `options` for command `open`: unknown variant `move`, expected `copy` or "
       "`scoped`"},
      {"open",
       {Json{{"options", {{"title", nul_message}}}}},
       "invalid args `options` for command `open`: text contains a NUL character"},
      {"save",
       {Json{{"options", 7}}},
       "invalid args `options` for command `save`: invalid type: integer `7`, expected struct "
       "SaveDialogOptions"},
      {"save",
       {Json{{"options", {{"defaultPath", "/tmp/" + nul_message}}}}},
       "invalid args `options` for command `save`: text contains a NUL character"},
      {"save",
       {Json{{"options", {{"canCreateDirectories", "no"}}}}},
       "invalid args `options` for command `save`: invalid type: string \"no\", expected a "
       "boolean"},
  };
  services::DialogService service;
  for (const auto& c : cases) {
    Recorder recorder;
    ASSERT_TRUE(call(service, c.command, c.payload, recorder));
    Answer answer = recorder.wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, c.error);
    // The answer alone isn't enough: a dialog opened before the arguments were fully checked would
    // still be visible here.
    EXPECT_TRUE(visible_dialogs(GTK_TYPE_DIALOG).empty()) << c.error;
  }
}

TEST_F(NativeDialogs, FileDialogOpenOneFileThroughItsFilter) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "a.md", "x");
  services::DialogService service;
  Recorder recorder;
  // Each filter is an object with a name and a list of extensions written without a dot. Their
  // order must be kept in the chooser.
  Json options = {{"title", "Pick one"},
                  {"filters",
                   {{{"name", "Text"}, {"extensions", {"txt", "md"}}},
                    {{"name", "Tables"}, {"extensions", {"csv"}}}}}};
  ASSERT_TRUE(call(service, "open", Json{{"options", options}}, recorder));
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Pick one");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  auto filters = filters_of(chooser);
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_STREQ(gtk_file_filter_get_name(filters[0]), "Text");
  EXPECT_STREQ(gtk_file_filter_get_name(filters[1]), "Tables");
  EXPECT_TRUE(filter_shows(filters[0], "a.txt"));
  EXPECT_TRUE(filter_shows(filters[0], "a.md"));
  EXPECT_FALSE(filter_shows(filters[0], "a.csv"));
  // "amd" ends in the letters of an allowed extension but has no dot before them, so matching on
  // the bare suffix would wrongly show it.
  EXPECT_FALSE(filter_shows(filters[0], "amd"));

  choose(chooser, dir / "a.md");
  Answer answer = recorder.wait();
  EXPECT_TRUE(answer.ok);
  // Without "multiple" the answer is a plain string, not an array with one element.
  EXPECT_EQ(answer.json, dir / "a.md");
}

// The shape of the answer follows the "multiple" option and not the number of files picked, so the
// page can treat it as a list in either case.
TEST_F(NativeDialogs, FileDialogMultipleAnswersAnArrayEvenForOne) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "one.txt", "x");
  services::DialogService service;
  Recorder recorder;
  ASSERT_TRUE(call(service, "open", Json{{"options", {{"multiple", true}}}}, recorder));
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Open File");
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  choose(chooser, dir / "one.txt");
  EXPECT_EQ(recorder.wait().json, Json::array({dir / "one.txt"}));
}

TEST_F(NativeDialogs, FileDialogOpenFolder) {
  testing_support::TempDir dir;
  // Created inside the temporary folder so that the pick is a folder different from the one that
  // contains it.
  ASSERT_EQ(g_mkdir(std::string(dir / "inner").c_str(), 0700), 0);
  services::DialogService service;
  Recorder recorder;
  ASSERT_TRUE(call(service, "open", Json{{"options", {{"directory", true}}}}, recorder));
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Select Folder");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  choose(chooser, dir / "inner");
  EXPECT_EQ(recorder.wait().json, dir / "inner");
}

TEST_F(NativeDialogs, FileDialogSaveStartsFromTheDefaultPath) {
  testing_support::TempDir dir;
  struct Case {
    std::string default_path;
    bool starts_in_dir;
    std::string name;
  };
  // A path ending in a slash sets the folder and leaves the name empty; a full path is split, so
  // "new.md" becomes the name and the rest the folder; a bare name sets the name alone and leaves
  // the folder to the chooser.
  const Case cases[] = {
      {dir.path() + "/", true, ""},
      {dir / "new.md", true, "new.md"},
      {"bare.md", false, "bare.md"},
  };
  for (const auto& c : cases) {
    services::DialogService service;
    Recorder recorder;
    ASSERT_TRUE(
        call(service, "save", Json{{"options", {{"defaultPath", c.default_path}}}}, recorder));
    GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Save File");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
    platform::GCharPtr name(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)));
    EXPECT_STREQ(name.get(), c.name.c_str()) << c.default_path;
    // The save chooser changes folder in the background.
    if (c.starts_in_dir) {
      EXPECT_TRUE(spin_until([&] { return current_folder(chooser) == dir.path(); },
                             std::chrono::seconds(5)))
          << c.default_path;
    } else {
      // There is no event that says the folder will not change, so the test waits a fixed time and
      // then checks that it didn't.
      spin_for(std::chrono::milliseconds(300));
      EXPECT_NE(current_folder(chooser), dir.path()) << c.default_path;
    }

    // Saving under a new name shows that the default path is just a starting point: the three
    // rounds give the same answer.
    save_as(chooser, dir.path(), "saved.md");
    Answer answer = recorder.wait();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, dir / "saved.md");
    // The dialog hands back a path and creates nothing. The later rounds rely on this too, since
    // an existing "saved.md" would bring up the overwrite question and hold up the accept.
    EXPECT_FALSE(testing_support::exists(dir / "saved.md"));
  }
}

// Cancelling is a successful call with a null result, so the page can tell it from an error.
TEST_F(NativeDialogs, FileDialogCancelAnswersNull) {
  const std::pair<std::string, std::string> cases[] = {
      {"open", "Open File"}, {"open-folder", "Select Folder"}, {"save", "Save File"}};
  for (const auto& [kind, title] : cases) {
    services::DialogService service;
    Recorder recorder;
    // "open-folder" is a label of this test only. It is sent as "open" with the directory option
    // set, which changes the default title.
    Json options = kind == "open-folder" ? Json{{"directory", true}} : Json::object();
    ASSERT_TRUE(
        call(service, kind == "save" ? "save" : "open", Json{{"options", options}}, recorder));
    GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, title);
    ASSERT_NE(chooser, nullptr);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    Answer answer = recorder.wait();
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.json.is_null()) << kind;
  }
}

TEST_F(NativeDialogs, FileDialogPathThatIsNotUtf8IsRefused) {
  testing_support::TempDir dir;
  // \xe9 on its own is not valid UTF-8, though it is a legal byte in a Linux file name. An answer
  // sent as JSON can't carry it unchanged.
  const std::string path = dir / "caf\xe9.md";
  testing_support::write_file(path, "x");
  services::DialogService service;
  Recorder recorder;
  ASSERT_TRUE(call(service, "open", Json{{"options", Json::object()}}, recorder));
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Open File");
  ASSERT_NE(chooser, nullptr);
  choose(chooser, path);
  Answer answer = recorder.wait();
  // The service reports an error here and not null, which would look like a cancelled dialog. The
  // pickers treat the same path differently, as their own test further down shows.
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "path contains invalid UTF-8 characters");
}

TEST_F(NativeDialogs, PickersOpenPathFilterAndAnswer) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "notes.table.md", "x");
  // The picker waits on its own thread while the code below finds and answers the dialog from the
  // main one.
  PendingPick result([] {
    return blocking([](PickAnswer done) { zentrova_plivet_lib::pick_open_path(nullptr, done); });
  });
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Open File");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  auto filters = filters_of(chooser);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(filters[0]), "Fichiers tableur");
  // The patterns look at the end of the name, so "notes.table.md" passes. They respect case, which
  // hides "data.CSV", and they need the dot, which hides a file called just "md".
  const std::pair<const char*, bool> names[] = {
      {"notes.md", true},     {"notes.table.md", true}, {"data.csv", true},   {"readme.txt", true},
      {"doc.markdown", true}, {"data.CSV", false},      {"sheet.xls", false}, {"md", false}};
  for (const auto& [name, shown] : names) EXPECT_EQ(filter_shows(filters[0], name), shown) << name;

  choose(chooser, dir / "notes.table.md");
  auto answer = result.get();
  // The error text is printed on failure, and the value is read only after this check, since a
  // failed result has none.
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), dir / "notes.table.md");
}

// The name is neither completed nor corrected: "Tableau" typed without an extension comes back as
// "Tableau", although the filter is for Excel files.
TEST_F(NativeDialogs, PickersSavePathProposesTheNameUnchanged) {
  testing_support::TempDir dir;
  struct Case {
    std::string filename;
    std::string typed;  // empty: accept the proposal
    std::string answer;
  };
  const Case cases[] = {
      {"Tableau.xls", "", "Tableau.xls"},
      {"", "Tableau", "Tableau"},
  };
  for (const auto& c : cases) {
    // Capturing by reference is fine because `result` lives inside the loop body: its destructor
    // waits for the thread, so the thread can't outlast `c`.
    PendingPick result([&] {
      return blocking(
          [&](PickAnswer done) { zentrova_plivet_lib::pick_save_path(c.filename, nullptr, done); });
    });
    GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Save File");
    ASSERT_NE(chooser, nullptr);
    platform::GCharPtr name(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)));
    EXPECT_STREQ(name.get(), c.filename.c_str());
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
    auto filters = filters_of(chooser);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(filters[0]), "Excel");
    EXPECT_TRUE(filter_shows(filters[0], "book.xls"));
    // The pattern has to match through to the end of the name, so "xls" doesn't let "xlsx"
    // through.
    EXPECT_FALSE(filter_shows(filters[0], "book.xlsx"));

    // With nothing to type, the proposed name is entered again, as `save_as` sets both a folder
    // and a name. The proposal itself was already checked above.
    save_as(chooser, dir.path(), c.typed.empty() ? c.filename : c.typed);
    auto answer = result.get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), dir / c.answer);
  }
}

TEST_F(NativeDialogs, PickersDirectoryAnswersTheFolder) {
  testing_support::TempDir dir;
  ASSERT_EQ(g_mkdir(std::string(dir / "tables").c_str(), 0700), 0);
  PendingPick result([] {
    return blocking([](PickAnswer done) { zentrova_plivet_lib::pick_directory(nullptr, done); });
  });
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Select Folder");
  ASSERT_NE(chooser, nullptr);
  // File filters have no use when picking a folder, so none may be offered.
  EXPECT_TRUE(filters_of(chooser).empty());
  choose(chooser, dir / "tables");
  auto answer = result.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), dir / "tables");
}

TEST_F(NativeDialogs, PickersCancelAnswersNull) {
  struct Case {
    const char* title;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    platform::Result<Json> (*pick)();
  };
  const Case cases[] = {
      {"Select Folder",
       [] {
         return blocking(
             [](PickAnswer done) { zentrova_plivet_lib::pick_directory(nullptr, done); });
       }},
      {"Open File",
       [] {
         return blocking(
             [](PickAnswer done) { zentrova_plivet_lib::pick_open_path(nullptr, done); });
       }},
      {"Save File",
       [] {
         return blocking(
             [](PickAnswer done) { zentrova_plivet_lib::pick_save_path("x.xls", nullptr, done); });
       }},
  };
  for (const auto& c : cases) {
    PendingPick result(c.pick);
    GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, c.title);
    ASSERT_NE(chooser, nullptr);
    // Uses the window's close path, where the service's cancel test sends the Cancel response;
    // both have to end in a null answer.
    gtk_window_close(GTK_WINDOW(chooser));
    auto answer = result.get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer.value().is_null()) << c.title;
  }
}

TEST_F(NativeDialogs, PickersPathThatIsNotUtf8IsRepaired) {
  testing_support::TempDir dir;
  const std::string path = dir / "caf\xe9.md";
  testing_support::write_file(path, "x");
  PendingPick result([] {
    return blocking([](PickAnswer done) { zentrova_plivet_lib::pick_open_path(nullptr, done); });
  });
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Open File");
  ASSERT_NE(chooser, nullptr);
  choose(chooser, path);
  auto answer = result.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The bad byte is replaced by U+FFFD, whose UTF-8 form is the three bytes EF BF BD. The answer
  // is valid text, but it no longer names the file on disk.
  EXPECT_EQ(answer.value(), dir / "caf\xef\xbf\xbd.md");
}

}  // namespace
