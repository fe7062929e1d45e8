#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "program/pickers.h"
#include "support/dialogs.h"
#include "support/temp_dir.h"

namespace {

using platform::Json;
using testing_support::choose;
using testing_support::expect_accept;
using testing_support::expect_dialog;
using testing_support::expect_save_as;
using testing_support::filter_shows;
using testing_support::filters_of;
using testing_support::NativeDialogs;
using testing_support::PendingPick;

TEST_F(NativeDialogs, PickersOpenPathFilterAndAnswer) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "notes.table.md", "x");
  PendingPick result([](auto done) { program::start_pick_open_path(nullptr, done); });
  GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Open File");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  auto filters = filters_of(chooser);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(filters[0]), "Fichiers tableur");
  const std::pair<const char*, bool> names[] = {
      {"notes.md", true},     {"notes.table.md", true}, {"data.csv", true},   {"readme.txt", true},
      {"doc.markdown", true}, {"data.CSV", false},      {"sheet.xls", false}, {"md", false}};
  for (const auto& [name, shown] : names) EXPECT_EQ(filter_shows(filters[0], name), shown) << name;

  choose(chooser, dir / "notes.table.md");
  auto answer = result.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), dir / "notes.table.md");
}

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
    PendingPick result(
        [&](auto done) { program::start_pick_save_path(nullptr, c.filename, done); });
    GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Save File");
    ASSERT_NE(chooser, nullptr);
    platform::GCharPtr name(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)));
    EXPECT_STREQ(name.get(), c.filename.c_str());
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
    auto filters = filters_of(chooser);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(filters[0]), "Excel");
    EXPECT_TRUE(filter_shows(filters[0], "book.xls"));
    EXPECT_FALSE(filter_shows(filters[0], "book.xlsx"));

    expect_save_as(chooser, dir.path(), c.typed.empty() ? c.filename : c.typed);
    auto answer = result.get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), dir / c.answer);
  }
}

TEST_F(NativeDialogs, PickersDirectoryAnswersTheFolder) {
  testing_support::TempDir dir;
  ASSERT_EQ(g_mkdir(std::string(dir / "tables").c_str(), 0700), 0);
  PendingPick result([](auto done) { program::start_pick_directory(nullptr, done); });
  GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Select Folder");
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(filters_of(chooser).empty());
  choose(chooser, dir / "tables");
  auto answer = result.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), dir / "tables");
}

TEST_F(NativeDialogs, PickersCancelAnswersNull) {
  struct Case {
    const char* title;
    void (*pick)(PendingPick::Done);
  };
  const Case cases[] = {
      {"Select Folder",
       [](PendingPick::Done done) { program::start_pick_directory(nullptr, done); }},
      {"Open File", [](PendingPick::Done done) { program::start_pick_open_path(nullptr, done); }},
      {"Save File",
       [](PendingPick::Done done) { program::start_pick_save_path(nullptr, "x.xls", done); }},
  };
  for (const auto& c : cases) {
    PendingPick result(c.pick);
    GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, c.title);
    ASSERT_NE(chooser, nullptr);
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
  PendingPick result([](auto done) { program::start_pick_open_path(nullptr, done); });
  GtkWidget* chooser = expect_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, "Open File");
  ASSERT_NE(chooser, nullptr);
  choose(chooser, path);
  auto answer = result.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), dir / "caf\xef\xbf\xbd.md");
}

}  // namespace
