/*
 * Hands the command line to run and exits with 0 once it returns.
 */
#include "program/run.h"

int main(int argc, char** argv) {
  zentrova_plivet_lib::run(argc, argv);
  return 0;
}
