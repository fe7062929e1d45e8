// Where the web sandbox cannot start: each cause made for real in a child process and found as
// the program finds it, with bubblewrap's own words and the remedy the program gives for it.
#include "shell/startup/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/sandbox.h"
#include "support/chroot.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using platform::SandboxCause;
using testing_support::TempDir;
using testing_support::write_file;

namespace fs = std::filesystem;

bool own_mounts() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A chroot as a packager's or a build system's: the system's folders bound into an ordinary
// folder, which becomes the root.
bool enter_chroot(const std::string& scratch) {
  if (testing_support::in_chroot()) return true;
  if (!own_mounts()) return false;
  const std::string root = scratch + "/root";
  if (mkdir(root.c_str(), 0755) != 0 || mkdir((root + "/tmp").c_str(), 01777) != 0) return false;
  for (const char* name : {"usr", "bin", "sbin", "lib", "lib64", "etc", "dev", "proc"}) {
    const std::string from = std::string("/") + name, to = root + "/" + name;
    std::error_code error;
    if (fs::is_symlink(from, error)) {
      fs::copy_symlink(from, to, error);
    } else if (fs::is_directory(from, error)) {
      if (mkdir(to.c_str(), 0755) != 0 ||
          mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return false;
    }
    if (error) return false;
  }
  return chmod(scratch.c_str(), 0755) == 0 && chroot(root.c_str()) == 0 && chdir("/") == 0;
}

bool drop_to_nobody() {
  gid_t gid = testing_support::unprivileged_gid();
  return setgroups(1, &gid) == 0 && setgid(gid) == 0 &&
         setuid(testing_support::unprivileged_uid()) == 0;
}

// In a user namespace of its own the process may forbid its descendants any more of them.
bool no_more_user_namespaces(const std::string&) {
  if (unshare(CLONE_NEWUSER) != 0) return false;
  int fd = open("/proc/sys/user/max_user_namespaces", O_WRONLY);
  bool written = fd >= 0 && write(fd, "0\n", 2) == 2;
  if (fd >= 0) close(fd);
  return written;
}

// The helper's file is there, but nothing can run it: as good as missing, for this process.
bool hide(const std::string& scratch, const char* helper) {
  const std::string empty = scratch + "/empty";
  int fd = open(empty.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  close(fd);
  return own_mounts() && mount(empty.c_str(), helper, nullptr, MS_BIND, nullptr) == 0;
}

struct Found {
  std::string failure;  // the child could not make the condition
  std::optional<platform::SandboxProblem> problem;
};

// Runs the program's sandbox check in a forked child that first makes the condition.
Found check_in_child(const std::function<bool(const std::string&)>& arrange) {
  TempDir scratch;
  int fds[2];
  if (pipe(fds) != 0) return {"no pipe"};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::string out;
    if (!arrange(scratch.path())) {
      out = "!cannot arrange: " + std::string(g_strerror(errno));
    } else {
      auto problem = platform::SandboxProbe::start().problem();
      out = problem ? std::to_string(static_cast<int>(problem->cause)) + "\n" + problem->said : "";
    }
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the child ended badly"};
  if (out.starts_with("!")) return {out.substr(1)};
  if (out.empty()) return {};
  size_t line = out.find('\n');
  return {"", platform::SandboxProblem{static_cast<SandboxCause>(std::stoi(out.substr(0, line))),
                                       out.substr(line + 1)}};
}

std::string remedy_for(const platform::SandboxProblem& problem) {
  return shell::sandbox_remedy({shell::SandboxMode::CannotStart, problem.said, problem.cause},
                               shell::program_settings());
}

TEST(SandboxCause, EachIsFoundAsTheSystemShowsItAndGetsItsOwnRemedy) {
  struct Case {
    const char* condition;
    std::function<bool(const std::string&)> arrange;
    SandboxCause cause;
    const char* bubblewrap_says;  // or the check's own words where bubblewrap cannot run
    const char* remedy_says;
    bool needs_mount_root = true;  // the condition is made in namespaces of the child's own
  };
  const Case cases[] = {
      {"a chroot, bubblewrap run by root", enter_chroot, SandboxCause::NotMountRoot,
       "bwrap: Failed to make / slave: Invalid argument", "chroot or a container", false},
      // An ordinary user's bubblewrap fails earlier there, with the words of a kernel that has
      // no user namespaces: the mount table tells the two apart.
      {"a chroot, bubblewrap run by a user",
       [](const std::string& scratch) { return enter_chroot(scratch) && drop_to_nobody(); },
       SandboxCause::NotMountRoot, "bwrap: No permissions to create a new namespace",
       "chroot or a container", false},
      {"user namespaces turned off", no_more_user_namespaces, SandboxCause::UserNamespacesOff,
       "bwrap: Creating new namespace failed", "sysctl user.max_user_namespaces="},
      {"no bubblewrap",
       [](const std::string& scratch) { return hide(scratch, platform::kBubblewrap); },
       SandboxCause::HelperMissing, "/usr/bin/bwrap is missing or cannot be run",
       "Install the packages bubblewrap and xdg-dbus-proxy,"},
      {"no xdg-dbus-proxy",
       [](const std::string& scratch) { return hide(scratch, platform::kDBusProxy); },
       SandboxCause::HelperMissing, "/usr/bin/xdg-dbus-proxy is missing or cannot be run",
       "Install the packages bubblewrap and xdg-dbus-proxy,"},
  };
  // Inside a chroot (a build system's, the fresh system of a check) the chroot cases hold as
  // they are, and no user or mount namespace the others need can be made.
  const bool in_chroot = testing_support::in_chroot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    if (in_chroot && c.needs_mount_root) {
      std::printf("skipped here, in a chroot: %s\n", c.condition);
      continue;
    }
    Found found = check_in_child(c.arrange);
    ASSERT_EQ(found.failure, "");
    ASSERT_TRUE(found.problem) << "the sandbox started";
    EXPECT_EQ(found.problem->cause, c.cause) << found.problem->said;
    EXPECT_NE(found.problem->said.find(c.bubblewrap_says), std::string::npos)
        << found.problem->said;
    const std::string remedy = remedy_for(*found.problem);
    EXPECT_NE(remedy.find(c.remedy_says), std::string::npos) << remedy;
    EXPECT_NE(remedy.find("ZENTROVA_DISABLE_SANDBOX=1"), std::string::npos) << remedy;
  }
}

// What the kernel's settings say decides the cause where bubblewrap's words do not: read
// from stand-ins of the files, as on an Ubuntu that restricts user namespaces.
TEST(SandboxCause, KernelSettingsDecideWhatBubblewrapsWordsLeaveOpen) {
  TempDir dir;
  const std::string mounted =
      "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n";
  write_file(dir / "mountinfo", mounted);
  write_file(dir / "chroot-mountinfo", mounted.substr(mounted.find('\n') + 1));
  for (const char* file : {"on", "off"})
    write_file(dir / file, file == std::string("on") ? "1\n" : "0\n");
  // Ubuntu's bubblewrap, refused by AppArmor after making its user namespace.
  const std::string apparmor_refusal = "bwrap: setting up uid map: Permission denied";
  struct Case {
    const char* system;
    std::string mount_table, max_user_namespaces, unprivileged_clone, apparmor_restriction;
    std::string said;
    SandboxCause cause;
  };
  const std::string none = dir / "absent";
  const Case cases[] = {
      {"AppArmor restricts", "mountinfo", none, none, "on", apparmor_refusal,
       SandboxCause::AppArmorRestricts},
      {"AppArmor does not restrict", "mountinfo", none, none, "off", apparmor_refusal,
       SandboxCause::Other},
      {"no AppArmor", "mountinfo", none, none, none, apparmor_refusal, SandboxCause::Other},
      {"no user namespaces, whatever AppArmor says", "mountinfo", "off", none, "on",
       apparmor_refusal, SandboxCause::UserNamespacesOff},
      {"unprivileged clone off", "mountinfo", none, "off", "on",
       "bwrap: No permissions to create a new namespace", SandboxCause::UserNamespacesOff},
      {"a chroot on an Ubuntu", "chroot-mountinfo", none, none, "on",
       "bwrap: No permissions to create a new namespace", SandboxCause::NotMountRoot},
  };
  auto at = [&](const std::string& name) { return name == none ? none : dir / name; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    EXPECT_EQ(
        platform::sandbox_cause(c.said, {at(c.mount_table), at(c.max_user_namespaces),
                                         at(c.unprivileged_clone), at(c.apparmor_restriction)}),
        c.cause);
  }
  const std::string remedy =
      remedy_for({SandboxCause::AppArmorRestricts,
                  "/usr/bin/bwrap could not make the sandbox: " + apparmor_refusal});
  for (const char* says :
       {"kernel.apparmor_restrict_unprivileged_userns is 1",
        "sudo apparmor_parser -r /etc/apparmor.d/zentrova-plivet", "ZENTROVA_DISABLE_SANDBOX=1"})
    EXPECT_NE(remedy.find(says), std::string::npos) << remedy;
}

}  // namespace
