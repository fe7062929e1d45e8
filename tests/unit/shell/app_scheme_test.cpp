#include <gtest/gtest.h>

#include <string>

#include "shell/settings/program_settings.h"
#include "shell/startup/app_scheme.h"

namespace {

// Names are compared without regard to ASCII case, as HTTP header names are. The result points
// into the reply, so the reply must outlive it; null means the header is absent, which the policy
// checks below rely on.
const std::string* header(const platform::SchemeReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.headers)
    if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0) return &value;
  return nullptr;
}

struct Request {
  const char* uri;
  const char* asset_path;
};

// The query and fragment are cut off before percent-decoding, so an encoded mark stays in the
// name: a%3Fb%23c?d gives a?b#c. One trailing slash is dropped, so a// gives a/, and an empty path
// becomes index.html. Decoded bytes that are not valid UTF-8 become U+FFFD (EF BF BD), as in
// x%C3y.
const Request kRequests[] = {
    {"plivet://localhost", "index.html"},
    {"plivet://localhost/", "index.html"},
    {"plivet://localhost/index.html", "index.html"},
    {"plivet://localhost/index", "index"},
    {"plivet://localhost/a/b/c?x=1#frag", "a/b/c"},
    {"plivet://localhost/a/b/c/", "a/b/c"},
    {"plivet://localhost/a//", "a/"},
    {"plivet://localhost/?q#f", "index.html"},
    {"plivet://localhost#f/x", "index.html"},
    {"plivet://localhost/some/path?q#f", "some/path"},
    {"plivet://localhost/a%20b/caf%C3%A9.html", "a b/caf\xC3\xA9.html"},
    {"plivet://localhost/%FF", "\xEF\xBF\xBD"},
    {"plivet://localhost/x%C3y", "x\xEF\xBF\xBDy"},
    {"plivet://localhost/a%3Fb%23c?d", "a?b#c"},
    {"plivet://localhost/p#a?b", "p"},
};

TEST(AppScheme, AssetPathOfRequest) {
  for (const Request& r : kRequests) {
    SCOPED_TRACE(r.uri);
    EXPECT_EQ(shell::asset_path_of(r.uri), r.asset_path);
  }
}

TEST(AppScheme, EveryAddressAnswersTheStartPage) {
  shell::AssetTable assets = shell::embedded_assets();
  // This has to hold before begin() is dereferenced, and with only one asset every reply below can
  // be compared with the same page.
  ASSERT_EQ(assets.size(), 1u);
  const std::string& page = assets.begin()->second;
  ASSERT_FALSE(page.empty());
  for (const Request& r : kRequests) {
    SCOPED_TRACE(r.uri);
    platform::SchemeReply reply = shell::serve_asset(assets, r.uri, shell::kAppOrigin);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, "text/html");
    EXPECT_EQ(reply.body, page);
    const std::string* allow = header(reply, "Access-Control-Allow-Origin");
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(*allow, "plivet://localhost");
    EXPECT_EQ(header(reply, "Content-Security-Policy"), nullptr);
    EXPECT_EQ(header(reply, "Content-Security-Policy-Report-Only"), nullptr);
  }
}

TEST(AppScheme, LookupTriesNameThenHtmlThenIndexThenTheRoot) {
  const shell::AssetTable assets = {
      {"a", "plain a"},
      {"a.html", "a dot html"},
      {"b.html", "b dot html"},
      {"b/index.html", "b index"},
      {"c/index.html", "c index"},
      {"index.html", "root"},
  };
  struct Case {
    const char* uri;
    const char* body;
  };
  // An exact name wins over the .html form (a), and the .html form over a folder's index (b has
  // both). With neither, c falls to c/index.html, and zz/y matches nothing and gets the root page,
  // so an unknown address is not an error here.
  const Case cases[] = {
      {"plivet://localhost/a", "plain a"},    {"plivet://localhost/a.html", "a dot html"},
      {"plivet://localhost/b", "b dot html"}, {"plivet://localhost/c", "c index"},
      {"plivet://localhost/c/", "c index"},   {"plivet://localhost/zz/y?x", "root"},
      {"plivet://localhost/", "root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    platform::SchemeReply reply = shell::serve_asset(assets, c.uri, shell::kAppOrigin);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, c.body);
  }
}

TEST(AppScheme, EmptyTableAnswersAnError) {
  platform::SchemeReply reply =
      shell::serve_asset(shell::AssetTable{}, "plivet://localhost/index.html", shell::kAppOrigin);
  // Without index.html in the table the last fallback fails too. The error still carries the
  // origin header and a body, like a normal reply.
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.content_type, "text/plain");
  EXPECT_FALSE(reply.body.empty());
  const std::string* allow = header(reply, "Access-Control-Allow-Origin");
  ASSERT_NE(allow, nullptr);
  EXPECT_EQ(*allow, "plivet://localhost");
}

}  // namespace
