#include "services/dialogs.h"

#include <glib.h>

#include <functional>
#include <utility>

#include "bridge/args.h"
#include "platform/main_thread.h"
#include "services/dialog_gtk.h"
#include "services/dialog_options.h"

namespace services {

using bridge::Args;
using platform::Json;
using platform::Result;

namespace {

Result<Json> run_message(const Args& args, const std::string& app_name) {
  return read_message_box(args, app_name).transform([](MessageBox box) {
    return Json(platform::wait_on_main<std::string>(
        [box = std::move(box)](std::function<void(std::string)> done) {
          show_message_box(box, std::move(done));
        }));
  });
}

// Shows the chooser and answers null, one path, or (for several allowed) an array of paths.
Result<Json> run_chooser(const Result<FileChooserRequest>& request) {
  if (!request) return request.failure();
  ChooserAnswer answer = platform::wait_on_main<ChooserAnswer>(
      [request = request.value()](std::function<void(ChooserAnswer)> done) {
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
               [app_name](const Call& call) { return run_message(call.args, app_name); }},
              {"open", RunsOn::Pool,
               [](const Call& call) { return run_chooser(read_open_options(call.args)); }},
              {"save", RunsOn::Pool,
               [](const Call& call) { return run_chooser(read_save_options(call.args)); }},
          }};
}

}  // namespace services
