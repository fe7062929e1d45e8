#pragma once

#include <glib-object.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/gobject_ptr.h"

namespace platform {

namespace detail {

template <class F, class R, class... Args>
struct SignalThunk {
  static R call(Args... args, gpointer data) { return (*static_cast<F*>(data))(args...); }
  static void destroy(gpointer data, GClosure*) { delete static_cast<F*>(data); }
};

template <class Signature>
struct SignalTraits;
template <class R, class... Args>
struct SignalTraits<R(Args...)> {
  template <class F>
  static gulong connect(gpointer instance, const char* signal, F&& callable, GConnectFlags flags) {
    using Stored = std::decay_t<F>;
    auto* stored = new Stored(std::forward<F>(callable));
    return g_signal_connect_data(instance, signal,
                                 G_CALLBACK((&SignalThunk<Stored, R, Args...>::call)), stored,
                                 &SignalThunk<Stored, R, Args...>::destroy, flags);
  }
};

template <class F>
gboolean run_source(gpointer data) {
  F& callable = *static_cast<F*>(data);
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    callable();
    return G_SOURCE_REMOVE;
  } else {
    return callable() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
}

template <class F>
SourceGuard attach_source(GSource* source, int priority, F&& callable) {
  using Stored = std::decay_t<F>;
  g_source_set_priority(source, priority);
  g_source_set_callback(source, &run_source<Stored>, new Stored(std::forward<F>(callable)),
                        [](gpointer data) { delete static_cast<Stored*>(data); });
  g_source_attach(source, nullptr);
  return SourceGuard::adopt(source);
}

}  // namespace detail

// Main-loop sources of the default main context that run a C++ callable, from any thread. A
// callable answering bool runs again while it answers true; one answering nothing runs once.
// The source goes with the guard, so a guard dropped at once takes it before it ran.
template <class F>
[[nodiscard]] SourceGuard add_idle(F&& callable, int priority = G_PRIORITY_DEFAULT_IDLE) {
  return detail::attach_source(g_idle_source_new(), priority, std::forward<F>(callable));
}
template <class F>
[[nodiscard]] SourceGuard add_timeout(guint milliseconds, F&& callable) {
  return detail::attach_source(g_timeout_source_new(milliseconds), G_PRIORITY_DEFAULT,
                               std::forward<F>(callable));
}
template <class F>
[[nodiscard]] SourceGuard add_timeout_seconds(guint seconds, F&& callable) {
  return detail::attach_source(g_timeout_source_new_seconds(seconds), G_PRIORITY_DEFAULT,
                               std::forward<F>(callable));
}
// Runs `callable` once from the main loop with no guard: it holds what it needs itself.
template <class F>
void run_when_idle(F&& callable, int priority = G_PRIORITY_DEFAULT_IDLE) {
  add_idle(std::forward<F>(callable), priority).release();
}

// Runs `action` once, `milliseconds` after the first of a burst of requests: those that come
// while it waits add nothing. For signals another program sends, which may come by the
// thousand: the action reads the latest state itself when it runs. The main thread's alone.
class Coalesced {
 public:
  Coalesced(guint milliseconds, std::function<void()> action)
      : milliseconds_(milliseconds), action_(std::move(action)) {}
  Coalesced(const Coalesced&) = delete;
  Coalesced& operator=(const Coalesced&) = delete;

  void request() {
    if (waiting_.pending()) return;
    waiting_ = add_timeout(milliseconds_, [this] {
      waiting_.release();  // the source ends by itself; the action may ask again
      action_();
    });
  }

 private:
  guint milliseconds_;
  std::function<void()> action_;
  SourceGuard waiting_;
};

// Connects a C++ callable to a GObject signal. The callable is owned by the connection and
// freed when the signal is disconnected or the instance goes away.
//   connect(widget, "destroy", [](GtkWidget*) { ... });
template <class Signature, class F>
gulong connect_signal(gpointer instance, const char* signal, F&& callable) {
  return detail::SignalTraits<Signature>::connect(instance, signal, std::forward<F>(callable),
                                                  GConnectFlags(0));
}

// As connect_signal, run after the handlers connected without this flag.
template <class Signature, class F>
gulong connect_signal_after(gpointer instance, const char* signal, F&& callable) {
  return detail::SignalTraits<Signature>::connect(instance, signal, std::forward<F>(callable),
                                                  G_CONNECT_AFTER);
}

}  // namespace platform
