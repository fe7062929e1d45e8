#include "services/dialog/dialogs.h"

#include <glib.h>

#include <functional>
#include <utility>

#include "platform/widgets/dialog_gtk.h"
#include "services/dialog/dialog_options.h"
#include "services/support/service.h"

namespace services {

using bridge::Reply;
using platform::ChooserAnswer;
using platform::FileChooserRequest;

namespace {

Result<Reply> message(const Call& call, const std::string& app_name) {
  auto box = read_message_box(call.args, app_name);
  if (!box) return box.failure();
  box.value().parent = parent_window(call);
  platform::show_message_box(
      box.value(), [done = call.later()](std::string answer) { done(Json(std::move(answer))); });
  return Reply::later();
}

// The chosen paths as the page receives them: null, one path, or (for several allowed) an
// array of paths.
Result<Json> chooser_reply(const ChooserAnswer& answer, bool multiple) {
  if (!answer) return answer.failure();
  // An answer without a value is no failure: it becomes null even when several paths were allowed.
  if (!answer.value()) return Json(nullptr);
  Json paths = Json::array();
  for (const auto& path : *answer.value()) {
    // The page receives text, and a path that is not UTF-8 cannot be given as text faithfully.
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
      return platform::error("path contains invalid UTF-8 characters");
    }
    paths.push_back(path);
  }
  // One chosen path "/a" goes back as ["/a"] when several were allowed and as plain "/a"
  // otherwise.
  if (multiple) return paths;
  if (paths.empty()) return Json(nullptr);
  return paths.front();
}

Result<Reply> choose(Result<FileChooserRequest> request, const Call& call) {
  if (!request) return request.failure();
  request.value().parent = parent_window(call);
  const bool multiple = request.value().multiple;
  platform::show_file_chooser(request.value(),
                              [done = call.later(), multiple](ChooserAnswer answer) {
                                done(chooser_reply(answer, multiple));
                              });
  return Reply::later();
}

Result<Reply> open(const Call& call) {
  return choose(read_open_options(call.args), call);
}

Result<Reply> save(const Call& call) {
  return choose(read_save_options(call.args), call);
}

}  // namespace

bridge::Service dialog_service(std::string app_name) {
  return {"dialog",
          {
              {"message", RunsOn::MainThread,
               [app_name](const Call& call) { return message(call, app_name); }},
              {"open", RunsOn::MainThread, open},
              {"save", RunsOn::MainThread, save},
          },
          /*core=*/false};
}

}  // namespace services
