#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gobject_ptr.h"

namespace shell {

// The notice of one download at the bottom of the window: its progress with a way to stop it,
// then the result, with "Open" and "Show in folder" once the file is there. Main thread only.
class DownloadBar : public std::enable_shared_from_this<DownloadBar> {
 public:
  static std::shared_ptr<DownloadBar> create(GtkWindow* window);
  ~DownloadBar();

  GtkWidget* widget() const { return GTK_WIDGET(bar_.get()); }
  bool closed() const { return closed_; }

  void started(const std::string& name, std::function<void()> cancel);
  void progress(double fraction);
  void finished(const std::string& name, const std::string& path);
  void failed(const std::string& name, const std::string& reason);
  // Counts the downloads refused because the page started them without the user's hand.
  void blocked(int count);
  void close();

 private:
  DownloadBar() = default;
  void set_message(GtkMessageType type, const std::string& text);
  void clear_buttons();
  void add_button(const char* label, std::function<void()> action);
  void show_close_button(bool shown);

  platform::GObjectPtr<GtkInfoBar> bar_;
  GtkLabel* label_ = nullptr;
  GtkProgressBar* progress_ = nullptr;
  GtkWidget* close_ = nullptr;
  GtkWindow* window_ = nullptr;
  bool closed_ = false;
};

}  // namespace shell
