#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace shell {

// How recent a click or key press must be to count as the user's gesture.
inline constexpr int kGestureSeconds = 5;

// The user's clicks, taps and key presses (a modifier key alone is none) in one web view's
// window (the view, the window's menus and menu bar, its keyboard shortcuts), as the display
// reports them: what new windows, downloads and permissions ask of the user's hand. One
// tracker per view, made on first use, living as long as the view.
class UserGestures {
 public:
  static std::shared_ptr<UserGestures> of(WebKitWebView* view);

  std::uint64_t count() const { return count_; }  // gestures so far
  bool within(int seconds) const;                 // the last was at most that long ago
  // A gesture spent opens nothing more: one click, one window, as a browser allows.
  bool unspent_within(int seconds) const { return spent_ < count_ && within(seconds); }
  void spend() { spent_ = count_; }

  // Runs at each gesture, before the page sees it.
  void on_gesture(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

 private:
  static void on_display_event(GdkEvent* event);
  void gesture();

  std::uint64_t count_ = 0;
  std::uint64_t spent_ = 0;
  gint64 last_ = 0;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace shell
