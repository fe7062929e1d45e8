// The page reference in docs/ against the program's own tables: the program's commands in the
// table's order, the admission of every catalogued command for the start page and a trusted
// hosted page, and the error texts the bridge answers.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/access/decision.h"
#include "bridge/access/tables.h"
#include "bridge/args.h"
#include "bridge/dispatcher.h"
#include "program/commands.h"
#include "services/webview/webview.h"

namespace {

std::string reference() {
  std::ifstream in(PLIVET_PAGE_REFERENCE);
  EXPECT_TRUE(in) << PLIVET_PAGE_REFERENCE;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of the section under the heading `title` ("## Admission"), up to the next one.
std::string section(const std::string& doc, const std::string& title) {
  size_t start = doc.find("\n" + title + "\n");
  if (start == std::string::npos) return {};
  size_t end = doc.find("\n## ", start + 1);
  return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A table row's cells, split at the bars that are not written "\|".
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|' && row[i - 1] != '\\') {
      out.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return out;
}

constexpr const char* kTrusted = "https://editor.example.com";

struct Admission {
  bool start_page = false;
  bool hosted_page = false;
  bool operator==(const Admission&) const = default;
};

void PrintTo(const Admission& a, std::ostream* os) {
  *os << "{start page " << a.start_page << ", hosted page " << a.hosted_page << "}";
}

bool admitted(const bridge::ResolvedCommands& tables, const std::string& name,
              const bridge::Origin& origin) {
  return bridge::decide(tables, bridge::CommandName(name), "main", origin).kind !=
         bridge::Verdict::Kind::Refused;
}

const bridge::Origin kStartPage{bridge::OriginKind::Local, ""};
const bridge::Origin kHostedPage{bridge::OriginKind::Remote, std::string(kTrusted) + "/app"};

// Every command of the catalogue, by the name a page calls it.
std::vector<std::string> catalogued(const bridge::Catalogue& catalogue) {
  std::vector<std::string> names;
  for (const auto& [ns, manifest] : catalogue)
    for (const bridge::Permission& permission : manifest.permissions)
      if (permission.identifier.starts_with("allow-") && permission.allow.size() == 1) {
        std::string name = bridge::full_command_name(ns, permission.allow[0]);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
  return names;
}

}  // namespace

TEST(PageReference, ListsEveryProgramCommandInTableOrder) {
  std::string commands = section(reference(), "## Program commands");
  std::vector<std::string> documented;
  std::regex heading("\n### `([a-z_]+)`");
  for (auto it = std::sregex_iterator(commands.begin(), commands.end(), heading);
       it != std::sregex_iterator(); ++it)
    documented.push_back((*it)[1]);

  std::vector<std::string> table;
  for (const auto& command : program::command_table()) table.emplace_back(command.name);
  EXPECT_EQ(documented, table);
}

TEST(PageReference, AdmissionTableIsTheAccessRulesForTheStartPageAndATrustedHostedPage) {
  std::map<std::string, Admission> documented;
  std::regex code("`([^`]+)`");
  std::istringstream rows(section(reference(), "## Admission"));
  for (std::string row; std::getline(rows, row);) {
    if (!row.starts_with("| `")) continue;
    std::vector<std::string> cell = cells(row);
    ASSERT_EQ(cell.size(), 3u) << row;
    Admission admission{cell[1] == " admitted ", cell[2] == " admitted "};
    std::string prefix;
    for (auto it = std::sregex_iterator(cell[0].begin(), cell[0].end(), code);
         it != std::sregex_iterator(); ++it) {
      std::string name = (*it)[1];
      if (name.ends_with("\\|")) {
        prefix = name.substr(0, name.size() - 2) + "|";
        continue;
      }
      EXPECT_TRUE(documented.emplace(prefix + name, admission).second) << "twice: " << name;
    }
  }

  auto trusted = bridge::build_access_tables(program::assembled_commands(), {kTrusted});
  ASSERT_TRUE(trusted) << trusted.error();
  auto plain = bridge::build_access_tables(program::assembled_commands(), {});
  ASSERT_TRUE(plain) << plain.error();
  std::map<std::string, Admission> rules;
  for (const std::string& name : catalogued(trusted.value().catalogue)) {
    rules[name] = {admitted(trusted.value().resolved, name, kStartPage),
                   admitted(trusted.value().resolved, name, kHostedPage)};
    // The same for the start page of a build that trusts no hosted page, which it refuses.
    EXPECT_EQ(admitted(plain.value().resolved, name, kStartPage), rules[name].start_page) << name;
    EXPECT_FALSE(admitted(plain.value().resolved, name, kHostedPage)) << name;
  }
  for (const auto& [name, admission] : rules) {
    auto row = documented.find(name);
    if (row == documented.end())
      ADD_FAILURE() << name << " is missing from the admission table";
    else
      EXPECT_EQ(row->second, admission) << name;
  }
  for (const auto& [name, admission] : documented)
    EXPECT_TRUE(rules.contains(name)) << name << " is no catalogued command";
}

// Each text as the bridge makes it for sample names, written back with the placeholders the
// reference uses; the reference must hold it.
TEST(PageReference, GivesTheBridgesErrorTextsAndTheirOrder) {
  const std::string doc = section(reference(), "## Errors");
  auto expect_documented = [&](std::string text,
                               const std::vector<std::pair<std::string, std::string>>& names) {
    for (const auto& [sample, placeholder] : names)
      for (size_t at = text.find(sample); at != std::string::npos; at = text.find(sample, at))
        text.replace(at, sample.size(), placeholder);
    EXPECT_NE(doc.find("\"" + text + "\""), std::string::npos) << text;
  };

  auto trusted = bridge::build_access_tables(program::assembled_commands(), {kTrusted});
  ASSERT_TRUE(trusted) << trusted.error();
  const bridge::ResolvedCommands& tables = trusted.value().resolved;
  // A hosted page is judged first, so even a name that exists nowhere is refused.
  for (const char* name : {"plugin:nosuch|thing", "no_such_command"}) {
    bridge::Verdict verdict = bridge::decide(tables, name, "main", kHostedPage);
    ASSERT_EQ(verdict.kind, bridge::Verdict::Kind::Refused) << name;
    expect_documented(verdict.refusal, {{name, "{name}"}});
  }
  // The start page of a build that trusts no hosted page calls program commands unjudged.
  auto plain = bridge::build_access_tables(program::assembled_commands(), {});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(bridge::decide(plain.value().resolved, "no_such_command", "main", kStartPage).kind,
            bridge::Verdict::Kind::Unchecked);

  // What the dispatcher answers an admitted call that nothing handles.
  bridge::Dispatcher dispatcher;
  for (const auto& [name, placeholder] :
       std::vector<std::pair<std::string, std::pair<std::string, std::string>>>{
           {"plugin:nosuch|thing", {"nosuch", "{name}"}},
           {"no_such_command", {"no_such_command", "{command}"}}}) {
    std::optional<platform::Answer> answer;
    dispatcher.dispatch(
        bridge::CommandName(name),
        std::make_unique<bridge::Call>(name, platform::Payload{platform::Json::object()}),
        std::make_shared<platform::Responder>([&](platform::Answer a) { answer = std::move(a); }));
    ASSERT_TRUE(answer && !answer->ok) << name;
    expect_documented(answer->json.get<std::string>(), {placeholder});
  }

  // Argument errors: the frame, and each reason in it.
  const platform::Payload object{platform::Json{{"path", 7}}};
  bridge::Args args("the_command", object);
  auto missing = args.string("the_key");
  ASSERT_FALSE(missing);
  std::string frame = "invalid args `the_key` for command `the_command`: ";
  ASSERT_TRUE(missing.error().starts_with(frame)) << missing.error();
  expect_documented(frame + "{why}", {{"the_command", "{command}"}, {"the_key", "{key}"}});
  expect_documented(missing.error().substr(frame.size()),
                    {{"the_command", "{command}"}, {"the_key", "{key}"}});
  auto wrong = args.string("path");
  ASSERT_FALSE(wrong);
  std::string reason = wrong.error().substr(wrong.error().find(": ") + 2);
  ASSERT_TRUE(reason.ends_with(", expected a string")) << reason;
  expect_documented(reason, {{"integer `7`", "{found}"}, {"a string", "{type}"}});
  const platform::Payload bytes{platform::Bytes{1, 2}};
  auto from_bytes = bridge::Args("the_command", bytes).string("the_key");
  ASSERT_FALSE(from_bytes);
  expect_documented(from_bytes.error().substr(frame.size()),
                    {{"the_command", "{command}"}, {"the_key", "{key}"}});

  expect_documented(services::kNoInspector, {});
}
