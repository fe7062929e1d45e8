/*
 * Drives the dialog service through real GTK boxes: a test sends a command with JSON arguments,
 * finds the box by its title, answers or closes it, and compares the reply that a Recorder
 * collected. The service call returns while the box is still open, so the steps run in a fixed
 * order: call, expect_dialog, a response, then recorder.wait(). A table of MessageCase rows covers
 * the button sets and ways of closing; separate tests cover kinds, overlapping boxes, unknown
 * commands, rejected arguments and a crowd of open boxes. Open dialogs are looked up without
 * naming a service, so a box left behind by one test could be found by the next.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/task_pool.h"
#include "services/dialog/dialogs.h"
#include "support/dialogs.h"
#include "support/service_call.h"

namespace {

using platform::Answer;
using platform::Json;
using testing_support::button_labels;
using testing_support::call;
using testing_support::cancel_open_dialogs;
using testing_support::expect_dialog;
using testing_support::finish;
using testing_support::NativeDialogs;
using testing_support::Press;
using testing_support::Recorder;
using testing_support::spin_for;
using testing_support::string_property;
using testing_support::visible_dialogs;

// One row of the button table: what is sent, the labels the box must show, how it is closed and
// the answer expected back. The name is also sent as the box's title and becomes part of the
// test's name, so it must be unique among the rows.
struct MessageCase {
  const char* name;
  Json buttons;  // null: not sent
  std::vector<std::string> labels;
  Press press;
  // A GTK response id for rows that use Press::Response. Rows that close the box by Escape or the
  // window's close event pass 0.
  int response;
  std::string answer;
};

class MessageBoxTest : public testing::TestWithParam<MessageCase> {
 protected:
  // Runs even when a failed ASSERT leaves the test body early, so a box that was never answered
  // does not stay open into the next row.
  void TearDown() override { cancel_open_dialogs(); }
};

// Works in two stages: it checks the look of the box while it is open, then has finish() close it
// and checks the answer. The order matters, because the recorder has nothing to wait for until the
// box is closed.
TEST_P(MessageBoxTest, ShowsTheSetAndAnswers) {
  const auto& c = GetParam();
  bridge::Service service = services::dialog_service();
  Recorder recorder;
  // The message holds tags, an ampersand and a printf sequence, so it would come out changed or
  // cut if it were used as markup or as a format string. The upper-case kind must still select the
  // warning type.
  Json args = {{"title", c.name}, {"message", "Line <b>one</b> & %s"}, {"kind", "WARNING"}};
  // A null set leaves the key out instead of sending null, which is how the "absent" row reaches
  // the default of a single OK button.
  if (!c.buttons.is_null()) args["buttons"] = c.buttons;
  ASSERT_TRUE(call(service, "message", args, recorder));

  GtkWidget* dialog = expect_dialog(GTK_TYPE_MESSAGE_DIALOG, c.name);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  // Starts at a value the test does not expect, so a property read that writes nothing fails the
  // comparison below.
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(dialog, "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(string_property(dialog, "text"), c.name);
  EXPECT_EQ(string_property(dialog, "secondary-text"), "Line <b>one</b> & %s");
  // Starts as TRUE for the same reason: the check needs GTK to write FALSE here.
  gboolean markup = TRUE;
  g_object_get(dialog, "secondary-use-markup", &markup, nullptr);
  EXPECT_FALSE(markup);
  // GTK returns a new list whose widgets still belong to the box, so g_list_free() below releases
  // the list alone and leaves the labels untouched.
  GList* labels = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  // Selectable labels let the user copy the text. The message area may hold other widgets, so
  // anything that is not a label is passed over.
  for (GList* item = labels; item; item = item->next) {
    if (GTK_IS_LABEL(item->data)) {
      EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(item->data)));
    }
  }
  g_list_free(labels);
  // The vectors are compared in order, so the position of the buttons is checked too: YesNo
  // expects No before Yes, while YesNoCancel expects Yes, No, Cancel.
  EXPECT_EQ(button_labels(dialog), c.labels);

  finish(dialog, c.press, c.response);
  Answer answer = recorder.wait();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, c.answer);
  // The answer alone does not prove that the box went away, so its absence is checked separately.
  EXPECT_TRUE(visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).empty());
}

// The braces build an object with one key, the variant's name, whose value is the array of labels.
// Keep stands in the OK place and Drop in the Cancel place, so Escape on this box answers "Drop".
const Json kOkCancelCustom = {{"OkCancelCustom", {"Keep", "Drop"}}};
// Labels in the order yes, no, cancel. Closing this box answers with its third label, "Back",
// whereas a box with the single OkCustom label answers a plain "Cancel" when closed.
const Json kThree = {{"YesNoCancelCustom", {"Save", "Discard", "Back"}}};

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
      // GoogleTest accepts only letters, digits and underscores in these names, so "ok-cancel ok"
      // becomes "ok_cancel_ok". Two rows that differ only in punctuation would end up with the
      // same name, which GoogleTest refuses.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!g_ascii_isalnum(ch)) ch = '_';
      }
      return name;
    });

// Sends no title in these calls, so the same default must appear both as the window title and as
// the main text of the box.
TEST_F(NativeDialogs, MessageBoxKindAndDefaultTitle) {
  struct Case {
    Json kind;
    GtkMessageType type;
  };
  // "Error" and "warning" differ in case yet both match. An unknown kind such as "question" is no
  // error: it falls back to the info type, just as a missing kind does.
  const Case cases[] = {{"Error", GTK_MESSAGE_ERROR},
                        {"warning", GTK_MESSAGE_WARNING},
                        {"question", GTK_MESSAGE_INFO},
                        {nullptr, GTK_MESSAGE_INFO}};
  for (const auto& c : cases) {
    bridge::Service service = services::dialog_service();
    Recorder recorder;
    Json args = {{"message", "hello"}};
    if (!c.kind.is_null()) args["kind"] = c.kind;
    ASSERT_TRUE(call(service, "message", args, recorder));
    GtkWidget* dialog = expect_dialog(GTK_TYPE_MESSAGE_DIALOG, "Zentrova Plivet");
    ASSERT_NE(dialog, nullptr);
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, c.type) << c.kind.dump();
    EXPECT_EQ(string_property(dialog, "text"), "Zentrova Plivet");
    // The box has to be answered before the next round, because the boxes of this test share one
    // title and the next expect_dialog() searches by that title.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_EQ(recorder.wait().json, "Ok");
  }
}

// Both requests go to one service and are answered in reverse order, so an answer routed by age or
// to the latest request would reach the wrong recorder.
TEST_F(NativeDialogs, MessageBoxOverlappingBoxesAnswerIndependently) {
  bridge::Service service = services::dialog_service();
  Recorder first, second;
  ASSERT_TRUE(call(service, "message", Json{{"title", "first"}, {"message", "1"}}, first));
  ASSERT_TRUE(call(service, "message",
                   Json{{"title", "second"}, {"message", "2"}, {"buttons", "YesNo"}}, second));
  GtkWidget* one = expect_dialog(GTK_TYPE_MESSAGE_DIALOG, "first");
  GtkWidget* two = expect_dialog(GTK_TYPE_MESSAGE_DIALOG, "second");
  ASSERT_TRUE(one && two);

  gtk_dialog_response(GTK_DIALOG(two), GTK_RESPONSE_NO);
  EXPECT_EQ(second.wait().json, "No");
  // The main loop runs for a while first, so that a stray answer to the first box has time to
  // arrive. Checked at once, its absence would prove little.
  spin_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(first.answer().has_value());
  EXPECT_TRUE(gtk_widget_get_visible(one));

  gtk_dialog_response(GTK_DIALOG(one), GTK_RESPONSE_OK);
  EXPECT_EQ(first.wait().json, "Ok");
}

// A false return means the command was not taken and the responder is still unused, so the caller
// can answer it. Matching is exact: "Message" fails on its capital letter and "open " on its
// trailing space.
TEST_F(NativeDialogs, DialogServiceUnknownCommandIsLeftToTheCaller) {
  bridge::Service service = services::dialog_service();
  EXPECT_EQ(service.name, "dialog");
  for (const char* command : {"confirm", "Message", "open "}) {
    Recorder recorder;
    // Held by the test itself because the check below asks the responder directly whether it was
    // answered.
    platform::ResponderPtr responder = recorder.responder();
    // The payload carries both a message and options, so a name wrongly matched to a real command
    // would not be stopped by a missing argument.
    EXPECT_FALSE(testing_support::call_service(
        service, command, platform::Payload{Json{{"message", "m"}, {"options", Json::object()}}},
        responder))
        << command;
    spin_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(responder->answered()) << command;
    EXPECT_TRUE(visible_dialogs(GTK_TYPE_DIALOG).empty());
  }
}

// A command, its payload and the exact error text expected. The page receives this text, so a
// change in wording fails the test.
struct ArgumentCase {
  std::string command;
  platform::Payload payload;
  std::string error;
};

// These commands are known, so the call is accepted and the failure arrives as an answer. That
// differs from an unknown command, which gets no answer from the service.
TEST_F(NativeDialogs, DialogServiceArgumentErrorsShowNoDialog) {
  // The length is needed: without it the string would end at the NUL and hold just "a". With it
  // the three characters reach the service.
  const std::string nul_message = std::string("a\0b", 3);
  // Title is looked at before message: with both set to 5 the error names title, and so does the
  // one for a bytes payload. Title may be absent, though, so an empty object is reported for
  // message. Button sets are strict where kinds are lenient: "okcancel" is refused. Brace depth
  // matters in the filters rows: two levels around name make an object, three make an array
  // holding one object.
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
  bridge::Service service = services::dialog_service();
  for (const auto& c : cases) {
    Recorder recorder;
    // The true result says the service took the command; the error itself comes through the
    // recorder.
    ASSERT_TRUE(call(service, c.command, c.payload, recorder));
    Answer answer = recorder.wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, c.error);
    EXPECT_TRUE(visible_dialogs(GTK_TYPE_DIALOG).empty()) << c.error;
  }
}

}  // namespace

namespace {

// A box the user has not answered yet holds no worker: more boxes than the pool has workers
// all show, and work queued on the pool meanwhile still runs.
TEST(MessageBoxWaiting, OpenBoxesLeaveThePoolFree) {
  bridge::Service service = services::dialog_service();
  // Has to stay above the number of pool workers. With fewer boxes a worker would remain free even
  // if each box held one, and the test would pass without proving anything.
  constexpr int kBoxes = 70;
  // Sized once and not grown afterwards, so each recorder keeps its address while its box is open.
  std::vector<Recorder> recorders(kBoxes);
  for (int i = 0; i < kBoxes; ++i) {
    ASSERT_TRUE(call(service, "message",
                     Json{{"title", "Waiting " + std::to_string(i)}, {"message", "still open"}},
                     recorders[i]));
  }
  // Atomic because a pool thread sets it while the test reads it, and shared so that the flag
  // still exists if the task runs after a failed test has returned.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  platform::spawn_task([ran] { *ran = true; });
  // Waits for both conditions, at most 500 rounds of 20 ms, about ten seconds, and stops as soon
  // as both hold.
  for (int i = 0; i < 500 && !(*ran && visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).size() >= kBoxes);
       ++i) {
    spin_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(*ran);
  EXPECT_EQ(visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).size(), static_cast<size_t>(kBoxes));
  // Closing the boxes releases the waiting requests. A cancelled box still counts as a successful
  // answer, so each recorder reports ok.
  cancel_open_dialogs();
  for (Recorder& recorder : recorders) EXPECT_TRUE(recorder.wait().ok);
}

}  // namespace
