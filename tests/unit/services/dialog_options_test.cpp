#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/widgets/dialog_gtk.h"
#include "services/dialog/dialog_options.h"
#include "support/temp_dir.h"

namespace {

using platform::Buttons;
using platform::ButtonSet;
using platform::Json;
using platform::Payload;

TEST(MessageAnswer, MapsEveryResponseOfEverySet) {
  struct Case {
    platform::Buttons buttons;
    int response;
    std::string answer;
  };
  const platform::Buttons ok_custom{platform::ButtonSet::OkCustom, {"Got it"}};
  const platform::Buttons ok_cancel_custom{platform::ButtonSet::OkCancelCustom, {"Keep", "Drop"}};
  const platform::Buttons three{platform::ButtonSet::YesNoCancelCustom,
                                {"Save", "Discard", "Back"}};
  const Case cases[] = {
      {{platform::ButtonSet::Ok, {}}, GTK_RESPONSE_OK, "Ok"},
      {{platform::ButtonSet::Ok, {}}, GTK_RESPONSE_DELETE_EVENT, "Cancel"},
      {{platform::ButtonSet::OkCancel, {}}, GTK_RESPONSE_OK, "Ok"},
      {{platform::ButtonSet::OkCancel, {}}, GTK_RESPONSE_CANCEL, "Cancel"},
      {{platform::ButtonSet::YesNo, {}}, GTK_RESPONSE_YES, "Yes"},
      {{platform::ButtonSet::YesNo, {}}, GTK_RESPONSE_NO, "No"},
      {{platform::ButtonSet::YesNo, {}}, GTK_RESPONSE_DELETE_EVENT, "Cancel"},
      {{platform::ButtonSet::YesNoCancel, {}}, GTK_RESPONSE_CANCEL, "Cancel"},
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
      {platform::Buttons{platform::ButtonSet::OkCancelCustom, {"Cancel", "Ok"}}, GTK_RESPONSE_OK,
       "Cancel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::message_answer(c.buttons, c.response), c.answer) << c.response;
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

TEST(ReadMessageBox, DefaultsAndForms) {
  struct Case {
    Json payload;
    std::string title;
    platform::MessageKind kind;
    platform::ButtonSet set;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{{"message", "m"}}, "App", platform::MessageKind::Info, platform::ButtonSet::Ok, {}},
      {{{"message", "m"}, {"title", nullptr}, {"kind", nullptr}, {"buttons", nullptr}},
       "App",
       platform::MessageKind::Info,
       platform::ButtonSet::Ok,
       {}},
      {{{"message", "m"}, {"title", "T"}, {"kind", "WARNING"}, {"buttons", "YesNoCancel"}},
       "T",
       platform::MessageKind::Warning,
       platform::ButtonSet::YesNoCancel,
       {}},
      {{{"message", "m"}, {"kind", "Error"}, {"buttons", {{"OkCustom", "Go"}}}},
       "App",
       platform::MessageKind::Error,
       platform::ButtonSet::OkCustom,
       {"Go"}},
      {{{"message", "m"}, {"kind", "question"}, {"buttons", {{"OkCancelCustom", {"A", "B"}}}}},
       "App",
       platform::MessageKind::Info,
       platform::ButtonSet::OkCancelCustom,
       {"A", "B"}},
      {{{"message", "m"}, {"buttons", {{"YesNoCancelCustom", {"A", "B", "C"}}}}},
       "App",
       platform::MessageKind::Info,
       platform::ButtonSet::YesNoCancelCustom,
       {"A", "B", "C"}},
  };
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
  auto open = services::read_open_options(bridge::Args("open", payload));
  ASSERT_TRUE(open.ok()) << open.error();
  EXPECT_EQ(open.value().action, platform::ChooserAction::SelectFolder);
  EXPECT_EQ(open.value().title, "Pick");
  ASSERT_EQ(open.value().filters.size(), 1u);
  EXPECT_EQ(open.value().filters[0].name, "Text");
  EXPECT_EQ(open.value().filters[0].extensions, (std::vector<std::string>{"txt", "md"}));
  EXPECT_TRUE(open.value().multiple);
  EXPECT_EQ(open.value().start_folder, dir.path());
  EXPECT_EQ(open.value().proposed_name, "draft.md");

  // The save chooser has no "multiple" or "directory": they are ignored there.
  auto save = services::read_save_options(bridge::Args("save", payload));
  ASSERT_TRUE(save.ok()) << save.error();
  EXPECT_EQ(save.value().action, platform::ChooserAction::Save);
  EXPECT_FALSE(save.value().multiple);
  EXPECT_EQ(save.value().proposed_name, "draft.md");

  Payload empty{Json{{"options", Json::object()}}};
  auto plain = services::read_open_options(bridge::Args("open", empty));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.value().action, platform::ChooserAction::Open);
  EXPECT_FALSE(plain.value().title.has_value());
  EXPECT_FALSE(plain.value().start_folder.has_value());
}

}  // namespace
