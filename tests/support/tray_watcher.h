#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"

namespace testing_support {

// A stand-in StatusNotifierWatcher: owns the watcher's name on the session bus, on a
// connection of its own, records the tray items that register, and reads them back (and
// calls them) as a tray host would.
class StandInWatcher {
 public:
  StandInWatcher();
  ~StandInWatcher();
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;

  struct Item {
    std::string sender, path;
  };
  const std::vector<Item>& items() const { return items_; }

  // A method call to the item's side, answered while the main loop runs.
  platform::GVariantPtr call(const std::string& dest, const std::string& path, const char* iface,
                             const char* method, GVariant* params);
  // The item's properties as JSON strings (and the menu's object path).
  platform::Json properties(const Item& item);
  // The labels of the item's menu, submenus as nested arrays.
  platform::Json menu_labels(const Item& item, const std::string& menu_path);

 private:
  static platform::Json children_of(GVariant* node);

  platform::GObjectPtr<GDBusConnection> bus_;
  guint object_ = 0;
  guint name_ = 0;
  bool owned_ = false;
  std::vector<Item> items_;
};

}  // namespace testing_support
