#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gobject_ptr.h"
#include "support/bridge.h"
#include "support/http_server.h"
#include "support/input.h"
#include "support/opener_stand_in.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using bridge_tests::js_string;
using bridge_tests::load_local;
using bridge_tests::visible_dialogs;
using platform::Json;
using testing_support::HttpServer;
using testing_support::OpenerStandIn;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

// Starts the promise `expr` in the page without waiting for it; its outcome lands in
// window[slot] as {value} or {error}.
void start(TestApp& t, const std::string& slot, const std::string& expr) {
  // The slot is cleared first, so an outcome left by an earlier case cannot pass for this one. An
  // undefined result is stored as null, because JSON would drop the key: {value: null} then means
  // settled with nothing, while a bare null means pending.
  auto r = t.run("window." + slot + " = undefined; Promise.resolve(" + expr +
                 ").then((v) => { window." + slot + " = {value: v ?? null}; }, (e) => { window." +
                 slot + " = {error: String(e)}; }); return true;");
  // A fatal assertion in a helper leaves only the helper; the test goes on and fails later when
  // the slot never settles.
  ASSERT_TRUE(r.ok) << r.error;
}

// What window[slot] holds now (null while the call is pending).
Json peek(TestApp& t, const std::string& slot) {
  auto r = t.run("return window." + slot + " ?? null;");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

// Polls until the call started into window[slot] has settled.
Json settled(TestApp& t, const std::string& slot) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    Json outcome = peek(t, slot);
    if (!outcome.is_null()) return outcome;
    spin_for(std::chrono::milliseconds(50));
  }
  // The null returned after a timeout equals neither {value} nor {error}, so the caller's
  // comparison fails as well.
  ADD_FAILURE() << "window." << slot << " never settled";
  return nullptr;
}

// Waits for the first dialog of the type, then insists that it is the only one. With several open
// it records a failure but still returns the first, and it returns null only when none came, so
// callers check for null before use.
GtkWidget* wait_for_one(GType type) {
  std::vector<GtkWidget*> open;
  spin_until([&] {
    open = visible_dialogs(type);
    return !open.empty();
  });
  EXPECT_EQ(open.size(), 1u) << "expected exactly one " << g_type_name(type);
  return open.empty() ? nullptr : open.front();
}

std::string string_property(GtkWidget* widget, const char* name) {
  gchar* value = nullptr;
  g_object_get(widget, name, &value, nullptr);
  // g_object_get hands over a newly allocated copy of a string property, which this pointer frees.
  // An unset property reads as an empty string.
  platform::GCharPtr owned(value);
  return owned ? owned.get() : "";
}

// A button of a message box with the label the user reads (no mnemonic underscore).
struct Button {
  // Borrowed from the dialog, so it must not be used once the dialog is destroyed.
  GtkWidget* widget;
  std::string label;
};

// Custom buttons may carry response ids this code does not know, so it finds one button by a
// standard id and then lists all buttons beside it in the same container. The result is in the
// container's child order, and is empty when no standard id is present.
std::vector<Button> buttons_of(GtkWidget* dialog) {
  GtkWidget* any = nullptr;
  for (int id : {GTK_RESPONSE_OK, GTK_RESPONSE_YES, GTK_RESPONSE_CANCEL, GTK_RESPONSE_NO}) {
    if (!any) any = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), id);
  }
  std::vector<Button> buttons;
  if (!any) return buttons;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(any)));
  for (GList* item = children; item; item = item->next) {
    if (!GTK_IS_BUTTON(item->data)) continue;
    std::string label = gtk_button_get_label(GTK_BUTTON(item->data));
    // With underlining on, a label such as "_Yes" is shown as "Yes", so the marker is removed
    // before comparing.
    if (gtk_button_get_use_underline(GTK_BUTTON(item->data))) {
      if (auto mark = label.find('_'); mark != std::string::npos) label.erase(mark, 1);
    }
    buttons.push_back({GTK_WIDGET(item->data), label});
  }
  // The list belongs to the caller but the widgets in it do not, so only the list is freed.
  g_list_free(children);
  return buttons;
}

std::vector<std::string> labels_of(GtkWidget* dialog) {
  std::vector<std::string> labels;
  for (const Button& button : buttons_of(dialog)) labels.push_back(button.label);
  return labels;
}

void cancel_open_dialogs() {
  // Message boxes and file choosers both derive from GtkDialog, so this one type catches both.
  for (GtkWidget* dialog : visible_dialogs(GTK_TYPE_DIALOG)) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }
}

std::optional<std::string> chooser_filename(GtkWidget* chooser) {
  platform::GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
  // GTK gives null while nothing is selected, which is kept apart from an actual path.
  if (!name) return std::nullopt;
  return std::string(name.get());
}

// Selects `path` and accepts it; the chooser refuses the accept while it still loads the folder
// behind the selection, so the press is repeated.
void choose(GtkWidget* chooser, const std::string& path) {
  gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
  // The selection takes effect asynchronously, and accepting before it shows could answer with
  // something else.
  EXPECT_TRUE(spin_until([&] { return chooser_filename(chooser) == path; })) << path;
  // At most 20 presses with up to half a second after each, so about ten seconds in all. The loop
  // ends as soon as the chooser is hidden.
  for (int attempt = 0; attempt < 20 && gtk_widget_get_visible(chooser); ++attempt) {
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    spin_until([&] { return !gtk_widget_get_visible(chooser); }, std::chrono::milliseconds(500));
  }
  EXPECT_FALSE(gtk_widget_get_visible(chooser)) << "the chooser did not accept";
}

class DialogPageTest : public testing::Test {
 protected:
  // A fatal assertion can leave a dialog open, and the next test would count it as its own. The
  // short spin lets the cancelled dialogs finish closing.
  void TearDown() override {
    cancel_open_dialogs();
    spin_for(std::chrono::milliseconds(50));
  }
};

TEST_F(DialogPageTest, AlertReturnsAtOnceAndThenShowsTheBox) {
  TestApp t;
  ASSERT_TRUE(load_local(t, "alert.html", "<title>alert</title>"));
  // Unlike a browser's blocking alert, this one has to hand control back before the user answers,
  // so the script measures the call itself.
  auto r = t.run(
      "const t0 = performance.now(); const r = window.alert('hello');"
      "return [r === undefined, performance.now() - t0 < 200];");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json::array({true, true}));

  GtkWidget* dialog = wait_for_one(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Zentrova Plivet");
  EXPECT_EQ(string_property(dialog, "secondary-text"), "hello");
  EXPECT_EQ(labels_of(dialog), std::vector<std::string>{"OK"});
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  EXPECT_TRUE(spin_until([] { return visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).empty(); }));
  // The page goes on normally after its alert was answered.
  EXPECT_EQ(t.run("return 1 + 1;").value, 2);
}

// How a question box is ended: by a button with this label, or (empty label) by closing it.
struct QuestionCase {
  const char* name;
  std::string call;
  // Compared as a whole vector, so the order of the buttons matters as well as their text.
  std::vector<std::string> labels;
  std::string press;
  bool answer;
};

class DialogPageQuestion : public testing::TestWithParam<QuestionCase> {
 protected:
  void TearDown() override { cancel_open_dialogs(); }
};

// Runs one row of the table below: starts the call, checks the buttons, ends the box as the row
// says and compares the boolean the page receives.
TEST_P(DialogPageQuestion, ShowsTheButtonsAndAnswersTheBoolean) {
  const QuestionCase& c = GetParam();
  TestApp t;
  ASSERT_TRUE(load_local(t, "question.html", "<title>question</title>"));
  start(t, "__v", c.call);

  GtkWidget* dialog = wait_for_one(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(labels_of(dialog), c.labels);
  // Nothing is answered before the user acts.
  spin_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(peek(t, "__v").is_null());

  if (c.press.empty()) {
    // This is the response GTK emits when the user closes a dialog through its window frame.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  } else {
    GtkWidget* pressed = nullptr;
    for (const Button& button : buttons_of(dialog)) {
      if (button.label == c.press) pressed = button.widget;
    }
    ASSERT_NE(pressed, nullptr) << "no button " << c.press;
    gtk_button_clicked(GTK_BUTTON(pressed));
  }
  EXPECT_EQ(settled(t, "__v"), (Json{{"value", c.answer}}));
  EXPECT_TRUE(visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).empty());
}

const char* const kDialog = "window.__PLIVET__.dialog.";

// Closing a box counts as refusing, so every row with an empty press expects false. Custom labels
// also change the layout: a plain ask shows No before Yes, while okLabel 'Go' puts Go first and No
// second. Pressing Go then still answers true, so the result follows the button's role and not its
// position. The name field becomes part of the test name, so it has to be unique and limited to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    DialogPage, DialogPageQuestion,
    testing::Values(
        QuestionCase{"ask_yes", std::string(kDialog) + "ask('m')", {"No", "Yes"}, "Yes", true},
        QuestionCase{"ask_no", std::string(kDialog) + "ask('m')", {"No", "Yes"}, "No", false},
        QuestionCase{"ask_closed", std::string(kDialog) + "ask('m')", {"No", "Yes"}, "", false},
        QuestionCase{"ask_ok_label",
                     std::string(kDialog) + "ask('m', {okLabel: 'Go'})",
                     {"Go", "No"},
                     "Go",
                     true},
        QuestionCase{"ask_ok_label_refused",
                     std::string(kDialog) + "ask('m', {okLabel: 'Go'})",
                     {"Go", "No"},
                     "No",
                     false},
        QuestionCase{"confirm_cancel_label",
                     std::string(kDialog) + "confirm('m', {cancelLabel: 'Nope'})",
                     {"Ok", "Nope"},
                     "Ok",
                     true},
        QuestionCase{"confirm_cancel_label_refused",
                     std::string(kDialog) + "confirm('m', {cancelLabel: 'Nope'})",
                     {"Ok", "Nope"},
                     "Nope",
                     false},
        QuestionCase{
            "confirm_closed", std::string(kDialog) + "confirm('m')", {"Cancel", "OK"}, "", false},
        QuestionCase{"window_confirm_ok", "window.confirm('x')", {"Cancel", "OK"}, "OK", true},
        QuestionCase{
            "window_confirm_cancel", "window.confirm('x')", {"Cancel", "OK"}, "Cancel", false},
        QuestionCase{"window_confirm_closed", "window.confirm('x')", {"Cancel", "OK"}, "", false}),
    [](const testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

// Two pickers started by the same call must each keep their own pending answer, for the app's own
// command as well as for the dialog API.
TEST_F(DialogPageTest, OverlappingFolderPickersAnswerIndependently) {
  TempDir dir;
  ASSERT_EQ(g_mkdir(std::string(dir / "chosen").c_str(), 0700), 0);
  const std::pair<const char*, std::string> ways[] = {
      {"pick_directory", "window.__PLIVET__.core.invoke('pick_directory')"},
      {"dialog.open", std::string(kDialog) + "open({directory: true})"},
  };
  TestApp t;
  ASSERT_TRUE(load_local(t, "pickers.html", "<title>pickers</title>"));
  for (const auto& [way, call] : ways) {
    SCOPED_TRACE(way);
    start(t, "__first", call);
    GtkWidget* first = wait_for_one(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(first)), t.page().window());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(first)));
    start(t, "__second", call);
    GtkWidget* second = nullptr;
    spin_until([&] {
      for (GtkWidget* chooser : visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG)) {
        // Both choosers look alike, so the second is recognised as the one that is not the first.
        if (chooser != first) second = chooser;
      }
      return second != nullptr;
    });
    ASSERT_NE(second, nullptr) << "the second picker opened no chooser";
    EXPECT_EQ(visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG).size(), 2u);

    // The later one is answered first; the earlier one stays open and pending.
    choose(second, dir / "chosen");
    EXPECT_EQ(settled(t, "__second"), (Json{{"value", dir / "chosen"}}));
    EXPECT_TRUE(gtk_widget_get_visible(first));
    EXPECT_TRUE(peek(t, "__first").is_null());

    gtk_dialog_response(GTK_DIALOG(first), GTK_RESPONSE_CANCEL);
    // A cancelled picker fulfils its promise with null; it does not reject.
    EXPECT_EQ(settled(t, "__first"), (Json{{"value", nullptr}}));
    // Ending the first picker must not overwrite the answer already given to the second.
    EXPECT_EQ(peek(t, "__second"), (Json{{"value", dir / "chosen"}}));
    EXPECT_TRUE(visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG).empty());
  }
}

TEST_F(DialogPageTest, MainThreadCommandsAnswerWhileADialogIsOpen) {
  struct Case {
    const char* name;
    std::string call;
    GType type;
    int response;
    // What the page should receive under the value key: "Ok" for the message box, null for the
    // cancelled chooser.
    Json answer;
  };
  const Case cases[] = {
      {"message box", std::string(kDialog) + "message('busy')", GTK_TYPE_MESSAGE_DIALOG,
       GTK_RESPONSE_OK, "Ok"},
      {"folder chooser", "window.__PLIVET__.core.invoke('pick_directory')",
       GTK_TYPE_FILE_CHOOSER_DIALOG, GTK_RESPONSE_CANCEL, nullptr},
  };
  TempDir dir;
  TestApp t;
  ASSERT_TRUE(load_local(t, "busy.html", "<title>busy</title>"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(t, "__v", c.call);
    GtkWidget* dialog = wait_for_one(c.type);
    ASSERT_NE(dialog, nullptr);

    // These calls are awaited while the dialog is still open, so a dialog that blocked the main
    // thread until it was answered would make the script run out of time.
    auto r = t.run(
        "const core = window.__PLIVET__.core;"
        "return [typeof await core.invoke('get_server_url'),"
        " await core.invoke('dir_exists', {path: " +
            js_string(dir.path()) +
            "}), await core.invoke('dir_exists', {path: " + js_string(dir / "missing") + "})];",
        5000);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, Json::array({"string", true, false}));
    EXPECT_TRUE(gtk_widget_get_visible(dialog));
    // The dialog is still unanswered, which shows that the commands above did not merely wait for
    // it to end.
    EXPECT_TRUE(peek(t, "__v").is_null());

    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    EXPECT_EQ(settled(t, "__v"), (Json{{"value", c.answer}}));
  }
}

// Each box is modal to the window, and a huge text is cut before it is laid out.
TEST_F(DialogPageTest, BoxesAreModalToTheWindowAndHugeTextsAreCut) {
  TestApp t;
  ASSERT_TRUE(load_local(t, "boxes.html", "<title>boxes</title>"));
  ASSERT_TRUE(t.run("for (let i = 0; i < 3; i++) window.alert('box ' + i); return true;").ok);
  // Three boxes can be open together because alert does not wait for its answer.
  ASSERT_TRUE(spin_until([] { return visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).size() == 3; }));
  for (GtkWidget* box : visible_dialogs(GTK_TYPE_MESSAGE_DIALOG)) {
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), t.page().window());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
  }

  // The message is 10,485,760 characters long, each two bytes in UTF-8, so about 20 MiB reach the
  // dialog code.
  start(t, "__long", std::string(kDialog) + "message('\u00e9'.repeat(10 * 1024 * 1024))");
  GtkWidget* long_box = nullptr;
  spin_until([&] {
    // The three alerts are still open with texts such as "box 0", so length tells the long box
    // apart.
    for (GtkWidget* box : visible_dialogs(GTK_TYPE_MESSAGE_DIALOG))
      if (string_property(box, "secondary-text").size() > 100) long_box = box;
    return long_box != nullptr;
  });
  ASSERT_NE(long_box, nullptr);
  std::string shown = string_property(long_box, "secondary-text");
  // Counted in characters and not bytes: 10,000 letters plus one ellipsis. The check below makes
  // sure that the cut does not split a two-byte letter.
  EXPECT_EQ(g_utf8_strlen(shown.c_str(), -1), 10001);
  EXPECT_TRUE(shown.ends_with("\u00e9\u2026")) << shown.substr(shown.size() - 8);
  EXPECT_EQ(t.run("return 1 + 1;", 5000).value, 2);
}

// Closing the window while message boxes are open answers them as closed boxes and goes on
// with the close: the page can still ask about unsaved work (Stay keeps the window), and
// without that question the window goes.
TEST_F(DialogPageTest, ClosingTheWindowAnswersItsBoxesAndCloses) {
  TestApp::Options options;
  options.visible = true;
  TestApp t(options);
  ASSERT_TRUE(load_local(t, "unsaved.html",
                         "<title>unsaved</title><body style='margin:0;height:100vh'><script>"
                         "window.unsaved = true;"
                         "addEventListener('beforeunload', (e) => {"
                         " if (window.unsaved) { e.preventDefault(); e.returnValue = ''; } });"
                         "addEventListener('click', () => { window.clicked = true; });</script>"));
  // WebKit asks about leaving only once the user has done something on the page.
  testing_support::click(GTK_WIDGET(t.page().view()), 20, 20, 1);
  ASSERT_TRUE(spin_until([&] { return t.run("return window.clicked === true;").value == true; }));

  const std::string message = "window.__PLIVET__.core.invoke('plugin:dialog|message', ";
  start(t, "plain", message + "{ message: 'plain' })");
  start(t, "custom",
        message +
            "{ message: 'custom',"
            " buttons: { YesNoCancelCustom: ['Save', 'Discard', 'Back'] } })");
  ASSERT_TRUE(spin_until([] { return visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).size() == 2; }));

  // The window manager's close reaches GTK as this event, through GDK's queue.
  auto close_button = [&] {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window =
        GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(t.page().window()))));
    event->any.send_event = TRUE;
    gdk_event_put(event);
    gdk_event_free(event);
  };
  close_button();
  GtkWidget* leave = nullptr;
  ASSERT_TRUE(spin_until([&] {
    auto open = visible_dialogs(GTK_TYPE_MESSAGE_DIALOG);
    leave = open.size() == 1 ? open[0] : nullptr;
    return leave && std::string(gtk_window_get_title(GTK_WINDOW(leave))) == "Leave this page?";
  })) << "the boxes stayed, or nothing asked about leaving";
  gtk_dialog_response(GTK_DIALOG(leave), GTK_RESPONSE_CANCEL);  // Stay
  EXPECT_EQ(settled(t, "plain"), (Json{{"value", "Cancel"}}));
  EXPECT_EQ(settled(t, "custom"), (Json{{"value", "Back"}}));

  // Without the question, closing with a box open closes the window.
  ASSERT_TRUE(t.run("window.unsaved = false; return true;").ok);
  start(t, "last", message + "{ message: 'last' })");
  ASSERT_TRUE(spin_until([] { return visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).size() == 1; }));
  close_button();
  EXPECT_TRUE(spin_until([&] { return t.runtime().windows().empty(); })) << "the window stayed";
  EXPECT_TRUE(visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).empty());
}

// A box the user has not answered holds nothing other commands need. With more boxes open
// than the task pool has workers (70 alert()s, then message calls whose answers the page
// keeps), open_url, which runs on a worker, answers at once; a worker-bound box would have
// kept it waiting until a box closed. Every call opened one box, and each box answers once.
TEST_F(DialogPageTest, SeventyAlertsLeaveTheOpenerFree) {
  constexpr int kAlerts = 70, kMessages = 6;
  const std::string url = "https://x.test/while-boxes-are-open";
  // Declared before the app, so it is in place when the app starts and is destroyed only after it.
  OpenerStandIn opener;
  TestApp t;
  ASSERT_TRUE(load_local(t, "alerts.html", "<title>alerts</title>"));
  // Each message records its index with its answer, so a missing, doubled or swapped answer can be
  // told apart later.
  auto r = t.run("const alerts = " + std::to_string(kAlerts) +
                 ", messages = " + std::to_string(kMessages) + ";" + R"(
      window.__answers = [];
      for (let i = 0; i < alerts; i++) alert('alert ' + i);
      for (let i = 0; i < messages; i++) {
        window.__PLIVET__.dialog.message('message ' + i).then(
            (v) => window.__answers.push([i, v]), (e) => window.__answers.push([i, e]));
      }
      return true;)");
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> expected;
  for (int i = 0; i < kAlerts; ++i) expected.push_back("alert " + std::to_string(i));
  for (int i = 0; i < kMessages; ++i) expected.push_back("message " + std::to_string(i));
  // Both lists are sorted as text, so the order in which GTK reports the boxes does not matter.
  // "alert 10" comes before "alert 2", but it does so on both sides.
  std::sort(expected.begin(), expected.end());
  auto shown = [] {
    std::vector<std::string> texts;
    for (GtkWidget* box : visible_dialogs(GTK_TYPE_MESSAGE_DIALOG))
      texts.push_back(string_property(box, "secondary-text"));
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  // Waits for at least 76 boxes; the exact comparison after it then also catches extra or repeated
  // ones.
  EXPECT_TRUE(spin_until([&] { return shown().size() >= expected.size(); }))
      << shown().size() << " boxes";
  EXPECT_EQ(shown(), expected);

  // The time is taken inside the page, so it covers the whole trip through the bridge and back.
  auto opened = t.run(
      "const t0 = performance.now();"
      "const answer = await window.__PLIVET__.core.invoke('plugin:opener|open_url', {url: " +
          Json(url).dump() + "}); return [answer, performance.now() - t0];",
      10000);
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value[0], nullptr);
  // Starting the opener takes milliseconds; five seconds leave room for a loaded machine.
  EXPECT_LT(opened.value[1].get<double>(), 5000);
  // The command may answer before the started program has left its record, so the record is polled
  // for.
  EXPECT_TRUE(spin_until([&] {
    auto starts = opener.starts();
    return std::find(starts.begin(), starts.end(), url) != starts.end();
  }));
  // All boxes are still open and no message has been answered, so the opener did its work while
  // every one of them was waiting.
  EXPECT_EQ(shown(), expected);
  EXPECT_EQ(peek(t, "__answers"), Json::array());

  for (GtkWidget* box : visible_dialogs(GTK_TYPE_MESSAGE_DIALOG))
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  EXPECT_TRUE(spin_until([] { return visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).empty(); }));
  Json answers;
  EXPECT_TRUE(spin_until([&] {
    answers = peek(t, "__answers");
    // Extra answers end the wait too and then fail the comparison below.
    return answers.size() >= kMessages;
  }));
  // JSON arrays compare element by element, so this orders the answers by message index whatever
  // order they arrived in.
  std::sort(answers.begin(), answers.end());
  Json all_ok = Json::array();
  for (int i = 0; i < kMessages; ++i) all_ok.push_back(Json::array({i, "Ok"}));
  EXPECT_EQ(answers, all_ok);
}

TEST_F(DialogPageTest, RemotePageGetsNoBox) {
  HttpServer server;
  server.page("/remote.html", "<!doctype html><title>remote</title>");
  TestApp t;
  ASSERT_TRUE(t.load(server.origin() + "/remote.html"));

  auto alert = t.run("return window.alert('x') === undefined;");
  ASSERT_TRUE(alert.ok) << alert.error;
  EXPECT_EQ(alert.value, true);
  // Nothing signals that a box will not come, so half a second is allowed for one to appear.
  spin_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).empty());

  struct Case {
    std::string call;
    Json outcome;
  };
  // The message, ask and confirm calls all meet the refusal of this one command, so they share the
  // expected text.
  const std::string refusal = bridge_tests::acl_refusal("plugin:dialog|message");
  // The dialog API rejects with the refusal, while window.confirm settles with false, as if the
  // user had declined.
  const Case cases[] = {
      {std::string(kDialog) + "message('x')", Json{{"error", refusal}}},
      {std::string(kDialog) + "ask('x')", Json{{"error", refusal}}},
      {std::string(kDialog) + "confirm('x', {okLabel: 'Go'})", Json{{"error", refusal}}},
      {"window.confirm('x')", Json{{"value", false}}},
  };
  for (const Case& c : cases) {
    start(t, "__v", c.call);
    EXPECT_EQ(settled(t, "__v"), c.outcome) << c.call;
  }
  EXPECT_TRUE(visible_dialogs(GTK_TYPE_MESSAGE_DIALOG).empty());
}

}  // namespace
