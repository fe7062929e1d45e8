#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace shell {

// The find bar above a web view: searches the page with WebKit's find controller as the
// user types, says how many matches there are, goes to the next match on Enter and the
// previous one on Shift+Enter, and closes on Escape, handing the keys back to the page.
class FindBar {
 public:
  static std::shared_ptr<FindBar> create(WebKitWebView* view);

  GtkWidget* widget() const { return bar_; }
  void open();
  void close();
  bool is_open() const;

 private:
  FindBar() = default;
  void search();
  void next(bool backwards);
  void show_count(guint matches, bool found);

  WebKitWebView* view_ = nullptr;
  WebKitFindController* finder_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
};

}  // namespace shell
