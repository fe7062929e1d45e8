// Writes the program's tables for the browser stand-in, as JSON on standard output: the build
// runs it and writes the result into plivet-stand-in.js.
#include <cstdio>

#include "program/stand_in_tables.h"

int main() {
  std::printf("%s\n", program::stand_in_tables().dump(2).c_str());
  return 0;
}
