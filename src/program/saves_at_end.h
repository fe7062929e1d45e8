#pragma once

#include <functional>

namespace program {

// How long the saves under way may take to finish once the program is to end; those still
// running then are rolled back, leaving the old text.
inline constexpr int kSavesMayTakeMs = 10000;

// Calls `then` from the main loop once no save is running, or once they have had
// kSavesMayTakeMs and been rolled back. The main loop goes on meanwhile, so the page that
// asked for a save gets its answer.
void after_saves(std::function<void()> then);

// The same, waited for here, with the main context's work (answers to pages still there) done
// meanwhile: for when the main loop has already stopped.
void finish_saves();

// Ends the process with `status`. A file command stuck in a file system that does not answer
// keeps its thread, which the kernel lets go only once answered: everything else of the
// program (its name on the session bus, its display connection, its web processes, the files
// it holds) is let go at once.
[[noreturn]] void leave(int status);

}  // namespace program
