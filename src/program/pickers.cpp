/*
 * Builds a request for each kind of chooser and sends it down one of two paths. The start_
 * functions give it to start() with a parent window, and the answer comes later through the
 * callback. The pick_ functions go through wait_for(), which uses the same start() without a
 * parent and blocks the caller until the callback has run. Both paths end in picked(), which turns
 * the chooser's answer into the JSON result.
 */
#include "program/pickers.h"

#include <glib.h>

#include <utility>

#include "platform/gobject_ptr.h"
#include "platform/main_thread.h"
#include "platform/widgets/dialog_gtk.h"

namespace zentrova_plivet_lib {

using services::ChooserAction;
using services::ChooserAnswer;
using services::FileChooserRequest;

namespace {

platform::Result<platform::Json> picked(const ChooserAnswer& answer) {
  if (!answer) return platform::error("Chemin invalide : " + answer.error());
  // No selection and an empty one both count as cancelled, which is a null answer and not an
  // error.
  if (!answer.value() || answer.value()->empty()) return platform::Json(nullptr);
  const std::string& path = answer.value()->front();
  // A file name may hold bytes that are not UTF-8, which JSON text cannot carry: a lone byte 0xE9
  // comes out as U+FFFD. The call returns a new string, which GCharPtr owns.
  platform::GCharPtr text(g_utf8_make_valid(path.data(), static_cast<gssize>(path.size())));
  return platform::Json(std::string(text.get()));
}

void start(FileChooserRequest request, GtkWindow* parent, PickDone done) {
  request.parent = parent;
  // The callback moves into the lambda because the answer may come long after this function has
  // returned.
  services::show_file_chooser(
      request, [done = std::move(done)](ChooserAnswer answer) { done(picked(answer)); });
}

FileChooserRequest directory_request() {
  FileChooserRequest request;
  request.action = ChooserAction::SelectFolder;
  return request;
}

FileChooserRequest open_request() {
  FileChooserRequest request;
  request.action = ChooserAction::Open;
  request.filters.push_back({"Fichiers tableur", {"table.md", "md", "markdown", "txt", "csv"}});
  return request;
}

FileChooserRequest save_request(const std::string& filename) {
  FileChooserRequest request;
  request.action = ChooserAction::Save;
  request.filters.push_back({"Excel", {"xls"}});
  request.proposed_name = filename;
  return request;
}

platform::Result<platform::Json> wait_for(FileChooserRequest request) {
  // The request is shown on the main thread while this thread waits for the PickDone it supplies
  // to be called.
  return platform::wait_on_main<platform::Result<platform::Json>>(
      [request = std::move(request)](PickDone done) { start(request, nullptr, std::move(done)); });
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

platform::Result<platform::Json> pick_directory() {
  return wait_for(directory_request());
}

platform::Result<platform::Json> pick_open_path() {
  return wait_for(open_request());
}

platform::Result<platform::Json> pick_save_path(const std::string& filename) {
  return wait_for(save_request(filename));
}

}  // namespace zentrova_plivet_lib
