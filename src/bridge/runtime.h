#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/web_view.h"

namespace bridge {

struct Call;

// What a call reaches of the running application: its windows, by label, and the state the
// program shares among its handlers (registered by type as the runtime is built).
class Runtime {
 public:
  virtual platform::WebViewHost* window(std::string_view label) const = 0;
  virtual const std::vector<std::shared_ptr<platform::WebViewHost>>& windows() const = 0;

  template <class T>
  T& state() {
    return *static_cast<T*>(shared_state(std::type_index(typeid(T))));
  }

 protected:
  ~Runtime() = default;
  // The state registered for `type`; there is always one for the types the program asks for.
  virtual void* shared_state(std::type_index type) = 0;
};

// The window whose page made `call`, or null once it has gone. Main thread only.
platform::WebViewHost* calling_window(const Call& call);
// Its GTK window, the parent of the dialogs the call opens; null once it has gone.
GtkWindow* parent_window(const Call& call);

}  // namespace bridge
