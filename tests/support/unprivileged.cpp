/*
 * Runs a function in a forked child that has given up root, and brings its string back through a
 * pipe. The parent reads to the end before it waits, since a child with more output than the pipe
 * holds would otherwise block for good.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testing_support {

namespace {
const passwd* nobody() {
  static const passwd* entry = getpwnam("nobody");
  return entry;
}
}  // namespace

unsigned unprivileged_uid() {
  return nobody() ? nobody()->pw_uid : 65534;
}
unsigned unprivileged_gid() {
  return nobody() ? nobody()->pw_gid : 65534;
}

std::string run_unprivileged(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(fds[0]);
    gid_t gid = unprivileged_gid();
    // The groups go first: after setuid() the child may no longer change them.
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(unprivileged_uid()) != 0) _exit(3);
    std::string out = body();
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  // While the parent held this end open, its read would never meet the end of the file.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "<child failed with status " + std::to_string(status) + ">";
  return out;
}

}  // namespace testing_support
