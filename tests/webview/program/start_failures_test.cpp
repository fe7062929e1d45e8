#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/program.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/window_text.h"

// The program started as a user starts it, its start page handing the window over to a server
// address that fails: the window shows why, as select-all and copy in it give the text.

namespace {

using testing_support::HttpServer;
using testing_support::main_window;
using testing_support::Program;
using testing_support::RawServer;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::XDisplay;

constexpr const char* kTitle = "The page cannot be reached";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(StartFailures, EachFailingServerAddressShowsTheFailurePageNamingItAndWhy) {
  TempDir certificates;
  const std::string pem = testing_support::untrusted_certificate(certificates.path());
  ASSERT_FALSE(pem.empty()) << "openssl could not make a certificate";
  HttpServer untrusted(0, pem);
  untrusted.page("/plivet.php", "<p>never shown</p>");
  RawServer forbidding([](const std::string&) {
    return RawServer::Answer{
        testing_support::http_answer("403 Forbidden", {"Content-Length: 0"}, "")};
  });
  RawServer silent([](const std::string&) { return RawServer::Answer{""}; });
  const std::string refusing = [] {
    HttpServer probe;  // nothing listens on its port once it is gone
    return probe.origin();
  }();

  struct Case {
    const char* name;
    std::string address;
    const char* reason;
    bool offline = false;  // started in a network namespace of its own, without any network
  };
  const Case cases[] = {
      {"port 9, which the web engine refuses", "http://127.0.0.1:9/", "The port is not allowed"},
      {"port 6000", "http://127.0.0.1:6000/plivet.php", "The port is not allowed"},
      {"port 10080", "http://127.0.0.1:10080/", "The port is not allowed"},
      {"a refused connection", refusing + "/plivet.php", "The server refused the connection."},
      {"an unknown host", "https://nothere.invalid/plivet.php",
       "The server's name could not be found."},
      {"a certificate nobody vouches for", untrusted.origin() + "/plivet.php",
       "security certificate could not be trusted"},
      {"an error answer", forbidding.origin() + "/plivet.php", "It answered: 403 Forbidden."},
      {"an empty answer", silent.origin() + "/plivet.php", "The server sent no answer."},
      {"no network", "https://tables.example.test/plivet.php",
       "This computer is not connected to a network.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    std::unique_ptr<Program> program =
        c.offline ? std::make_unique<Program>("/usr/bin/unshare",
                                              std::vector<std::string>{"-n", PLIVET_BINARY}, home,
                                              c.address)
                  : std::make_unique<Program>(home, c.address, true);
    ASSERT_TRUE(program->started());
    XDisplay x;
    const XDisplay::Window window = main_window(*program, x);
    ASSERT_NE(window, 0u) << program->error_output();
    const std::string shown = testing_support::shown_once(window, c.reason, 20);
    EXPECT_TRUE(contains(shown, c.reason)) << shown << "\n" << program->error_output();
    EXPECT_TRUE(contains(shown, kTitle)) << shown;
    EXPECT_TRUE(contains(shown, c.address)) << shown;
    EXPECT_TRUE(contains(shown, "This address comes from the environment variable")) << shown;
  }
}

}  // namespace

// A configuration file that is there but cannot be used: the failure page of the address used
// instead names the file and what is wrong with it, as standard error does, and does not ask
// the user to write the file. Started without a network, so that the built-in address fails at
// once.
TEST(StartFailures, AConfigFilePassedOverIsNamedOnTheFailurePageAndOnStandardError) {
  const std::string good = R"({"server_url": "http://127.0.0.1:9/"})";
  struct Case {
    const char* name;
    std::string config;
    const char* reason;
  };
  const Case cases[] = {
      {"a trailing comma", "{\n  \"server_url\": \"http://127.0.0.1:9/\",\n}\n",
       "it is not strict JSON: at line 3, column 1"},
      {"over the cap", good + std::string(1024 * 1024, ' '), "it is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    ASSERT_EQ(g_mkdir_with_parents((home / ".config/zentrova-plivet").c_str(), 0755), 0);
    const std::string file = home / ".config/zentrova-plivet/config.json";
    testing_support::write_file(file, c.config);
    Program program("/usr/bin/unshare", {"-n", PLIVET_BINARY}, home, "");
    ASSERT_TRUE(program.started());
    XDisplay x;
    const XDisplay::Window window = main_window(program, x);
    ASSERT_NE(window, 0u) << program.error_output();
    const std::string shown = testing_support::shown_once(window, c.reason, 20);
    const std::string told = std::string("The file ") + file + " was not used: " + c.reason;
    EXPECT_TRUE(contains(shown, told)) << shown;
    EXPECT_TRUE(contains(shown, "The address built into the program was used instead.")) << shown;
    EXPECT_TRUE(contains(shown, "Mend the file")) << shown;
    EXPECT_FALSE(contains(shown, "write it into")) << shown;
    const std::string& error = program.error_output();
    EXPECT_TRUE(contains(error, file + " was not used: " + c.reason)) << error;
    EXPECT_TRUE(contains(error, std::string("The address built into the program, ") +
                                    PLIVET_SERVER_URL + ", is used instead."))
        << error;
  }
}
