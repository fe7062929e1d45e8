// The access catalogue names every command the program implements, and says which of the
// commands it catalogues have no handler here.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "bridge/access/catalogue.h"
#include "program/commands.h"

namespace {

// A catalogued command as a page calls it.
std::string page_name(const std::string& ns, const std::string& command) {
  // The program's own commands keep their bare name. Others lose a leading "core:" (5 characters)
  // and gain the plugin form: "core:menu" with "popup" becomes "plugin:menu|popup", while a
  // namespace without that prefix goes in whole.
  if (ns == bridge::kProgramNamespace) return command;
  std::string service = ns.starts_with("core:") ? ns.substr(5) : ns;
  return "plugin:" + service + "|" + command;
}

TEST(Catalogue, ImplementedAndNotImplementedTogetherAreWhatItCatalogues) {
  std::set<std::string> catalogued;
  for (const auto& [ns, manifest] : bridge::build_catalogue(program::assembled_commands(), true))
    for (const bridge::Permission& permission : manifest.permissions)
      for (const std::string& command : permission.allow) catalogued.insert(page_name(ns, command));

  app::RuntimeBuilder builder;
  program::assemble(builder, shell::program_settings(), std::nullopt);
  std::set<std::string> implemented;
  for (const std::string& name : builder.dispatcher().command_names()) implemented.insert(name);
  std::set<std::string> absent(bridge::kNotImplemented.begin(), bridge::kNotImplemented.end());
  EXPECT_EQ(absent.size(), bridge::kNotImplemented.size()) << "a name listed twice";

  for (const std::string& name : implemented) {
    EXPECT_TRUE(catalogued.contains(name)) << name << " has a handler but no permission";
    EXPECT_FALSE(absent.contains(name)) << name << " is listed as not implemented";
  }
  for (const std::string& name : catalogued)
    EXPECT_TRUE(implemented.contains(name) || absent.contains(name))
        << name << " is catalogued, has no handler and is not listed as not implemented";
  for (const std::string& name : absent)
    EXPECT_TRUE(catalogued.contains(name)) << name << " is listed but not catalogued";
}

}  // namespace
