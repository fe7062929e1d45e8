#pragma once

#include "platform/ipc.h"

namespace program {

// What the browser stand-in needs to answer a page as the program answers a page of a trusted
// origin, from the program's own tables: {admitted, refusal, arguments, argumentTexts, events,
// limits, limitTexts}. The build writes it into plivet-stand-in.js.
platform::Json stand_in_tables();

}  // namespace program
