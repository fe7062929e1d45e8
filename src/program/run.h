#pragma once

namespace program {

// Starts the program: reads its settings, keeps the launch file, assembles and builds the
// runtime and runs the main loop. Answers the exit status once the saves under way have finished.
int run(int argc, char** argv);

}  // namespace program
