#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// Whether this process runs in a chroot, where its mount table lists no mount at `/`. No mount
// or user namespace of a test's own can be made there: the kernel refuses to make `/` private
// and refuses a chrooted process new user namespaces.
inline bool in_chroot() {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    if (fields >> id >> parent >> device >> root >> mount_point && mount_point == "/") return false;
  }
  return true;
}

}  // namespace testing_support
