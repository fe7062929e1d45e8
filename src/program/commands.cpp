#include "program/commands.h"

#include <memory>

#include "app/runtime.h"
#include "bridge/command.h"
#include "desktop/file_association.h"
#include "files/path_keys.h"
#include "files/text_files.h"
#include "program/launch_file.h"
#include "program/pickers.h"
#include "services/app/app.h"
#include "services/dialog/dialogs.h"
#include "services/event/events.h"
#include "services/image/image.h"
#include "services/menu/menu.h"
#include "services/opener/opener.h"
#include "services/path/path.h"
#include "services/resources/resources.h"
#include "services/tray/tray.h"
#include "services/webview/webview.h"
#include "services/window/window.h"
#include "shell/loading/load_recovery.h"
#include "shell/page_rules/server_guards.h"
#include "shell/settings/program_settings.h"
#include "shell/settings/server_url.h"
#include "shell/startup/startup.h"

namespace program {

using platform::Json;
using platform::Result;

namespace {

using bridge::Call;
using bridge::Reply;
using bridge::RunsOn;

Result<Json> get_server_url(const Call& call) {
  shell::ServerUrl address = shell::resolve_server_url();
  if (platform::WebViewHost* host = call.runtime ? call.runtime->window(call.window) : nullptr)
    shell::stop_start_page_at_unopenable(*host, call.origin, address);
  return address.url;
}

Result<Json> hand_over_launch_file(const Call& call) {
  platform::WebViewHost* host = call.runtime->window(call.window);
  DocumentRef caller{call.window, host ? host->document() : 0};
  return program::open_from_arg(call.runtime->state<LaunchFileState>(), caller);
}

Result<Json> document_follows_crash(const Call& call) {
  platform::WebViewHost* host = call.runtime ? call.runtime->window(call.window) : nullptr;
  return host && shell::document_follows_crash(*host);
}

Result<Json> read_text_file(const Call& call) {
  auto path = call.args.path("path");
  if (!path) return path.failure();
  return files::read_text_file(path.value());
}

Result<Json> write_text_file(const Call& call) {
  auto path = call.args.path("path");
  if (!path) return path.failure();
  // This is a view and not a copy, so it may be used only while the call's arguments live.
  auto content = call.args.string_view("content");
  if (!content) return content.failure();
  return bridge::as_null(files::write_text_file(path.value(), content.value()));
}

Result<Json> list_dir(const Call& call) {
  auto path = call.args.path("path");
  if (!path) return path.failure();
  auto ext = call.args.string("ext");
  if (!ext) return ext.failure();
  return files::list_dir(path.value(), ext.value());
}

Result<Json> dir_exists(const Call& call) {
  auto path = call.args.path("path");
  if (!path) return path.failure();
  // Only the argument can fail this command: the outcome of the check itself is always sent as a
  // plain value.
  return Json(files::dir_exists(path.value()));
}

// Calls on one path keep their order; a write also changes its folder, so a listing of that
// folder keeps its order with it.
std::vector<std::string> the_path(const Call& call) {
  auto path = call.args.path("path");
  if (!path) return {};
  return {files::path_key(path.value())};
}

std::vector<std::string> the_path_and_its_folder(const Call& call) {
  auto path = call.args.path("path");
  if (!path) return {};
  return {files::path_key(path.value()), files::folder_key(path.value())};
}

Result<Json> associate_files(const Call&) {
  return desktop::associate_files();
}

// The pickers are modal to the calling page's window and answer once the user has chosen.
Result<Reply> ask_directory(const Call& call) {
  // call.later() gives the callback that will answer this call, and Reply::later() says that the
  // returned value is not yet the answer. The handler must therefore not answer in both ways.
  start_pick_directory(parent_window(call), call.later());
  return Reply::later();
}

Result<Reply> ask_open_path(const Call& call) {
  start_pick_open_path(parent_window(call), call.later());
  return Reply::later();
}

Result<Reply> ask_save_path(const Call& call) {
  auto filename = call.args.string("filename");
  // A bad filename is answered at once, before call.later() is taken and before a chooser is
  // shown.
  if (!filename) return filename.failure();
  start_pick_save_path(parent_window(call), filename.value(), call.later());
  return Reply::later();
}

}  // namespace

std::vector<bridge::Command> command_table() {
  using bridge::ArgKind;
  return {
      {"get_server_url", RunsOn::MainThread, get_server_url},
      {"open_from_arg", RunsOn::MainThread, hand_over_launch_file},
      {"read_text_file", RunsOn::InOrder, read_text_file, {{"path", ArgKind::Path}}, the_path},
      {"write_text_file",
       RunsOn::InOrder,
       write_text_file,
       {{"path", ArgKind::Path}, {"content", ArgKind::String}},
       the_path_and_its_folder},
      {"list_dir",
       RunsOn::InOrder,
       list_dir,
       {{"path", ArgKind::Path}, {"ext", ArgKind::String}},
       the_path},
      {"dir_exists", RunsOn::InOrder, dir_exists, {{"path", ArgKind::Path}}, the_path},
      {"associate_files", RunsOn::MainThread, associate_files},
      {"pick_directory", RunsOn::MainThread, ask_directory},
      {"pick_open_path", RunsOn::MainThread, ask_open_path},
      {"pick_save_path", RunsOn::MainThread, ask_save_path, {{"filename", ArgKind::String}}},
      {"document_follows_crash", RunsOn::MainThread, document_follows_crash},
  };
}

void assemble(app::RuntimeBuilder& builder, const shell::ProgramSettings& settings,
              std::optional<std::string> launch_file) {
  builder.service(services::opener_service());
  builder.service(services::dialog_service(settings.identity.name));
  auto events = std::make_shared<services::EventHub>();
  builder.manage(events);
  builder.service(services::event_service(events));
  builder.service(services::app_service(settings.identity));
  builder.service(services::window_service());
  builder.service(services::path_service(settings.identity.identifier));
  builder.service(services::make_webview_service(PLIVET_INSPECTOR));
  builder.service(services::make_image_service());
  builder.service(services::make_resources_service());
  builder.service(services::make_menu_service());
  builder.service(services::make_tray_service());
  builder.manage(std::make_shared<services::ResourceTable>());
  builder.manage(std::make_shared<services::WindowMenus>());
  if (!builder.manage(std::make_shared<LaunchFileState>(std::move(launch_file))))
    shell::fatal("state for type 'program::LaunchFileState' is already being managed");
  builder.commands(command_table());
}

bridge::Dispatcher assembled_commands() {
  app::RuntimeBuilder builder;
  assemble(builder, shell::program_settings(), std::nullopt);
  return builder.dispatcher();
}

}  // namespace program
