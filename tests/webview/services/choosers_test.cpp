/*
 * Drives the dialog service's "open" and "save" commands against real GTK file choosers, with no
 * web page involved. Each test calls a command with JSON options, waits for the chooser by its
 * title, checks how the options shaped it, then accepts or cancels it and reads the answer from a
 * Recorder. The chooser has to be ended before the wait on the recorder, because the answer
 * depends on what the user does in it.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "services/dialog/dialogs.h"
#include "support/dialogs.h"
#include "support/temp_dir.h"

namespace {

using platform::Answer;
using platform::Json;
using testing_support::call;
using testing_support::choose;
using testing_support::current_folder;
using testing_support::expect_dialog;
using testing_support::expect_save_as;
using testing_support::filter_shows;
using testing_support::filters_of;
using testing_support::NativeDialogs;
using testing_support::Recorder;
using testing_support::spin_for;
using testing_support::spin_until;

TEST_F(NativeDialogs, FileDialogOpenOneFileThroughItsFilter) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "a.md", "x");
  bridge::Service service = services::dialog_service();
  Recorder recorder;
  Json options = {{"title", "Pick one"},
                  {"filters",
                   {{{"name", "Text"}, {"extensions", {"txt", "md"}}},
                    {{"name", "Tables"}, {"extensions", {"csv"}}}}}};
  ASSERT_TRUE(call(service, "open", Json{{"options", options}}, recorder));
  GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Pick one");
  ASSERT_NE(chooser, nullptr);
  // A chooser opened through this call has no parent window.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  // The filters come back in the order the options gave them, so index 0 is "Text" and index 1 is
  // "Tables".
  auto filters = filters_of(chooser);
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_STREQ(gtk_file_filter_get_name(filters[0]), "Text");
  EXPECT_STREQ(gtk_file_filter_get_name(filters[1]), "Tables");
  EXPECT_TRUE(filter_shows(filters[0], "a.txt"));
  EXPECT_TRUE(filter_shows(filters[0], "a.md"));
  EXPECT_FALSE(filter_shows(filters[0], "a.csv"));
  // The name ends in the letters "md" but has no dot, so an extension has to match as ".md" and
  // not as a bare suffix.
  EXPECT_FALSE(filter_shows(filters[0], "amd"));

  choose(chooser, dir / "a.md");
  Answer answer = recorder.wait();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, dir / "a.md");
}

// The shape of the answer follows the "multiple" option and not the number of files picked: one
// selected file gives a one-element array, where the test above gets a plain string.
TEST_F(NativeDialogs, FileDialogMultipleAnswersAnArrayEvenForOne) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "one.txt", "x");
  bridge::Service service = services::dialog_service();
  Recorder recorder;
  ASSERT_TRUE(call(service, "open", Json{{"options", {{"multiple", true}}}}, recorder));
  GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Open File");
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  choose(chooser, dir / "one.txt");
  EXPECT_EQ(recorder.wait().json, Json::array({dir / "one.txt"}));
}

TEST_F(NativeDialogs, FileDialogOpenFolder) {
  testing_support::TempDir dir;
  // The folder has to exist before the chooser can select it.
  ASSERT_EQ(g_mkdir(std::string(dir / "inner").c_str(), 0700), 0);
  bridge::Service service = services::dialog_service();
  Recorder recorder;
  ASSERT_TRUE(call(service, "open", Json{{"options", {{"directory", true}}}}, recorder));
  GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Select Folder");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  choose(chooser, dir / "inner");
  EXPECT_EQ(recorder.wait().json, dir / "inner");
}

// Covers three forms of default path. One ending in a slash is a folder with no suggested name, a
// full path such as the one to new.md splits into folder and name, and a bare name fills in only
// the name. The chooser is then sent to the temporary folder to save under another name, so the
// answer must reflect what the user chose and not the default.
TEST_F(NativeDialogs, FileDialogSaveStartsFromTheDefaultPath) {
  testing_support::TempDir dir;
  struct Case {
    std::string default_path;
    // Whether the chooser must arrive in the temporary folder by itself, before the test moves it
    // there.
    bool starts_in_dir;
    std::string name;
  };
  const Case cases[] = {
      {dir.path() + "/", true, ""},
      {dir / "new.md", true, "new.md"},
      {"bare.md", false, "bare.md"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh service and recorder, so an answer cannot come from the case before.
    bridge::Service service = services::dialog_service();
    Recorder recorder;
    ASSERT_TRUE(
        call(service, "save", Json{{"options", {{"defaultPath", c.default_path}}}}, recorder));
    GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Save File");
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
      // An absence cannot be polled for, so a folder change gets 300 ms to show up before the
      // check.
      spin_for(std::chrono::milliseconds(300));
      EXPECT_NE(current_folder(chooser), dir.path()) << c.default_path;
    }

    expect_save_as(chooser, dir.path(), "saved.md");
    Answer answer = recorder.wait();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, dir / "saved.md");
    // Answering a save only reports the chosen path; the file itself is not created.
    EXPECT_FALSE(testing_support::exists(dir / "saved.md"));
  }
}

// Cancelling is a successful answer holding null, not an error, for all three kinds of chooser.
TEST_F(NativeDialogs, FileDialogCancelAnswersNull) {
  const std::pair<std::string, std::string> cases[] = {
      {"open", "Open File"}, {"open-folder", "Select Folder"}, {"save", "Save File"}};
  for (const auto& [kind, title] : cases) {
    bridge::Service service = services::dialog_service();
    Recorder recorder;
    // "open-folder" is only a label of this test: it becomes the "open" command with the directory
    // option set.
    Json options = kind == "open-folder" ? Json{{"directory", true}} : Json::object();
    ASSERT_TRUE(
        call(service, kind == "save" ? "save" : "open", Json{{"options", options}}, recorder));
    GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, title);
    ASSERT_NE(chooser, nullptr);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    Answer answer = recorder.wait();
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.json.is_null()) << kind;
  }
}

TEST_F(NativeDialogs, FileDialogPathThatIsNotUtf8IsRefused) {
  testing_support::TempDir dir;
  // The byte E9 starts a three-byte sequence in UTF-8, but a dot follows it, so the name is
  // invalid as UTF-8 while still being a legal file name on Linux.
  const std::string path = dir / "caf\xe9.md";
  testing_support::write_file(path, "x");
  bridge::Service service = services::dialog_service();
  Recorder recorder;
  ASSERT_TRUE(call(service, "open", Json{{"options", Json::object()}}, recorder));
  GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Open File");
  ASSERT_NE(chooser, nullptr);
  choose(chooser, path);
  Answer answer = recorder.wait();
  // The path has to travel as JSON text, so the call fails with a message instead of answering an
  // altered path.
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "path contains invalid UTF-8 characters");
}

}  // namespace
