#include "app/session_instance.h"

#include <glib-unix.h>
#include <signal.h>

#include <memory>
#include <utility>

#include "platform/callback.h"

namespace app {

namespace {

std::string platform_string(GApplicationCommandLine* line, const char* key) {
  platform::GVariantPtr data(g_application_command_line_get_platform_data(line));
  const char* value = nullptr;
  if (data && g_variant_lookup(data.get(), key, "&s", &value) && value) return value;
  return "";
}

// GTK hands the startup id over itself; an activation token comes in the launch's own
// environment.
std::string activation_token(GApplicationCommandLine* line) {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* token = g_application_command_line_getenv(line, name); token && *token)
      return token;
  return platform_string(line, "desktop-startup-id");
}

}  // namespace

SessionInstance::SessionInstance(const std::string& id)
    : app_(platform::GObjectPtr<GtkApplication>::adopt(gtk_application_new(
          id.empty() ? nullptr : id.c_str(), GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                               G_APPLICATION_SEND_ENVIRONMENT)))) {
  // Without it GTK does not ask the session manager, and query-end never comes.
  g_object_set(app_.get(), "register-session", TRUE, nullptr);
  platform::connect_signal<void(GtkApplication*)>(app_.get(), "query-end", [this](GtkApplication*) {
    if (query_end_) query_end_();
  });
  platform::connect_signal<int(GApplication*, GApplicationCommandLine*)>(
      app_.get(), "command-line",
      [this](GApplication*, GApplicationCommandLine* line) { return on_command_line(line); });
}

SessionInstance::~SessionInstance() = default;

void SessionInstance::on_end_signals(std::function<void()> ending) {
  ending_ = std::move(ending);
  if (!signal_sources_.empty()) return;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.emplace_back(g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<SessionInstance*>(data);
          if (self->ending_) self->ending_();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

guint SessionInstance::inhibit_logout(GtkWindow* window, const std::string& reason) {
  return gtk_application_inhibit(app_.get(), window, GTK_APPLICATION_INHIBIT_LOGOUT,
                                 reason.c_str());
}

void SessionInstance::uninhibit(guint cookie) {
  if (cookie) gtk_application_uninhibit(app_.get(), cookie);
}

int SessionInstance::run(int argc, char** argv) {
  return g_application_run(G_APPLICATION(app_.get()), argc, argv);
}

int SessionInstance::on_command_line(GApplicationCommandLine* line) {
  if (!std::exchange(started_, true)) {
    if (start_) start_();
    return 0;
  }
  Relaunch relaunch;
  int argc = 0;
  platform::GStrvPtr argv(g_application_command_line_get_arguments(line, &argc));
  for (int i = 1; i < argc; ++i) relaunch.args.emplace_back(argv.get()[i]);
  if (const char* cwd = g_application_command_line_get_cwd(line)) relaunch.cwd = cwd;
  relaunch.activation_token = activation_token(line);
  relaunch.reply = std::make_shared<LaunchReply>(line);
  if (relaunched_) relaunched_(relaunch);
  return 0;
}

void LaunchReply::print(const std::string& text) {
  g_application_command_line_print(line_.get(), "%s\n", text.c_str());
}

void LaunchReply::print_error(const std::string& text) {
  g_application_command_line_printerr(line_.get(), "%s\n", text.c_str());
}

void LaunchReply::set_status(int status) {
  g_application_command_line_set_exit_status(line_.get(), status);
}

bool open_display() {
  return gtk_init_check(nullptr, nullptr);
}

void raise_window(GtkWindow* window, const std::string& activation_token) {
  if (!window) return;
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
  gtk_window_present(window);
}

}  // namespace app
