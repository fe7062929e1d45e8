#include "services/dialogs.h"

#include <glib.h>

#include <functional>
#include <utility>

#include "bridge/app.h"
#include "bridge/args.h"
#include "platform/main_thread.h"
#include "services/dialog_gtk.h"
#include "services/dialog_options.h"

namespace services {

using bridge::Args;
using platform::Json;
using platform::Result;

namespace {

// The calling page's window, looked up on the main thread: every dialog is modal to it.
GtkWindow* window_of(bridge::App* app, const std::string& label) {
  platform::WebViewHost* host = app ? app->window(label) : nullptr;
  return host ? host->window() : nullptr;
}

Result<Json> run_message(const bridge::Call& call, const std::string& app_name) {
  return read_message_box(call.args, app_name).transform([&call](MessageBox box) {
    return Json(platform::wait_on_main<std::string>(
        [box = std::move(box), app = call.app,
         label = call.window](std::function<void(std::string)> done) mutable {
          box.parent = window_of(app, label);
          show_message_box(box, std::move(done));
        }));
  });
}

// Shows the chooser and answers null, one path, or (for several allowed) an array of paths.
Result<Json> run_chooser(const Result<FileChooserRequest>& request, const bridge::Call& call) {
  if (!request) return request.failure();
  ChooserAnswer answer = platform::wait_on_main<ChooserAnswer>(
      [request = request.value(), app = call.app,
       label = call.window](std::function<void(ChooserAnswer)> done) mutable {
        request.parent = window_of(app, label);
        show_file_chooser(request, std::move(done));
      });
  if (!answer) return answer.failure();
  if (!answer.value()) return Json(nullptr);
  Json paths = Json::array();
  for (const auto& path : *answer.value()) {
    // The page receives text, and a path that is not UTF-8 cannot be given as text faithfully.
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
      return platform::error("path contains invalid UTF-8 characters");
    }
    paths.push_back(path);
  }
  if (request.value().multiple) return paths;
  if (paths.empty()) return Json(nullptr);
  return paths.front();
}

}  // namespace

bridge::Service dialog_service(std::string app_name) {
  using bridge::Call;
  using bridge::RunsOn;
  return {"dialog",
          {
              {"message", RunsOn::Pool,
               [app_name](const Call& call) { return run_message(call, app_name); }},
              {"open", RunsOn::Pool,
               [](const Call& call) { return run_chooser(read_open_options(call.args), call); }},
              {"save", RunsOn::Pool,
               [](const Call& call) { return run_chooser(read_save_options(call.args), call); }},
          }};
}

}  // namespace services
