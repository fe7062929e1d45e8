#pragma once

namespace zentrova_plivet_lib {

// Starts the program: keeps the launch file, assembles the application, builds its context
// and runs the main loop. Returns only if the shell's run returns without error.
void run(int argc, char** argv);

}  // namespace zentrova_plivet_lib
