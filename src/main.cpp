#include "program/run.h"

int main(int argc, char** argv) {
  program::run(argc, argv);
  return 0;
}
