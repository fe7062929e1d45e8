#pragma once

#include "app/app.h"
#include "shell/settings/config.h"

namespace shell {

// The shell's view of the context.
app::ShellContext shell_context(const AppContext& context);

}  // namespace shell
