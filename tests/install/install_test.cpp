// Checks an install made into a temporary DESTDIR by the install_tree test: the files it
// holds, the desktop tools' verdicts on them, and that the icon and the desktop entry are the
// ones the program itself draws and writes.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "desktop/file_association.h"
#include "platform/gobject_ptr.h"
#include "shell/settings/program_settings.h"
#include "shell/startup/icon.h"
#include "support/temp_dir.h"

namespace {

using platform::GObjectPtr;

const std::string kPrefix = PLIVET_INSTALL_PREFIX;
const std::string kRoot = std::string(PLIVET_INSTALL_DESTDIR) + PLIVET_INSTALL_PREFIX;
const std::string kShare = kRoot + "/share";
constexpr std::array kPngSizes = {16, 24, 32, 48, 64, 128, 256, 512};

std::string png_path(int size) {
  std::string folder = std::to_string(size) + "x" + std::to_string(size);
  return kShare + "/icons/hicolor/" + folder + "/apps/zentrova-plivet.png";
}

void collect_files(const std::string& folder, const std::string& relative,
                   std::vector<std::string>& out) {
  for (const auto& name : testing_support::entries_of(folder)) {
    std::string path = folder + "/" + name;
    std::string rel = relative.empty() ? name : relative + "/" + name;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
      collect_files(path, rel, out);
    else
      out.push_back(rel);
  }
}

TEST(InstallTree, HoldsExactlyTheProgramAndItsData) {
  std::vector<std::string> expected = {
      "bin/zentrova-plivet",
      "share/applications/zentrova-plivet.desktop",
      "share/doc/zentrova-plivet/changelog.gz",
      "share/doc/zentrova-plivet/copyright",
      "share/doc/zentrova-plivet/demo/app.mjs",
      "share/doc/zentrova-plivet/demo/index.html",
      "share/doc/zentrova-plivet/demo/markdown-table.mjs",
      "share/doc/zentrova-plivet/demo/offline-copy.js",
      "share/doc/zentrova-plivet/demo/stand-in.mjs",
      "share/doc/zentrova-plivet/demo/style.css",
      "share/doc/zentrova-plivet/hosted-editor.md",
      "share/doc/zentrova-plivet/page-api-example.ts",
      "share/doc/zentrova-plivet/page-api.d.ts",
      "share/doc/zentrova-plivet/page-reference.md",
      "share/doc/zentrova-plivet/plivet-stand-in.js",
      "share/icons/hicolor/scalable/apps/zentrova-plivet.svg",
      "share/man/man1/zentrova-plivet.1.gz",
      "share/metainfo/com.zentrova.plivet.metainfo.xml",
      "share/zentrova-plivet/apparmor/zentrova-plivet",
  };
  for (int size : kPngSizes) expected.push_back(png_path(size).substr(kRoot.size() + 1));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> found;
  collect_files(PLIVET_INSTALL_DESTDIR, "", found);
  // The message catalogues are the translations' own install, checked there.
  std::erase_if(found, [](const std::string& path) {
    return path.starts_with(kPrefix.substr(1) + "/share/locale/");
  });
  for (auto& path : found) path = "/" + path;
  std::vector<std::string> expected_full;
  for (const auto& path : expected) expected_full.push_back(kPrefix + "/" + path);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected_full);
  EXPECT_TRUE(g_file_test((kRoot + "/bin/zentrova-plivet").c_str(), G_FILE_TEST_IS_EXECUTABLE));
}

// The demo tells a user of a build that refuses its calls where to read about admitting it:
// a file the install holds.
TEST(InstallTree, TheDemoNamesAnInstalledGuide) {
  const std::string app = testing_support::read_file(kShare + "/doc/zentrova-plivet/demo/app.mjs");
  const std::string named_prefix = "/usr/share/";
  size_t at = app.find("see " + named_prefix);
  ASSERT_NE(at, std::string::npos);
  at += 4 + named_prefix.size();
  const size_t end = app.find_first_of(" `", at);
  std::string named = app.substr(at, end - at);
  if (named.ends_with(".")) named.pop_back();
  EXPECT_TRUE(g_file_test((kShare + "/" + named).c_str(), G_FILE_TEST_IS_REGULAR)) << named;
}

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun run_tool(std::vector<std::string> argv) {
  std::vector<gchar*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  ToolRun run;
  platform::ErrorSlot error;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    &err, &run.status, error.out())) {
    run.err = std::string("could not run: ") + error.message();
    return run;
  }
  run.out = platform::GCharPtr(out).get();
  run.err = platform::GCharPtr(err).get();
  return run;
}

bool has_complaint(const std::string& output) {
  for (const char* word : {"error", "warning", "W:", "E:", "failed"}) {
    if (output.find(word) != std::string::npos) return true;
  }
  return false;
}

// Each desktop tool must accept its file without errors or warnings; the desktop entry
// without so much as a hint.
TEST(InstallTree, DesktopToolsAcceptTheFiles) {
  struct Check {
    std::vector<std::string> argv;
  };
  const std::vector<Check> checks = {
      {{"desktop-file-validate", "--no-warn-deprecated",
        kShare + "/applications/zentrova-plivet.desktop"}},
      {{"appstreamcli", "validate", "--no-net", "--pedantic",
        kShare + "/metainfo/com.zentrova.plivet.metainfo.xml"}},
      // As lintian runs it: groff's warnings come out on standard error.
      {{"man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
        kShare + "/man/man1/zentrova-plivet.1.gz"}},
  };
  for (const auto& check : checks) {
    SCOPED_TRACE(check.argv[0]);
    ToolRun run = run_tool(check.argv);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    if (check.argv[0] == "man") {
      EXPECT_NE(run.out.find("ZENTROVA_SERVER_URL"), std::string::npos);
      EXPECT_EQ(run.err, "");
    } else if (check.argv[0] == "desktop-file-validate") {
      EXPECT_EQ(run.out + run.err, "");
    } else {
      EXPECT_FALSE(has_complaint(run.out + run.err)) << run.out << run.err;
    }
  }
}

// The installed entry is the association entry with its menu texts translated where the
// program is; the copy the program writes for the user, which hides it, is that entry itself.
TEST(InstallTree, DesktopEntryIsTheAssociationEntryWithMenuTexts) {
  auto load = [](GKeyFile* file, const std::string& text) {
    platform::ErrorSlot error;
    ASSERT_TRUE(g_key_file_load_from_data(file, text.data(), text.size(),
                                          G_KEY_FILE_KEEP_TRANSLATIONS, error.out()))
        << error.message();
  };
  const std::string program = kPrefix + "/bin/zentrova-plivet";
  const std::string installed_text =
      testing_support::read_file(kShare + "/applications/" + desktop::kDesktopEntryName);
  platform::GKeyFilePtr installed(g_key_file_new());
  platform::GKeyFilePtr associated(g_key_file_new());
  load(installed.get(), installed_text);
  load(associated.get(), desktop::desktop_entry_text(program));
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  auto keys_of = [&](GKeyFile* file) {
    gsize count = 0;
    platform::GStrvPtr keys(g_key_file_get_keys(file, group, &count, nullptr));
    std::vector<std::string> names(keys.get(), keys.get() + count);
    std::erase_if(names, [](const std::string& key) { return key.find('[') != std::string::npos; });
    return names;
  };
  auto value = [&](GKeyFile* file, const std::string& key) {
    platform::GCharPtr text(g_key_file_get_value(file, group, key.c_str(), nullptr));
    return text ? std::optional<std::string>(text.get()) : std::nullopt;
  };
  EXPECT_EQ(keys_of(installed.get()), keys_of(associated.get()));
  for (const std::string& key : keys_of(installed.get()))
    EXPECT_EQ(value(installed.get(), key), value(associated.get(), key)) << key;
  EXPECT_EQ(value(installed.get(), "TryExec"), program);
  for (const char* key : {"GenericName", "Comment", "Keywords"}) {
    SCOPED_TRACE(key);
    std::optional<std::string> english = value(installed.get(), key);
    ASSERT_TRUE(english && !english->empty());
    platform::GCharPtr french(
        g_key_file_get_locale_string(installed.get(), group, key, "fr", nullptr));
    ASSERT_TRUE(french);
    EXPECT_NE(std::string(french.get()), *english);
  }
  // This install's share folder is among XDG_DATA_DIRS (see the test's environment).
  EXPECT_EQ(desktop::installed_entry_text(program), installed_text);
  EXPECT_EQ(desktop::installed_entry_text("/elsewhere/zentrova-plivet"), std::nullopt);
  testing_support::TempDir user;
  auto written = desktop::write_association(program, {user / "config", user / "data"});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(testing_support::read_file(written.value()), installed_text);
}

std::vector<std::uint8_t> pixels_of(GdkPixbuf* pixbuf) {
  std::vector<std::uint8_t> rgba;
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
  for (int row = 0; row < height; ++row)
    rgba.insert(rgba.end(), data + row * stride, data + row * stride + width * 4);
  return rgba;
}

GObjectPtr<GdkPixbuf> load_png(const std::string& path) {
  platform::ErrorSlot error;
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), error.out()));
  EXPECT_TRUE(pixbuf) << path << ": " << error.message();
  return pixbuf;
}

// Every PNG is the size its folder names and is the program's own drawing at that size; the
// 32 px one is the window icon.
TEST(InstallTree, IconPngsAreTheDrawingAtTheirFolderSize) {
  for (int size : kPngSizes) {
    SCOPED_TRACE(size);
    auto pixbuf = load_png(png_path(size));
    ASSERT_TRUE(pixbuf);
    ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), size);
    ASSERT_EQ(gdk_pixbuf_get_height(pixbuf.get()), size);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
    ASSERT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf.get()), 8);
    EXPECT_TRUE(pixels_of(pixbuf.get()) == shell::draw_icon(size));
  }
  auto window_size = load_png(png_path(32));
  ASSERT_TRUE(window_size);
  EXPECT_TRUE(pixels_of(window_size.get()) == shell::default_window_icon());
}

// The scalable icon, rendered, shows the same picture: away from the edges of each shape
// (where rendering smooths), its pixels are the drawing's.
TEST(InstallTree, ScalableIconRendersAsTheDrawing) {
  constexpr int kSize = 128;
  platform::ErrorSlot error;
  std::string path = kShare + "/icons/hicolor/scalable/apps/zentrova-plivet.svg";
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_file_at_size(path.c_str(), kSize, kSize, error.out()));
  ASSERT_TRUE(pixbuf) << error.message();
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), kSize);
  auto rendered = pixels_of(pixbuf.get());
  auto drawn = shell::draw_icon(kSize);
  auto at = [&](const std::vector<std::uint8_t>& rgba, int row, int col, int channel) {
    return rgba[static_cast<size_t>(row * kSize + col) * 4 + channel];
  };
  int compared = 0;
  for (int row = 1; row + 1 < kSize; ++row) {
    for (int col = 1; col + 1 < kSize; ++col) {
      bool uniform = true;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
          for (int ch = 0; ch < 4; ++ch)
            uniform = uniform && at(drawn, row + dr, col + dc, ch) == at(drawn, row, col, ch);
      if (!uniform) continue;
      ++compared;
      for (int ch = 0; ch < 4; ++ch) {
        if (at(drawn, row, col, 3) == 0 && ch < 3) continue;  // colour of a clear pixel
        ASSERT_NEAR(at(rendered, row, col, ch), at(drawn, row, col, ch), 2)
            << "row " << row << " col " << col << " channel " << ch;
      }
    }
  }
  EXPECT_GT(compared, kSize * kSize / 2);
}

// With XDG_DATA_DIRS pointing into the install first (set by the test's environment; the system
// folders follow for the theme's index and the MIME database), GTK's icon theme finds the icon
// by name at 48 px, in the install.
TEST(InstallTree, GtkIconThemeFindsTheIcon) {
  ASSERT_NE(gdk_screen_get_default(), nullptr) << "needs a display";
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  auto info = GObjectPtr<GtkIconInfo>::adopt(
      gtk_icon_theme_lookup_icon(theme, "zentrova-plivet", 48, GtkIconLookupFlags(0)));
  ASSERT_TRUE(info);
  EXPECT_EQ(gtk_icon_info_get_base_size(info.get()), 48);
  EXPECT_EQ(std::string(gtk_icon_info_get_filename(info.get())), png_path(48));
}

TEST(InstallTree, MetainfoNamesTheProgramsOwnValues) {
  std::string text =
      testing_support::read_file(kShare + "/metainfo/com.zentrova.plivet.metainfo.xml");
  const shell::ProgramSettings settings = shell::program_settings();
  std::vector<std::string> wanted = {
      "<id>" + settings.identity.identifier + "</id>",
      "<launchable type=\"desktop-id\">" + std::string(desktop::kDesktopEntryName) +
          "</launchable>",
      "<release version=\"" + settings.identity.version + "\"",
      "<mediatype>text/markdown</mediatype>",
      "<mediatype>text/plain</mediatype>",
  };
  for (const auto& piece : wanted) EXPECT_NE(text.find(piece), std::string::npos) << piece;
  EXPECT_EQ(text.find('@'), std::string::npos);
}

// The profile names the program where this install put it, and AppArmor's own parser takes
// it where the parser knows the userns rule.
TEST(InstallTree, AppArmorProfileNamesTheInstalledProgramAndParses) {
  const std::string profile = kShare + "/zentrova-plivet/apparmor/zentrova-plivet";
  std::string text = testing_support::read_file(profile);
  EXPECT_NE(text.find("profile zentrova-plivet " + kPrefix + "/bin/zentrova-plivet "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find('@'), std::string::npos) << text;
  platform::GCharPtr parser(g_find_program_in_path("apparmor_parser"));
  if (!parser) GTEST_SKIP() << "no apparmor_parser here to check the profile with";
  if (!g_file_test("/etc/apparmor.d/abi/4.0", G_FILE_TEST_EXISTS))
    GTEST_SKIP() << "this apparmor_parser knows no userns rule (no /etc/apparmor.d/abi/4.0)";
  ToolRun run = run_tool({parser.get(), "--skip-kernel-load", "--skip-cache", profile});
  EXPECT_EQ(run.status, 0) << run.err;
}

// The maintainer scripts on systems of each kind, in a root of their own (dpkg's DPKG_ROOT):
// the profile goes where AppArmor knows its rule and nowhere else, and never fails the
// install; it goes with the package.
TEST(Package, MaintainerScriptsPlaceTheAppArmorProfileOnlyWhereAppArmorKnowsItsRule) {
  const std::string scripts = std::string(PLIVET_SOURCE_DIR) + "/packaging/debian/";
  struct Case {
    const char* system;
    std::vector<const char*> abi_files;  // under etc/apparmor.d/abi/
    bool placed;
  };
  const Case cases[] = {
      {"no AppArmor", {}, false},
      {"AppArmor 3.0, which knows no userns rule", {"3.0"}, false},
      {"AppArmor 4.0", {"3.0", "4.0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    testing_support::TempDir root;
    g_mkdir_with_parents((root / "usr/share/zentrova-plivet/apparmor").c_str(), 0755);
    const std::string shipped = root / "usr/share/zentrova-plivet/apparmor/zentrova-plivet";
    testing_support::write_file(
        shipped, testing_support::read_file(kShare + "/zentrova-plivet/apparmor/zentrova-plivet"));
    if (!c.abi_files.empty()) g_mkdir_with_parents((root / "etc/apparmor.d/abi").c_str(), 0755);
    for (const char* abi : c.abi_files)
      testing_support::write_file(root / "etc/apparmor.d/abi/" + abi, "abi\n");
    const std::string profile = root / "etc/apparmor.d/zentrova-plivet";
    auto script = [&](const char* name, const char* action) {
      return run_tool({"env", "DPKG_ROOT=" + root.path(), "sh", scripts + name, action});
    };

    ToolRun installed = script("postinst", "configure");
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(g_file_test(profile.c_str(), G_FILE_TEST_EXISTS), c.placed);
    if (c.placed) {
      EXPECT_EQ(testing_support::read_file(profile), testing_support::read_file(shipped));
    }
    for (const char* step : {"prerm", "postrm"}) {
      ToolRun removed = script(step, step == std::string("prerm") ? "remove" : "purge");
      EXPECT_EQ(removed.status, 0) << step << ": " << removed.err;
    }
    EXPECT_FALSE(g_file_test(profile.c_str(), G_FILE_TEST_EXISTS));
    // Nothing else is made: no folder of AppArmor's on a system without it.
    EXPECT_EQ(g_file_test((root / "etc").c_str(), G_FILE_TEST_EXISTS), !c.abi_files.empty());
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  gtk_init_check(&argc, &argv);
  return RUN_ALL_TESTS();
}
