/*
 * Checks the dialog service's translations in both directions without showing a dialog. Page
 * arguments are read into a message box or a file chooser, with defaults for what is left out, and
 * a default path is split into a start folder and a proposed name. In the other direction, a GTK
 * response becomes the text that the page receives.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/widgets/dialog_gtk.h"
#include "services/dialog/dialog_options.h"
#include "support/temp_dir.h"

namespace {

using platform::Json;
using platform::Payload;
using services::Buttons;
using services::ButtonSet;

// The answer is the label of the button pressed, custom or standard. Closing the window counts as
// cancelling: sets with a custom cancel button answer that button's label ("Drop", "Back"), the
// others "Cancel", even where no such button is shown.
TEST(MessageAnswer, MapsEveryResponseOfEverySet) {
  struct Case {
    Buttons buttons;
    int response;
    std::string answer;
  };
  // Custom labels go by position: the first belongs to OK or Yes, and the last to Cancel where the
  // set has one.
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
    EXPECT_EQ(services::message_answer(c.buttons, c.response), c.answer) << c.response;
  }
}

TEST(DropDotParts, DropsDotsAndSpareSeparators) {
  // Only "." parts and spare separators go. ".." stays, because a/../b need not be b when a is a
  // symbolic link. A root or an empty path comes back unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"/home//user/./docs/", "/home/user/docs"},
      {"./notes.md", "notes.md"},
      {"a/../b", "a/../b"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(services::drop_dot_parts(in), out) << in;
}

TEST(StartPlace, FolderOrParentAndName) {
  testing_support::TempDir dir;
  // This file exists, but its path is still split into parent and name; only a path to a folder
  // becomes the start folder whole.
  testing_support::write_file(dir / "old.md", "x");
  struct Case {
    std::string default_path;
    std::optional<std::string> folder;
    std::optional<std::string> name;
  };
  // A bare name gives no folder, and "/missing/.." gives neither part, as it is no existing folder
  // and ends in no file name. The byte FF is not UTF-8, so in the proposed name it turns into
  // U+FFFD, the bytes EF BF BD.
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
    auto place = services::start_place(c.default_path);
    EXPECT_EQ(place.folder, c.folder) << c.default_path;
    EXPECT_EQ(place.name, c.name) << c.default_path;
  }
}

// A null member counts as left out, so the title falls back to the "App" passed in, the kind to
// Info and the buttons to Ok. Kinds match in any case of letters, as "WARNING" and "Error" show,
// and "question" is shown as Info.
TEST(ReadMessageBox, DefaultsAndForms) {
  struct Case {
    Json payload;
    std::string title;
    services::MessageKind kind;
    ButtonSet set;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{{"message", "m"}}, "App", services::MessageKind::Info, ButtonSet::Ok, {}},
      {{{"message", "m"}, {"title", nullptr}, {"kind", nullptr}, {"buttons", nullptr}},
       "App",
       services::MessageKind::Info,
       ButtonSet::Ok,
       {}},
      {{{"message", "m"}, {"title", "T"}, {"kind", "WARNING"}, {"buttons", "YesNoCancel"}},
       "T",
       services::MessageKind::Warning,
       ButtonSet::YesNoCancel,
       {}},
      {{{"message", "m"}, {"kind", "Error"}, {"buttons", {{"OkCustom", "Go"}}}},
       "App",
       services::MessageKind::Error,
       ButtonSet::OkCustom,
       {"Go"}},
      {{{"message", "m"}, {"kind", "question"}, {"buttons", {{"OkCancelCustom", {"A", "B"}}}}},
       "App",
       services::MessageKind::Info,
       ButtonSet::OkCancelCustom,
       {"A", "B"}},
      {{{"message", "m"}, {"buttons", {{"YesNoCancelCustom", {"A", "B", "C"}}}}},
       "App",
       services::MessageKind::Info,
       ButtonSet::YesNoCancelCustom,
       {"A", "B", "C"}},
  };
  // The payload is printed with each failure, since the cases have no names of their own.
  for (const auto& c : cases) {
    Payload payload{c.payload};
    auto box = services::read_message_box(bridge::Args("message", payload), "App");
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
  // Holds every option at once, with some that leave no trace in the checked result and one
  // unknown member, none of which may make the reading fail.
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
  // One payload serves both readers, so any difference between the two results comes from the
  // reader and not from the input.
  Payload payload{Json{{"options", options}}};
  auto open = services::read_open_options(bridge::Args("open", payload));
  ASSERT_TRUE(open.ok()) << open.error();
  // "directory" decides the action: true makes the chooser pick folders instead of files.
  EXPECT_EQ(open.value().action, services::ChooserAction::SelectFolder);
  EXPECT_EQ(open.value().title, "Pick");
  ASSERT_EQ(open.value().filters.size(), 1u);
  EXPECT_EQ(open.value().filters[0].name, "Text");
  EXPECT_EQ(open.value().filters[0].extensions, (std::vector<std::string>{"txt", "md"}));
  EXPECT_TRUE(open.value().multiple);
  // draft.md was never created, so the default path splits into the existing folder and a proposed
  // name.
  EXPECT_EQ(open.value().start_folder, dir.path());
  EXPECT_EQ(open.value().proposed_name, "draft.md");

  // The save chooser has no "multiple" or "directory": they are ignored there.
  auto save = services::read_save_options(bridge::Args("save", payload));
  ASSERT_TRUE(save.ok()) << save.error();
  EXPECT_EQ(save.value().action, services::ChooserAction::Save);
  EXPECT_FALSE(save.value().multiple);
  EXPECT_EQ(save.value().proposed_name, "draft.md");

  // With an empty options object, the optional values stay unset instead of becoming empty
  // strings, and the action is to open a file.
  Payload empty{Json{{"options", Json::object()}}};
  auto plain = services::read_open_options(bridge::Args("open", empty));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.value().action, services::ChooserAction::Open);
  EXPECT_FALSE(plain.value().title.has_value());
  EXPECT_FALSE(plain.value().start_folder.has_value());
}

}  // namespace
