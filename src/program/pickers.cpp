#include "program/pickers.h"

#include <glib.h>

#include <functional>
#include <utility>

#include "platform/gobject_ptr.h"
#include "platform/main_thread.h"
#include "services/dialog_gtk.h"

namespace zentrova_plivet_lib {

using services::ChooserAction;
using services::ChooserAnswer;
using services::FileChooserRequest;

namespace {

platform::Result<platform::Json> pick(FileChooserRequest request) {
  ChooserAnswer answer = platform::wait_on_main<ChooserAnswer>(
      [request = std::move(request)](std::function<void(ChooserAnswer)> done) {
        services::show_file_chooser(request, std::move(done));
      });
  if (!answer) return platform::error("Chemin invalide : " + answer.error());
  if (!answer.value() || answer.value()->empty()) return platform::Json(nullptr);
  const std::string& path = answer.value()->front();
  platform::GCharPtr text(g_utf8_make_valid(path.data(), static_cast<gssize>(path.size())));
  return platform::Json(std::string(text.get()));
}

}  // namespace

platform::Result<platform::Json> pick_directory() {
  FileChooserRequest request;
  request.action = ChooserAction::SelectFolder;
  return pick(std::move(request));
}

platform::Result<platform::Json> pick_open_path() {
  FileChooserRequest request;
  request.action = ChooserAction::Open;
  request.filters.push_back({"Fichiers tableur", {"table.md", "md", "markdown", "txt", "csv"}});
  return pick(std::move(request));
}

platform::Result<platform::Json> pick_save_path(const std::string& filename) {
  FileChooserRequest request;
  request.action = ChooserAction::Save;
  request.filters.push_back({"Excel", {"xls"}});
  request.proposed_name = filename;
  return pick(std::move(request));
}

}  // namespace zentrova_plivet_lib
