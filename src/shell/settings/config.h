#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/access/decision.h"
#include "platform/web_view.h"
#include "shell/startup/app_scheme.h"

namespace shell {

inline constexpr const char* kAppScheme = "plivet";
inline constexpr const char* kAppOrigin = "plivet://localhost";

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
};

// The fixed description of the application, compiled into the program.
struct AppConfig {
  // Identity.
  std::string product_name = "Zentrova Plivet";
  std::string version = "0.1.0";
  std::string identifier = "com.zentrova.plivet";

  // The one window.
  platform::WindowSpec window;

  // Seconds between automatic retries of a failed load while the failure page is shown (a
  // few seconds at first, at most a minute); the last one repeats.
  std::vector<int> retry_delays_seconds = {3, 6, 12, 24, 48, 60};

  // Application-wide settings.
  bool global_page_api = true;
  bool gtk_application_id_from_identifier = true;

  // Security settings: no content security policy of any kind, brownfield pattern.
  std::string content_security_policy;  // empty: none
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::string pattern = "brownfield";

  // Build record.
  std::string front_end_dist = "../web";
  std::string dev_url;

  // Packaging record.
  std::vector<std::string> icons;

  // Package information.
  std::string package_name = "Zentrova Plivet";
  SemanticVersion package_version;
  std::string authors;
  std::string description = "Zentrova Plivet - Desktop";
  std::string short_name = "zentrova-plivet";
};

AppConfig program_config();

// Parses "major.minor.patch[-pre][+build]".
bool parse_semantic_version(const std::string& text, SemanticVersion& out);

// Everything the shell runs the program with.
struct AppContext {
  AppConfig config;
  AssetTable assets;
  std::vector<std::uint8_t> icon_rgba;
  std::vector<std::string> page_scripts;
  std::shared_ptr<const bridge::AccessRules> access;
};

// Builds the context from the embedded assets (the caller prepares them).
AppContext build_application_context(AssetTable assets);

}  // namespace shell
