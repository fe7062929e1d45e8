#include "support/window_text.h"

#include <gtk/gtk.h>

#include <chrono>

#include "support/wait.h"

namespace testing_support {

bool xdotool(const std::vector<std::string>& words) {
  std::vector<std::string> args = {"timeout", "20", "xdotool"};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int status = -1;
  bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                          nullptr, nullptr, &status, nullptr);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

std::string clipboard_text() {
  struct Request {
    bool done = false;
    std::string text;
  } request;
  gtk_clipboard_request_text(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, const char* text, gpointer data) {
        auto* r = static_cast<Request*>(data);
        if (text) r->text = text;
        r->done = true;
      },
      &request);
  spin_until([&] { return request.done; }, std::chrono::seconds(10));
  return request.text;
}

std::string copy_page(unsigned long window) {
  constexpr const char* kNothing = "(nothing copied)";
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), kNothing, -1);
  spin_for(std::chrono::milliseconds(50));
  if (!xdotool({"windowfocus", "--sync", std::to_string(window), "key", "ctrl+a", "ctrl+c"}))
    return "";
  std::string text;
  spin_until(
      [&] {
        text = clipboard_text();
        return text != kNothing;
      },
      std::chrono::seconds(5));
  return text;
}

std::string shown_once(unsigned long window, const std::string& expected, int seconds) {
  std::string shown;
  spin_until(
      [&] {
        shown = copy_page(window);
        return shown.find(expected) != std::string::npos;
      },
      std::chrono::seconds(seconds));
  return shown;
}

}  // namespace testing_support
