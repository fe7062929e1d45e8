#include "shell/page_rules/user_gestures.h"

#include "platform/callback.h"

namespace shell {

namespace {

constexpr const char* kViewKey = "plivet-user-gestures";

}  // namespace

std::shared_ptr<UserGestures> UserGestures::of(WebKitWebView* view) {
  if (auto* held =
          static_cast<std::shared_ptr<UserGestures>*>(g_object_get_data(G_OBJECT(view), kViewKey)))
    return *held;
  auto gestures = std::make_shared<UserGestures>();
  g_object_set_data_full(
      G_OBJECT(view), kViewKey, new std::shared_ptr<UserGestures>(gestures),
      [](gpointer data) { delete static_cast<std::shared_ptr<UserGestures>*>(data); });
  std::weak_ptr<UserGestures> weak = gestures;
  for (const char* signal : {"button-press-event", "key-press-event"}) {
    platform::connect_signal<gboolean(GtkWidget*, GdkEvent*)>(
        view, signal, [weak](GtkWidget*, GdkEvent*) -> gboolean {
          if (auto held = weak.lock()) held->gesture();
          return FALSE;
        });
  }
  return gestures;
}

bool UserGestures::within(int seconds) const {
  return last_ != 0 && g_get_monotonic_time() - last_ <= gint64(seconds) * G_USEC_PER_SEC;
}

void UserGestures::gesture() {
  last_ = g_get_monotonic_time();
  ++count_;
  for (const auto& listener : listeners_) listener();
}

}  // namespace shell
