#include "program/run.h"

#include <cstdlib>

#include "app/app.h"
#include "platform/sandbox.h"
#include "program/commands.h"
#include "shell/habits/window_state.h"
#include "shell/settings/config.h"
#include "shell/settings/translations.h"
#include "shell/startup/sandbox.h"
#include "shell/startup/startup.h"
#include "shell/window_setup.h"

namespace zentrova_plivet_lib {

void run(int argc, char** argv) {
  // First: the sandbox lets web processes reach the whole cache folder GLib names.
  platform::confine_user_cache(shell::program_config().short_name);
  shell::init_translations();
  // Found out while the rest of start-up goes on; needed before the web context is made.
  shell::PendingSandboxChoice pending_sandbox;
  std::optional<std::string> launch_file = shell::launch_file_from_args(argc, argv);
  bridge::AppBuilder builder;
  assemble(builder, std::move(launch_file));
  shell::AppContext context = shell::build_context_on_thread(shell::embedded_assets());
  // The name people know the program by, where GLib and GTK show one (the accessibility tree
  // among them); the program's short name stays its class and application id.
  g_set_application_name(context.config.product_name.c_str());
  bridge::ShellContext shell = shell::shell_context(context);
  shell::restore_window(shell.window, shell::load_window_state(shell::window_state_path()),
                        shell::primary_work_area());
  shell::SandboxChoice sandbox = pending_sandbox.choice();
  if (sandbox.mode == shell::SandboxMode::CannotStart) {
    shell::refuse_without_sandbox(sandbox);
    std::exit(101);
  }
  shell::apply_sandbox(shell, sandbox);
  auto outcome = builder.run(std::move(shell));
  if (!outcome) shell::fatal("erreur lors de l'exécution de l'application: " + outcome.error());
}

}  // namespace zentrova_plivet_lib
