#include "shell/startup/sandbox.h"

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <cstring>
#include <iterator>

#include "platform/gobject_ptr.h"
#include "platform/sandbox.h"
#include "shell/startup/refusal.h"

namespace shell {

namespace {

// Only the exact value "1" counts; "0", "true" or an empty value leave the sandbox on.
bool asked_off(const char* variable) {
  const char* value = g_getenv(variable);
  return value && std::strcmp(value, "1") == 0;
}

// The text, and each translation of it, must hold exactly one %s and write a literal percent sign
// as %%.
std::string format(const char* text, const std::string& value) {
  platform::GCharPtr formatted(g_strdup_printf(text, value.c_str()));
  return formatted.get();
}

// Replaces every `{name}` of `text` with `value`.
std::string filled(std::string text, const std::string& name, const std::string& value) {
  const std::string token = "{" + name + "}";
  for (size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
  return text;
}

struct Remedy {
  platform::SandboxCause cause;
  const char* text;  // {variable}: the switch that turns the sandbox off; {profile}: ours
};

constexpr Remedy kRemedies[] = {
    {platform::SandboxCause::HelperMissing,
     N_("Install the packages bubblewrap and xdg-dbus-proxy, or start the program with "
        "{variable}=1 to run it without the sandbox.")},
    {platform::SandboxCause::NotMountRoot,
     N_("The program runs in a chroot or a container whose root folder is not a mount of its "
        "own, where no sandbox can be made. There, start the program with {variable}=1 to run "
        "it without the sandbox; on the machine itself, or in a container with a root of its "
        "own, it runs in the sandbox.")},
    {platform::SandboxCause::UserNamespacesOff,
     N_("User namespaces are turned off for your user (the kernel settings "
        "user.max_user_namespaces or kernel.unprivileged_userns_clone). Ask your administrator "
        "to allow them (\"sysctl user.max_user_namespaces=15000\", or \"sysctl "
        "kernel.unprivileged_userns_clone=1\" where that setting exists), or start the program "
        "with {variable}=1 to run it without the sandbox.")},
    {platform::SandboxCause::AppArmorRestricts,
     N_("AppArmor lets only the programs its profiles allow make user namespaces "
        "(kernel.apparmor_restrict_unprivileged_userns is 1), and no loaded profile allows this "
        "one. The program's package brings its profile, {profile}: reinstall the package, or "
        "load the profile with \"sudo apparmor_parser -r {profile}\". Or start the program with "
        "{variable}=1 to run it without the sandbox.")},
    {platform::SandboxCause::Other,
     N_("Install the packages bubblewrap and xdg-dbus-proxy and allow user namespaces for your "
        "user, or start the program with {variable}=1 to run it without the sandbox.")},
};

// Off when the environment asks for it.
std::optional<SandboxChoice> asked_off_choice() {
  if (asked_off(kDisableSandboxVariable))
    return SandboxChoice{SandboxMode::OffAsAsked, std::string(kDisableSandboxVariable) + "=1"};
  // WebKit reads its own variable whatever its value; the program must not claim a sandbox
  // that WebKit will not start.
  if (g_getenv(kWebKitDisableSandboxVariable))
    return SandboxChoice{SandboxMode::OffAsAsked, kWebKitDisableSandboxVariable};
  return std::nullopt;
}

}  // namespace

PendingSandboxChoice::PendingSandboxChoice() : asked_off_(asked_off_choice()) {
  // The probe is started only when its answer matters, so exactly one of the two members holds a
  // value, which is what lets choice() use the probe unchecked.
  if (!asked_off_) probe_.emplace(platform::SandboxProbe::start());
}

SandboxChoice PendingSandboxChoice::choice() {
  if (asked_off_) return *asked_off_;
  if (const auto& problem = probe_->problem())
    return {SandboxMode::CannotStart, problem->said, problem->cause};
  return {};
}

SandboxChoice choose_sandbox() {
  if (auto off = asked_off_choice()) return *off;
  if (auto problem = platform::sandbox_start_problem())
    return {SandboxMode::CannotStart, problem->said, problem->cause};
  return {};
}

std::string unsandboxed_notice(const SandboxChoice& choice) {
  if (choice.mode != SandboxMode::OffAsAsked) return "";
  return format(_("Web pages run without the sandbox, as %s asks: a page that breaks into the "
                  "web engine can reach all of your files."),
                choice.why);
}

void apply_sandbox(app::RuntimeSetup& setup, const SandboxChoice& choice) {
  setup.sandboxed = choice.mode == SandboxMode::On;
  if (choice.mode == SandboxMode::OffAsAsked)
    g_warning("web pages run without the sandbox, as %s asks", choice.why.c_str());
}

std::string sandbox_remedy(const SandboxChoice& choice, const ProgramSettings& settings) {
  const char* text = kRemedies[std::size(kRemedies) - 1].text;
  for (const Remedy& remedy : kRemedies)
    if (remedy.cause == choice.cause) text = remedy.text;
  return filled(filled(_(text), "variable", kDisableSandboxVariable), "profile",
                "/etc/apparmor.d/" + settings.short_name);
}

void refuse_without_sandbox(const SandboxChoice& choice, const ProgramSettings& settings) {
  const std::string remedy = sandbox_remedy(choice, settings);
  g_critical("the web sandbox cannot start, so no page is shown: %s. %s", choice.why.c_str(),
             remedy.c_str());
  show_refusal(settings, _("Pages cannot be shown safely on this system"),
               std::string(_("Web pages are shown only inside the web engine's sandbox, and the "
                             "sandbox cannot start here:")) +
                   "\n\n" + choice.why + "\n\n" + remedy);
}

}  // namespace shell
