#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bus_stand_in.h"
#include "support/choosers.h"
#include "support/http_server.h"
#include "support/input.h"
#include "support/raw_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using testing_support::BusStandIn;
using testing_support::current_folder;
using testing_support::entries_of;
using testing_support::HttpServer;
using testing_support::RawServer;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;
using testing_support::visible_dialogs;
using testing_support::wait_for_dialog;
using testing_support::write_file;

constexpr const char* kChooserTitle = "Save Download";

std::string attachment(const std::string& name) {
  return "attachment; filename=\"" + name + "\"";
}

// The notices at the bottom of `window`.
std::vector<GtkInfoBar*> bars_of(GtkWindow* window) {
  std::vector<GtkInfoBar*> bars;
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* item = children; item; item = item->next)
    if (GTK_IS_INFO_BAR(item->data)) bars.push_back(GTK_INFO_BAR(item->data));
  g_list_free(children);
  return bars;
}

void collect(GtkWidget* widget, GType type, std::vector<GtkWidget*>& found) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_visible(widget))
    found.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item; item = item->next)
    collect(GTK_WIDGET(item->data), type, found);
  g_list_free(children);
}

// The texts of the window's notices, in their order.
std::vector<std::string> notices(GtkWindow* window) {
  std::vector<std::string> texts;
  for (GtkInfoBar* bar : bars_of(window)) {
    std::vector<GtkWidget*> labels;
    collect(gtk_info_bar_get_content_area(bar), GTK_TYPE_LABEL, labels);
    for (GtkWidget* label : labels) texts.push_back(gtk_label_get_text(GTK_LABEL(label)));
  }
  return texts;
}

bool shows_notice(GtkWindow* window, const std::string& text) {
  return spin_until([&] {
    for (const std::string& shown : notices(window))
      if (shown == text) return true;
    return false;
  });
}

GtkButton* notice_button(GtkWindow* window, const std::string& label) {
  for (GtkInfoBar* bar : bars_of(window)) {
    std::vector<GtkWidget*> buttons;
    collect(gtk_info_bar_get_action_area(bar), GTK_TYPE_BUTTON, buttons);
    for (GtkWidget* button : buttons) {
      const char* shown = gtk_button_get_label(GTK_BUTTON(button));
      if (shown && label == shown) return GTK_BUTTON(button);
    }
  }
  return nullptr;
}

// The window of a popup the page opened, once it shows its page; null when none came.
GtkWindow* wait_for_popup(GtkWindow* main_window) {
  GtkWindow* popup = nullptr;
  spin_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      auto* window = GTK_WINDOW(item->data);
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
      if (window != main_window && child && WEBKIT_IS_WEB_VIEW(child) &&
          gtk_widget_get_mapped(child) && !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(child)))
        popup = window;
    }
    g_list_free(windows);
    return popup != nullptr;
  });
  return popup;
}

bool is_toplevel(GtkWindow* window) {
  GList* windows = gtk_window_list_toplevels();
  bool found = g_list_find(windows, window) != nullptr;
  g_list_free(windows);
  return found;
}

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    " <method name='ShowItems'>"
    "  <arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
    " </method>"
    "</interface></node>";

// A file manager on the tests' session bus, on a connection of its own: records the items
// it is asked to show.
class FileManager {
 public:
  std::vector<std::string> shown;

 private:
  static void call(GDBusConnection*, const char*, const char*, const char*, const char*,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    GVariantIter* uris = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, nullptr);
    const char* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri))
      static_cast<FileManager*>(data)->shown.push_back(uri);
    g_variant_iter_free(uris);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static constexpr GDBusInterfaceVTable kVtable{&FileManager::call, nullptr, nullptr, {}};
  BusStandIn service_{"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                      kFileManagerXml, &kVtable, this};
};

// A key press and release in the web view, as the user's hand would give.
void press_key(GtkWidget* view) {
  testing_support::press_key(view, GDK_KEY_a);
}

// Accepts `folder`/`name` in the save chooser, confirming GTK's question whether to replace
// an existing file. GTK asks in a nested main loop of its own, so the answer comes from a
// timer that runs inside it.
bool save_replacing(GtkWidget* chooser, const std::string& folder, const std::string& name) {
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  if (!spin_until([&] { return current_folder(chooser) == folder; })) return false;
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  struct Watch {
    GtkWindow* chooser;
    bool asked = false;
  } watch{GTK_WINDOW(chooser)};
  guint timer = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        for (GtkWidget* dialog : visible_dialogs(GTK_TYPE_MESSAGE_DIALOG)) {
          if (gtk_window_get_transient_for(GTK_WINDOW(dialog)) != w->chooser) continue;
          w->asked = true;
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);
  bool saved = testing_support::accept(chooser);
  g_source_remove(timer);
  return saved && watch.asked;
}

// A Downloads folder of the test's own, as the user's folder settings name it.
class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(downloads_);
    std::filesystem::create_directories(root_ / "config");
    write_file(root_ / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads_ + "\"\n");
    env_.set("XDG_CONFIG_HOME", root_ / "config");
    g_reload_user_special_dirs_cache();
  }
  void TearDown() override {
    testing_support::cancel_open_dialogs();
    spin_for(std::chrono::milliseconds(100));
  }

  // The hidden files being written in the Downloads folder.
  std::vector<std::string> partial_files() {
    std::vector<std::string> partial;
    for (const std::string& name : entries_of(downloads_))
      if (name.starts_with(".")) partial.push_back(name);
    return partial;
  }

  // A page of `t` downloads report.txt of `size` bytes into the Downloads folder; the server
  // holds all but its first 64 KiB until released, by when the file beside it has begun.
  void start_held_report(TestApp& t, std::size_t size) {
    server_.resource("/report", {"text/plain",
                                 {{"Content-Disposition", attachment("report.txt")}},
                                 std::string(size, 'n'),
                                 64 * 1024});
    server_.page("/", "<script>location.href = '/report'</script>");
    ASSERT_TRUE(t.load(server_.origin() + "/"));
    GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
    ASSERT_NE(chooser, nullptr) << "the download did not ask";
    ASSERT_TRUE(testing_support::save_as(chooser, downloads_, "report.txt"));
    ASSERT_TRUE(spin_until([&] { return !partial_files().empty(); })) << "no file beside it";
  }

  // GLib keeps the folder settings it read; after env_ has put the old ones back, read again.
  struct Reread {
    ~Reread() { g_reload_user_special_dirs_cache(); }
  };

  TempDir root_;
  const std::string downloads_ = root_ / "Downloads";
  Reread reread_;
  ScopedEnv env_;
  HttpServer server_;
};

TEST_F(DownloadsTest, RemoteAttachmentAsksAndReplacesTheFileOnlyWhenComplete) {
  const std::string body(256 * 1024, 'n');
  server_.resource(
      "/report",
      {"text/plain", {{"Content-Disposition", attachment("../report.txt")}}, body, 64 * 1024});
  server_.page("/", "<script>location.href = '/report'</script>");
  write_file(downloads_ + "/report.txt", "old text");

  TestApp t({.visible = true});
  ASSERT_TRUE(t.load(server_.origin() + "/"));
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
  ASSERT_NE(chooser, nullptr) << "the download did not ask";
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), t.page().window());
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
  EXPECT_TRUE(spin_until([&] { return current_folder(chooser) == downloads_; }))
      << current_folder(chooser);
  platform::GCharPtr proposed(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)));
  EXPECT_STREQ(proposed.get(), "report.txt");

  ASSERT_TRUE(save_replacing(chooser, downloads_, "report.txt"));
  EXPECT_TRUE(shows_notice(t.page().window(), "Downloading report.txt"));
  ASSERT_TRUE(spin_until([&] { return !partial_files().empty(); })) << "no file beside it";
  EXPECT_EQ(read_file(downloads_ + "/report.txt"), "old text") << "replaced before complete";

  server_.release("/report");
  EXPECT_TRUE(shows_notice(t.page().window(), "Downloaded report.txt"));
  EXPECT_EQ(entries_of(downloads_), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(read_file(downloads_ + "/report.txt"), body);
  EXPECT_NE(notice_button(t.page().window(), "Show in folder"), nullptr);

  // "Open" hands the file to the desktop's opener.
  TempDir bin;
  const std::string record = bin / "record";
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  ScopedEnv path;
  path.set("PATH", bin.path() + ":/usr/bin:/bin");
  GtkButton* open = notice_button(t.page().window(), "Open");
  ASSERT_NE(open, nullptr);
  gtk_button_clicked(open);
  ASSERT_TRUE(spin_until([&] { return testing_support::exists(record); }));
  EXPECT_TRUE(spin_until([&] { return read_file(record) == downloads_ + "/report.txt"; }));
}

TEST_F(DownloadsTest, CrossOriginFrameDownloadAsksAndNeitherCancelNorFailureTouchesFiles) {
  server_.resource("/file.txt", {"text/plain", {}, std::string(256 * 1024, 'f'), 64 * 1024});
  server_.page("/frame",
               "<a id=a download='frame.txt' href='/file.txt'>x</a><script>a.click()</script>");
  write_file(downloads_ + "/keep.txt", "kept");
  TestApp t({.visible = true});
  TestApp::set_test_page("host",
                         "<!doctype html><iframe src='" + server_.origin() + "/frame'></iframe>");
  ASSERT_TRUE(t.load(std::string(testing_support::kTestScheme) + "://localhost/host"));

  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
  ASSERT_NE(chooser, nullptr) << "the frame's download did not ask";
  platform::GCharPtr proposed(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)));
  EXPECT_STREQ(proposed.get(), "frame.txt");
  // The answer is taken at once: no notice. WebKit keeps a download it was told to cancel
  // before it had a destination until the window goes, so there is no end of it to wait
  // for; whether it wrote anything is seen once the next download has come through.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(notices(t.page().window()).empty());

  // The user's hand again, then a download that breaks off half-way over the chosen file.
  press_key(GTK_WIDGET(t.page().view()));
  ASSERT_TRUE(t.run("document.querySelector('iframe').src += '?again';").ok);
  chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
  ASSERT_NE(chooser, nullptr) << "the second download did not ask";
  EXPECT_EQ(entries_of(downloads_), std::vector<std::string>{"keep.txt"});
  EXPECT_TRUE(notices(t.page().window()).empty());
  ASSERT_TRUE(save_replacing(chooser, downloads_, "keep.txt"));
  ASSERT_TRUE(shows_notice(t.page().window(), "Downloading keep.txt"));
  ASSERT_TRUE(spin_until([&] { return server_.held("/file.txt") > 0; }));
  server_.cut("/file.txt");
  ASSERT_TRUE(spin_until([&] {
    for (const std::string& text : notices(t.page().window()))
      if (text.starts_with("Download of keep.txt failed: ")) return true;
    return false;
  })) << "no failure shown";
  EXPECT_EQ(entries_of(downloads_), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(read_file(downloads_ + "/keep.txt"), "kept");
}

// Counts the answers for `uri` that a web view has decided on: once counted, every handler
// of the decision has run.
class AnswersDecided {
 public:
  explicit AnswersDecided(std::string uri) : uri_(std::move(uri)) {
    signal_ = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(signal_, 0, &AnswersDecided::seen, this, nullptr);
  }
  ~AnswersDecided() { g_signal_remove_emission_hook(signal_, hook_); }
  AnswersDecided(const AnswersDecided&) = delete;
  AnswersDecided& operator=(const AnswersDecided&) = delete;
  int count() const { return count_; }

 private:
  static gboolean seen(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* self = static_cast<AnswersDecided*>(data);
    if (g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
    auto* decision = WEBKIT_RESPONSE_POLICY_DECISION(g_value_get_object(&values[1]));
    const char* uri =
        webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
    if (uri && self->uri_ == uri) ++self->count_;
    return TRUE;
  }
  std::string uri_;
  guint signal_ = 0;
  gulong hook_ = 0;
  int count_ = 0;
};

// Only a successful answer is a file to save. A link with a download attribute to a missing
// file asks nothing and says what the server answered; a frame's error answer is left out
// unseen (the file a later frame offers is the one asked about, not refused as a second).
TEST_F(DownloadsTest, AnErrorAnswerIsNoDownload) {
  {
    SCOPED_TRACE("a link with a download attribute");
    server_.page("/", "<a id=a download href='/missing.csv'>x</a><script>a.click()</script>");
    TestApp t({.visible = true});
    ASSERT_TRUE(t.load(server_.origin() + "/"));
    EXPECT_TRUE(shows_notice(t.page().window(),
                             "Download of missing.csv failed: the server answered 404 Not Found"))
        << testing::PrintToString(notices(t.page().window()));
    EXPECT_TRUE(visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG).empty());
    EXPECT_EQ(server_.hits("/missing.csv"), 1);
  }
  {
    SCOPED_TRACE("a frame");
    RawServer files([](const std::string& head) {
      const bool missing = head.starts_with("GET /missing.csv ");
      return RawServer::Answer{testing_support::http_answer(
          missing ? "404 Not Found" : "200 OK",
          {"Content-Type: application/octet-stream",
           "Content-Disposition: " + attachment(missing ? "missing.csv" : "good.csv"),
           "Content-Length: 4"},
          "data")};
    });
    AnswersDecided decided(files.origin() + "/missing.csv");
    server_.page("/", "<iframe src='" + files.origin() + "/missing.csv'></iframe>");
    TestApp t({.visible = true});
    ASSERT_TRUE(t.load(server_.origin() + "/"));
    ASSERT_TRUE(spin_until([&] { return decided.count() > 0; })) << "no answer came";
    // Had the error answer become a download, it would ask, or be counted, before this one.
    ASSERT_TRUE(t.run("const g = document.createElement('iframe'); g.src = '" + files.origin() +
                      "/good.csv'; document.body.append(g);")
                    .ok);
    GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
    ASSERT_NE(chooser, nullptr) << "the real file was not offered";
    platform::GCharPtr name(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)));
    EXPECT_STREQ(name.get(), "good.csv");
    testing_support::cancel_open_dialogs();
    // Nor was it taken for a download at all: nothing tells of it.
    for (const std::string& text : notices(t.page().window())) {
      EXPECT_EQ(text.find("Blocked"), std::string::npos) << text;
      EXPECT_EQ(text.find("missing.csv"), std::string::npos) << text;
    }
  }
}

// A body that ends before the length its answer declared, or a chunked body cut inside a
// chunk, is a failed download however it was started and whenever the cut comes (while the
// chooser still asks, or once the file beside the chosen one is being written): the chosen
// file keeps what it held, nothing is left beside it and nothing says "Downloaded". The network
// stack reports a cut HTTP/1.0 body as complete; only the declared length tells. A chunked
// body cut exactly after a whole chunk cannot be told from a finished one (the network stack
// reports it complete and no length was declared), so it is no case here.
TEST_F(DownloadsTest, ABodyCutShortFailsAndTheChosenFileKeepsItsText) {
  const std::string body(300000, 'c');
  const std::string first = body.substr(0, 64 * 1024), rest = body.substr(first.size());
  const std::string declared = "Content-Length: 1048576", chunked = "Transfer-Encoding: chunked";
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", body.size());
  using End = RawServer::Answer::End;
  // `rest` empty: the whole answer is out, and the connection ended, before the user chooses.
  struct Case {
    const char* name;
    const char* version;
    std::string framing, first, rest;
    End end;
  };
  const Case cases[] = {
      {"300,000 of 1,048,576 bytes, then closed before the choice", "1.1", declared, body, "",
       End::Close},
      {"300,000 of 1,048,576 bytes, then closed after it", "1.1", declared, first, rest,
       End::Close},
      {"HTTP/1.0: 300,000 of 1,048,576 bytes, then closed before the choice", "1.0", declared, body,
       "", End::Close},
      {"HTTP/1.0: 300,000 of 1,048,576 bytes, then closed after it", "1.0", declared, first, rest,
       End::Close},
      {"HTTP/1.0: no byte of 1,048,576, closed at once", "1.0", declared, "", "", End::Close},
      {"300,000 of 1,048,576 bytes, then a reset before the choice", "1.1", declared, body, "",
       End::Reset},
      {"300,000 of 1,048,576 bytes, then a reset after it", "1.1", declared, first, rest,
       End::Reset},
      {"64 KiB of a 300,000-byte chunk, then closed before the choice", "1.1", chunked,
       size + first, "", End::Close},
      {"64 KiB of a 300,000-byte chunk, then closed after it", "1.1", chunked, size + first,
       rest.substr(0, 1000), End::Close},
  };
  for (const char* start : {"the page goes there", "a link with a download attribute"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(start) + ": " + c.name);
      write_file(downloads_ + "/table.csv", "old table");
      RawServer cut([&](const std::string&) {
        std::string answer = testing_support::http_answer(
            "200 OK",
            {"Content-Type: application/octet-stream",
             "Content-Disposition: " + attachment("table.csv"), c.framing},
            c.first);
        return RawServer::Answer{answer.replace(5, 3, c.version), c.rest, c.end};
      });
      server_.page("/", "<a id=a download href='" + cut.origin() + "/table.csv'>x</a><script>" +
                            (start[0] == 't' ? "location.href = a.href" : "a.click()") +
                            "</script>");
      TestApp t({.visible = true});
      ASSERT_TRUE(t.load(server_.origin() + "/"));
      GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
      ASSERT_NE(chooser, nullptr) << "the download did not ask";
      // Time for the whole answer to arrive and its connection to end while the chooser asks.
      if (c.rest.empty()) spin_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(save_replacing(chooser, downloads_, "table.csv"));
      cut.release();
      ASSERT_TRUE(spin_until([&] {
        for (const std::string& text : notices(t.page().window()))
          if (text.starts_with("Download of table.csv failed: ") || text == "Downloaded table.csv")
            return true;
        return false;
      })) << "no result shown: "
          << testing::PrintToString(notices(t.page().window()));
      for (const std::string& text : notices(t.page().window()))
        EXPECT_NE(text, "Downloaded table.csv");
      EXPECT_TRUE(spin_until([&] { return partial_files().empty(); }))
          << testing::PrintToString(entries_of(downloads_));
      EXPECT_EQ(entries_of(downloads_), std::vector<std::string>{"table.csv"});
      const std::string kept = read_file(downloads_ + "/table.csv");
      EXPECT_TRUE(kept == "old table") << kept.size() << " bytes: " << kept.substr(0, 40);
    }
  }
}

// A name as long as the file system takes is proposed and saved under: the file written
// beside it meanwhile fits too.
TEST_F(DownloadsTest, ANameOfTheLongestLengthIsSavedUnderIt) {
  const std::string name = std::string(251, 'l') + ".csv";
  server_.resource("/long", {"text/plain",
                             {{"Content-Disposition", attachment(std::string(45, 'x') + name)}},
                             "the table"});
  server_.page("/", "<script>location.href = '/long'</script>");
  TestApp t({.visible = true});
  ASSERT_TRUE(t.load(server_.origin() + "/"));
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
  ASSERT_NE(chooser, nullptr) << "the download did not ask";
  platform::GCharPtr proposed(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)));
  ASSERT_EQ(std::string(proposed.get()).size(), 255u);
  ASSERT_TRUE(testing_support::save_as(chooser, downloads_, proposed.get()));
  EXPECT_TRUE(shows_notice(t.page().window(), "Downloaded " + std::string(proposed.get())))
      << testing::PrintToString(notices(t.page().window()));
  EXPECT_EQ(entries_of(downloads_), std::vector<std::string>{proposed.get()});
  EXPECT_EQ(read_file(downloads_ + "/" + proposed.get()), "the table");
}

// WebKit has written the whole file beside the chosen one and is done with it; when it cannot
// take the chosen name (a folder of that name has appeared meanwhile), the program removes it.
TEST_F(DownloadsTest, AFileThatCannotTakeTheChosenNameIsRemoved) {
  TestApp t({.visible = true});
  ASSERT_NO_FATAL_FAILURE(start_held_report(t, 256 * 1024));
  std::filesystem::create_directories(downloads_ + "/report.txt/inside");
  server_.release("/report");
  EXPECT_TRUE(shows_notice(t.page().window(), "Download of report.txt failed: Is a directory"))
      << testing::PrintToString(notices(t.page().window()));
  EXPECT_EQ(entries_of(downloads_), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(entries_of(downloads_ + "/report.txt"), std::vector<std::string>{"inside"});
}

// The Downloads folder fills up while WebKit writes: the download fails, and nothing that was
// written beside the chosen file is left.
TEST_F(DownloadsTest, ADownloadThatFillsTheDiskLeavesNothingBehind) {
  if (mount("tmpfs", downloads_.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{downloads_};
  TestApp t({.visible = true});
  ASSERT_NO_FATAL_FAILURE(start_held_report(t, 1024 * 1024));
  server_.release("/report");
  ASSERT_TRUE(spin_until([&] {
    for (const std::string& text : notices(t.page().window()))
      if (text.starts_with("Download of report.txt failed: ")) return true;
    return false;
  })) << testing::PrintToString(notices(t.page().window()));
  EXPECT_EQ(entries_of(downloads_), std::vector<std::string>{});
}

TEST_F(DownloadsTest, PageStartsNoChainWithoutTheUserAndUnshownResponsesAsk) {
  server_.resource("/report",
                   {"text/plain", {{"Content-Disposition", attachment("report.txt")}}, "report"});
  server_.resource("/data.bin", {"application/x-plivet-data", {}, "data"});
  server_.page("/", "<p>remote</p>");
  TestApp t({.visible = true});
  ASSERT_TRUE(t.load(server_.origin() + "/"));
  auto start = [&](const std::string& path) {
    ASSERT_TRUE(t.run("location.href = '" + path + "';").ok);
  };

  start("/report");
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
  ASSERT_NE(chooser, nullptr) << "the first download did not ask";
  start("/report");
  EXPECT_TRUE(
      shows_notice(t.page().window(), "Blocked a download the page started without a click"));
  EXPECT_EQ(visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG).size(), 1u);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  start("/report");
  EXPECT_TRUE(
      shows_notice(t.page().window(), "Blocked 2 downloads the page started without a click"));
  EXPECT_TRUE(visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG).empty());

  // After a key press the page may ask once more; a type the web view cannot show is a
  // download like any other.
  press_key(GTK_WIDGET(t.page().view()));
  start("/data.bin");
  chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
  ASSERT_NE(chooser, nullptr) << "the unshown response did not ask";
  platform::GCharPtr proposed(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)));
  EXPECT_STREQ(proposed.get(), "data.bin");
  ASSERT_TRUE(testing_support::save_as(chooser, downloads_, "data.bin"));
  EXPECT_TRUE(shows_notice(t.page().window(), "Downloaded data.bin"));
  EXPECT_EQ(read_file(downloads_ + "/data.bin"), "data");
}

TEST_F(DownloadsTest, PopupDownloadAsksModalToThePopupAndShowsInTheOpenersBar) {
  // When the page closes the popup it opened for the download.
  enum class Close { Never, WhileAsking, BeforeAsking };
  struct Case {
    const char* name;
    Close close;
  };
  const Case cases[] = {
      {"popup stays open", Close::Never},
      {"popup closes itself while the chooser asks", Close::WhileAsking},
      {"popup closes itself before the response has come", Close::BeforeAsking},
  };
  const std::string body(256 * 1024, 'p');
  server_.page("/", "<p>opener</p>");
  server_.page("/popup",
               "<a id=a download='popup.txt' href='/popup.txt'>x</a><script>a.click()</script>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.resource("/popup.txt",
                     {"text/plain", {}, body, 64 * 1024, c.close == Close::BeforeAsking});
    std::filesystem::remove(downloads_ + "/popup.txt");
    const int requests_before = server_.hits("/popup.txt");
    TestApp t({.visible = true});
    ASSERT_TRUE(t.load(server_.origin() + "/"));
    GtkWindow* main_window = t.page().window();
    t.user_clicks();
    ASSERT_TRUE(t.run("window.open('/popup', 'download', 'width=420,height=380');").ok);
    GtkWindow* popup = wait_for_popup(main_window);
    ASSERT_NE(popup, nullptr) << "no popup";
    WebKitWebView* popup_view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(popup)));
    // Seen after the program's own handler, unless that has taken the popup down already.
    bool close_asked = false;
    g_signal_connect_swapped(popup_view, "close", G_CALLBACK(+[](bool* asked) { *asked = true; }),
                             &close_asked);
    auto close_popup = [&] {
      ASSERT_TRUE(TestApp::run_in(popup_view, "window.close();").ok);
      ASSERT_TRUE(spin_until([&] { return close_asked || !is_toplevel(popup); }))
          << "the page did not close it";
    };

    GtkWindow* asking_in = popup;
    if (c.close == Close::BeforeAsking) {
      ASSERT_TRUE(spin_until([&] { return server_.hits("/popup.txt") > requests_before; }));
      close_popup();
      ASSERT_TRUE(spin_until([&] { return !is_toplevel(popup); })) << "the popup stayed";
      server_.release("/popup.txt");
      asking_in = main_window;
    }
    GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
    ASSERT_NE(chooser, nullptr) << "the popup's download did not ask";
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), asking_in);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
    if (c.close == Close::WhileAsking) {
      close_popup();
      // The chooser keeps its window until it has answered; then the window goes.
      EXPECT_TRUE(is_toplevel(popup) && gtk_widget_get_visible(GTK_WIDGET(popup)));
      EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), popup);
    }
    ASSERT_TRUE(testing_support::save_as(chooser, downloads_, "popup.txt"));
    if (c.close == Close::WhileAsking) {
      EXPECT_TRUE(spin_until([&] { return !is_toplevel(popup); })) << "the popup stayed";
    }

    EXPECT_TRUE(shows_notice(main_window, "Downloading popup.txt"));
    ASSERT_TRUE(spin_until([&] { return server_.held("/popup.txt") > 0; }));
    ASSERT_TRUE(spin_until([&] { return !partial_files().empty(); })) << "no file beside it";
    EXPECT_FALSE(testing_support::exists(downloads_ + "/popup.txt")) << "there before complete";
    server_.release("/popup.txt");
    EXPECT_TRUE(shows_notice(main_window, "Downloaded popup.txt"));
    EXPECT_EQ(entries_of(downloads_), std::vector<std::string>{"popup.txt"});
    EXPECT_EQ(read_file(downloads_ + "/popup.txt"), body);
    if (c.close == Close::Never) {
      // Without the user's hand in the popup since, its next download is refused in sight.
      ASSERT_TRUE(TestApp::run_in(popup_view, "a.click();").ok);
      EXPECT_TRUE(shows_notice(main_window, "Blocked a download the page started without a click"));
      EXPECT_TRUE(visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG).empty());
    }
  }
}

TEST_F(DownloadsTest, ShowInFolderAsksTheFileManagerOrSaysWhyItCouldNot) {
  server_.resource("/report",
                   {"text/plain", {{"Content-Disposition", attachment("the report.txt")}}, "r"});
  server_.page("/", "<script>location.href = '/report'</script>");
  TestApp t({.visible = true});
  GtkWindow* window = t.page().window();
  ASSERT_TRUE(t.load(server_.origin() + "/"));
  GtkWidget* chooser = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, kChooserTitle);
  ASSERT_NE(chooser, nullptr) << "the download did not ask";
  ASSERT_TRUE(testing_support::save_as(chooser, downloads_, "the report.txt"));
  ASSERT_TRUE(shows_notice(window, "Downloaded the report.txt"));
  GtkButton* show = notice_button(window, "Show in folder");
  ASSERT_NE(show, nullptr);

  // Nothing on the bus shows folders: the notice says why.
  gtk_button_clicked(show);
  ASSERT_TRUE(spin_until(
      [&] { return notices(window) != std::vector<std::string>{"Downloaded the report.txt"}; }));
  ASSERT_EQ(notices(window).size(), 1u);
  EXPECT_NE(notices(window)[0].find("org.freedesktop.portal.Desktop"), std::string::npos)
      << notices(window)[0];
  EXPECT_EQ(gtk_info_bar_get_message_type(bars_of(window)[0]), GTK_MESSAGE_WARNING);

  FileManager files;
  gtk_button_clicked(show);
  ASSERT_TRUE(spin_until([&] { return !files.shown.empty(); })) << "the file manager was not asked";
  platform::GCharPtr uri(
      g_filename_to_uri((downloads_ + "/the report.txt").c_str(), nullptr, nullptr));
  EXPECT_EQ(files.shown, std::vector<std::string>{uri.get()});
  // Once the file manager has shown it, the warning gives way to the result again.
  EXPECT_TRUE(spin_until([&] {
    return notices(window) == std::vector<std::string>{"Downloaded the report.txt"};
  })) << notices(window)[0];
  EXPECT_EQ(gtk_info_bar_get_message_type(bars_of(window)[0]), GTK_MESSAGE_INFO);
}

}  // namespace
