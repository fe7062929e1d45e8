#include "program/run.h"

#include "bridge/app.h"
#include "program/commands.h"
#include "shell/config.h"
#include "shell/startup.h"
#include "shell/translations.h"

namespace zentrova_plivet_lib {

void run(int argc, char** argv) {
  shell::init_translations();
  std::optional<std::string> launch_file = shell::launch_file_from_args(argc, argv);
  bridge::AppBuilder builder;
  assemble(builder, std::move(launch_file));
  shell::AppContext context = shell::build_context_on_thread(shell::embedded_assets());
  auto outcome = builder.run(shell::shell_context(context));
  if (!outcome) shell::fatal("erreur lors de l'exécution de l'application: " + outcome.error());
}

}  // namespace zentrova_plivet_lib
