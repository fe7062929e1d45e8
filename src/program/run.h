#pragma once

namespace program {

// Starts the program: keeps the launch file, assembles the application, builds its context
// and runs the main loop. Answers the exit status once the saves under way have finished.
int run(int argc, char** argv);

}  // namespace program
