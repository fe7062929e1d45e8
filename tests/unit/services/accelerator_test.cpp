/*
 * Checks how accelerator strings become a GDK key and modifier mask, and how "&" mnemonics become
 * GTK's underscore form.
 */
#include <gtest/gtest.h>

#include "services/menu/accelerator.h"

namespace {

struct AccelCase {
  const char* text;
  guint key;
  unsigned mods;
};

TEST(Accelerator, ReadsModifiersAndKeysAsPagesWriteThem) {
  // Letters give the lower-case key even with Shift, and in "Ctrl++" the first plus separates
  // while the second is the key.
  const AccelCase cases[] = {
      {"CmdOrCtrl+Shift+S", GDK_KEY_s, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"ctrl+q", GDK_KEY_q, GDK_CONTROL_MASK},
      {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
      {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Super+Space", GDK_KEY_space, GDK_SUPER_MASK},
      {"F24", GDK_KEY_F24, 0},
      {"Shift+PageDown", GDK_KEY_Page_Down, GDK_SHIFT_MASK},
      {"Ctrl+7", GDK_KEY_7, GDK_CONTROL_MASK},
  };
  for (const AccelCase& c : cases) {
    auto parsed = services::parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value().key, c.key) << c.text;
    EXPECT_EQ(static_cast<unsigned>(parsed.value().mods), c.mods) << c.text;
  }
  // Refused are an empty text, a missing key, an unknown modifier, a function key above F24, and
  // unknown key names.
  for (const char* bad : {"", "Ctrl+", "Hyper+A", "Ctrl+F25", "Ctrl+é", "Ctrl+Nope"})
    EXPECT_FALSE(services::parse_accelerator(bad)) << bad;
}

// GTK reads a single underscore as the mnemonic mark, so a literal one is doubled.
TEST(Accelerator, MnemonicsTurnIntoGtkForm) {
  EXPECT_EQ(services::gtk_mnemonic("&File"), "_File");
  EXPECT_EQ(services::gtk_mnemonic("Save && Close"), "Save & Close");
  EXPECT_EQ(services::gtk_mnemonic("snake_case"), "snake__case");
}

}  // namespace
