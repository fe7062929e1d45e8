#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime.h"
#include "platform/ipc.h"
#include "shell/settings/program_settings.h"

namespace testing_support {

// Scheme of the test pages; registered with the web view only in the test binary, so its
// pages count as local there and nowhere else.
inline constexpr const char* kTestScheme = "plivet-test";

// The program's application as the shipped program assembles it (services, state,
// dispatcher, access rules, page scripts), plus the test scheme serving tests/pages and
// pages set from code. Its window is hidden unless `visible`.
class TestApp {
 public:
  struct Options {
    std::optional<std::string> launch_file;
    bool visible = false;
    // Origins of the hosted application to admit, as a deployment build would.
    std::vector<std::string> trusted_origins;
    // Waits between automatic retries of a failed load (the program's own when absent).
    std::optional<std::vector<int>> retry_delays_seconds;
    // Where website data (the HTTP cache among it) is kept; in memory when absent. The first
    // test app of the process decides, as the program's one web context is made only once.
    std::optional<platform::WebsiteDataFolders> website_data;
    // What the main window's bar says, as where pages run without the sandbox; none when empty.
    std::string unsandboxed_notice;
  };
  TestApp() : TestApp(Options{}) {}
  explicit TestApp(Options options);
  ~TestApp();

  app::Runtime& runtime() { return *runtime_; }
  platform::WebViewHost& page();

  // Serves `html` at plivet-test://localhost/<name>.
  static void set_test_page(const std::string& name, const std::string& html);

  // Loads `url` in the main window and waits until the load has finished.
  bool load(const std::string& url);

  // Runs `body` as the body of an async function in the page and waits for its promise.
  struct Outcome {
    bool ok = false;
    platform::Json value;  // the resolved value as JSON (undefined becomes null)
    std::string error;     // the rejection's message
  };
  Outcome run(const std::string& body, int timeout_ms = 20000);
  // A click of the user's own in the page's top left corner, as the mouse gives it: what the
  // program counts as the user's gesture (a script's click alone is none).
  void user_clicks();
  // The same in another web view (a popup, say).
  static Outcome run_in(WebKitWebView* view, const std::string& body, int timeout_ms = 20000);

 private:
  // The program's settings, but for the test's retry delays; they outlive the runtime.
  shell::ProgramSettings settings_;
  std::unique_ptr<app::Runtime> runtime_;
};

}  // namespace testing_support
