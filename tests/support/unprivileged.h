#pragma once

#include <functional>
#include <string>

namespace testing_support {

// Tests run as root, for whom permission bits mean little. This runs `body` in a forked child
// that has dropped to an unprivileged user (nobody) and returns what the body returned, so
// permission cases really meet the kernel's checks. Files the child must reach have to be
// readable or searchable by that user; unprivileged_uid() tells whom to chown them to.
std::string run_unprivileged(const std::function<std::string()>& body);
unsigned unprivileged_uid();
unsigned unprivileged_gid();

}  // namespace testing_support
