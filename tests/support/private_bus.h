#pragma once

#include <glib.h>

#include <string>

namespace testing_support {

// A D-Bus session bus of the test's own (dbus-daemon) while the object lives: programs on it
// meet no program of another test, and it starts only the tests' own services.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // The environment entry that puts a program on this bus.
  std::string env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  std::string address_;
  GPid pid_ = 0;
};

}  // namespace testing_support
