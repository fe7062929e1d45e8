#include "services/dialogs.h"

#include <glib.h>

#include <functional>
#include <utility>

#include "bridge/args.h"
#include "platform/main_thread.h"
#include "platform/task_pool.h"
#include "services/dialog_gtk.h"
#include "services/dialog_options.h"

namespace services {

using bridge::Args;
using bridge::Request;
using platform::Json;
using platform::Result;

namespace {

using Handler = Result<Json> (*)(const Args& args, const std::string& app_name);

Result<Json> run_message(const Args& args, const std::string& app_name) {
  auto box = read_message_box(args, app_name);
  if (!box) return platform::error(box.error());
  std::string answer = platform::wait_on_main<std::string>(
      [box = std::move(box).value()](std::function<void(std::string)> done) {
        show_message_box(box, std::move(done));
      });
  return Json(std::move(answer));
}

// Shows the chooser and answers null, one path, or (for several allowed) an array of paths.
Result<Json> run_chooser(const Result<FileChooserRequest>& request) {
  if (!request) return platform::error(request.error());
  ChooserAnswer answer = platform::wait_on_main<ChooserAnswer>(
      [request = request.value()](std::function<void(ChooserAnswer)> done) {
        show_file_chooser(request, std::move(done));
      });
  if (!answer) return platform::error(answer.error());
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

Result<Json> run_open(const Args& args, const std::string&) {
  return run_chooser(read_open_options(args));
}

Result<Json> run_save(const Args& args, const std::string&) {
  return run_chooser(read_save_options(args));
}

struct Command {
  std::string_view name;
  Handler run;
};

constexpr Command kCommands[] = {
    {"message", &run_message},
    {"open", &run_open},
    {"save", &run_save},
};

}  // namespace

DialogService::DialogService(std::string app_name) : app_name_(std::move(app_name)) {}

bool DialogService::handle(std::string_view command, Request& request) {
  for (const auto& entry : kCommands) {
    if (entry.name != command) continue;
    platform::spawn_task([run = entry.run, name = std::string(command),
                          payload = std::move(request.payload),
                          responder = std::move(request.responder), app_name = app_name_] {
      Args args(name, payload);
      auto result = run(args, app_name);
      if (result) {
        responder->resolve(std::move(result).value());
      } else {
        responder->reject(Json(result.error()));
      }
    });
    return true;
  }
  return false;
}

}  // namespace services
