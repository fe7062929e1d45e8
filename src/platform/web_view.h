#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "platform/view_behaviour.h"

namespace platform {

struct WindowSpec {
  std::string label;  // what pages name the window by; none: the application opens no window
  std::string title;
  std::string url;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool visible = true;
  bool maximized = false;
  bool fullscreen = false;
};

class WebViewHost;

struct ScriptReplyDeleter {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};

// The reply slot of one message; used on the main thread only. It knows which document
// sent the message, so an answer for a document that has since gone is not delivered to it.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context,
               std::weak_ptr<WebViewHost> host, std::uint64_t document);
  // Writes an answer as a value of the page's transport.
  using Writer = std::function<GObjectPtr<JSCValue>(JSCContext* context, const Answer& answer)>;
  // Delivers the answer; false when the asking document has gone (the answer is dropped).
  bool send(const Answer& answer, const Writer& writer);

 private:
  std::unique_ptr<WebKitScriptMessageReply, ScriptReplyDeleter> reply_;
  GObjectPtr<JSCContext> context_;
  std::weak_ptr<WebViewHost> host_;
  std::uint64_t document_;
};

using PendingReplyPtr = std::shared_ptr<PendingReply>;

// A toplevel window holding one web view with its own user content manager: the injected
// scripts, the script message handler of the page transport, and the document bookkeeping
// that the access rules rely on. WebKit gives the popups of its page the same manager, so
// its messages may come from them too.
class WebViewHost : public std::enable_shared_from_this<WebViewHost> {
 public:
  // Gets each message of the page transport with its reply slot. The message value lives only
  // for the duration of the call.
  using MessageHandler = std::function<void(WebViewHost&, JSCValue* message, PendingReplyPtr)>;
  using ClosedHandler = std::function<void(WebViewHost&)>;

  static constexpr const char* kMessageHandlerName = "plivetIpc";

  static std::shared_ptr<WebViewHost> create(const WindowSpec& window_spec,
                                             const std::vector<std::string>& scripts,
                                             MessageHandler on_message, ClosedHandler on_closed);
  ~WebViewHost();

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // The address of the document that last committed in the web view. WebKit reports the
  // address of a navigation that is still provisional through webkit_web_view_get_uri(), so
  // the origin of a call must be read from here, never from there.
  const std::string& document_uri() const { return document_uri_; }
  std::uint64_t document() const { return document_; }

  // Loads `uri` on the program's behalf (navigation rules let such loads through).
  void load(const std::string& uri);
  // Shows a page of the program's own (a failure or crash page) in place of `for_uri`. Such a
  // document counts as the program's own until the next document commits.
  void load_own_page(const std::string& html, const std::string& for_uri);
  // Whether the committed document is one of the program's own pages (never granted a call).
  bool showing_own_page() const { return own_document_; }
  // Whether the load under way is one of the program's own pages.
  bool own_page_pending() const { return own_page_pending_; }
  // Ends the committed document's standing at once, before the page that replaces it has
  // committed: no answer reaches it any more and the key it was given is void.
  void retire_document() {
    ++document_;
    retired_ = true;
  }
  bool retired() const { return retired_; }
  // True, once, when `uri` is the address the program itself asked for last.
  bool take_requested_load(const std::string& uri);
  // Adds page scripts after those the view was made with: top documents that start from now
  // on get them, at their start, after the others.
  void add_scripts(const std::vector<std::string>& scripts);
  // Runs script in the current top document, ignoring its result.
  void run_script(const std::string& script);
  // Destroys the window at once, asking the page nothing.
  void close();
  // Closes as the close button does: the page's `beforeunload` runs first and may keep it.
  void request_close();
  // Closes as the close button does but asks nothing (no one is there to answer): the page
  // is hidden and its document unloaded (`visibilitychange`, `pagehide`, `unload`), so it can
  // keep a draft, then the window goes; at the latest after kQuietCloseMs.
  void close_without_asking();
  // Runs the page's `beforeunload` without closing (the session is about to end): `told`
  // answers false when the page lets go, and true when it asks; the user then gets the leave
  // box, and Leave closes the window.
  void ask_before_leaving(std::function<void(bool asks)> told);
  static constexpr int kQuietCloseMs = 1500;

  // Asks the user whether to leave a page that has unsaved changes; answers through `decide`.
  using LeavePrompt =
      std::function<void(GtkWindow* parent, std::function<void(bool leave)> decide)>;
  void set_leave_prompt(LeavePrompt prompt) { leave_prompt_ = std::move(prompt); }

  // Adds a behaviour of this window, asked after those attached before it (the host's own
  // bookkeeping of each committed document always comes first).
  void attach(ViewBehaviour behaviour) { behaviours_.push_back(std::move(behaviour)); }

  // Keeps `object` alive as long as this host (behaviour the shell attaches to a window).
  void keep(std::shared_ptr<void> object) { kept_.push_back(std::move(object)); }

  // Places a bar beside the web view: a menu bar always first on top, other top bars (a find
  // bar) below it, bottom bars (notices) under the web view. The box takes a reference.
  enum class BarPlace { Menu, Top, Bottom };
  void add_bar(GtkWidget* bar, BarPlace place);

  // Keeps a reply that must never be sent alive for as long as the page lives (bounded).
  void hold_unanswered(PendingReplyPtr reply);

 private:
  WebViewHost() = default;
  void on_committed();
  // Connects each signal behaviours hear once, asking them in order.
  void connect_behaviours();
  // Asks each behaviour that hears `signal`, in order; for a decision, until one takes it.
  template <class Handler, class... Args>
  bool ask_behaviours(Handler ViewBehaviour::*signal, Args... args) {
    for (std::size_t i = 0; i < behaviours_.size(); ++i) {
      Handler handler = behaviours_[i].*signal;  // a copy: a behaviour may attach another
      if (!handler) continue;
      if constexpr (std::is_void_v<typename Handler::result_type>)
        handler(args...);
      else if (handler(args...))
        return true;
    }
    return false;
  }
  void on_script_dialog(WebKitScriptDialog* dialog);
  void unload_once_hidden();
  static void finish_leaving(WebViewHost& host);

  std::string label_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GtkBox* box_ = nullptr;  // the window's child: bars and the web view
  GObjectPtr<WebKitUserContentManager> content_;
  std::string document_uri_;
  std::uint64_t document_ = 0;
  std::vector<PendingReplyPtr> unanswered_;
  std::string requested_load_;
  bool own_page_pending_ = false;
  bool own_document_ = false;
  bool retired_ = false;
  bool close_pending_ = false;
  bool leaving_ = false;  // closing without asking
  std::function<void(bool asks)> query_told_;
  int hidden_checks_left_ = 25;
  SourceGuard leave_deadline_;
  LeavePrompt leave_prompt_;
  std::vector<std::shared_ptr<void>> kept_;
  std::vector<ViewBehaviour> behaviours_;
  MessageHandler on_message_;
  ClosedHandler on_closed_;
  bool closed_ = false;
};

// Makes the 32 x 32 RGBA picture the icon of every window that has none of its own.
void set_default_window_icon(const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace platform
