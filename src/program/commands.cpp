#include "program/commands.h"

#include <memory>

#include "bridge/app.h"
#include "bridge/dispatcher.h"
#include "desktop/file_association.h"
#include "files/text_files.h"
#include "program/app_state.h"
#include "program/launch_file.h"
#include "program/pickers.h"
#include "services/app.h"
#include "services/dialogs.h"
#include "services/events.h"
#include "services/opener.h"
#include "services/path.h"
#include "services/window.h"
#include "shell/config.h"
#include "shell/server_url.h"
#include "shell/startup.h"

namespace zentrova_plivet_lib {

using platform::Json;
using platform::Result;

namespace {

template <class T>
Result<Json> as_json(Result<T> outcome) {
  if (!outcome) return platform::error(outcome.error());
  return Json(std::move(outcome).value());
}

Result<Json> as_json(Result<void> outcome) {
  if (!outcome) return platform::error(outcome.error());
  return Json(nullptr);
}

// The window of the page that called: a chooser is modal to it.
GtkWindow* parent_of(const bridge::CommandCall& call) {
  platform::WebViewHost* host = call.app ? call.app->window(call.window_label) : nullptr;
  return host ? host->window() : nullptr;
}

}  // namespace

std::vector<bridge::Command> command_table() {
  using bridge::CommandCall;
  using bridge::RunsOn;
  return {
      {"get_server_url", RunsOn::MainThread,
       [](const CommandCall&) -> Result<Json> { return Json(shell::get_server_url()); }},
      {"open_from_arg", RunsOn::MainThread,
       [](const CommandCall& call) { return open_from_arg(call.app->state<AppState>()); }},
      {"read_text_file", RunsOn::MainThread,
       [](const CommandCall& call) -> Result<Json> {
         auto path = call.args.path("path");
         if (!path) return platform::error(path.error());
         return as_json(files::read_text_file(path.value()));
       }},
      {"write_text_file", RunsOn::MainThread,
       [](const CommandCall& call) -> Result<Json> {
         auto path = call.args.path("path");
         if (!path) return platform::error(path.error());
         auto content = call.args.string_view("content");
         if (!content) return platform::error(content.error());
         return as_json(files::write_text_file(path.value(), content.value()));
       }},
      {"list_dir", RunsOn::MainThread,
       [](const CommandCall& call) -> Result<Json> {
         auto path = call.args.path("path");
         if (!path) return platform::error(path.error());
         auto ext = call.args.string("ext");
         if (!ext) return platform::error(ext.error());
         return as_json(files::list_dir(path.value(), ext.value()));
       }},
      {"dir_exists", RunsOn::MainThread,
       [](const CommandCall& call) -> Result<Json> {
         auto path = call.args.path("path");
         if (!path) return platform::error(path.error());
         return Json(files::dir_exists(path.value()));
       }},
      {"associate_files", RunsOn::MainThread,
       [](const CommandCall&) { return as_json(desktop::associate_files()); }},
      {"pick_directory", RunsOn::MainThreadAnswersLater, nullptr,
       [](const CommandCall& call, bridge::Answer done) {
         pick_directory(parent_of(call), std::move(done));
       }},
      {"pick_open_path", RunsOn::MainThreadAnswersLater, nullptr,
       [](const CommandCall& call, bridge::Answer done) {
         pick_open_path(parent_of(call), std::move(done));
       }},
      {"pick_save_path", RunsOn::MainThreadAnswersLater, nullptr,
       [](const CommandCall& call, bridge::Answer done) {
         auto filename = call.args.string("filename");
         if (!filename) return done(platform::error(filename.error()));
         pick_save_path(filename.value(), parent_of(call), std::move(done));
       }},
  };
}

void assemble(bridge::AppBuilder& builder, std::optional<std::string> launch_file) {
  shell::AppConfig config = shell::program_config();
  builder.service(std::make_shared<services::OpenerService>());
  builder.service(std::make_shared<services::DialogService>(config.product_name));
  builder.service(std::make_shared<services::EventService>());
  builder.service(std::make_shared<services::AppInfoService>(services::AppIdentity{
      config.product_name, config.version, config.identifier, PLIVET_VERSION}));
  builder.service(std::make_shared<services::WindowService>());
  builder.service(std::make_shared<services::PathService>(config.identifier));
  if (!builder.manage(std::make_shared<AppState>(std::move(launch_file))))
    shell::fatal("state for type 'zentrova_plivet_lib::AppState' is already being managed");
  builder.dispatcher(bridge::make_dispatcher(command_table()));
  builder.setup([](bridge::App&) { return Result<void>(); });
}

}  // namespace zentrova_plivet_lib
