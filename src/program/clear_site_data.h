#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "app/runtime.h"
#include "app/session_instance.h"
#include "platform/web_context.h"

namespace program {

// The word that asks the program to remove the site data it keeps.
inline constexpr const char* kClearSiteData = "--clear-site-data";

// Whether `words` (a launch's arguments after the program's path) ask for it.
bool asks_to_clear_site_data(const std::vector<std::string>& words);

// Where no program runs yet: removes the site data kept in `folders` (see shell::clear_site_data)
// and the record of what the program vouches for, says so on standard output (why not, on
// standard error), sets `status` (0 when removed) and lets `application` end; it shows no window.
void clear_site_data_alone(GApplication* application, const platform::WebsiteDataFolders& folders,
                           int& status);

// In the running program, for a later launch that asked: removes the site data, shows the
// window `label` afresh and answers that launch as above.
void clear_site_data_for(app::Runtime& runtime, const std::string& label,
                         const app::Relaunch& relaunch);

}  // namespace program
