#include "services/dialog/dialogs.h"

#include <glib.h>

#include <functional>
#include <utility>

#include "app/app.h"
#include "bridge/args.h"
#include "platform/widgets/dialog_gtk.h"
#include "services/dialog/dialog_options.h"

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

void run_message(const bridge::Call& call, const std::string& app_name, bridge::Done done) {
  auto box = read_message_box(call.args, app_name);
  if (!box) return done(box.failure());
  box.value().parent = window_of(call.app, call.window);
  show_message_box(box.value(),
                   [done = std::move(done)](std::string answer) { done(Json(std::move(answer))); });
}

// The chosen paths as the page receives them: null, one path, or (for several allowed) an
// array of paths.
Result<Json> chooser_reply(const ChooserAnswer& answer, bool multiple) {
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
  if (multiple) return paths;
  if (paths.empty()) return Json(nullptr);
  return paths.front();
}

void run_chooser(Result<FileChooserRequest> request, const bridge::Call& call, bridge::Done done) {
  if (!request) return done(request.failure());
  request.value().parent = window_of(call.app, call.window);
  const bool multiple = request.value().multiple;
  show_file_chooser(request.value(), [done = std::move(done), multiple](ChooserAnswer answer) {
    done(chooser_reply(answer, multiple));
  });
}

}  // namespace

bridge::Service dialog_service(std::string app_name) {
  using bridge::Call;
  using bridge::RunsOn;
  return {"dialog",
          {
              {"message", RunsOn::MainThreadLater, nullptr,
               [app_name](const Call& call, bridge::Done done) {
                 run_message(call, app_name, std::move(done));
               }},
              {"open", RunsOn::MainThreadLater, nullptr,
               [](const Call& call, bridge::Done done) {
                 run_chooser(read_open_options(call.args), call, std::move(done));
               }},
              {"save", RunsOn::MainThreadLater, nullptr,
               [](const Call& call, bridge::Done done) {
                 run_chooser(read_save_options(call.args), call, std::move(done));
               }},
          }};
}

}  // namespace services
