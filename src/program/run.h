#pragma once

namespace program {

// Starts the program: keeps the launch file, assembles the application, builds its context
// and runs the main loop. Returns only if the shell's run returns without error.
void run(int argc, char** argv);

}  // namespace program
