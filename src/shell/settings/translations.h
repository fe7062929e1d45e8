#pragma once

#include <string>

namespace shell {

// Takes the user's locale from the environment and binds the program's message catalogues,
// so `_()` (from <glib/gi18n.h>) answers the program's own texts in the user's language.
// Call once at start-up, before any text is looked up.
void init_translations();

// Where the catalogues are read from: share/locale beside the folder of the running binary
// (an installed program, and the build tree, which keeps its catalogues there), else the
// folder chosen at install time.
std::string locale_dir();

}  // namespace shell
