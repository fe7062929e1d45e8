#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/web_view.h"

namespace shell {

// A bar above the page telling the user `text`, with a Close button that removes it; the page
// keeps the keyboard. Answers the bar (owned by the window).
GtkWidget* show_notice_bar(platform::WebViewHost& host, const std::string& text,
                           GtkMessageType type = GTK_MESSAGE_WARNING);

}  // namespace shell
