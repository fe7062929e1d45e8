#include "program/run.h"

#include "app/app.h"
#include "program/commands.h"
#include "shell/habits/window_state.h"
#include "shell/settings/config.h"
#include "shell/settings/translations.h"
#include "shell/startup/startup.h"
#include "shell/window_setup.h"

namespace zentrova_plivet_lib {

void run(int argc, char** argv) {
  shell::init_translations();
  std::optional<std::string> launch_file = shell::launch_file_from_args(argc, argv);
  bridge::AppBuilder builder;
  assemble(builder, std::move(launch_file));
  shell::AppContext context = shell::build_context_on_thread(shell::embedded_assets());
  bridge::ShellContext shell = shell::shell_context(context);
  shell::restore_window(shell.window, shell::load_window_state(shell::window_state_path()),
                        shell::primary_work_area());
  auto outcome = builder.run(std::move(shell));
  if (!outcome) shell::fatal("erreur lors de l'exécution de l'application: " + outcome.error());
}

}  // namespace zentrova_plivet_lib
