#pragma once

#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>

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

}  // namespace detail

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

// Runs a callable once in the given main context (the default one when null), from any thread.
void invoke_in_context(GMainContext* context, std::function<void()> task);

}  // namespace platform
