/*
 * Tests the plain functions between a JSON payload and the GTK dialogs, without opening a window.
 * A payload is read into message box or chooser settings, a default path is split into folder and
 * name, and a GTK response number is turned into the answer text. The tests run tables of inputs
 * or whole payloads, and take just the response constants from GTK.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "bridge/dialog_gtk.h"
#include "bridge/dialog_options.h"
#include "support/temp_dir.h"

namespace {

using bridge::Buttons;
using bridge::ButtonSet;
using platform::Json;
using platform::Payload;

// Closing the window arrives as GTK_RESPONSE_DELETE_EVENT. It answers with the custom label of the
// cancel button where the set has one, "Drop" or "Back" here, and with "Cancel" otherwise, even in
// sets such as Ok and YesNo that have no such button.
TEST(MessageAnswer, MapsEveryResponseOfEverySet) {
  struct Case {
    Buttons buttons;
    int response;
    std::string answer;
  };
  const Buttons ok_custom{ButtonSet::OkCustom, {"Got it"}};
  const Buttons ok_cancel_custom{ButtonSet::OkCancelCustom, {"Keep", "Drop"}};
  const Buttons three{ButtonSet::YesNoCancelCustom, {"Save", "Discard", "Back"}};
  const Case cases[] = {
      {{ButtonSet::Ok, {}}, GTK_RESPONSE_OK, "Ok"},
      {{ButtonSet::Ok, {}}, GTK_RESPONSE_DELETE_EVENT, "Cancel"},
      {{ButtonSet::OkCancel, {}}, GTK_RESPONSE_OK, "Ok"},
      {{ButtonSet::OkCancel, {}}, GTK_RESPONSE_CANCEL, "Cancel"},
      {{ButtonSet::YesNo, {}}, GTK_RESPONSE_YES, "Yes"},
      {{ButtonSet::YesNo, {}}, GTK_RESPONSE_NO, "No"},
      {{ButtonSet::YesNo, {}}, GTK_RESPONSE_DELETE_EVENT, "Cancel"},
      {{ButtonSet::YesNoCancel, {}}, GTK_RESPONSE_CANCEL, "Cancel"},
      {ok_custom, GTK_RESPONSE_OK, "Got it"},
      {ok_custom, GTK_RESPONSE_DELETE_EVENT, "Cancel"},
      {ok_cancel_custom, GTK_RESPONSE_OK, "Keep"},
      {ok_cancel_custom, GTK_RESPONSE_CANCEL, "Drop"},
      {ok_cancel_custom, GTK_RESPONSE_DELETE_EVENT, "Drop"},
      {three, GTK_RESPONSE_YES, "Save"},
      {three, GTK_RESPONSE_NO, "Discard"},
      {three, GTK_RESPONSE_CANCEL, "Back"},
      {three, GTK_RESPONSE_DELETE_EVENT, "Back"},
      // A custom label that reads like another outcome is still only that button's answer.
      {Buttons{ButtonSet::OkCancelCustom, {"Cancel", "Ok"}}, GTK_RESPONSE_OK, "Cancel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge::message_answer(c.buttons, c.response), c.answer) << c.response;
  }
}

// Only the text is cleaned. "a/../b" stays as it is, since dropping "a/.." could name another file
// when a is a symbolic link, and an empty path stays empty rather than becoming ".".
TEST(NormalisePath, DropsDotsAndSpareSeparators) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home//user/./docs/", "/home/user/docs"},
      {"./notes.md", "notes.md"},
      {"a/../b", "a/../b"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(bridge::normalise_path(in), out) << in;
}

TEST(StartPlace, FolderOrParentAndName) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "old.md", "x");
  struct Case {
    std::string default_path;
    std::optional<std::string> folder;
    std::optional<std::string> name;
  };
  // An existing folder is taken whole and proposes no name; otherwise the path splits into parent
  // and last part, whether or not the file exists. "bare.txt" has no parent to start in, and
  // "/missing/.." yields neither a folder nor a name. The byte 0xff is not valid UTF-8 and comes
  // back as U+FFFD, the bytes ef bf bd.
  const Case cases[] = {
      {dir.path() + "//", dir.path(), std::nullopt},
      {dir / "new.md", dir.path(), "new.md"},
      {dir.path() + "/./old.md", dir.path(), "old.md"},
      {"bare.txt", std::nullopt, "bare.txt"},
      {"/", "/", std::nullopt},
      {"/missing/..", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {dir.path() + "/bad\xff.md", dir.path(), "bad\xef\xbf\xbd.md"},
  };
  for (const auto& c : cases) {
    auto place = bridge::start_place(c.default_path);
    EXPECT_EQ(place.folder, c.folder) << c.default_path;
    EXPECT_EQ(place.name, c.name) << c.default_path;
  }
}

TEST(ReadMessageBox, DefaultsAndForms) {
  struct Case {
    Json payload;
    std::string title;
    bridge::MessageKind kind;
    ButtonSet set;
    std::vector<std::string> labels;
  };
  // A null member counts as a missing one, and the title then falls back to the "App" handed to
  // read_message_box. The kind is read without regard to case, and "question" becomes Info.
  // Buttons come as a plain name, or as an object whose single key is the set and whose value is
  // its label or list of labels.
  const Case cases[] = {
      {{{"message", "m"}}, "App", bridge::MessageKind::Info, ButtonSet::Ok, {}},
      {{{"message", "m"}, {"title", nullptr}, {"kind", nullptr}, {"buttons", nullptr}},
       "App",
       bridge::MessageKind::Info,
       ButtonSet::Ok,
       {}},
      {{{"message", "m"}, {"title", "T"}, {"kind", "WARNING"}, {"buttons", "YesNoCancel"}},
       "T",
       bridge::MessageKind::Warning,
       ButtonSet::YesNoCancel,
       {}},
      {{{"message", "m"}, {"kind", "Error"}, {"buttons", {{"OkCustom", "Go"}}}},
       "App",
       bridge::MessageKind::Error,
       ButtonSet::OkCustom,
       {"Go"}},
      {{{"message", "m"}, {"kind", "question"}, {"buttons", {{"OkCancelCustom", {"A", "B"}}}}},
       "App",
       bridge::MessageKind::Info,
       ButtonSet::OkCancelCustom,
       {"A", "B"}},
      {{{"message", "m"}, {"buttons", {{"YesNoCancelCustom", {"A", "B", "C"}}}}},
       "App",
       bridge::MessageKind::Info,
       ButtonSet::YesNoCancelCustom,
       {"A", "B", "C"}},
  };
  for (const auto& c : cases) {
    Payload payload{c.payload};
    auto box = bridge::read_message_box(bridge::Args("message", payload), "App");
    ASSERT_TRUE(box.ok()) << c.payload.dump() << ": " << box.error();
    EXPECT_EQ(box.value().title, c.title);
    EXPECT_EQ(box.value().message, "m");
    EXPECT_EQ(box.value().kind, c.kind) << c.payload.dump();
    EXPECT_EQ(box.value().buttons.set, c.set) << c.payload.dump();
    EXPECT_EQ(box.value().buttons.labels, c.labels);
  }
}

TEST(ReadChooserOptions, OptionsBecomeTheChooser) {
  testing_support::TempDir dir;
  // `directory` turns the chooser into a folder picker, and defaultPath, a file that does not
  // exist, is split into the start folder and the proposed name "draft.md". The members from
  // "recursive" on must not make the read fail.
  Json options = {{"title", "Pick"},
                  {"filters", {{{"name", "Text"}, {"extensions", {"txt", "md"}}}}},
                  {"multiple", true},
                  {"directory", true},
                  {"defaultPath", dir / "draft.md"},
                  {"recursive", false},
                  {"canCreateDirectories", true},
                  {"pickerMode", "image"},
                  {"fileAccessMode", "scoped"},
                  {"unknownMember", 5}};
  Payload payload{Json{{"options", options}}};
  auto open = bridge::read_open_options(bridge::Args("open", payload));
  ASSERT_TRUE(open.ok()) << open.error();
  EXPECT_EQ(open.value().action, bridge::ChooserAction::SelectFolder);
  EXPECT_EQ(open.value().title, "Pick");
  // Checked before filters[0] is read, which would be out of bounds on an empty list.
  ASSERT_EQ(open.value().filters.size(), 1u);
  EXPECT_EQ(open.value().filters[0].name, "Text");
  EXPECT_EQ(open.value().filters[0].extensions, (std::vector<std::string>{"txt", "md"}));
  EXPECT_TRUE(open.value().multiple);
  EXPECT_EQ(open.value().start_folder, dir.path());
  EXPECT_EQ(open.value().proposed_name, "draft.md");

  // The save chooser has no "multiple" or "directory": they are ignored there.
  auto save = bridge::read_save_options(bridge::Args("save", payload));
  ASSERT_TRUE(save.ok()) << save.error();
  EXPECT_EQ(save.value().action, bridge::ChooserAction::Save);
  EXPECT_FALSE(save.value().multiple);
  EXPECT_EQ(save.value().proposed_name, "draft.md");

  // With an empty options object the result is a plain Open chooser without title or start folder.
  Payload empty{Json{{"options", Json::object()}}};
  auto plain = bridge::read_open_options(bridge::Args("open", empty));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.value().action, bridge::ChooserAction::Open);
  EXPECT_FALSE(plain.value().title.has_value());
  EXPECT_FALSE(plain.value().start_folder.has_value());
}

}  // namespace
