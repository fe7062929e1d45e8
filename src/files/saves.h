#pragma once

#include <cstddef>
#include <string>

namespace files {

// The safe saves under way in this process, so that the program can let them finish before it
// ends and roll back those that take too long. Used from any thread.

// How many saves are running now.
std::size_t saves_running();

// From now on every save stops where it is, and every later one at once: a save to a temporary
// file removes it, one rewriting a file in place writes the old text back, and each fails with
// the description of ECANCELED. The old text is kept whole.
void stop_saves();
bool saves_stopped();

// Removes the temporary files of the saves still running, for a save that cannot stop because
// its file system does not answer: tried on a thread of its own, waited for up to `wait_ms`.
void remove_temporaries_of_running_saves(int wait_ms);

// For the safe save: a save counts as running while one of these lives, and its temporary file
// is known from when it is made until it is renamed or removed.
class SaveUnderWay {
 public:
  SaveUnderWay();
  ~SaveUnderWay();
  SaveUnderWay(const SaveUnderWay&) = delete;
  SaveUnderWay& operator=(const SaveUnderWay&) = delete;

  void temporary_made(const std::string& path);
  void temporary_gone();

 private:
  std::string temporary_;
};

// Whether a save of this process is writing the temporary file `path` now.
bool is_temporary_of_running_save(const std::string& path);

}  // namespace files
