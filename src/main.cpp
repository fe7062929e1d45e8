#include "program/run.h"
#include "program/saves_at_end.h"

int main(int argc, char** argv) {
  program::leave(program::run(argc, argv));
}
