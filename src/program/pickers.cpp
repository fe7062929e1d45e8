#include "program/pickers.h"

#include <glib.h>

#include <utility>

#include "platform/gobject_ptr.h"
#include "platform/widgets/dialog_gtk.h"

namespace program {

using platform::ChooserAction;
using platform::ChooserAnswer;
using platform::FileChooserRequest;

namespace {

platform::Result<platform::Json> picked(const platform::ChooserAnswer& answer) {
  if (!answer) return platform::error("Chemin invalide : " + answer.error());
  if (!answer.value() || answer.value()->empty()) return platform::Json(nullptr);
  const std::string& path = answer.value()->front();
  platform::GCharPtr text(g_utf8_make_valid(path.data(), static_cast<gssize>(path.size())));
  return platform::Json(std::string(text.get()));
}

void start(platform::FileChooserRequest request, GtkWindow* parent, PickDone done) {
  request.parent = parent;
  platform::show_file_chooser(
      request, [done = std::move(done)](platform::ChooserAnswer answer) { done(picked(answer)); });
}

platform::FileChooserRequest directory_request() {
  platform::FileChooserRequest request;
  request.action = platform::ChooserAction::SelectFolder;
  return request;
}

platform::FileChooserRequest open_request() {
  platform::FileChooserRequest request;
  request.action = platform::ChooserAction::Open;
  request.filters.push_back({"Fichiers tableur", {"table.md", "md", "markdown", "txt", "csv"}});
  return request;
}

platform::FileChooserRequest save_request(const std::string& filename) {
  platform::FileChooserRequest request;
  request.action = platform::ChooserAction::Save;
  request.filters.push_back({"Excel", {"xls"}});
  request.proposed_name = filename;
  return request;
}

}  // namespace

void start_pick_directory(GtkWindow* parent, PickDone done) {
  start(directory_request(), parent, std::move(done));
}

void start_pick_open_path(GtkWindow* parent, PickDone done) {
  start(open_request(), parent, std::move(done));
}

void start_pick_save_path(GtkWindow* parent, const std::string& filename, PickDone done) {
  start(save_request(filename), parent, std::move(done));
}

}  // namespace program
