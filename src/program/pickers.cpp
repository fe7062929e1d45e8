#include "program/pickers.h"

#include <glib.h>

#include <functional>
#include <utility>

#include "platform/gobject_ptr.h"
#include "services/dialog_gtk.h"

namespace zentrova_plivet_lib {

using services::ChooserAction;
using services::ChooserAnswer;
using services::FileChooserRequest;

namespace {

void pick(FileChooserRequest request, GtkWindow* parent, PickAnswer done) {
  request.parent = parent;
  services::show_file_chooser(request, [done = std::move(done)](ChooserAnswer answer) {
    if (!answer) return done(platform::error("Chemin invalide : " + answer.error()));
    if (!answer.value() || answer.value()->empty()) return done(platform::Json(nullptr));
    const std::string& path = answer.value()->front();
    platform::GCharPtr text(g_utf8_make_valid(path.data(), static_cast<gssize>(path.size())));
    done(platform::Json(std::string(text.get())));
  });
}

}  // namespace

void pick_directory(GtkWindow* parent, PickAnswer done) {
  FileChooserRequest request;
  request.action = ChooserAction::SelectFolder;
  pick(std::move(request), parent, std::move(done));
}

void pick_open_path(GtkWindow* parent, PickAnswer done) {
  FileChooserRequest request;
  request.action = ChooserAction::Open;
  request.filters.push_back({"Fichiers tableur", {"table.md", "md", "markdown", "txt", "csv"}});
  pick(std::move(request), parent, std::move(done));
}

void pick_save_path(const std::string& filename, GtkWindow* parent, PickAnswer done) {
  FileChooserRequest request;
  request.action = ChooserAction::Save;
  request.filters.push_back({"Excel", {"xls"}});
  request.proposed_name = filename;
  pick(std::move(request), parent, std::move(done));
}

}  // namespace zentrova_plivet_lib
