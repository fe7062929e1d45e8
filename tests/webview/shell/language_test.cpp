/*
 * Checks that the find bar and the failure page use the language of the process's locale. The
 * enabled test walks kLanguages and starts a child test run for each row, passing the locale in
 * LANG and the row's code in PLIVET_TEST_LANGUAGE. The disabled test is the body of that child: it
 * finds its row again by the code, drives a real window and compares the visible text with the
 * row.
 */
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "support/child_tests.h"
#include "support/http_server.h"
#include "support/input.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using testing_support::find_named;
using testing_support::HttpServer;
using testing_support::press_key;
using testing_support::ScopedEnv;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

// The program's own words a person sees, in each language, and the locale that asks for it.
struct Language {
  const char* locale;
  const char* code;
  const char* find_placeholder;
  // The whole label text, so it holds only for a page with exactly three hits.
  const char* three_matches;
  const char* failure_title;
  const char* refused;
};
constexpr Language kLanguages[] = {
    {"fr_FR.UTF-8", "fr", "Rechercher dans la page", "3 résultats", "La page est inaccessible",
     "Le serveur a refusé la connexion."},
    {"C", "en", "Find in page", "3 matches", "The page cannot be reached",
     "The server refused the connection."},
};

// Runs in a test process started under the language's locale (the program reads it once,
// at start-up); PLIVET_TEST_LANGUAGE names the language.
TEST(LanguageUnderItsLocale, DISABLED_FindBarAndFailurePageSpeakIt) {
  const char* code = std::getenv("PLIVET_TEST_LANGUAGE");
  // Stops here when run without the variable, since g_str_equal below needs a non-null string.
  ASSERT_NE(code, nullptr);
  const Language* language = nullptr;
  for (const Language& l : kLanguages)
    if (g_str_equal(l.code, code)) language = &l;
  ASSERT_NE(language, nullptr);
  TempDir state;
  ScopedEnv env;
  // Set before the app is built; being declared earlier, the directory and the environment also
  // outlive it.
  env.set("XDG_STATE_HOME", state.path());

  // The 600-second retry delay keeps a new attempt from replacing the failure page while it is
  // being read.
  TestApp t(TestApp::Options{.visible = true, .retry_delays_seconds = std::vector<int>{600}});
  TestApp::set_test_page("words.html", "<!doctype html><p>apple banana apple cherry apple");
  ASSERT_TRUE(t.load("plivet-test://localhost/words.html"));
  GtkWidget* window = GTK_WIDGET(t.page().window());
  gtk_widget_grab_focus(GTK_WIDGET(t.page().view()));
  press_key(window, GDK_KEY_f, GDK_CONTROL_MASK);
  GtkWidget* entry = find_named(window, "find-entry");
  GtkWidget* count = find_named(window, "find-matches");
  ASSERT_TRUE(entry && count);
  EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), language->find_placeholder);
  gtk_entry_set_text(GTK_ENTRY(entry), "apple");
  // The count arrives asynchronously, so the label is polled; "apple" occurs three times in
  // words.html.
  EXPECT_TRUE(spin_until([&] {
    return g_strcmp0(gtk_label_get_text(GTK_LABEL(count)), language->three_matches) == 0;
  })) << gtk_label_get_text(GTK_LABEL(count));

  int port = 0;
  {
    // The server lives only for this block: it supplies a port number, then its destruction leaves
    // nothing listening there, so the load below is refused.
    HttpServer probe;
    port = probe.port();
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/hosted";
  t.page().load(refused);
  // Waits for loading to end as well, so that the script reads a finished document.
  ASSERT_TRUE(spin_until(
      [&] { return t.page().showing_own_page() && !webkit_web_view_is_loading(t.page().view()); }));
  auto shown = t.run("return [document.title, document.body.innerText];");
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.value[0], language->failure_title);
  EXPECT_NE(shown.value[1].get<std::string>().find(language->refused), std::string::npos)
      << shown.value[1];
}

TEST(Language, TheProgramsOwnWordsFollowTheLocale) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.locale);
    testing_support::ChildTests child =
        testing_support::run_child_tests("LanguageUnderItsLocale.*", {"LANG", "LC_"},
                                         {std::string("LANG=") + language.locale,
                                          std::string("PLIVET_TEST_LANGUAGE=") + language.code});
    EXPECT_TRUE(child.passed) << child.output;
    // A filter that matches no test also counts as a pass in GoogleTest, so the output must show
    // that one test really ran.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  }
}

}  // namespace
