#include <glib.h>
#include <glib/gi18n.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "shell/settings/translations.h"
#include "support/scoped_env.h"

namespace {

struct Entry {
  std::string msgid, msgstr;
};

// The plain entries (no context, no plural forms) of a compiled catalogue.
std::vector<Entry> read_catalogue(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](size_t at) {
    std::uint32_t value = 0;
    if (at + 4 <= data.size()) std::memcpy(&value, data.data() + at, 4);
    return value;
  };
  auto text = [&](std::uint32_t table, std::uint32_t i) {
    std::uint32_t length = word(table + 8 * i), offset = word(table + 8 * i + 4);
    return offset + length <= data.size() ? data.substr(offset, length) : std::string();
  };
  std::vector<Entry> entries;
  if (word(0) != 0x950412de) return entries;
  const std::uint32_t count = word(8), originals = word(12), translations = word(16);
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry entry{text(originals, i), text(translations, i)};
    if (entry.msgid.empty() ||
        entry.msgid.find_first_of(std::string("\x04\0", 2)) != std::string::npos)
      continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The program answers every text of the French catalogue in French under a French locale and
// in English under C, finding the catalogue where the build put it, as the program does.
TEST(Translations, FrenchCatalogueUnderFrenchLocaleEnglishUnderC) {
  testing_support::ScopedEnv env;
  env.unset("LANGUAGE");
  env.unset("LC_ALL");
  env.unset("LC_MESSAGES");
  const std::string saved = std::setlocale(LC_ALL, nullptr);

  const std::string mo = shell::locale_dir() + "/fr/LC_MESSAGES/zentrova-plivet.mo";
  std::vector<Entry> entries = read_catalogue(mo);
  ASSERT_FALSE(entries.empty()) << mo;

  env.set("LANG", "fr_FR.UTF-8");
  shell::init_translations();
  ASSERT_NE(std::setlocale(LC_MESSAGES, nullptr), std::string("C"))
      << "the fr_FR.UTF-8 locale is not installed (scripts/install-deps.sh makes it)";
  for (const Entry& e : entries) EXPECT_EQ(_(e.msgid.c_str()), e.msgstr);

  env.set("LANG", "C");
  shell::init_translations();
  for (const Entry& e : entries) EXPECT_EQ(_(e.msgid.c_str()), e.msgid);

  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
