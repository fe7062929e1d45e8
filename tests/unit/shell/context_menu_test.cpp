/*
 * Feeds null-terminated lists of locale names to shell::spelling_languages and compares the
 * languages that remain, in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/habits/context_menu.h"

namespace {

TEST(SpellingLanguages, TheLocalesLanguagesWithoutEncodingsModifiersOrC) {
  // Names that become equal once encoding and modifier are removed are kept once, at their first
  // place: fr_FR.UTF-8 and fr_FR give one fr_FR. C and POSIX alone leave an empty list.
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> languages;
  } cases[] = {
      {{"fr_FR.UTF-8", "fr_FR", "fr.UTF-8", "fr", "C", nullptr}, {"fr_FR", "fr"}},
      {{"de_CH.UTF-8@euro", "de_CH@euro", "de_CH", "de", "en_GB", "en", "C", nullptr},
       {"de_CH", "de", "en_GB", "en"}},
      {{"C.UTF-8", "C", nullptr}, {}},
      {{"POSIX", nullptr}, {}},
      {{"en", "en", nullptr}, {"en"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::spelling_languages(c.names.data()), c.languages) << c.names[0];
}

}  // namespace
