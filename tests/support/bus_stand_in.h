#pragma once

#include <gio/gio.h>

#include "platform/gobject_ptr.h"

namespace testing_support {

// A service on the tests' session bus, on a connection of its own: one object at `path` with
// the first interface of `xml`, whose calls go to `vtable` with `data`, under the well-known
// `name`. What cannot be set up is a test failure.
class BusStandIn {
 public:
  // On the bus at `address`, the tests' session bus when none is given.
  BusStandIn(const char* name, const char* path, const char* xml,
             const GDBusInterfaceVTable* vtable, gpointer data, const char* address = nullptr);
  ~BusStandIn();
  BusStandIn(const BusStandIn&) = delete;
  BusStandIn& operator=(const BusStandIn&) = delete;

  GDBusConnection* connection() const { return bus_.get(); }

 private:
  platform::GObjectPtr<GDBusConnection> bus_;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
};

}  // namespace testing_support
