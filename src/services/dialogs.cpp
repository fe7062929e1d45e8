#include "services/dialogs.h"

#include <glib.h>

#include <functional>
#include <utility>

#include "bridge/app.h"
#include "bridge/args.h"
#include "services/dialog_gtk.h"
#include "services/dialog_options.h"

namespace services {

using bridge::Args;
using bridge::Request;
using platform::Json;
using platform::Result;

namespace {

using Done = std::function<void(Result<Json>)>;
using Handler = void (*)(const Args& args, const std::string& app_name, GtkWindow* parent,
                         Done done);

void run_message(const Args& args, const std::string& app_name, GtkWindow* parent, Done done) {
  auto box = read_message_box(args, app_name);
  if (!box) return done(platform::error(box.error()));
  box.value().parent = parent;
  show_message_box(box.value(),
                   [done = std::move(done)](std::string answer) { done(Json(std::move(answer))); });
}

// The chooser's answer for the page: null, one path, or (for several allowed) an array.
Result<Json> chooser_answer(const ChooserAnswer& answer, bool multiple) {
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
  if (multiple) return paths;
  if (paths.empty()) return Json(nullptr);
  return paths.front();
}

void run_chooser(Result<FileChooserRequest> request, GtkWindow* parent, Done done) {
  if (!request) return done(platform::error(request.error()));
  request.value().parent = parent;
  bool multiple = request.value().multiple;
  show_file_chooser(request.value(), [multiple, done = std::move(done)](ChooserAnswer answer) {
    done(chooser_answer(answer, multiple));
  });
}

void run_open(const Args& args, const std::string&, GtkWindow* parent, Done done) {
  run_chooser(read_open_options(args), parent, std::move(done));
}

void run_save(const Args& args, const std::string&, GtkWindow* parent, Done done) {
  run_chooser(read_save_options(args), parent, std::move(done));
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

// Dialogs run on the main thread and answer when the user is done; waiting for a person must
// not hold one of the pool's workers, or a page could starve every other command with boxes.
bool DialogService::handle(std::string_view command, Request& request) {
  for (const auto& entry : kCommands) {
    if (entry.name != command) continue;
    platform::WebViewHost* host = request.app ? request.app->window(request.window_label) : nullptr;
    Args args(std::string(command), request.payload);
    entry.run(args, app_name_, host ? host->window() : nullptr,
              [responder = request.responder](Result<Json> result) {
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
