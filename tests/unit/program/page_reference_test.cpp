// The page reference in docs/ lists exactly the program's commands, in the table's order.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program/commands.h"

TEST(PageReference, ListsEveryProgramCommandInTableOrder) {
  std::ifstream in(PLIVET_PAGE_REFERENCE);
  ASSERT_TRUE(in) << PLIVET_PAGE_REFERENCE;
  std::stringstream text;
  text << in.rdbuf();
  std::string doc = text.str();

  std::string section = doc.substr(0, doc.find("\n## Services"));
  std::vector<std::string> documented;
  std::regex heading("\n### `([a-z_]+)`");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), heading);
       it != std::sregex_iterator(); ++it)
    documented.push_back((*it)[1]);

  std::vector<std::string> table;
  for (const auto& command : zentrova_plivet_lib::command_table()) table.emplace_back(command.name);
  EXPECT_EQ(documented, table);
}
