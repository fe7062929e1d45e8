#include "shell/settings/config.h"

#include "bridge/access/decision.h"
#include "bridge/page_scripts.h"
#include "shell/settings/server_url.h"
#include "shell/startup/icon.h"

namespace shell {

bool parse_semantic_version(const std::string& text, SemanticVersion& out) {
  unsigned parts[3];
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // Each number needs a digit and no leading zero: "0.1.0" passes, "01.1.0" and "1..0" fail.
    if (at == start || (at - start > 1 && text[start] == '0')) return false;
    parts[i] = static_cast<unsigned>(std::stoul(text.substr(start, at - start)));
    if (i < 2) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  // Written before the tail is checked, so out may be changed even when the result is false.
  out = {parts[0], parts[1], parts[2], {}, {}};
  if (at < text.size() && text[at] == '-') {
    // In "1.2.3-rc.1+b7" at is 5 and end is 10, giving "rc.1". Without a plus, end is npos and
    // substr stops at the end of the text.
    size_t end = text.find('+', at);
    out.pre_release = text.substr(at + 1, end - at - 1);
    at = end == std::string::npos ? text.size() : end;
  }
  if (at < text.size() && text[at] == '+') {
    out.build = text.substr(at + 1);
    at = text.size();
  }
  return at == text.size();
}

// The version is not set here, so it keeps AppConfig's default.
AppConfig program_config() {
  AppConfig config;
  config.window.label = "main";
  config.window.title = "Zentrova Plivet";
  config.window.url = std::string(kAppOrigin) + "/index.html";
  config.window.width = 1280;
  config.window.height = 800;
  config.window.min_width = 800;
  config.window.min_height = 600;
  config.window.resizable = true;
  config.window.visible = true;
  config.dev_url = kBuiltInServerUrl;
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"};
  return config;
}

AppContext build_application_context(AssetTable assets) {
  AppContext context;
  context.config = program_config();
  // These texts are constants; failing to parse them is a build defect.
  if (!parse_semantic_version(context.config.version, context.config.package_version) ||
      !g_uri_is_valid(context.config.dev_url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    g_error("invalid compiled configuration");
  }
  context.assets = std::move(assets);
  context.icon_rgba = default_window_icon();
  context.page_scripts = bridge::page_scripts();
  return context;
}

}  // namespace shell
