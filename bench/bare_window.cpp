// The floor for start-up: a bare GTK window with one web view that loads the program's start
// page bytes from a custom scheme and answers its one call over a script message handler, so
// the page makes the same navigation as in the program. With BARE_WINDOW_SANDBOX=1 its web
// process runs in WebKit's sandbox, as the program's does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "shell/startup/app_scheme.h"

namespace {

// Filled in main before any load starts. serve gives out streams that read straight from this
// buffer without copying it, so it must stay alive and unchanged while a request may still be
// reading.
std::string page;
std::string server_url;

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(page.data(), page.size(), nullptr);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(page.size()), "text/html");
  // The request holds its own reference to the stream, so only the one made here is dropped.
  g_object_unref(body);
}

gboolean answer(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                gpointer) {
  // The message's content is not looked at: whatever the page posts, the answer is server_url. The
  // value must belong to the JavaScript context the message came from.
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), server_url.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

// postMessage gives a promise for the reply, so the page can await invoke. The handler name here
// must match the one registered in main.
constexpr const char* kPageApi =
    "window.__PLIVET__ = { core: { invoke: (cmd) => "
    "window.webkit.messageHandlers.bare.postMessage(cmd) } };";

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 101;
  page = shell::embedded_assets().at("index.html");
  const char* url = std::getenv("ZENTROVA_SERVER_URL");
  server_url = url ? url : "";

  WebKitWebContext* context = webkit_web_context_get_default();
  const char* sandbox = std::getenv("BARE_WINDOW_SANDBOX");
  if (sandbox && std::string(sandbox) == "1") webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kPageApi, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(answer),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_main();
  return 0;
}
