#include "program/run.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "app/runtime.h"
#include "app/session_instance.h"
#include "platform/sandbox.h"
#include "program/clear_site_data.h"
#include "program/commands.h"
#include "program/relaunch.h"
#include "program/saves_at_end.h"
#include "program/session_end.h"
#include "shell/habits/window_state.h"
#include "shell/settings/program_settings.h"
#include "shell/settings/server_url.h"
#include "shell/settings/translations.h"
#include "shell/startup/folders.h"
#include "shell/startup/sandbox.h"
#include "shell/startup/startup.h"
#include "shell/window_setup.h"

namespace program {

namespace {

constexpr const char* kRunFailed = "erreur lors de l'exécution de l'application: ";

std::unique_ptr<app::Runtime> start(const shell::ProgramSettings& settings,
                                    std::optional<std::string> launch_file, GtkApplication* owner,
                                    shell::PendingSandboxChoice& pending_sandbox) {
  app::RuntimeBuilder builder;
  assemble(builder, settings, std::move(launch_file));
  // The application's windows keep it running; the last one to close ends it.
  builder.on_window([owner](app::Runtime&, platform::WebViewHost& host) {
    gtk_application_add_window(owner, host.window());
  });
  // The name people know the program by, where GLib and GTK show one (the accessibility tree
  // among them); the program's short name stays its class and application id.
  g_set_application_name(settings.identity.name.c_str());
  shell::SandboxChoice sandbox = pending_sandbox.choice();
  if (sandbox.mode == shell::SandboxMode::CannotStart) {
    shell::refuse_without_sandbox(sandbox, settings);
    std::exit(101);
  }
  app::RuntimeSetup setup = shell::runtime_setup(
      settings,
      {bridge::program_access_rules(builder.dispatcher()), shell::unsandboxed_notice(sandbox)});
  shell::restore_window(setup.window, shell::load_window_state(shell::window_state_path()),
                        shell::primary_work_area());
  // The program's cache folder, which holds the website cache, is the one the user knows.
  const platform::WebsiteDataFolders needed{setup.website_data->data,
                                            platform::program_cache_folder(settings.short_name)};
  if (auto unusable = shell::unusable_website_folder(needed)) {
    shell::refuse_unusable_folder(*unusable, settings);
    std::exit(101);
  }
  shell::apply_sandbox(setup, sandbox);
  auto built = builder.build(std::move(setup));
  if (!built) shell::fatal(kRunFailed + built.error());
  return std::move(built).value();
}

}  // namespace

int run(int argc, char** argv) {
  // Read once; the runtime's windows keep a reference to them until it is gone.
  const shell::ProgramSettings settings = shell::program_settings();
  // First: the sandbox lets web processes reach the whole cache folder GLib names.
  platform::confine_user_cache(settings.short_name);
  // Found out while GTK starts and the application registers; needed before the web context
  // is made. Taken by the running program only: a later launch's pages are shown by it.
  shell::PendingSandboxChoice pending_sandbox;
  shell::init_translations();
  shell::warn_about_unused_config(shell::resolve_server_url());
  // Checked before the application starts, which would end the program with another status.
  if (!app::open_display())
    shell::fatal(std::string(kRunFailed) + "failed to initialise GTK: cannot open display");
  std::optional<std::string> launch_file = shell::launch_file_from_args(argc, argv);
  std::optional<shell::UnopenableFile> unopenable = shell::unopenable_launch_file(argc, argv);
  const bool clearing = asks_to_clear_site_data(std::vector<std::string>(argv + 1, argv + argc));
  int clearing_status = 0;
  app::SessionInstance instance(settings.identity.identifier);
  std::unique_ptr<app::Runtime> runtime;
  instance.on_start([&] {
    if (clearing)
      return clear_site_data_alone(G_APPLICATION(instance.get()),
                                   shell::program_website_data(settings.short_name),
                                   clearing_status);
    runtime = start(settings, std::move(launch_file), instance.get(), pending_sandbox);
    if (platform::WebViewHost* host = unopenable ? runtime->window(settings.window.label) : nullptr)
      shell::tell_unopenable_launch_file(*host, *unopenable);
    // A logout, a shutdown or `kill` ends the program as its close button would, asking
    // nothing: there may be no one to answer.
    guard_session_end(instance, *runtime, settings.window.label);
    instance.on_end_signals([&, ending = false]() mutable {
      if (std::exchange(ending, true)) return;
      // A save under way finishes first, or is rolled back, and its page hears of it.
      after_saves([&] {
        for (const auto& window : std::vector(runtime->windows())) window->close_without_asking();
      });
    });
  });
  instance.on_relaunch([&](const app::Relaunch& relaunch) {
    if (!runtime) return;
    if (asks_to_clear_site_data(relaunch.args))
      return clear_site_data_for(*runtime, settings.window.label, relaunch);
    take_relaunch(*runtime, settings.window.label, relaunch);
  });
  int status = instance.run(argc, argv);
  // The main loop also stops when the session manager ends the session, and with the last
  // window; the saves under way are let finish all the same.
  finish_saves();
  runtime.reset();
  return clearing ? clearing_status : status;
}

}  // namespace program
