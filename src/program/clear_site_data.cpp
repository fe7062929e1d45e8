#include "program/clear_site_data.h"

#include <glib/gi18n.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "platform/gobject_ptr.h"
#include "shell/page_rules/site_data.h"

namespace program {

namespace {

// What is said when it is done, or why it could not be.
std::string outcome_text(const std::optional<std::string>& failure) {
  if (failure) {
    platform::GCharPtr text(g_strdup_printf(
        _("The editor's stored site data could not be removed: %s"), failure->c_str()));
    return text.get();
  }
  return _(
      "The editor's stored site data (its offline copy, caches and storage) was removed; "
      "sign-ins are kept.");
}

}  // namespace

bool asks_to_clear_site_data(const std::vector<std::string>& words) {
  return std::find(words.begin(), words.end(), kClearSiteData) != words.end();
}

void clear_site_data_alone(GApplication* application, const platform::WebsiteDataFolders& folders,
                           int& status) {
  g_application_hold(application);
  // No page is shown: no web process, no sandbox, only the website data manager.
  platform::make_web_context(folders);
  shell::clear_site_data([application, &status](std::optional<std::string> failure) {
    std::fprintf(failure ? stderr : stdout, "%s\n", outcome_text(failure).c_str());
    status = failure ? 1 : 0;
    g_application_release(application);
  });
}

void clear_site_data_for(app::Runtime& runtime, const std::string& label,
                         const app::Relaunch& relaunch) {
  shell::clear_site_data(
      [&runtime, label, reply = relaunch.reply](std::optional<std::string> failure) {
        if (failure) {
          reply->print_error(outcome_text(failure));
          reply->set_status(1);
          return;
        }
        // Shown afresh from the server; the page it replaces may keep a draft as it goes.
        if (platform::WebViewHost* host = runtime.window(label))
          if (const char* uri = webkit_web_view_get_uri(host->view())) host->load(uri);
        reply->print(outcome_text(failure));
      });
}

}  // namespace program
