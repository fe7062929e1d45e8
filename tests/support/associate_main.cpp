// Runs the `associate_files` command once in a process of its own and prints its answer: GIO
// reads the user's folders once per process, so each association case needs a fresh one.
#include <cstdio>

#include "desktop/file_association.h"

int main() {
  auto result = desktop::associate_files();
  std::printf("%s\n", result ? result.value().c_str() : ("error: " + result.error()).c_str());
  return result ? 0 : 1;
}
