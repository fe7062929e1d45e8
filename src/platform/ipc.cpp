/*
 * The atomic exchange lets only the first answer through, even when threads race; later ones are
 * dropped.
 */
#include "platform/ipc.h"

namespace platform {

void Responder::answer(Answer answer) {
  if (answered_.exchange(true)) return;
  if (sink_) sink_(std::move(answer));
}

Responder::~Responder() {
  if (!answered_.load()) answer(Answer::failure("command ended without an answer"));
}

}  // namespace platform
