#include "program/commands.h"

#include <memory>

#include "app/app.h"
#include "bridge/command.h"
#include "desktop/file_association.h"
#include "files/text_files.h"
#include "program/app_state.h"
#include "program/launch_file.h"
#include "program/pickers.h"
#include "services/app/app.h"
#include "services/dialog/dialogs.h"
#include "services/image/image.h"
#include "services/menu/menu.h"
#include "services/opener/opener.h"
#include "services/path/path.h"
#include "services/support/events.h"
#include "services/support/resources.h"
#include "services/tray/tray.h"
#include "services/webview/webview.h"
#include "services/window/file_drop.h"
#include "services/window/window.h"
#include "services/window/window_events.h"
#include "shell/settings/config.h"
#include "shell/settings/server_url.h"
#include "shell/startup/startup.h"

namespace zentrova_plivet_lib {

using platform::Json;
using platform::Result;

namespace {

// The calling page's window, looked up on the main thread: the program's choosers are modal
// to it.
GtkWindow* parent_window(const bridge::Call& call) {
  platform::WebViewHost* host = call.app ? call.app->window(call.window) : nullptr;
  return host ? host->window() : nullptr;
}

PickDone to_reply(bridge::Done done) {
  return [done = std::move(done)](Result<Json> answer) { done(std::move(answer)); };
}

}  // namespace

std::vector<bridge::Command> command_table() {
  using bridge::Call;
  using bridge::RunsOn;
  return {
      {"get_server_url", RunsOn::MainThread,
       [](const Call&) -> Result<Json> { return shell::get_server_url(); }},
      {"open_from_arg", RunsOn::MainThread,
       [](const Call& call) {
         platform::WebViewHost* host = call.app->window(call.window);
         DocumentRef caller{call.window, host ? host->document() : 0};
         return open_from_arg(call.app->state<AppState>(), caller);
       }},
      {"read_text_file", RunsOn::MainThread,
       [](const Call& call) {
         return call.args.path("path").and_then(
             [](const std::string& path) -> Result<Json> { return files::read_text_file(path); });
       }},
      {"write_text_file", RunsOn::MainThread,
       [](const Call& call) {
         return call.args.path("path").and_then([&](const std::string& path) {
           return call.args.string_view("content").and_then([&](std::string_view content) {
             return bridge::as_null(files::write_text_file(path, content));
           });
         });
       }},
      {"list_dir", RunsOn::MainThread,
       [](const Call& call) {
         return call.args.path("path").and_then([&](const std::string& path) {
           return call.args.string("ext").and_then(
               [&](const std::string& ext) -> Result<Json> { return files::list_dir(path, ext); });
         });
       }},
      {"dir_exists", RunsOn::MainThread,
       [](const Call& call) {
         return call.args.path("path").transform(
             [](const std::string& path) { return Json(files::dir_exists(path)); });
       }},
      {"associate_files", RunsOn::MainThread,
       [](const Call&) -> Result<Json> { return desktop::associate_files(); }},
      {"pick_directory", RunsOn::MainThreadLater, nullptr,
       [](const Call& call, bridge::Done done) {
         start_pick_directory(parent_window(call), to_reply(std::move(done)));
       }},
      {"pick_open_path", RunsOn::MainThreadLater, nullptr,
       [](const Call& call, bridge::Done done) {
         start_pick_open_path(parent_window(call), to_reply(std::move(done)));
       }},
      {"pick_save_path", RunsOn::MainThreadLater, nullptr,
       [](const Call& call, bridge::Done done) {
         auto filename = call.args.string("filename");
         if (!filename) return done(filename.failure());
         start_pick_save_path(parent_window(call), filename.value(), to_reply(std::move(done)));
       }},
  };
}

void assemble(bridge::AppBuilder& builder, std::optional<std::string> launch_file) {
  shell::AppConfig config = shell::program_config();
  builder.service(services::opener_service());
  builder.service(services::dialog_service(config.product_name));
  auto events = std::make_shared<services::EventHub>();
  builder.manage(events);
  builder.service(services::event_service(events));
  builder.service(services::app_service(services::AppIdentity{config.product_name, config.version,
                                                              config.identifier, PLIVET_VERSION}));
  builder.service(services::window_service());
  builder.service(services::path_service(config.identifier));
  builder.service(services::make_webview_service());
  builder.service(services::make_image_service());
  builder.service(services::make_resources_service());
  builder.service(services::make_menu_service());
  builder.service(services::make_tray_service());
  builder.manage(std::make_shared<services::ResourceTable>());
  builder.manage(std::make_shared<services::WindowMenus>());
  builder.on_window(services::track_documents);
  builder.on_window(services::watch_menus);
  builder.on_window(services::watch_window);
  builder.on_window(services::watch_file_drops);
  if (!builder.manage(std::make_shared<AppState>(std::move(launch_file))))
    shell::fatal("state for type 'zentrova_plivet_lib::AppState' is already being managed");
  builder.commands(command_table());
  builder.setup([](bridge::App&) { return Result<void>(); });
}

}  // namespace zentrova_plivet_lib
