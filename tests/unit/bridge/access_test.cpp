#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/access/catalogue.h"
#include "bridge/access/decision.h"
#include "bridge/access/origin.h"
#include "bridge/access/tables.h"
#include "program/commands.h"

namespace bridge {
namespace {

using Kind = Verdict::Kind;
using Names = std::vector<std::string>;

const std::vector<std::string> kTestSchemes = {"plivet-test"};
// One https origin on the default port and one loopback http origin with a port of its own, so
// port matching is tested both ways.
const Names kTrusted = {"https://app.example.com", "http://127.0.0.1:8123"};

const Names kProgram = {
    "get_server_url", "open_from_arg",  "read_text_file",        "write_text_file",
    "list_dir",       "dir_exists",     "associate_files",       "pick_directory",
    "pick_open_path", "pick_save_path", "document_follows_crash"};
// Service commands the default sets have to grant; the matrix tests reuse them as the admitted
// group.
const Names kAdmittedSample = {"plugin:window|title", "plugin:dialog|open",
                               "plugin:opener|open_url", "plugin:event|listen", "plugin:path|join"};
// Commands of known services that the default sets leave out, so they stay refused even to local
// pages and trusted origins.
const Names kNotAdmitted = {"plugin:window|close", "plugin:opener|open_path",
                            "plugin:webview|create_webview_window", "plugin:app|app_hide"};

AccessTables tables_for(const Names& trusted) {
  auto tables = build_access_tables(program::assembled_commands(), trusted);
  EXPECT_TRUE(tables.ok()) << (tables.ok() ? "" : tables.error());
  return std::move(tables).value();
}

Origin origin_of(const std::string& url) {
  return classify_origin(url, kAppScheme, kTestSchemes);
}

// Every command a namespace names in any of its permissions.
std::set<std::string> commands_of(const Manifest& manifest) {
  // A set, because a command turns up in both its allow and its deny permission and should count
  // once.
  std::set<std::string> commands;
  for (const Permission& p : manifest.permissions) {
    commands.insert(p.allow.begin(), p.allow.end());
    commands.insert(p.deny.begin(), p.deny.end());
  }
  return commands;
}

// The commands a default set grants, followed through the sets it names.
void add_default_commands(const Catalogue& catalogue, const std::string& ns,
                          std::set<std::string>& out) {
  // An entry ending in ":default" names another namespace's set and is followed by recursion; any
  // other entry is a permission of this namespace. The sets must not name each other in a circle,
  // or this would not end.
  for (const std::string& entry : catalogue.at(ns).default_set) {
    if (entry.ends_with(":default")) {
      // Cuts the 8 characters of ":default", so "core:path:default" leads to the namespace
      // "core:path".
      add_default_commands(catalogue, entry.substr(0, entry.size() - 8), out);
      continue;
    }
    const Permission* p = catalogue.at(ns).find(entry);
    // An ASSERT can only leave a function that returns void, which is why the names go into `out`
    // rather than being returned.
    ASSERT_NE(p, nullptr) << ns << " default names a missing " << entry;
    // The full name drops the "core:" part: plivet_version of "core:app" becomes
    // "plugin:app|plivet_version".
    for (const std::string& command : p->allow) out.insert(full_command_name(ns, command));
  }
}

// Keeps the names and drops the grants, so a test can compare which commands are open apart from
// who may call them.
std::set<std::string> allowed_names(const ResolvedCommands& resolved) {
  std::set<std::string> names;
  for (const auto& [name, grants] : resolved.allowed) names.insert(name);
  return names;
}

TEST(AclCatalogue, EveryCommandHasItsOwnAllowAndDenyPermission) {
  Catalogue catalogue = build_catalogue(program::assembled_commands(), false);
  std::set<std::string> namespaces;
  for (const auto& [ns, manifest] : catalogue) namespaces.insert(ns);
  EXPECT_EQ(namespaces,
            (std::set<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                   "core:path", "core:resources", "core:tray", "core:webview",
                                   "core:window", "dialog", "opener"}));
  EXPECT_TRUE(catalogue.at("core").permissions.empty());
  for (const auto& [ns, manifest] : catalogue) {
    for (const std::string& command : commands_of(manifest)) {
      const Permission* allow = manifest.find(permission_id("allow-", command));
      const Permission* deny = manifest.find(permission_id("deny-", command));
      EXPECT_TRUE(allow && allow->allow == Names{command}) << ns << " allow " << command;
      EXPECT_TRUE(deny && deny->deny == Names{command}) << ns << " deny " << command;
    }
  }

  // Trusting a remote origin adds the program's own commands, and nothing else.
  Catalogue with_program = build_catalogue(program::assembled_commands(), true);
  ASSERT_TRUE(with_program.contains(kProgramNamespace));
  std::set<std::string> program = commands_of(with_program.at(std::string(kProgramNamespace)));
  EXPECT_EQ(program, std::set<std::string>(kProgram.begin(), kProgram.end()));
  EXPECT_EQ(with_program.size(), catalogue.size() + 1);
}

TEST(AclCatalogue, RuleAndExceptions) {
  struct Case {
    std::string ns, id;
    Names allow, deny;
  };
  const Case cases[] = {
      {"core:app", "allow-plivet-version", {"plivet_version"}, {}},
      {"core:app", "deny-app-hide", {}, {"app_hide"}},
      {"core:menu", "allow-set-as-windows-menu-for-nsapp", {"set_as_windows_menu_for_nsapp"}, {}},
      {"core:window", "deny-internal-toggle-maximize", {}, {"internal_toggle_maximize"}},
      {"dialog", "allow-ask", {"message"}, {}},
      {"dialog", "allow-confirm", {"message"}, {}},
      {"dialog", "deny-ask", {}, {"message"}},
      {"dialog", "deny-confirm", {}, {"message"}},
      {"opener", "allow-open-path", {"open_path"}, {}},
      {"opener", "allow-default-urls", {}, {}},
  };
  Catalogue catalogue = build_catalogue(program::assembled_commands(), false);
  for (const Case& c : cases) {
    const Permission* p = catalogue.at(c.ns).find(c.id);
    ASSERT_NE(p, nullptr) << c.ns << " " << c.id;
    EXPECT_EQ(p->allow, c.allow) << c.id;
    EXPECT_EQ(p->deny, c.deny) << c.id;
    if (c.id != "allow-default-urls") {
      EXPECT_FALSE(p->scope_allow) << c.id;
    }
  }
  EXPECT_EQ(catalogue.at("opener").find("deny-default-urls"), nullptr);
  const Permission* urls = catalogue.at("opener").find("allow-default-urls");
  ASSERT_TRUE(urls->scope_allow);
  EXPECT_EQ(platform::Json(*urls->scope_allow),
            platform::Json::parse(
                R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
}

TEST(AclCatalogue, DefaultSets) {
  Catalogue catalogue = build_catalogue(program::assembled_commands(), false);
  // A default set is a set: the order its entries are listed in means nothing.
  auto default_set = [&](const std::string& ns) {
    const Names& entries = catalogue.at(ns).default_set;
    return std::set<std::string>(entries.begin(), entries.end());
  };
  EXPECT_EQ(
      default_set("core"),
      (std::set<std::string>{"core:path:default", "core:event:default", "core:window:default",
                             "core:webview:default", "core:app:default", "core:image:default",
                             "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(default_set("dialog"),
            (std::set<std::string>{"allow-message", "allow-save", "allow-open"}));
  EXPECT_EQ(
      default_set("opener"),
      (std::set<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  EXPECT_EQ(default_set("core:event"), (std::set<std::string>{"allow-listen", "allow-unlisten",
                                                              "allow-emit", "allow-emit-to"}));
}

// With no trusted origins, the resolved table has to hold exactly the commands reached through the
// three default sets. The two samples then check the expectation itself, which comes from the same
// catalogue as the table.
TEST(AclResolved, TheStartPageGetsWhatTheDefaultSetsNameWithOneLocalGrantEach) {
  AccessTables tables = tables_for({});
  const ResolvedCommands& resolved = tables.resolved;
  std::set<std::string> expected;
  for (const char* ns : {"core", "dialog", "opener"})
    add_default_commands(tables.catalogue, ns, expected);
  EXPECT_EQ(allowed_names(resolved), expected);
  for (const std::string& name : kAdmittedSample) EXPECT_TRUE(expected.contains(name)) << name;
  for (const std::string& name : kNotAdmitted) EXPECT_FALSE(expected.contains(name)) << name;
  // Local pages in the window "main", with no URL pattern and no webview named.
  const Grant local{OriginKind::Local, {}, {"main"}, {}, std::nullopt};
  // Compares the whole list of grants, so a second grant for a command fails as well as a wrong
  // one.
  for (const auto& [name, grants] : resolved.allowed)
    EXPECT_EQ(grants, std::vector<Grant>{local}) << name;
  EXPECT_TRUE(resolved.allowed.contains("plugin:app|plivet_version"));
  // The catalogue has deny permissions, but no default set names one, so nothing may end up here.
  EXPECT_TRUE(resolved.denied.empty());
  EXPECT_FALSE(resolved.program_manifest);
  EXPECT_TRUE(resolved.command_scopes.empty());
}

// The scope of "allow-default-urls" belongs to no command, so it is kept for the opener service as
// a whole. A service without such a scope gets an empty one, and the opener is the only service
// with an entry.
TEST(AclResolved, OpenerGlobalScope) {
  ResolvedCommands table = tables_for({}).resolved;
  Scope scope = global_scope(table, "opener");
  EXPECT_EQ(platform::Json(scope.allow),
            platform::Json::parse(
                R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
  EXPECT_TRUE(scope.deny.empty());
  EXPECT_TRUE(global_scope(table, "dialog").allow.empty());
  EXPECT_EQ(tables_for({}).resolved.global_scopes.size(), 1u);
}

// The app's scheme is local only with the host localhost, in upper or lower case, while a test
// scheme is local with any host. An address that cannot be read as a URL counts as remote, and a
// malformed escape in the query does not make a local page remote.
TEST(AclOrigin, Classing) {
  struct Case {
    std::string url;
    OriginKind kind;
  };
  const Case cases[] = {
      {"plivet://localhost/index.html", OriginKind::Local},
      {"plivet://localhost", OriginKind::Local},
      {"plivet://localhost/index.html?q=%zz", OriginKind::Local},
      {"plivet://LOCALHOST/index.html", OriginKind::Local},
      {"plivet://elsewhere/index.html", OriginKind::Remote},
      {"plivet-test://any/page.html", OriginKind::Local},
      {"https://localhost/index.html", OriginKind::Remote},
      {"https://plivet.example.com/plivet.php", OriginKind::Remote},
      {"http://127.0.0.1:8080/", OriginKind::Remote},
      {"about:blank", OriginKind::Remote},
      {"not a url", OriginKind::Remote},
      {"", OriginKind::Remote},
  };
  for (const Case& c : cases) {
    Origin origin = origin_of(c.url);
    EXPECT_EQ(origin.kind, c.kind) << c.url;
    // Only a remote origin keeps its address, since URL patterns are matched against it; a local
    // one leaves it empty.
    EXPECT_EQ(origin.url, c.kind == OriginKind::Remote ? c.url : "") << c.url;
  }
  // The test scheme is local only because the caller lists it; without the list the same kind of
  // address is remote.
  EXPECT_EQ(classify_origin("plivet-test://any/", kAppScheme, {}).kind, OriginKind::Remote);
}

// What one group of command names gets from one kind of page.
struct Expectation {
  // Borrowed, not copied: the list has to outlive the table, as the constants of this file do.
  const Names* names;
  Kind from_local;
  Kind from_trusted;
};

// Tries each name of each group from each page, always in the window "main". Refused pages have no
// column in the groups, because they must be refused whatever the command is.
void check_matrix(const ResolvedCommands& table, const std::vector<Expectation>& groups,
                  const Names& local_pages, const Names& trusted_pages,
                  const Names& refused_pages) {
  auto check = [&](const std::string& page, const std::string& name, Kind want) {
    Verdict verdict = decide(table, name, "main", origin_of(page));
    EXPECT_EQ(verdict.kind, want) << name << " from " << page;
    if (want == Kind::Refused) {
      EXPECT_EQ(verdict.refusal, "Command " + name + " not allowed by ACL");
    } else {
      EXPECT_EQ(verdict.refusal, "");
    }
    // Grants come with Admitted and with nothing else: an Unchecked call goes through without any,
    // so code that reads the grants must not take an empty list for a refusal.
    EXPECT_EQ(verdict.kind == Kind::Admitted, !verdict.grants.empty()) << name << " from " << page;
  };
  for (const Expectation& group : groups) {
    for (const std::string& name : *group.names) {
      for (const std::string& page : local_pages) check(page, name, group.from_local);
      for (const std::string& page : trusted_pages) check(page, name, group.from_trusted);
      for (const std::string& page : refused_pages) check(page, name, Kind::Refused);
    }
  }
}

// An unknown service, a known one without a command, and the bare prefix. All three still count as
// service calls, so they are refused rather than left unchecked like a bare name.
const Names kUnknownService = {"plugin:nope|x", "plugin:window", "plugin:"};
// One differs from a real command by a capital, the other by a trailing blank; names have to match
// exactly.
const Names kUnknownBare = {"Read_text_file", "get_server_url "};
const Names kLocalPages = {"plivet://localhost/index.html", "plivet-test://pages/call.html"};

TEST(AclJudge, DefaultTablesMatrix) {
  // With no trusted origins there is no list of the program's commands, so a bare name from a
  // local page is Unchecked even if no such command exists, while a remote page is refused. No
  // trusted pages are passed, so the third column is not used here.
  ResolvedCommands table = tables_for({}).resolved;
  check_matrix(table,
               {{&kProgram, Kind::Unchecked, Kind::Refused},
                {&kAdmittedSample, Kind::Admitted, Kind::Refused},
                {&kNotAdmitted, Kind::Refused, Kind::Refused},
                {&kUnknownService, Kind::Refused, Kind::Refused},
                {&kUnknownBare, Kind::Unchecked, Kind::Refused}},
               kLocalPages, {},
               {"https://plivet.example.com/plivet.php", "http://127.0.0.1:8080/",
                "https://app.example.com/", "plivet://elsewhere/index.html"});
}

TEST(AclJudge, TrustedOriginsMatrix) {
  ResolvedCommands table = tables_for(kTrusted).resolved;
  check_matrix(
      table,
      {{&kProgram, Kind::Admitted, Kind::Admitted},
       {&kAdmittedSample, Kind::Admitted, Kind::Admitted},
       {&kNotAdmitted, Kind::Refused, Kind::Refused},
       {&kUnknownService, Kind::Refused, Kind::Refused},
       {&kUnknownBare, Kind::Refused, Kind::Refused}},
      kLocalPages,
      {"https://app.example.com/plivet.php", "https://app.example.com",
       "https://app.example.com:443/a/b?c=d#e", "https://APP.Example.com/",
       "http://127.0.0.1:8123/", "http://127.0.0.1:8123/x/index.html",
       // WebKit loads these (a malformed escape is kept as it is), so they are the origin's.
       "https://app.example.com/?q=%zz", "http://127.0.0.1:8123/%zz%"},
      {"https://app.example.com:444/", "http://app.example.com/", "https://sub.app.example.com/",
       "https://app.example.com.evil.net/", "https://evil.net/https://app.example.com",
       "https://evil.net/?https://app.example.com/", "https://app.example.com@evil.net/",
       "http://127.0.0.1:8124/", "https://127.0.0.1:8123/", "http://localhost:8123/",
       "http://127.0.0.1/", "https://plivet.example.com/plivet.php", "not a url"});
}

TEST(AclJudge, TrustedPageGetsOnlyItsOwnGrant) {
  // Each command has three grants in this table, one local and one for each trusted origin; the
  // verdict may hand back only the one that fits the page.
  ResolvedCommands table = tables_for(kTrusted).resolved;
  struct Case {
    std::string page, pattern;
  };
  const Case cases[] = {{"https://app.example.com/plivet.php", "https://app.example.com/*"},
                        {"http://127.0.0.1:8123/", "http://127.0.0.1:8123/*"}};
  for (const Case& c : cases) {
    for (const std::string& name :
         {std::string("read_text_file"), std::string("plugin:dialog|open")}) {
      Verdict verdict = decide(table, name, "main", origin_of(c.page));
      // Guards the indexing below, since a refused call has no grants.
      ASSERT_EQ(verdict.grants.size(), 1u) << name << " from " << c.page;
      EXPECT_EQ(verdict.grants[0].origin, OriginKind::Remote);
      EXPECT_EQ(verdict.grants[0].url_pattern, c.pattern);
    }
  }
  Verdict local =
      decide(table, "read_text_file", "main", origin_of("plivet://localhost/index.html"));
  ASSERT_EQ(local.grants.size(), 1u);
  EXPECT_EQ(local.grants[0].origin, OriginKind::Local);
}

// Service commands are granted to the window "main" alone, and the label is compared as a whole:
// "main2" does not pass as a longer form of it, and a window called "*" is no wildcard.
TEST(AclJudge, OtherWindowRefusedForServiceCommands) {
  for (const Names& trusted : {Names{}, kTrusted}) {
    ResolvedCommands table = tables_for(trusted).resolved;
    for (std::string window : {"other", "*", "main2", ""}) {
      for (const std::string& name : kAdmittedSample) {
        Verdict verdict = decide(table, name, window, origin_of("plivet://localhost/index.html"));
        EXPECT_EQ(verdict.kind, Kind::Refused) << name << " in window '" << window << "'";
      }
      // Refused in both rounds for different reasons: first the origin is not trusted, then it is,
      // but the window is the wrong one.
      Verdict remote =
          decide(table, "read_text_file", window, origin_of("https://app.example.com/"));
      EXPECT_EQ(remote.kind, Kind::Refused) << "window '" << window << "'";
    }
  }
  // Without a manifest, the program's own commands from a local page are not looked up at all.
  Verdict own = decide(tables_for({}).resolved, "get_server_url", "other",
                       origin_of("plivet://localhost/index.html"));
  EXPECT_EQ(own.kind, Kind::Unchecked);
}

// Uses a small table made by hand to try matches the real tables do not have. The local grant
// names only webviews by pattern, the remote one only a window. So a local call from "panel-1"
// passes in any window, while one from the webview "main" gets nothing.
TEST(AclResolve, GrantSelection) {
  const Grant local_panel{OriginKind::Local, {}, {}, {"panel-*"}, std::nullopt};
  const Grant remote{OriginKind::Remote, "https://a.example/*", {"main"}, {}, std::nullopt};
  ResolvedCommands table;
  table.allowed["plugin:x|both"] = {local_panel, remote};
  table.allowed["plugin:x|denied"] = {local_panel, remote};
  // The denied entry names local panels only, yet the remote call in "main", which its allow grant
  // would match, is expected to get nothing either: a denied command is closed to the other
  // origins too.
  table.denied["plugin:x|denied"] = {local_panel};
  const Origin local{OriginKind::Local, {}};
  const Origin remote_a{OriginKind::Remote, "https://a.example/p"};
  struct Case {
    std::string name, window, webview;
    Origin origin;
    std::vector<Grant> want;  // empty: nothing
  };
  const Case cases[] = {
      {"plugin:x|both", "any", "panel-1", local, {local_panel}},
      {"plugin:x|both", "main", "main", local, {}},
      {"plugin:x|both", "main", "panel-1", remote_a, {remote}},
      {"plugin:x|both", "other", "panel-1", remote_a, {}},
      {"plugin:x|both", "main", "main", {OriginKind::Remote, "https://b.example/p"}, {}},
      {"plugin:x|denied", "main", "panel-1", local, {}},
      {"plugin:x|denied", "main", "main", remote_a, {}},
      {"plugin:x|none", "main", "panel-1", local, {}},
  };
  for (const Case& c : cases) {
    auto grants = resolve_access(table, c.name, c.window, c.webview, c.origin);
    EXPECT_EQ(grants.value_or(std::vector<Grant>{}), c.want)
        << c.name << " " << c.window << " " << c.webview << " " << c.origin.url;
    // No match gives an empty optional, not an empty list, so callers can test the result itself.
    EXPECT_EQ(grants.has_value(), !c.want.empty());
  }
}

// The trusted counterpart of the start page test: the program's commands join the defaults, and
// each command gets the same three grants.
TEST(AclTrusted, TrustedOriginsGetTheDefaultsAndTheProgramsCommands) {
  AccessTables tables = tables_for(kTrusted);
  const ResolvedCommands& resolved = tables.resolved;
  std::set<std::string> expected(kProgram.begin(), kProgram.end());
  for (const char* ns : {"core", "dialog", "opener"})
    add_default_commands(tables.catalogue, ns, expected);
  EXPECT_EQ(allowed_names(resolved), expected);
  EXPECT_TRUE(resolved.program_manifest);
  EXPECT_TRUE(resolved.denied.empty());
  const std::vector<Grant> want = {
      {OriginKind::Local, {}, {"main"}, {}, std::nullopt},
      {OriginKind::Remote, "https://app.example.com/*", {"main"}, {}, std::nullopt},
      {OriginKind::Remote, "http://127.0.0.1:8123/*", {"main"}, {}, std::nullopt}};
  for (const auto& [name, grants] : resolved.allowed) EXPECT_EQ(grants, want) << name;
  EXPECT_EQ(platform::Json(resolved.global_scopes.at("opener").allow),
            platform::Json::parse(
                R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
}

TEST(AclTrusted, EntriesAreChecked) {
  struct Case {
    std::string entry;
    bool accepted;
  };
  const Case cases[] = {
      {"https://app.example.com", true},
      {"https://app.example.com:8443", true},
      {"http://127.0.0.1:8123", true},
      {"http://127.9.8.7", true},
      {"http://localhost:3000", true},
      {"http://[::1]:8000", true},
      {"http://example.com", false},
      {"http://10.0.0.1", false},
      {"http://localhost.evil.net", false},
      {"https://app.example.com/", false},
      {"https://app.example.com/x", false},
      {"https://app.example.com?q", false},
      {"https://user@app.example.com", false},
      {"ftp://app.example.com", false},
      {"app.example.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto tables = build_access_tables(program::assembled_commands(), {c.entry});
    EXPECT_EQ(tables.ok(), c.accepted) << c.entry;
    if (!tables.ok()) {
      EXPECT_NE(tables.error().find("'" + c.entry + "'"), std::string::npos);
    }
  }
}

TEST(AclProgram, CompiledTables) {
  auto tables = program_access_tables(program::assembled_commands());
  ASSERT_TRUE(tables.ok()) << tables.error();
  if (!compiled_trusted_origins().empty()) GTEST_SKIP() << "built with trusted origins";
  const ResolvedCommands& acl = tables.value().resolved;
  EXPECT_FALSE(acl.program_manifest);
  EXPECT_EQ(decide(acl, "get_server_url", "main", origin_of("plivet://localhost/index.html")).kind,
            Kind::Unchecked);
  Verdict remote =
      decide(acl, "get_server_url", "main", origin_of("https://plivet.example.com/plivet.php"));
  EXPECT_EQ(remote.kind, Kind::Refused);
  EXPECT_EQ(remote.refusal, "Command get_server_url not allowed by ACL");
  EXPECT_TRUE(resolve_access(acl, "plugin:window|title", "main", "main", {OriginKind::Local, {}}));
  EXPECT_FALSE(resolve_access(acl, "plugin:window|close", "main", "main", {OriginKind::Local, {}}));
}

TEST(AclJudge, SplitServiceCommand) {
  using Split = std::optional<std::pair<std::string, std::string>>;
  // Turns the parsed name into an optional pair, empty for a bare name, so that one comparison
  // covers both the kind and the parts.
  auto split_service_command = [](std::string name) {
    CommandName parsed(std::move(name));
    return parsed.is_service ? Split{{parsed.service, parsed.command}} : Split{};
  };
  EXPECT_EQ(split_service_command("plugin:dialog|open"), (Split{{"dialog", "open"}}));
  // Only the first bar separates service and command; later ones stay in the command.
  EXPECT_EQ(split_service_command("plugin:a|b|c"), (Split{{"a", "b|c"}}));
  EXPECT_EQ(split_service_command("read_text_file"), Split{});
}

}  // namespace
}  // namespace bridge
